/*
 * Builds a ZIP archive front to back without seeking: each entry is a local header followed by its
 * data, and finish() closes the archive with the central directory. add() compresses into a buffer
 * first, since the header in front of the data already states CRC and sizes, while addStored()
 * takes those from the caller and streams the bytes through. Output passes through _emit(), whose
 * running count written_ supplies the offsets the directory points to. One zlib stream serves the
 * whole object and is reset for each entry.
 */
#include "project/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "project/zip_error.h"
#include "project/zip_format.h"

namespace tilora {

namespace {

using namespace zip;

constexpr std::uint16_t kVersion = 20;       // 2.0: DEFLATE
constexpr std::uint16_t kVersionZip64 = 45;  // 4.5: needed once ZIP64 fields are present
constexpr std::uint16_t kFlagUtf8Names = 0x0800;
// Unix mode 0644 in the upper half; the lower half (DOS attributes) stays clear.
constexpr std::uint32_t kExternalAttributes = 0644u << 16;

// zlib counts input and output in uInt, so large buffers go through in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

z_stream* zs(void* p) {
    return static_cast<z_stream*>(p);
}

// ZIP fields are little-endian, so the low byte goes first whatever the host's byte order: 0x0800
// is appended as 00 08.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Values of exactly 0xFFFFFFFF would read as the ZIP64 marker, so they need ZIP64 too.
bool over32(std::uint64_t v) {
    return v >= kMax32;
}

// The marker sends a reader to the ZIP64 data, so a caller that gets it must also write the real
// value there.
std::uint32_t field32(std::uint64_t v) {
    return over32(v) ? kMax32 : static_cast<std::uint32_t>(v);
}

}  // namespace

ZipWriter::ZipWriter(std::time_t modified, Sink sink) : sink_(std::move(sink)) {
    const std::uint32_t dos = dosDateTime(modified);
    dosDate_ = static_cast<std::uint16_t>(dos >> 16);
    dosTime_ = static_cast<std::uint16_t>(dos & 0xFFFF);
    auto* stream = new z_stream{};
    // Raw DEFLATE (negative window bits): ZIP carries no zlib header or trailer.
    if (deflateInit2(stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        // A constructor that throws never gets its destructor run, so the struct is freed by hand;
        // stream_ is set only once the init has succeeded.
        delete stream;
        throw std::bad_alloc();
    }
    stream_ = stream;
}

ZipWriter::~ZipWriter() {
    if (stream_) {
        deflateEnd(zs(stream_));
        delete zs(stream_);
    }
}

// The date packs years since 1980, month and day, the time packs hours, minutes and half seconds.
// For 17 May 2024, 13:45:31 the date is (44 << 9) | (5 << 5) | 17 = 0x58B1 and the time (13 << 11)
// | (45 << 5) | 15 = 0x6DAF, together 0x58B16DAF.
std::uint32_t ZipWriter::dosDateTime(std::time_t moment) {
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00
    int year = local.tm_year + 1900;
    if (year < 1980)
        return (1u << 21) | (1u << 16);
    // The year offset has seven bits, 127 at most. The other fields move to the year's last even
    // second as well, otherwise a date in 2108 could come out earlier than one in 2107.
    if (year > 2107) {
        year = 2107;
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
    const std::uint32_t date = static_cast<std::uint32_t>(
        ((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Two-second resolution; a leap second (60) still fits the five bits as 30.
    const std::uint32_t time = static_cast<std::uint32_t>((local.tm_hour << 11) |
                                                          (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | time;
}

// Appends the compressed bytes to deflated_, which the caller clears beforehand. Input goes in by
// slices of up to 1 GiB: 2.5 GiB become 1, 1 and 0.5 GiB, with Z_FINISH set along with the last.
// Empty input gets Z_FINISH at once and still yields a complete, tiny DEFLATE stream.
void ZipWriter::_deflate(const std::uint8_t* data, std::size_t size) {
    z_stream* s = zs(stream_);
    if (deflateReset(s) != Z_OK)
        throw ZipError("ZIP-Archiv konnte nicht geschrieben werden.");
    std::size_t consumed = 0;
    int flush = Z_NO_FLUSH;
    for (;;) {
        if (s->avail_in == 0 && flush != Z_FINISH) {
            const std::size_t slice = std::min(kSlice, size - consumed);
            // zlib never writes through next_in.
            s->next_in = const_cast<Bytef*>(data + consumed);
            s->avail_in = static_cast<uInt>(slice);
            consumed += slice;
            if (consumed == size)
                flush = Z_FINISH;
        }
        const std::size_t before = deflated_.size();
        // The minimum of 64 KiB leaves room for progress when little input is left, and the 1 GiB
        // cap keeps the value within uInt. If the estimate falls short, the next pass adds more
        // room.
        const std::size_t room = std::max<std::size_t>(
            64 * 1024, std::min<std::size_t>(kSlice, deflateBound(s, s->avail_in)));
        deflated_.resize(before + room);
        s->next_out = deflated_.data() + before;
        s->avail_out = static_cast<uInt>(room);
        const int rc = deflate(s, flush);
        deflated_.resize(before + (room - s->avail_out));
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR only means that no progress was possible with the buffers given; the next
        // pass offers fresh output space.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            throw ZipError("ZIP-Archiv konnte nicht geschrieben werden.");
        }
    }
}

void ZipWriter::_emit(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    if (sink_)
        sink_(data, size);
    else
        out_.insert(out_.end(), data, data + size);
    written_ += size;
}

void ZipWriter::_header(const std::string& name, const Stored& stored) {
    // The length field has 16 bits. The check comes before any output, so a rejected name leaves
    // the archive as it was.
    if (name.size() > kMax16)
        throw ZipError("Eintragsname zu lang: " + name.substr(0, 64));
    Entry e;
    e.name = name;
    e.method = stored.method;
    e.crc = stored.crc;
    e.compressedSize = stored.compressedSize;
    e.uncompressedSize = stored.uncompressedSize;
    // Has to be read before _emit() moves the count past this header.
    e.localHeaderOffset = written_;

    // A local header with the ZIP64 extra field must carry both sizes there.
    const bool zip64 = over32(e.compressedSize) || over32(e.uncompressedSize);
    std::vector<std::uint8_t> header;
    header.reserve(30 + name.size() + 20);
    put32(header, kLocalHeaderSignature);
    put16(header, zip64 ? kVersionZip64 : kVersion);
    put16(header, kFlagUtf8Names);
    put16(header, e.method);
    put16(header, dosTime_);
    put16(header, dosDate_);
    put32(header, e.crc);
    put32(header, zip64 ? kMax32 : static_cast<std::uint32_t>(e.compressedSize));
    put32(header, zip64 ? kMax32 : static_cast<std::uint32_t>(e.uncompressedSize));
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, zip64 ? 20 : 0);
    header.insert(header.end(), name.begin(), name.end());
    if (zip64) {
        put16(header, 0x0001);
        put16(header, 16);
        // The ZIP64 field has a fixed order with the uncompressed size first, the reverse of the
        // classic fields above.
        put64(header, e.uncompressedSize);
        put64(header, e.compressedSize);
    }
    _emit(header.data(), header.size());
    // Recorded after the emit, so a sink that throws leaves no directory entry for a header that
    // was not written whole.
    entries_.push_back(std::move(e));
}

void ZipWriter::add(const std::string& name, const std::uint8_t* data, std::size_t size) {
    Stored stored;
    stored.method = kMethodDeflate;
    stored.crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0L, Z_NULL, 0), data, size));
    stored.uncompressedSize = size;
    deflated_.clear();
    _deflate(data, size);
    stored.compressedSize = deflated_.size();
    _header(name, stored);
    _emit(deflated_.data(), deflated_.size());
    // One large photo's worth of capacity is not kept for the small ones after it.
    if (deflated_.capacity() > (std::size_t{16} << 20))
        std::vector<std::uint8_t>().swap(deflated_);
}

// The header goes out before the first data byte, with CRC and sizes as given and not recomputed.
// When copy throws or delivers the wrong length, the header and the data so far are already in the
// output.
void ZipWriter::addStored(const std::string& name, const Stored& stored,
                          const std::function<void(const Sink& out)>& copy) {
    if (stored.method != kMethodDeflate && stored.method != kMethodStored)
        throw ZipError("Eintrag \"" + name + "\" ist auf unbekannte Art gepackt.");
    _header(name, stored);
    std::uint64_t copied = 0;
    copy([this, &copied, &stored, &name](const std::uint8_t* data, std::size_t size) {
        // copied never exceeds compressedSize, so the subtraction cannot wrap. With 100 bytes
        // declared and 90 copied, a block of 20 is over the 10 left and is refused before any of
        // it is emitted.
        if (size > stored.compressedSize - copied)
            throw ZipError("Eintrag \"" + name + "\" ist größer als angegeben.");
        copied += size;
        _emit(data, size);
    });
    if (copied != stored.compressedSize)
        ZipError::damaged("Eintrag \"" + name + "\" ist kleiner als angegeben");
}

std::vector<std::uint8_t> ZipWriter::finish() {
    const std::uint64_t cdOffset = written_;
    std::vector<std::uint8_t> dir;
    for (const Entry& e : entries_) {
        // Holds just the values whose classic field carries the marker, in their fixed order. With
        // only the offset over the limit, that is 8 bytes of data, and 12 with the id and length
        // in front.
        std::vector<std::uint8_t> extra;
        if (over32(e.uncompressedSize))
            put64(extra, e.uncompressedSize);
        if (over32(e.compressedSize))
            put64(extra, e.compressedSize);
        if (over32(e.localHeaderOffset))
            put64(extra, e.localHeaderOffset);
        const bool zip64 = !extra.empty();
        const std::uint16_t version = zip64 ? kVersionZip64 : kVersion;

        put32(dir, kCentralHeaderSignature);
        put16(dir, version);  // made by: upper byte 0 (MS-DOS / FAT)
        put16(dir, version);  // needed to extract
        put16(dir, kFlagUtf8Names);
        put16(dir, e.method);
        put16(dir, dosTime_);
        put16(dir, dosDate_);
        put32(dir, e.crc);
        put32(dir, field32(e.compressedSize));
        put32(dir, field32(e.uncompressedSize));
        put16(dir, static_cast<std::uint16_t>(e.name.size()));
        put16(dir, zip64 ? static_cast<std::uint16_t>(extra.size() + 4) : 0);
        put16(dir, 0);  // comment length
        put16(dir, 0);  // disk number start
        put16(dir, 0);  // internal attributes
        put32(dir, kExternalAttributes);
        put32(dir, field32(e.localHeaderOffset));
        dir.insert(dir.end(), e.name.begin(), e.name.end());
        if (zip64) {
            put16(dir, 0x0001);
            put16(dir, static_cast<std::uint16_t>(extra.size()));
            dir.insert(dir.end(), extra.begin(), extra.end());
        }
    }
    // Taken before the ZIP64 records go into the same buffer, as those do not count towards the
    // directory's size.
    const std::uint64_t cdSize = dir.size();
    const std::uint64_t count = entries_.size();
    const bool zip64 = count > kMax16 || over32(cdSize) || over32(cdOffset);
    if (zip64) {
        const std::uint64_t recordOffset = cdOffset + dir.size();
        put32(dir, kZip64EndSignature);
        // Counts what follows this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(dir, 44);  // size of the rest of the record
        put16(dir, kVersionZip64);
        put16(dir, kVersionZip64);
        put32(dir, 0);  // this disk
        put32(dir, 0);  // disk with the central dir
        put64(dir, count);
        put64(dir, count);
        put64(dir, cdSize);
        put64(dir, cdOffset);
        put32(dir, kZip64LocatorSignature);
        put32(dir, 0);
        put64(dir, recordOffset);
        put32(dir, 1);  // total disks
    }
    const std::uint16_t count16 = count > kMax16 ? kMax16 : static_cast<std::uint16_t>(count);
    put32(dir, kEndSignature);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, count16);
    put16(dir, count16);
    put32(dir, field32(cdSize));
    put32(dir, field32(cdOffset));
    put16(dir, 0);  // comment length
    entries_.clear();
    _emit(dir.data(), dir.size());
    std::vector<std::uint8_t> archive = std::move(out_);
    // Inserting grows the capacity up to twice the size; the archive waits in memory to be
    // written and should not carry that around.
    if (archive.capacity() / 2 > archive.size())
        archive.shrink_to_fit();
    return archive;
}

}  // namespace tilora
