#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tilora {

// A file read by position into the caller's buffers, never mapped: a file that another program
// truncates or rewrites while it is read (`: > file`, `cp new file`) ends the read with an error
// naming it, where a mapping would kill the process with SIGBUS on the next page it touches.
// Every read also checks that the file still has the size and modification time it had when it
// was opened, so bytes of a file that changed under the reader are never taken for the old ones.
// Saving replaces project files by renaming, which leaves an open file intact. Safe to read from
// several threads at once.
class ReadOnlyFile {
  public:
    // Throws std::runtime_error naming the path when the file cannot be opened.
    static std::shared_ptr<const ReadOnlyFile> open(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    const std::string& path() const { return path_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }

    // Fills out with the size bytes at offset. Throws std::runtime_error naming the path when the
    // file has become shorter or changed since it was opened, or cannot be read.
    void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const;
    // Throws as readAt does when the file is no longer what was opened.
    void checkUnchanged() const;

  private:
    ReadOnlyFile(int fd, std::string path, std::uint64_t size, std::int64_t modifiedSeconds,
                 long modifiedNanoseconds);
    [[noreturn]] void _changed() const;

    int fd_;
    std::string path_;
    std::uint64_t size_;
    std::int64_t modifiedSeconds_;
    long modifiedNanoseconds_;
};

}  // namespace tilora
