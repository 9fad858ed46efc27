/*
 * Spools photos through a ZipWriter into a temporary file, then reopens that file with a
 * ZipReader. The spool has two phases: add() works only until close(), and bytes() finds photos
 * only after it. path_ and file_ record what the destructor still has to clean up.
 */
#include "project/photo_spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "project/zip_reader.h"
#include "project/zip_writer.h"

namespace tilora {

namespace {

[[noreturn]] void failed(const std::string& what, const std::string& path, int error) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

PhotoSpool::PhotoSpool(const std::string& folder) {
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.tilora-photos-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp writes the chosen name over the X's, so it needs a mutable, null-terminated buffer.
    const int fd = mkstemp(name.data());
    if (fd < 0)
        failed("cannot make a temporary file in", folder, errno);
    path_ = name.data();
    file_ = fdopen(fd, "wb");
    // The destructor does not run when a constructor throws, so descriptor and file are removed
    // here.
    if (!file_) {
        const int error = errno;
        ::close(fd);
        ::unlink(path_.c_str());
        failed("cannot write", path_, error);
    }
    writer_ = std::make_unique<ZipWriter>(0, [this](const std::uint8_t* data, std::size_t size) {
        if (std::fwrite(data, 1, size, file_) != size)
            failed("cannot write", path_, errno);
    });
}

PhotoSpool::~PhotoSpool() {
    if (file_)
        std::fclose(file_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

void PhotoSpool::add(const std::string& name, const PhotoBytes& bytes) {
    if (!writer_)
        throw std::logic_error("the photo spool is closed");
    const PhotoBytes whole = bytes.detached();
    writer_->add(name, whole.data(), whole.size());
}

void PhotoSpool::close() {
    if (!writer_)
        return;
    // finish() still sends data through the sink to file_, so it must come before the flush and
    // fclose.
    writer_->finish();
    writer_.reset();
    const bool written = std::fflush(file_) == 0;
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    if (!written)
        failed("cannot write", path_, error);
    // The reader keeps the file open; its name can go at once.
    reader_ = std::make_shared<const ZipReader>(ReadOnlyFile::open(path_));
    ::unlink(path_.c_str());
    // An empty path tells the destructor that the name is already gone; after a failure above it
    // stays set and the destructor unlinks it.
    path_.clear();
}

PhotoBytes PhotoSpool::bytes(const std::string& name) const {
    const ZipReader::Entry* entry = reader_ ? reader_->find(name) : nullptr;
    if (!entry)
        throw std::out_of_range("no photo " + name + " in the spool");
    // The result shares the reader, so it stays readable after the spool is destroyed.
    return ProjectFileService::storedPhoto(reader_, *entry);
}

}  // namespace tilora
