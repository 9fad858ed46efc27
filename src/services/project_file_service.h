#pragma once

#include "models/collage_model.h"
#include "models/collage_photo.h"
#include "models/document_error.h"

namespace tilora {

// The ".tilora" container: a ZIP archive with "project.json" and the photos that tiles show.
// Stateless; touches no disk.
class ProjectFileService {
  public:
    Bytes serialize(const CollageModel& model) const;
    // All or nothing: throws (FormatError, TypeError, ZipError, ...) with a message, else returns
    // the complete data.
    ProjectData deserialize(const Bytes& bytes) const;
};

}  // namespace tilora
