/*
 * Maps a regular file read-only and hands it out as a shared object whose destructor unmaps it.
 * The descriptor lives only inside open(), since the mapping alone keeps the contents reachable.
 * The size taken there also bounds release(), which gives pages back while the mapping stays
 * valid.
 */
#include "project/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tilora {

namespace {

// An empty file maps to no memory; data() then points here.
const std::uint8_t kNothing = 0;

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file gets no mapping, and its size of 0 tells the
    // destructor not to unmap.
    if (size == 0) {
        ::close(fd);
        return std::shared_ptr<const MappedFile>(new MappedFile(&kNothing, 0));
    }
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // close() may overwrite errno, so mmap's reason is kept first.
    const int error = errno;
    ::close(fd);  // the mapping keeps its own reference to the file
    if (data == MAP_FAILED)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    return std::shared_ptr<const MappedFile>(
        new MappedFile(static_cast<const std::uint8_t*>(data), size));
}

MappedFile::~MappedFile() {
    if (size_ > 0)
        munmap(const_cast<std::uint8_t*>(data_), size_);
}

void MappedFile::release(const std::uint8_t* from, std::size_t size) const {
    if (size_ == 0 || from < data_ || from >= data_ + size_)
        return;
    size = std::min<std::size_t>(size, static_cast<std::size_t>(data_ + size_ - from));
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down, so a page only partly in the range stays. With
    // 4096-byte pages, address 5000 and size 10000 give 8192 to 12288: one page.
    const auto begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(from) + size) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace tilora
