#include "project/project_check.h"

#include <string_view>

#include "models/document_error.h"
#include "project/project_file_service.h"
#include "project/project_json.h"
#include "project/zip_entry_stream.h"
#include "project/zip_error.h"
#include "project/zip_reader.h"

namespace tilora {

namespace {

constexpr const char* kCheckedDocumentName = "project.json";

// Reads the entry to its end through a small buffer; the stream checks size and CRC as the last
// byte passes.
std::string damageOf(const ZipReader& zip, const ZipReader::Entry& entry) {
    try {
        const std::unique_ptr<ZipEntryStream> stream = zip.stream(entry);
        std::vector<std::uint8_t> buffer(64 * 1024);
        while (stream->read(buffer.data(), buffer.size()) > 0) {
        }
        return {};
    } catch (const ZipError& e) {
        return e.what();
    }
}

struct NamedPhoto {
    std::string id;
    std::string file;
};

// The photos as the document names them, missing entries included: the project reader drops
// those quietly, which a check must not.
std::vector<NamedPhoto> namedPhotos(const ZipReader& zip) {
    const Bytes text = zip.read(*zip.find(kCheckedDocumentName));
    const JsonIn doc = projectjson::parse(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    std::vector<NamedPhoto> out;
    for (const JsonIn& element : jsonread::requireArray(doc, "photos")) {
        out.push_back(NamedPhoto{jsonread::requireString(element, "id"),
                                 jsonread::requireString(element, "file")});
    }
    return out;
}

}  // namespace

bool ProjectCheckResult::ok() const {
    if (!archiveProblem.empty() || !documentProblem.empty())
        return false;
    for (const CheckedPhoto& photo : photos) {
        if (!photo.ok())
            return false;
    }
    for (const CheckedEntry& entry : otherEntries) {
        if (!entry.damage.empty())
            return false;
    }
    return true;
}

ProjectCheckResult checkProject(const std::shared_ptr<const ReadOnlyFile>& file,
                                const PhotoContentCheck& contentCheck) {
    ProjectCheckResult result;
    std::unique_ptr<ZipReader> zip;
    try {
        zip = std::make_unique<ZipReader>(file);
    } catch (const ZipError& e) {
        result.archiveProblem = e.what();
        return result;
    }

    // The document as the editor would open it, layout and all; only the errors of a document
    // count here, not those of a file that cannot be read.
    std::vector<NamedPhoto> named;
    try {
        ProjectFileService().deserialize(file);
        named = namedPhotos(*zip);
    } catch (const ZipError& e) {
        result.documentProblem = e.what();
    } catch (const FormatError& e) {
        result.documentProblem = e.what();
    } catch (const TypeError& e) {
        result.documentProblem = e.what();
    }

    const auto& entries = zip->entries();
    std::vector<bool> read(entries.size(), false);
    for (NamedPhoto& photo : named) {
        CheckedPhoto checked{std::move(photo.id), std::move(photo.file), std::nullopt, {}};
        if (const ZipReader::Entry* entry = zip->find(checked.file)) {
            read[static_cast<std::size_t>(entry - entries.data())] = true;
            checked.entry = CheckedEntry{entry->name, entry->uncompressedSize, {}};
            Bytes bytes;
            try {
                bytes = zip->read(*entry);
            } catch (const ZipError& e) {
                checked.entry->damage = e.what();
            }
            if (checked.entry->damage.empty())
                checked.contentProblem = contentCheck(bytes);
        }
        result.photos.push_back(std::move(checked));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!read[i]) {
            result.otherEntries.push_back(CheckedEntry{entries[i].name, entries[i].uncompressedSize,
                                                       damageOf(*zip, entries[i])});
        }
    }
    return result;
}

}  // namespace tilora
