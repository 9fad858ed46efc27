#include "project/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "project/memory_budget.h"
#include "project/zip_error.h"
#include "project/zip_format.h"

namespace tilora {

namespace {

using namespace zip;

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

constexpr std::uint16_t kFlagEncrypted = 0x0001;

// DEFLATE cannot expand data by more than about 1032:1.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

[[noreturn]] void damaged(const std::string& what) {
    throw ZipError("Beschädigtes ZIP-Archiv: " + what + ".");
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t get64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

// Whether [offset, offset + length) lies inside a buffer of the given size, without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// CRC-32 over any length; zlib's length parameter is narrower than size_t on some platforms.
std::uint32_t crcOf(const std::uint8_t* data, std::size_t size) {
    uLong crc = crc32_z(0L, Z_NULL, 0);
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

}  // namespace

ZipReader::ZipReader(const std::uint8_t* data, std::size_t size, MemoryProbe availableMemory)
    : data_(data),
      size_(size),
      availableMemory_(availableMemory ? availableMemory : &MemoryBudget::available) {
    _readCentralDirectory();
}

void ZipReader::_readCentralDirectory() {
    if (size_ < kEndSize)
        damaged("zu kurz für ein ZIP-Archiv");

    // The end record sits at the very end, followed only by an archive comment of at most 64 KiB.
    std::size_t endPos = std::numeric_limits<std::size_t>::max();
    const std::size_t lowest = size_ - kEndSize > kMax16 ? size_ - kEndSize - kMax16 : 0;
    for (std::size_t pos = size_ - kEndSize + 1; pos-- > lowest;) {
        if (get32(data_ + pos) == kEndSignature &&
            pos + kEndSize + get16(data_ + pos + 20) <= size_) {
            endPos = pos;
            break;
        }
    }
    if (endPos == std::numeric_limits<std::size_t>::max()) {
        throw ZipError("Keine ZIP-Datei: das Inhaltsverzeichnis fehlt.");
    }

    const std::uint8_t* end = data_ + endPos;
    std::uint64_t count = get16(end + 10);
    std::uint64_t cdSize = get32(end + 12);
    std::uint64_t cdOffset = get32(end + 16);

    if (endPos >= kZip64LocatorSize &&
        get32(data_ + endPos - kZip64LocatorSize) == kZip64LocatorSignature) {
        const std::uint64_t recordOffset = get64(data_ + endPos - kZip64LocatorSize + 8);
        if (!fits(recordOffset, kZip64EndSize, size_) ||
            get32(data_ + recordOffset) != kZip64EndSignature) {
            damaged("ZIP64-Endeintrag fehlt");
        }
        const std::uint8_t* record = data_ + recordOffset;
        count = get64(record + 32);
        cdSize = get64(record + 40);
        cdOffset = get64(record + 48);
    }

    if (!fits(cdOffset, cdSize, size_))
        damaged("Inhaltsverzeichnis liegt außerhalb der Datei");
    // Each directory record takes at least 46 bytes, which bounds what a lying count can cost.
    if (count > cdSize / kCentralHeaderSize)
        damaged("Eintragszahl passt nicht zum Verzeichnis");

    entries_.reserve(static_cast<std::size_t>(count));
    const std::uint8_t* p = data_ + cdOffset;
    const std::uint8_t* const cdEnd = p + cdSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(cdEnd - p) < kCentralHeaderSize ||
            get32(p) != kCentralHeaderSignature) {
            damaged("Verzeichniseintrag " + std::to_string(i + 1) + " ist ungültig");
        }
        Entry e;
        e.flags = get16(p + 8);
        e.method = get16(p + 10);
        e.crc = get32(p + 16);
        e.compressedSize = get32(p + 20);
        e.uncompressedSize = get32(p + 24);
        const std::size_t nameLength = get16(p + 28);
        const std::size_t extraLength = get16(p + 30);
        const std::size_t commentLength = get16(p + 32);
        e.localHeaderOffset = get32(p + 42);
        const std::size_t recordLength =
            kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (static_cast<std::size_t>(cdEnd - p) < recordLength) {
            damaged("Verzeichniseintrag " + std::to_string(i + 1) + " ist abgeschnitten");
        }
        e.name.assign(reinterpret_cast<const char*>(p + kCentralHeaderSize), nameLength);

        // ZIP64 extra field: 64-bit values for exactly those fields that hold the marker, in
        // this order.
        const std::uint8_t* x = p + kCentralHeaderSize + nameLength;
        const std::uint8_t* const xEnd = x + extraLength;
        while (xEnd - x >= 4) {
            const std::uint16_t id = get16(x);
            const std::size_t length = get16(x + 2);
            x += 4;
            if (static_cast<std::size_t>(xEnd - x) < length)
                break;
            if (id == 0x0001) {
                const std::uint8_t* v = x;
                const std::uint8_t* const vEnd = x + length;
                auto take = [&](std::uint64_t& field) {
                    if (vEnd - v < 8)
                        damaged("ZIP64-Angaben sind unvollständig");
                    field = get64(v);
                    v += 8;
                };
                if (e.uncompressedSize == kMax32)
                    take(e.uncompressedSize);
                if (e.compressedSize == kMax32)
                    take(e.compressedSize);
                if (e.localHeaderOffset == kMax32)
                    take(e.localHeaderOffset);
                break;
            }
            x += length;
        }
        entries_.push_back(std::move(e));
        p += recordLength;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        byName_.emplace(entries_[i].name, i);
}

const ZipReader::Entry* ZipReader::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::uint64_t ZipReader::_dataOffset(const Entry& entry) const {
    if (!fits(entry.localHeaderOffset, kLocalHeaderSize, size_) ||
        get32(data_ + entry.localHeaderOffset) != kLocalHeaderSignature) {
        damaged("Kopf des Eintrags \"" + entry.name + "\" fehlt");
    }
    // The local header's own name and extra lengths count here; they may differ from the
    // directory's (streamed archives put ZIP64 fields only into the local header).
    const std::uint8_t* local = data_ + entry.localHeaderOffset;
    const std::uint64_t offset =
        entry.localHeaderOffset + kLocalHeaderSize + get16(local + 26) + get16(local + 28);
    if (!fits(offset, entry.compressedSize, size_)) {
        damaged("Daten des Eintrags \"" + entry.name + "\" liegen außerhalb der Datei");
    }
    return offset;
}

void ZipReader::_checkReadable(const Entry& entry, std::uint64_t maxSize) const {
    if (entry.flags & kFlagEncrypted) {
        throw ZipError("Eintrag \"" + entry.name + "\" ist verschlüsselt.");
    }
    if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
        throw ZipError("Eintrag \"" + entry.name +
                       "\" nutzt eine nicht unterstützte Kompression (" +
                       std::to_string(entry.method) + ").");
    }
    if (entry.uncompressedSize > maxSize) {
        throw ZipError("Eintrag \"" + entry.name + "\" ist zu groß.");
    }
    if (entry.uncompressedSize > std::numeric_limits<std::size_t>::max()) {
        throw ZipError("Eintrag \"" + entry.name + "\" ist zu groß für diesen Rechner.");
    }
}

const std::uint8_t* ZipReader::storedData(const Entry& entry) const {
    _checkReadable(entry, kNoLimit);
    if (entry.method != kMethodStored)
        return nullptr;
    if (entry.compressedSize != entry.uncompressedSize) {
        damaged("Größen des Eintrags \"" + entry.name + "\" widersprechen sich");
    }
    const std::uint8_t* src = data_ + _dataOffset(entry);
    _checkCrc(entry, src, static_cast<std::size_t>(entry.uncompressedSize));
    return src;
}

std::vector<std::uint8_t> ZipReader::read(const Entry& entry, std::uint64_t maxSize) const {
    _checkReadable(entry, maxSize);
    const std::uint64_t offset = _dataOffset(entry);
    const std::uint8_t* src = data_ + offset;
    const std::size_t expected = static_cast<std::size_t>(entry.uncompressedSize);

    std::vector<std::uint8_t> out;
    if (entry.compressedSize == 0 && entry.uncompressedSize == 0) {
        _checkCrc(entry, out.data(), out.size());
        return out;
    }
    if (entry.method == kMethodStored) {
        if (entry.compressedSize != entry.uncompressedSize) {
            damaged("Größen des Eintrags \"" + entry.name + "\" widersprechen sich");
        }
        _ensureMemory(entry);
        out.assign(src, src + expected);
        _checkCrc(entry, out.data(), out.size());
        return out;
    }

    // Trust the claimed size only as far as the compressed data could possibly reach, so a tiny
    // entry that lies about its size cannot make us reserve a gigabyte up front.
    const std::uint64_t reachable =
        entry.compressedSize > (std::numeric_limits<std::uint64_t>::max() - 64) / kMaxDeflateRatio
            ? std::numeric_limits<std::uint64_t>::max()
            : entry.compressedSize * kMaxDeflateRatio + 64;
    if (entry.uncompressedSize > reachable) {
        damaged("Größe des Eintrags \"" + entry.name + "\" ist unmöglich");
    }
    _ensureMemory(entry);
    out.resize(expected);

    z_stream s{};
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        throw ZipError("Entpacken nicht möglich.");
    struct Guard {
        z_stream* s;
        ~Guard() { inflateEnd(s); }
    } guard{&s};

    constexpr std::size_t kSlice = std::size_t{1} << 30;
    std::uint64_t inLeft = entry.compressedSize;
    std::size_t produced = 0;
    // One spare byte: a stream that still has output once the claimed size is full is too long.
    std::uint8_t spare = 0;
    for (;;) {
        if (s.avail_in == 0 && inLeft > 0) {
            const std::size_t slice =
                static_cast<std::size_t>(std::min<std::uint64_t>(inLeft, kSlice));
            s.next_in = const_cast<Bytef*>(src);
            s.avail_in = static_cast<uInt>(slice);
            src += slice;
            inLeft -= slice;
        }
        const bool full = produced == expected;
        if (full) {
            s.next_out = &spare;
            s.avail_out = 1;
        } else {
            const std::size_t room = std::min(kSlice, expected - produced);
            s.next_out = out.data() + produced;
            s.avail_out = static_cast<uInt>(room);
        }
        const uInt availBefore = s.avail_out;
        const uInt inBefore = s.avail_in;
        const int rc = inflate(&s, Z_NO_FLUSH);
        const std::size_t written = availBefore - s.avail_out;
        if (full && written > 0) {
            throw ZipError("Eintrag \"" + entry.name + "\" ist größer als angegeben.");
        }
        produced += written;
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) {
            damaged("Daten des Eintrags \"" + entry.name + "\" sind ungültig");
        }
        if (written == 0 && s.avail_in == inBefore && (inLeft == 0 || s.avail_in > 0)) {
            // No progress and nothing more to feed: the stream is cut short.
            damaged("Daten des Eintrags \"" + entry.name + "\" sind abgeschnitten");
        }
    }
    if (produced != expected) {
        damaged("Eintrag \"" + entry.name + "\" ist kleiner als angegeben");
    }
    _checkCrc(entry, out.data(), out.size());
    return out;
}

void ZipReader::_ensureMemory(const Entry& entry) const {
    // A tenth stays for everything else the process and the system still need. Asked per entry,
    // so what earlier reads took already counts.
    const std::uint64_t free = availableMemory_();
    if (entry.uncompressedSize > free - free / 10) {
        throw ZipError("Nicht genug Arbeitsspeicher für den Eintrag \"" + entry.name + "\" (" +
                       MemoryBudget::inMiB(entry.uncompressedSize) + " benötigt, " +
                       MemoryBudget::inMiB(free) + " frei).");
    }
}

void ZipReader::_checkCrc(const Entry& entry, const std::uint8_t* content, std::size_t size) const {
    if (crcOf(content, size) != entry.crc) {
        damaged("Prüfsumme des Eintrags \"" + entry.name +
                "\" stimmt nicht, sein Inhalt ist "
                "beschädigt");
    }
}

std::function<std::size_t(std::uint8_t*, std::size_t)> ZipReader::inflater(
    const Entry& entry, std::function<void(const std::uint8_t*, std::size_t)> release) const {
    _checkReadable(entry, kNoLimit);
    if (entry.method != kMethodDeflate)
        throw ZipError("Eintrag \"" + entry.name + "\" ist nicht komprimiert.");
    struct Stream {
        z_stream z{};
        std::string name;
        bool ended = false;
        ~Stream() { inflateEnd(&z); }
    };
    auto stream = std::make_shared<Stream>();
    stream->name = entry.name;
    if (inflateInit2(&stream->z, -MAX_WBITS) != Z_OK)
        throw ZipError("Entpacken nicht möglich.");
    // Fed in slices; each slice passed is handed to release (a mapped archive gives its pages
    // back).
    auto src = data_ + _dataOffset(entry);
    auto left = entry.compressedSize;
    const std::uint8_t* passed = nullptr;
    return [stream, src, left, passed, release](std::uint8_t* out,
                                                std::size_t max) mutable -> std::size_t {
        constexpr std::uint64_t kSlice = 256 * 1024;
        z_stream& z = stream->z;
        std::size_t produced = 0;
        while (produced < max && !stream->ended) {
            if (z.avail_in == 0 && left > 0) {
                if (passed && release)
                    release(passed, static_cast<std::size_t>(src - passed));
                passed = src;
                const auto slice = static_cast<uInt>(std::min<std::uint64_t>(left, kSlice));
                z.next_in = const_cast<Bytef*>(src);
                z.avail_in = slice;
                src += slice;
                left -= slice;
            }
            z.next_out = out + produced;
            z.avail_out = static_cast<uInt>(std::min<std::size_t>(max - produced, 1u << 30));
            const uInt before = z.avail_out;
            const uInt inBefore = z.avail_in;
            const int rc = inflate(&z, Z_NO_FLUSH);
            produced += before - z.avail_out;
            if (rc == Z_STREAM_END) {
                stream->ended = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                damaged("Daten des Eintrags \"" + stream->name + "\" sind ungültig");
            } else if (before == z.avail_out && inBefore == z.avail_in) {
                damaged("Daten des Eintrags \"" + stream->name + "\" sind abgeschnitten");
            }
        }
        return produced;
    };
}

}  // namespace tilora
