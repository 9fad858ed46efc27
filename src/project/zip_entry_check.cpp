/*
 * Compares an entry's bytes, as they pass by, with the size and CRC-32 its directory record
 * claims. The constructor picks the path: without inflate_ the bytes are counted as they are, with
 * it they are inflated into a scratch block that each round overwrites. Pieces must arrive in
 * archive order, because the CRC and the inflater carry state from one feed() to the next, and
 * finish() comes last.
 */
#include "project/zip_entry_check.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "project/zip_error.h"
#include "project/zip_format.h"

namespace tilora {

struct ZipEntryCheck::Inflate {
    // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own, and
    // so that inflateEnd can also run after a failed init.
    z_stream z{};
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(64 * 1024);
    ~Inflate() { inflateEnd(&z); }
};

ZipEntryCheck::ZipEntryCheck(const ZipReader::Entry& entry)
    : name_(entry.name),
      method_(entry.method),
      expectedCrc_(entry.crc),
      size_(entry.uncompressedSize),
      crc_(static_cast<std::uint32_t>(crc32_z(0L, Z_NULL, 0))) {
    if (method_ == zip::kMethodStored)
        return;
    auto inflate = std::make_unique<Inflate>();
    if (inflateInit2(&inflate->z, -MAX_WBITS) != Z_OK)
        ZipError::cannotInflate();
    inflate_ = std::move(inflate);
}

ZipEntryCheck::~ZipEntryCheck() = default;

void ZipEntryCheck::feed(const std::uint8_t* data, std::size_t size) {
    if (!inflate_) {
        // Subtracting cannot wrap, as produced_ stays at or below size_: with size_ 10 and 8
        // produced, a piece of 3 throws.
        if (size > size_ - produced_)
            ZipError::longerThanClaimed(name_);
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, size));
        produced_ += size;
        return;
    }
    z_stream& z = inflate_->z;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    while (z.avail_in > 0 && !ended_) {
        z.next_out = inflate_->scratch.data();
        z.avail_out = static_cast<uInt>(inflate_->scratch.size());
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t written = inflate_->scratch.size() - z.avail_out;
        if (written > size_ - produced_)
            ZipError::longerThanClaimed(name_);
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, inflate_->scratch.data(), written));
        produced_ += written;
        if (rc == Z_STREAM_END)
            ended_ = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            ZipError::invalidData(name_);
        else if (rc == Z_BUF_ERROR && written == 0)
            break;
    }
}

void ZipEntryCheck::finish() {
    if (inflate_ && !ended_ && size_ > 0)
        ZipError::cutShort(name_);
    if (produced_ != size_)
        ZipError::shorterThanClaimed(name_);
    if (crc_ != expectedCrc_) {
        ZipError::wrongChecksum(name_);
    }
}

}  // namespace tilora
