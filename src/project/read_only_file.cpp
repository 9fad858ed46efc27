/*
 * Opens a regular file, remembers its identity (device, inode, size and times) and serves
 * positioned reads that compare the file with that record. The descriptor stays open for the
 * object's lifetime, so later checks look at the opened file and not at whatever its path names by
 * then. readAt insists on an unchanged size, checkUnchanged also on the modification time.
 * Failures are thrown as std::runtime_error with the path in the text.
 */
#include "project/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tilora {

namespace {

// Takes the error number as an argument so that callers can save it before another system call
// overwrites errno.
[[noreturn]] void unreadable(const std::string& path, int error) {
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
}

FileIdentity identityFrom(const struct stat& info) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(info.st_dev);
    id.inode = static_cast<std::uint64_t>(info.st_ino);
    id.size = static_cast<std::uint64_t>(info.st_size);
    id.modifiedSeconds = info.st_mtim.tv_sec;
    id.modifiedNanoseconds = info.st_mtim.tv_nsec;
    id.changedSeconds = info.st_ctim.tv_sec;
    id.changedNanoseconds = info.st_ctim.tv_nsec;
    return id;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(int fd, std::string path, const FileIdentity& identity)
    : fd_(fd), path_(std::move(path)), identity_(identity) {}

std::shared_ptr<const ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        unreadable(path, errno);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        unreadable(path, error);
    }
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<const ReadOnlyFile>(new ReadOnlyFile(fd, path, identityFrom(info)));
}

// Looks at the path, following symbolic links, so after a replacement by renaming it describes the
// new file while _now() still describes the opened one.
std::optional<FileIdentity> ReadOnlyFile::identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identityFrom(info);
}

ReadOnlyFile::~ReadOnlyFile() {
    ::close(fd_);
}

FileIdentity ReadOnlyFile::_now() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0)
        unreadable(path_, errno);
    return identityFrom(info);
}

bool ReadOnlyFile::changedSinceOpen() const {
    return !_now().untouched(identity_);
}

void ReadOnlyFile::_changed() const {
    throw std::runtime_error("Die Projektdatei " + path_ +
                             " wurde während des Lesens verändert oder gekürzt.");
}

// The change time is left out of the comparison, so a mere change of permissions does not fail
// here.
void ReadOnlyFile::checkUnchanged() const {
    const FileIdentity now = _now();
    if (now.size != identity_.size || now.modifiedSeconds != identity_.modifiedSeconds ||
        now.modifiedNanoseconds != identity_.modifiedNanoseconds) {
        _changed();
    }
}

void ReadOnlyFile::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
    // Subtracting instead of adding keeps a huge offset plus size from wrapping around and passing
    // the test.
    if (offset > identity_.size || size > identity_.size - offset)
        _changed();
    std::size_t done = 0;
    while (done < size) {
        // Linux moves at most about 2 GB per call.
        const std::size_t chunk = std::min<std::size_t>(size - done, std::size_t{1} << 30);
        // pread leaves the descriptor's file position alone, so concurrent reads do not disturb
        // each other. It may return fewer bytes than asked; the loop fetches the rest.
        const ssize_t got = ::pread(fd_, out + done, chunk, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            unreadable(path_, errno);
        }
        if (got == 0)
            _changed();  // the file ends earlier than it did
        done += static_cast<std::size_t>(got);
    }
    // A file of another size is another file, whatever bytes sit where these were read: cut
    // short, or rewritten with other content. Content that kept the size is the CRC's to find.
    if (_now().size != identity_.size)
        _changed();
}

}  // namespace tilora
