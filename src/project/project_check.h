#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/collage_photo.h"
#include "project/read_only_file.h"

namespace tilora {

// One entry of the archive read to its end.
struct CheckedEntry {
    std::string name;
    std::uint64_t byteCount = 0;  // as the directory says
    // Why its data failed (size, CRC, inflating, where it lies); empty when it read back whole.
    std::string damage;
};

// A photo the document names, and what became of its entry.
struct CheckedPhoto {
    std::string id;
    std::string file;
    std::optional<CheckedEntry> entry;  // none: the archive holds no entry of that name
    // What the content check said of bytes that read back whole; empty when they are fine.
    std::string contentProblem;

    bool ok() const { return entry && entry->damage.empty() && contentProblem.empty(); }
};

struct ProjectCheckResult {
    // Why the archive's directory cannot be read; nothing else is known then.
    std::string archiveProblem;
    // Why the document does not open as a project (project.json missing, not JSON, a key of the
    // wrong type, a broken layout); the photos are then those the archive holds, unnamed.
    std::string documentProblem;
    // In the document's order.
    std::vector<CheckedPhoto> photos;
    // Entries no photo names: project.json, anything else, and every photo entry when the
    // document does not say which photo it is.
    std::vector<CheckedEntry> otherEntries;

    bool ok() const;
};

// Reads a project file as a whole, which opening it never does (photos are read when they are
// drawn): every entry to its end, so that each one's size and CRC are checked, the document as a
// project, and each photo's bytes through contentCheck, which returns what is wrong with them or
// an empty string. One photo is held at a time. Throws what the file throws when it cannot be
// read or changes while it is read; a damaged archive is a result, not an exception.
using PhotoContentCheck = std::function<std::string(const Bytes& bytes)>;
ProjectCheckResult checkProject(const std::shared_ptr<const ReadOnlyFile>& file,
                                const PhotoContentCheck& contentCheck);

}  // namespace tilora
