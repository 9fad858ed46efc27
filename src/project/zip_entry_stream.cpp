/*
 * Delivers one entry's content in order into the caller's buffer and checks its size and CRC-32 on
 * the way. Without inflate_, read() copies straight from the archive or the file; with it, read()
 * fetches compressed slices through _input() and inflates them directly into the caller's memory.
 * Both paths end in _finish(), which compares the CRC once the claimed size is met. The position
 * is kept between calls, so a stream runs forward once and cannot be rewound.
 */
#include "project/zip_entry_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "project/zip_error.h"
#include "project/zip_format.h"

namespace tilora {

namespace {

using zip::kMethodStored;

// Compressed data read from a file at a time. An export keeps a stream open for every photo its
// band crosses, hundreds on a large poster, so this stays small.
constexpr std::size_t kFileSlice = 64 * 1024;
// zlib counts in 32 bits: an archive in memory is fed in slices of this.
constexpr std::uint64_t kMemorySlice = std::uint64_t{1} << 30;

}  // namespace

struct ZipEntryStream::Inflate {
    z_stream z{};
    ~Inflate() { inflateEnd(&z); }
};

ZipEntryStream::ZipEntryStream(const std::uint8_t* archive,
                               std::shared_ptr<const ReadOnlyFile> file,
                               const ZipReader::Entry& entry, std::uint64_t dataOffset,
                               std::shared_ptr<std::atomic<bool>> verified)
    : archive_(archive),
      file_(std::move(file)),
      name_(entry.name),
      method_(entry.method),
      expectedCrc_(entry.crc),
      compressedSize_(entry.compressedSize),
      size_(entry.uncompressedSize),
      dataOffset_(dataOffset),
      crc_(static_cast<std::uint32_t>(crc32_z(0L, Z_NULL, 0))),
      verified_(std::move(verified)) {
    // An empty entry has nothing to inflate, whatever its method.
    if (method_ == kMethodStored || (compressedSize_ == 0 && size_ == 0)) {
        // Stored data is its own content, so differing sizes are refused before anything is read.
        // For an empty entry both are 0 and the test passes.
        if (compressedSize_ != size_)
            ZipError::sizesDisagree(name_);
        return;
    }
    auto inflate = std::make_unique<Inflate>();
    // Negative window bits select raw DEFLATE, since ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&inflate->z, -MAX_WBITS) != Z_OK)
        ZipError::cannotInflate();
    inflate_ = std::move(inflate);
}

ZipEntryStream::~ZipEntryStream() = default;

// Hands out the next slice of compressed data and counts it as consumed at once, although the
// inflater may still hold part of it in avail_in. read() therefore calls this only when avail_in
// is 0; an earlier call would overwrite unread bytes in buffer_.
void ZipEntryStream::_input(const std::uint8_t*& data, std::uint64_t& length) {
    const std::uint64_t left = compressedSize_ - consumed_;
    if (archive_) {
        length = std::min(left, kMemorySlice);
        data = archive_ + dataOffset_ + consumed_;
    } else {
        length = std::min<std::uint64_t>(left, kFileSlice);
        buffer_.resize(kFileSlice);
        file_->readAt(dataOffset_ + consumed_, buffer_.data(), static_cast<std::size_t>(length));
        data = buffer_.data();
    }
    consumed_ += length;
}

void ZipEntryStream::_finish() {
    if (crc_ != expectedCrc_) {
        ZipError::wrongChecksum(name_);
    }
    finished_ = true;
    if (verified_)
        verified_->store(true);
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity for as long as the finished stream lives.
    std::vector<std::uint8_t>().swap(buffer_);
}

std::size_t ZipEntryStream::read(std::uint8_t* out, std::size_t max) {
    if (finished_)
        return 0;
    if (!inflate_) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, size_ - produced_));
        if (n > 0) {
            if (archive_)
                std::memcpy(out, archive_ + dataOffset_ + produced_, n);
            else
                file_->readAt(dataOffset_ + produced_, out, n);
            crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out, n));
            produced_ += n;
        }
        // The call that delivers the last stored byte also checks the CRC. For an empty entry n is
        // 0 and the check runs on the first call.
        if (produced_ == size_)
            _finish();
        return n;
    }

    z_stream& z = inflate_->z;
    std::size_t done = 0;
    // Once the claimed size is full, one more pass must find the stream's end and no more output.
    while (!finished_ && (done < max || produced_ == size_)) {
        if (z.avail_in == 0 && consumed_ < compressedSize_) {
            const std::uint8_t* data = nullptr;
            std::uint64_t length = 0;
            _input(data, length);
            z.next_in = const_cast<Bytef*>(data);
            z.avail_in = static_cast<uInt>(length);
        }
        // A place for one byte too many. With size_ 10 and all 10 bytes delivered, a stream that
        // still yields output writes it here instead of past the caller's buffer, and the entry is
        // refused.
        std::uint8_t spare = 0;
        const bool full = produced_ == size_;
        if (full) {
            z.next_out = &spare;
            z.avail_out = 1;
        } else {
            z.next_out = out + done;
            z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(
                {static_cast<std::uint64_t>(max - done), size_ - produced_, kMemorySlice}));
        }
        const uInt outBefore = z.avail_out;
        const uInt inBefore = z.avail_in;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t written = outBefore - z.avail_out;
        if (full && written > 0)
            ZipError::longerThanClaimed(name_);
        if (!full) {
            crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out + done, written));
            done += written;
            produced_ += written;
        }
        if (rc == Z_STREAM_END) {
            if (produced_ != size_)
                ZipError::shorterThanClaimed(name_);
            _finish();
            break;
        }
        // Z_BUF_ERROR is not listed because it only means that this round could not progress; the
        // test below decides whether more input can still help.
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
            ZipError::invalidData(name_);
        if (written == 0 && z.avail_in == inBefore &&
            (consumed_ == compressedSize_ || z.avail_in > 0)) {
            // No progress and nothing more to feed: the stream is cut short.
            ZipError::cutShort(name_);
        }
    }
    return done;
}

}  // namespace tilora
