#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace tilora {

namespace {

std::string resolved(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const auto target = std::filesystem::canonical(path, error);
        if (!error)
            return target.string();
    }
    return path;
}

std::string folderOf(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Opens a new file beside path with a name nobody else uses. Its mode is 0666 less the umask,
// as for any new file, which mkstemp's 0600 would not give.
int createBeside(const std::string& path, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        name = path + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(resolved(path)) {
    fd_ = createBeside(path_, temporary_);
    if (fd_ < 0)
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    // The file it replaces keeps its permissions: a project shared read-only stays so.
    struct stat former {};
    if (::stat(path_.c_str(), &former) == 0 && S_ISREG(former.st_mode))
        ::fchmod(fd_, former.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
    if (!done_)
        discard();
}

void AtomicFile::_fail(int error) {
    discard();
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(error));
}

void AtomicFile::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            _fail(errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::commit() {
    if (::fsync(fd_) != 0)
        _fail(errno);
    if (::close(fd_) != 0) {
        fd_ = -1;
        _fail(errno);
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0)
        _fail(errno);
    done_ = true;
    // The rename is in the folder's data: until the folder is synced, a power cut may bring back
    // the former file, or no file at all where there was none.
    const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void AtomicFile::discard() {
    if (done_)
        return;
    done_ = true;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
}

void AtomicFile::write(const std::string& path, const std::function<void(const Sink& out)>& make) {
    AtomicFile file(path);
    make([&file](const std::uint8_t* data, std::size_t size) { file.write(data, size); });
    file.commit();
}

}  // namespace tilora
