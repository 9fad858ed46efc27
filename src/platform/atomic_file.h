#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tilora {

// A file that appears at its path whole or not at all: the bytes go into a temporary file beside
// it, which is synced, given the permissions of the file it replaces (or the usual ones for a new
// file), renamed over the path, and the folder synced after the rename, so even a power cut
// leaves either the former file or the complete new one. Every file the program writes for the
// user (projects, exports) is written this way. Dropped before commit(), the temporary file goes.
class AtomicFile {
  public:
    // Takes a file's bytes in order; throws when they cannot be written.
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

    // Creates the temporary file now, so a folder that cannot take the file fails before any work
    // is done for it. A path that is a symbolic link is written through to the file it names.
    // Throws std::runtime_error("cannot write PATH: reason").
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const std::uint8_t* data, std::size_t size);
    // Puts the file in place. Throws as the constructor does; the former file is then untouched.
    void commit();
    // Gives up the new content: the temporary file goes, the former file stays.
    void discard();

    // Writes what make passes to its sink, then commits; on any error (make's own included) the
    // former file stays as it was and the error passes on.
    static void write(const std::string& path, const std::function<void(const Sink& out)>& make);

  private:
    [[noreturn]] void _fail(int error);

    std::string path_;       // the file to replace (symbolic links resolved)
    std::string temporary_;  // beside it
    int fd_ = -1;
    bool done_ = false;
};

}  // namespace tilora
