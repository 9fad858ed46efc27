#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tilora {

// A file mapped read-only into memory. Pages are read from the file when first touched and can be
// given back once a pass over them is done, so reading a large project costs address space rather
// than memory. The file must not be truncated while it is mapped; saving replaces project files
// by renaming, which leaves a mapped file intact.
class MappedFile {
  public:
    // Throws std::runtime_error naming the path when the file cannot be opened or mapped.
    static std::shared_ptr<const MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Drops the whole pages inside [from, from + size) from this process's memory.
    void release(const std::uint8_t* from, std::size_t size) const;

  private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace tilora
