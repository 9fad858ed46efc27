/*
 * Rewrites CRC-32 fields in the central directory of a ZIP archive held in memory. repairCrcs lets
 * ZipReader parse the archive, walks the raw directory records in step with the reader's entries,
 * and computes each new checksum from the stored bytes or the inflated stream. Entries that are
 * too large, encrypted, packed by another method or unreadable keep their old value. keepRepaired
 * writes out the bytes it is given, so it belongs after the repair.
 */
#include "zip_crcs.h"

#include <zlib.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>

#include "project/zip_entry_stream.h"
#include "project/zip_reader.h"

namespace tilora::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The get functions read little-endian values and check no bounds; the caller makes sure that the
// bytes exist.
std::uint32_t get16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
}

std::uint64_t get64(const Bytes& b, std::size_t at) {
    return get32(b, at) | (std::uint64_t{get32(b, at + 4)} << 32);
}

// Where the central directory starts, found the way ZipReader finds it; npos when it is not.
std::size_t directoryOffset(const Bytes& b) {
    constexpr std::size_t kEndSize = 22;
    constexpr auto npos = std::numeric_limits<std::size_t>::max();
    if (b.size() < kEndSize)
        return npos;
    // The end record may carry a comment of at most 65535 bytes, so the search goes back no
    // further: in 100000 bytes it runs from 99978 down to 34443.
    const std::size_t lowest = b.size() - kEndSize > 0xFFFF ? b.size() - kEndSize - 0xFFFF : 0;
    for (std::size_t pos = b.size() - kEndSize + 1; pos-- > lowest;) {
        if (get32(b, pos) != 0x06054b50 || pos + kEndSize + get16(b, pos + 20) > b.size())
            continue;
        std::uint64_t offset = get32(b, pos + 16);
        // A ZIP64 locator sits in the 20 bytes before the end record. Its field at pos - 12 leads
        // to the ZIP64 end record, whose 64-bit directory offset replaces the 32-bit one.
        if (pos >= 20 && get32(b, pos - 20) == 0x07064b50) {
            const std::uint64_t record = get64(b, pos - 12);
            if (record > b.size() || b.size() - record < 56)
                return npos;
            offset = get64(b, record + 48);
        }
        return offset < b.size() ? static_cast<std::size_t>(offset) : npos;
    }
    return npos;
}

std::uint32_t crcOf(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc32_z(0, Z_NULL, 0), data, size));
}

}  // namespace

void repairCrcs(Bytes& archive, std::size_t maxContent) {
    std::unique_ptr<ZipReader> reader;
    try {
        reader = std::make_unique<ZipReader>(archive.data(), archive.size());
    } catch (const std::exception&) {
        return;
    }
    std::size_t record = directoryOffset(archive);
    for (const ZipReader::Entry& entry : reader->entries()) {
        // The reader has checked that every record lies inside the directory.
        const std::size_t at = record;
        // Moves on before any continue, so that skipped entries do not put the walk out of step. A
        // record with a 12-byte name and nothing else takes 46 + 12 = 58 bytes.
        record += 46 + get16(archive, at + 28) + get16(archive, at + 30) + get16(archive, at + 32);
        if (entry.uncompressedSize > maxContent)
            continue;
        std::uint32_t crc = 0;
        try {
            if (entry.method == 0) {
                crc = crcOf(reader->rawData(entry), static_cast<std::size_t>(entry.compressedSize));
            } else if (entry.method == 8 && !(entry.flags & 1)) {
                // Read no further than the size the directory claims: the call past it would
                // check the CRC this is about to set.
                Bytes content(static_cast<std::size_t>(entry.uncompressedSize));
                const std::unique_ptr<ZipEntryStream> stream = reader->stream(entry);
                std::size_t got = 0;
                while (got < content.size()) {
                    const std::size_t n = stream->read(content.data() + got, content.size() - got);
                    if (n == 0)
                        break;
                    got += n;
                }
                // A stream that ends early gives the CRC of the bytes that came, not of the
                // claimed size.
                crc = crcOf(content.data(), got);
            } else {
                continue;
            }
        } catch (const std::exception&) {
            continue;
        }
        // Low byte first: 0x11223344 is stored as 44 33 22 11. The archive keeps its size, so the
        // pointer given to the reader stays valid.
        for (int i = 0; i < 4; ++i)
            archive[at + 16 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
}

void keepRepaired(const Bytes& archive) {
    if (const char* path = std::getenv("TILORA_FUZZ_REPAIRED")) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
    }
}

}  // namespace tilora::fuzz
