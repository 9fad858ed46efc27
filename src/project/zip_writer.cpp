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

void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Values of exactly 0xFFFFFFFF would read as the ZIP64 marker, so they need ZIP64 too.
bool over32(std::uint64_t v) {
    return v >= kMax32;
}

std::uint32_t field32(std::uint64_t v) {
    return over32(v) ? kMax32 : static_cast<std::uint32_t>(v);
}

}  // namespace

ZipWriter::ZipWriter(std::time_t modified) {
    const std::uint32_t dos = dosDateTime(modified);
    dosDate_ = static_cast<std::uint16_t>(dos >> 16);
    dosTime_ = static_cast<std::uint16_t>(dos & 0xFFFF);
    auto* stream = new z_stream{};
    // Raw DEFLATE (negative window bits): ZIP carries no zlib header or trailer.
    if (deflateInit2(stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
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

std::uint32_t ZipWriter::dosDateTime(std::time_t moment) {
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00
    int year = local.tm_year + 1900;
    if (year < 1980)
        return (1u << 21) | (1u << 16);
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
        const std::size_t before = out_.size();
        const std::size_t room = std::max<std::size_t>(
            64 * 1024, std::min<std::size_t>(kSlice, deflateBound(s, s->avail_in)));
        out_.resize(before + room);
        s->next_out = out_.data() + before;
        s->avail_out = static_cast<uInt>(room);
        const int rc = deflate(s, flush);
        out_.resize(before + (room - s->avail_out));
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            throw ZipError("ZIP-Archiv konnte nicht geschrieben werden.");
        }
    }
}

void ZipWriter::add(const std::string& name, const std::uint8_t* data, std::size_t size) {
    if (name.size() > kMax16)
        throw ZipError("Eintragsname zu lang: " + name.substr(0, 64));
    Entry e;
    e.name = name;
    e.uncompressedSize = size;
    e.localHeaderOffset = out_.size();
    uLong crc = crc32_z(0L, Z_NULL, 0);
    e.crc = static_cast<std::uint32_t>(crc32_z(crc, data, size));

    const std::size_t header = out_.size();
    put32(out_, kLocalHeaderSignature);
    put16(out_, kVersion);
    put16(out_, kFlagUtf8Names);
    put16(out_, kMethodDeflate);
    put16(out_, dosTime_);
    put16(out_, dosDate_);
    put32(out_, e.crc);
    put32(out_, 0);  // sizes, filled in once the data is compressed
    put32(out_, 0);
    put16(out_, static_cast<std::uint16_t>(name.size()));
    put16(out_, 0);
    out_.insert(out_.end(), name.begin(), name.end());
    const std::size_t dataStart = out_.size();
    _deflate(data, size);
    e.compressedSize = out_.size() - dataStart;

    if (over32(e.compressedSize) || over32(e.uncompressedSize)) {
        // Only now is it known that the sizes need the ZIP64 extra field; a local header that has
        // it must carry both sizes.
        std::vector<std::uint8_t> extra;
        put16(extra, 0x0001);
        put16(extra, 16);
        put64(extra, e.uncompressedSize);
        put64(extra, e.compressedSize);
        out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(dataStart), extra.begin(),
                    extra.end());
        out_[header + 4] = kVersionZip64 & 0xFF;
        out_[header + 5] = kVersionZip64 >> 8;
        set32(out_, header + 18, kMax32);
        set32(out_, header + 22, kMax32);
        out_[header + 28] = static_cast<std::uint8_t>(extra.size());
        out_[header + 29] = 0;
    } else {
        set32(out_, header + 18, static_cast<std::uint32_t>(e.compressedSize));
        set32(out_, header + 22, static_cast<std::uint32_t>(e.uncompressedSize));
    }
    entries_.push_back(std::move(e));
}

std::vector<std::uint8_t> ZipWriter::finish() {
    const std::uint64_t cdOffset = out_.size();
    for (const Entry& e : entries_) {
        std::vector<std::uint8_t> extra;
        if (over32(e.uncompressedSize))
            put64(extra, e.uncompressedSize);
        if (over32(e.compressedSize))
            put64(extra, e.compressedSize);
        if (over32(e.localHeaderOffset))
            put64(extra, e.localHeaderOffset);
        const bool zip64 = !extra.empty();
        const std::uint16_t version = zip64 ? kVersionZip64 : kVersion;

        put32(out_, kCentralHeaderSignature);
        put16(out_, version);  // made by: upper byte 0 (MS-DOS / FAT)
        put16(out_, version);  // needed to extract
        put16(out_, kFlagUtf8Names);
        put16(out_, kMethodDeflate);
        put16(out_, dosTime_);
        put16(out_, dosDate_);
        put32(out_, e.crc);
        put32(out_, field32(e.compressedSize));
        put32(out_, field32(e.uncompressedSize));
        put16(out_, static_cast<std::uint16_t>(e.name.size()));
        put16(out_, zip64 ? static_cast<std::uint16_t>(extra.size() + 4) : 0);
        put16(out_, 0);  // comment length
        put16(out_, 0);  // disk number start
        put16(out_, 0);  // internal attributes
        put32(out_, kExternalAttributes);
        put32(out_, field32(e.localHeaderOffset));
        out_.insert(out_.end(), e.name.begin(), e.name.end());
        if (zip64) {
            put16(out_, 0x0001);
            put16(out_, static_cast<std::uint16_t>(extra.size()));
            out_.insert(out_.end(), extra.begin(), extra.end());
        }
    }
    const std::uint64_t cdSize = out_.size() - cdOffset;
    const std::uint64_t count = entries_.size();
    const bool zip64 = count > kMax16 || over32(cdSize) || over32(cdOffset);
    if (zip64) {
        const std::uint64_t recordOffset = out_.size();
        put32(out_, kZip64EndSignature);
        put64(out_, 44);  // size of the rest of the record
        put16(out_, kVersionZip64);
        put16(out_, kVersionZip64);
        put32(out_, 0);  // this disk
        put32(out_, 0);  // disk with the central directory
        put64(out_, count);
        put64(out_, count);
        put64(out_, cdSize);
        put64(out_, cdOffset);
        put32(out_, kZip64LocatorSignature);
        put32(out_, 0);
        put64(out_, recordOffset);
        put32(out_, 1);  // total disks
    }
    const std::uint16_t count16 = count > kMax16 ? kMax16 : static_cast<std::uint16_t>(count);
    put32(out_, kEndSignature);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, count16);
    put16(out_, count16);
    put32(out_, field32(cdSize));
    put32(out_, field32(cdOffset));
    put16(out_, 0);  // comment length
    entries_.clear();
    // Deflating reserves room for the worst case; a well-compressed archive should not carry a
    // gigabyte of capacity around while it waits to be written.
    if (out_.capacity() / 2 > out_.size())
        out_.shrink_to_fit();
    return std::move(out_);
}

}  // namespace tilora
