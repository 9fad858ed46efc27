#pragma once

#include "models/collage_model.h"
#include "models/collage_photo.h"
#include "models/document_error.h"
#include "project/mapped_file.h"

namespace tilora {

// The ".tilora" container: a ZIP archive with "project.json" and the photos that tiles show.
// Stateless; touches no disk.
class ProjectFileService {
  public:
    // What a save takes from the model: the finished document text and the photos to store. Photo
    // bytes never change after import, so packing may run on another thread while the model
    // lives on.
    struct Prepared {
        std::string document;
        std::vector<PhotoPtr> photos;
    };

    // Reads the model (on its own thread); cheap next to packing.
    Prepared prepare(const CollageModel& model) const;
    // Deflates everything into the archive; the expensive part, safe on any thread.
    Bytes pack(const Prepared& prepared) const;
    Bytes serialize(const CollageModel& model) const { return pack(prepare(model)); }
    // All or nothing: throws (FormatError, TypeError, ZipError, ...) with a message, else returns
    // the complete data.
    ProjectData deserialize(const Bytes& bytes) const;
    // The same from a mapped file: the photos borrow their bytes from the mapping (each checked
    // against its CRC, then its pages given back until a decoder reads them again).
    ProjectData deserialize(std::shared_ptr<const MappedFile> file) const;

  private:
    ProjectData _deserialize(const std::uint8_t* data, std::size_t size,
                             const std::shared_ptr<const MappedFile>& file) const;
};

}  // namespace tilora
