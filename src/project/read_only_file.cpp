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

[[noreturn]] void unreadable(const std::string& path, int error) {
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(int fd, std::string path, std::uint64_t size,
                           std::int64_t modifiedSeconds, long modifiedNanoseconds)
    : fd_(fd),
      path_(std::move(path)),
      size_(size),
      modifiedSeconds_(modifiedSeconds),
      modifiedNanoseconds_(modifiedNanoseconds) {}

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
    return std::shared_ptr<const ReadOnlyFile>(
        new ReadOnlyFile(fd, path, static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
                         info.st_mtim.tv_nsec));
}

ReadOnlyFile::~ReadOnlyFile() {
    ::close(fd_);
}

void ReadOnlyFile::_changed() const {
    throw std::runtime_error("Die Projektdatei " + path_ +
                             " wurde während des Lesens verändert oder gekürzt.");
}

void ReadOnlyFile::checkUnchanged() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0)
        unreadable(path_, errno);
    if (static_cast<std::uint64_t>(info.st_size) != size_ ||
        info.st_mtim.tv_sec != modifiedSeconds_ || info.st_mtim.tv_nsec != modifiedNanoseconds_) {
        _changed();
    }
}

void ReadOnlyFile::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
    if (offset > size_ || size > size_ - offset)
        _changed();
    std::size_t done = 0;
    while (done < size) {
        // Linux moves at most about 2 GB per call.
        const std::size_t chunk = std::min<std::size_t>(size - done, std::size_t{1} << 30);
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
    // After the read: bytes written into the file while it ran show in its time stamp.
    checkUnchanged();
}

}  // namespace tilora
