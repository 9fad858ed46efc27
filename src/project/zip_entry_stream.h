#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "project/read_only_file.h"
#include "project/zip_reader.h"

namespace tilora {

// One entry's content in order, inflated where it is compressed, read from an archive in memory
// or piece by piece from a file (so nothing but a small buffer of it is held). Its size and CRC-32
// are checked as it streams: the call that would go past the last byte verifies them, and a
// stream whose data is longer, shorter or other than its directory says ends in a ZipError. A
// reader that stops early gets no CRC check; a file that changed under it still fails its reads.
class ZipEntryStream {
  public:
    // archive: the whole archive in memory, which must outlive the stream; or null, and file is
    // read instead. dataOffset: where the entry's data starts (ZipReader::dataOffset). verified,
    // when given, is set once the whole content has passed its check; the stream shares it, as
    // it may outlive the reader that made it.
    ZipEntryStream(const std::uint8_t* archive, std::shared_ptr<const ReadOnlyFile> file,
                   const ZipReader::Entry& entry, std::uint64_t dataOffset,
                   std::shared_ptr<std::atomic<bool>> verified = nullptr);
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    // Up to max bytes of the content; 0 once it has all passed and checked out.
    std::size_t read(std::uint8_t* out, std::size_t max);

  private:
    void _input(const std::uint8_t*& data, std::uint64_t& length);
    void _finish();

    struct Inflate;
    const std::uint8_t* archive_;
    std::shared_ptr<const ReadOnlyFile> file_;
    std::string name_;
    std::uint16_t method_;
    std::uint32_t expectedCrc_;
    std::uint64_t compressedSize_;
    std::uint64_t size_;
    std::uint64_t dataOffset_;
    std::uint64_t consumed_ = 0;  // of the stored or compressed data
    std::uint64_t produced_ = 0;  // of the content
    std::uint32_t crc_;
    bool finished_ = false;
    std::shared_ptr<std::atomic<bool>> verified_;
    std::unique_ptr<Inflate> inflate_;
    std::vector<std::uint8_t> buffer_;  // compressed data read from the file
};

}  // namespace tilora
