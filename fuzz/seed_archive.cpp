/*
 * Builds a ZIP archive in memory byte by byte, so that its layout can be chosen freely.
 * seedArchive appends each entry's local header, data and optional descriptor to one buffer and
 * notes its CRC, compressed size and offset. From those notes it then writes the central
 * directory, followed by the end records that point back to it. The order matters, because each
 * offset is simply the buffer's length at the moment the structure begins. The put helpers write
 * all numbers little-endian, and deflateRaw supplies the compressed data.
 */
#include "seed_archive.h"

#include <zlib.h>

#include <stdexcept>

namespace tilora::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps only the low 16 bits of v, lowest byte first.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first, so the signature 0x04034b50 comes out as 50 4B 03 04, the letters PK
// and then 3 and 4.
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(Bytes& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Negative window bits make zlib leave out its own header and checksum, since ZIP method 8 expects
// the bare DEFLATE stream.
Bytes deflateRaw(const Bytes& data) {
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
    // the buffer is cut to the real length afterwards.
    Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    // Released before rc is checked, so the stream's memory is freed on the throwing path as well.
    deflateEnd(&s);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace

Bytes seedArchive(const std::vector<SeedEntry>& entries, const SeedArchiveOptions& options) {
    // What the central directory needs from the first pass. The pointer refers into entries, which
    // the caller keeps alive during the call.
    struct Written {
        const SeedEntry* entry;
        std::uint32_t crc;
        std::uint64_t compressed;
        std::uint64_t offset;
    };
    // Version 45 is the one that introduced ZIP64; 20 is enough for DEFLATE.
    const std::uint16_t version = options.zip64 ? 45 : 20;
    // Bit 0x0800 marks names as UTF-8, bit 0x0008 announces a descriptor after the data.
    const std::uint16_t flags = 0x0800 | (options.dataDescriptor ? 0x0008 : 0);
    Bytes out;
    std::vector<Written> written;
    for (const SeedEntry& e : entries) {
        const Bytes payload = e.deflated ? deflateRaw(e.content) : e.content;
        const auto crc = static_cast<std::uint32_t>(
            crc32_z(crc32_z(0, Z_NULL, 0), e.content.data(), e.content.size()));
        // out.size() is the local header's offset only while nothing of this entry has been
        // written.
        written.push_back({&e, crc, payload.size(), out.size()});
        const bool sizesHere = !options.dataDescriptor;
        put32(out, 0x04034b50);
        put16(out, version);
        put16(out, flags);
        put16(out, e.deflated ? 8 : 0);
        put32(out, 0x00210000);  // 1980-01-01 00:00
        put32(out, sizesHere ? crc : 0);
        // With a descriptor the size is zero here; otherwise ZIP64 puts 0xFFFFFFFF to send the
        // reader to the extra field.
        put32(out, !sizesHere ? 0 : options.zip64 ? 0xFFFFFFFF : payload.size());
        put32(out, !sizesHere ? 0 : options.zip64 ? 0xFFFFFFFF : e.content.size());
        put16(out, e.name.size());
        // Four bytes of tag and length plus two 8-byte sizes make 20.
        put16(out, options.zip64 ? 20 : 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        if (options.zip64) {
            put16(out, 0x0001);
            put16(out, 16);
            // The extra field takes the uncompressed size first, the reverse of the header's
            // order.
            put64(out, sizesHere ? e.content.size() : 0);
            put64(out, sizesHere ? payload.size() : 0);
        }
        out.insert(out.end(), payload.begin(), payload.end());
        if (options.dataDescriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            // ZIP64 widens the descriptor's sizes to 8 bytes, making it 24 bytes long instead of
            // 16.
            if (options.zip64) {
                put64(out, payload.size());
                put64(out, e.content.size());
            } else {
                put32(out, payload.size());
                put32(out, e.content.size());
            }
        }
    }
    const std::uint64_t cdOffset = out.size();
    // The directory gives the real CRC and sizes even where the local header has zeros.
    for (const Written& w : written) {
        const SeedEntry& e = *w.entry;
        put32(out, 0x02014b50);
        put16(out, version);
        put16(out, version);
        put16(out, flags);
        put16(out, e.deflated ? 8 : 0);
        put32(out, 0x00210000);
        put32(out, w.crc);
        put32(out, options.zip64 ? 0xFFFFFFFF : w.compressed);
        put32(out, options.zip64 ? 0xFFFFFFFF : e.content.size());
        put16(out, e.name.size());
        // Three 8-byte values, the offset included, plus 4 bytes of tag and length: 28.
        put16(out, options.zip64 ? 28 : 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0644u << 16);
        put32(out, options.zip64 ? 0xFFFFFFFF : w.offset);
        out.insert(out.end(), e.name.begin(), e.name.end());
        if (options.zip64) {
            put16(out, 0x0001);
            put16(out, 24);
            put64(out, e.content.size());
            put64(out, w.compressed);
            put64(out, w.offset);
        }
    }
    const std::uint64_t cdSize = out.size() - cdOffset;
    if (options.zip64) {
        const std::uint64_t record = out.size();
        put32(out, 0x06064b50);
        // Counts the bytes after this field: 2 + 2 + 4 + 4 and four times 8 make 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, written.size());
        put64(out, written.size());
        put64(out, cdSize);
        put64(out, cdOffset);
        // The locator sits directly before the classic end record and tells the reader where the
        // ZIP64 record starts.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, options.zip64 ? 0xFFFF : written.size());
    put16(out, options.zip64 ? 0xFFFF : written.size());
    put32(out, options.zip64 ? 0xFFFFFFFF : cdSize);
    put32(out, options.zip64 ? 0xFFFFFFFF : cdOffset);
    // The length has 16 bits, so a comment may have at most 65535 bytes; it must be the last thing
    // in the archive.
    put16(out, options.comment.size());
    out.insert(out.end(), options.comment.begin(), options.comment.end());
    return out;
}

}  // namespace tilora::fuzz
