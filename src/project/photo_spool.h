#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "models/collage_photo.h"

namespace tilora {

class ZipReader;
class ZipWriter;

// Photos put aside while many are imported: each is deflated into a temporary archive as it
// comes and its bytes let go, so an import of hundreds of photos holds one at a time. Once
// closed, the photos are read back from it on demand, and saving a project copies them over as
// stored instead of deflating them a second time. The archive's file is removed when the spool
// is destroyed (or, once closed, as soon as nothing reads it any more).
class PhotoSpool {
  public:
    // The archive goes into folder, which should be on the disk the project is saved to. Throws
    // std::runtime_error naming the folder when no file can be made there.
    explicit PhotoSpool(const std::string& folder);
    ~PhotoSpool();
    PhotoSpool(const PhotoSpool&) = delete;
    PhotoSpool& operator=(const PhotoSpool&) = delete;

    // Stores bytes under name (unique within the spool). Throws when they cannot be written.
    void add(const std::string& name, const PhotoBytes& bytes);
    // Ends writing; afterwards bytes() hands out what was added.
    void close();
    // The bytes stored under name, read on demand; throws std::out_of_range for a name never
    // added.
    PhotoBytes bytes(const std::string& name) const;

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<ZipWriter> writer_;
    std::shared_ptr<const ZipReader> reader_;
};

}  // namespace tilora
