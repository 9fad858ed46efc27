#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "project/zip_reader.h"

namespace tilora {

// Checks an entry's data as the archive stores it while it passes on its way elsewhere (a save
// copying it into a new archive): inflated where it is compressed, its size and CRC-32 compared
// with the directory's once all of it has been fed. Nothing of the content is kept.
class ZipEntryCheck {
  public:
    explicit ZipEntryCheck(const ZipReader::Entry& entry);
    ~ZipEntryCheck();
    ZipEntryCheck(const ZipEntryCheck&) = delete;
    ZipEntryCheck& operator=(const ZipEntryCheck&) = delete;

    // The next piece of the stored data. Throws ZipError as soon as it cannot be the entry's.
    void feed(const std::uint8_t* data, std::size_t size);
    // All stored data has been fed: throws ZipError unless it gave exactly the entry's content.
    void finish();

  private:
    struct Inflate;
    std::string name_;
    std::uint16_t method_;
    std::uint32_t expectedCrc_;
    std::uint64_t size_;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_;
    bool ended_ = false;
    std::unique_ptr<Inflate> inflate_;
};

}  // namespace tilora
