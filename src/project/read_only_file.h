#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/file_identity.h"

namespace tilora {

// A file read by position into the caller's buffers, never mapped: a file that another program
// truncates or rewrites while it is read (`: > file`, `cp new file`) ends the read with an error
// naming it, where a mapping would kill the process with SIGBUS on the next page it touches.
// A file that only got a new time stamp (`touch`, a backup tool) reads on as before: whoever
// needs to know that its bytes are still the ones opened asks changedSinceOpen() and checks them
// by content (the archive's CRCs). A file replaced by renaming keeps serving the bytes it had.
// Safe to read from several threads at once.
class ReadOnlyFile {
  public:
    // Throws std::runtime_error naming the path when the file cannot be opened.
    static std::shared_ptr<const ReadOnlyFile> open(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // What is at path now, nullopt when nothing is (or it cannot be looked at).
    static std::optional<FileIdentity> identityOf(const std::string& path);

    const std::string& path() const { return path_; }
    // The size when it was opened.
    std::uint64_t size() const { return identity_.size; }
    // The file as it was when it was opened.
    const FileIdentity& identity() const { return identity_; }
    // Anything happened to the open file since it was opened: written, cut, or touched.
    bool changedSinceOpen() const;

    // Fills out with the size bytes at offset. Throws std::runtime_error naming the path when the
    // file's size is no longer the one it was opened with, or it cannot be read.
    void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const;
    // Throws as readAt does when the file's size or modification time are no longer those it was
    // opened with: for a reader that must not take a file's new content for the one it began with.
    void checkUnchanged() const;

  private:
    ReadOnlyFile(int fd, std::string path, const FileIdentity& identity);
    FileIdentity _now() const;
    [[noreturn]] void _changed() const;

    int fd_;
    std::string path_;
    FileIdentity identity_;
};

}  // namespace tilora
