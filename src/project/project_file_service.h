#pragma once

#include <functional>

#include "models/collage_model.h"
#include "models/collage_photo.h"
#include "models/document_error.h"
#include "project/read_only_file.h"
#include "project/zip_reader.h"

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
    // Takes the archive's bytes in order; throws when they cannot be written.
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
    // Makes the archive; the expensive part, safe on any thread. Photos still stored in the file
    // they were opened from are copied as stored there, with their CRC; they are inflated on the
    // way to check them unless they were read whole since the file was opened and the file has
    // not been touched since. The others are deflated. Either way the archive holds the same
    // bytes for them as long as the photos came from a file of this writer. Photos that cannot
    // be read (the file was rewritten or cut, or damaged there) end in UnreadablePhotosError
    // naming all of them; errors of the sink pass on as they are.
    Bytes pack(const Prepared& prepared) const;
    // The same passed on to out as it is made, so that nothing but one photo is held at a time.
    void pack(const Prepared& prepared, const Sink& out) const;
    Bytes serialize(const CollageModel& model) const { return pack(prepare(model)); }
    // Once prepared was written to file (writtenSize bytes, when known): its photos are read
    // from that file from now on, wherever they were read from before, so the file they came
    // from is let go as soon as nothing else needs it. Safe while their bytes are being read
    // elsewhere. Returns the file's identity.
    FileIdentity readPhotosFrom(const Prepared& prepared, std::shared_ptr<const ReadOnlyFile> file,
                                std::optional<std::uint64_t> writtenSize) const;
    // All or nothing: throws (FormatError, TypeError, ZipError, ...) with a message, else returns
    // the complete data.
    ProjectData deserialize(const Bytes& bytes) const;
    // The same from a file left open: only the document is read now. Each photo's bytes are read
    // from the file when a decoder asks for them, their CRC checked, and dropped again after it;
    // a file that shrinks or changes meanwhile fails that read with a message naming it.
    ProjectData deserialize(std::shared_ptr<const ReadOnlyFile> file) const;

    // Bytes read on demand from an entry of the archive, which pack() copies as stored.
    static PhotoBytes storedPhoto(std::shared_ptr<const ZipReader> zip,
                                  const ZipReader::Entry& entry);

  private:
    ProjectData _deserialize(const std::shared_ptr<const ZipReader>& zip,
                             bool photosOnDemand) const;
};

}  // namespace tilora
