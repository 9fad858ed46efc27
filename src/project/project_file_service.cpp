#include "project/project_file_service.h"

#include <ctime>
#include <string>
#include <unordered_set>

#include "project/memory_budget.h"
#include "project/project_json.h"
#include "project/unreadable_photos_error.h"
#include "project/zip_entry_stream.h"
#include "project/zip_reader.h"
#include "project/zip_writer.h"
#include "tilora_version.h"

namespace tilora {

namespace {

constexpr int kSchemaVersion = 2;
constexpr const char* kDocumentName = "project.json";
constexpr double kDefaultTargetDpi = 300;

// Parsed, a document takes at most about this many times its text in memory (a long array of
// one-digit numbers is the worst case); the text must leave room for that.
constexpr std::uint64_t kParsedPerTextByte = 24;

// Rejects overlong forms, surrogates, code points above U+10FFFF and cut-off sequences.
void requireUtf8(const Bytes& text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = text[i];
        std::size_t length = 0;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        }
        bool ok = length != 0 && n - i >= length;
        for (std::size_t k = 1; ok && k < length; ++k) {
            const std::uint8_t b = text[i + k];
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (!ok) {
            throw FormatError("project.json ist kein gültiger UTF-8-Text (Byte " +
                              std::to_string(i) + ").");
        }
        i += length;
    }
}

JsonIn parseDocument(const Bytes& text) {
    requireUtf8(text);
    return projectjson::parse(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void checkSchemaVersion(const JsonIn& doc) {
    auto it = doc.find("schemaVersion");
    if (it == doc.end())
        return;  // files from before the field existed are version 1
    if (!it->is_number_integer()) {
        throw TypeError("Ungültiges Feld \"schemaVersion\": ganze Zahl erwartet");
    }
    const bool newer = it->is_number_unsigned() ? it->get<std::uint64_t>() > kSchemaVersion
                                                : it->get<std::int64_t>() > kSchemaVersion;
    if (newer) {
        throw FormatError("Projekt wurde mit einer neueren Version erstellt (Schema " + it->dump() +
                          " > " + std::to_string(kSchemaVersion) + ").");
    }
}

// A photo's bytes as an entry of an archive stores them.
class StoredEntry final : public PhotoBytesOrigin {
  public:
    StoredEntry(std::shared_ptr<const ZipReader> zip, ZipReader::Entry entry)
        : zip(std::move(zip)), entry(std::move(entry)) {}
    const std::shared_ptr<const ZipReader> zip;
    const ZipReader::Entry entry;
};

std::string extensionOf(const std::string& file) {
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? std::string("png") : file.substr(dot + 1);
}

}  // namespace

ProjectFileService::Prepared ProjectFileService::prepare(const CollageModel& model) const {
    // Only photos that a tile shows are stored, each once, in the order of their first tile.
    std::vector<PhotoPtr> stored;
    std::unordered_set<std::string> seen;
    for (const auto& tile : model.layout()->tiles()) {
        if (tile->photo && seen.insert(tile->photo->id).second)
            stored.push_back(tile->photo);
    }

    // Whatever is saved must open again: a tree deeper than the reader takes is refused here.
    if (projectjson::layoutDepth(*model.layout()) > projectjson::kMaxLayoutDepth) {
        throw FormatError("Das Layout ist zu tief verschachtelt, um es zu speichern (mehr als " +
                          std::to_string(projectjson::kMaxLayoutDepth) + " Ebenen).");
    }
    Json doc = Json::object();
    doc["schemaVersion"] = kSchemaVersion;
    doc["appVersion"] = kAppVersion;
    doc["format"] = projectjson::toJson(model.format());
    doc["targetPrintDpi"] = static_cast<double>(model.targetPrintDpi());
    doc["borderClasses"] = projectjson::toJson(model.borderClasses());
    Json photos = Json::array();
    for (const auto& photo : stored)
        photos.push_back(projectjson::toJson(*photo));
    doc["photos"] = std::move(photos);
    // The layout is printed by hand after the rest, the way dump(2) prints it, but without
    // recursing once per level of the tree.
    std::string text = doc.dump(2);
    text.resize(text.size() - 2);  // "\n}"
    text += ",\n  \"layout\": ";
    projectjson::appendLayoutText(text, *model.layout(), 2);
    text += "\n}";
    return Prepared{std::move(text), std::move(stored)};
}

namespace {

// Packs the document and its photos. A photo that can no longer be read from the file it was
// opened from gives up the archive (what follows it would only be written to be thrown away) but
// not the search: every photo is still read, so that all the lost ones are named together.
void packInto(ZipWriter& zip, const ProjectFileService::Prepared& prepared) {
    zip.add(kDocumentName, reinterpret_cast<const std::uint8_t*>(prepared.document.data()),
            prepared.document.size());
    std::vector<UnreadablePhotosError::Photo> lost;
    for (const auto& photo : prepared.photos) {
        // Errors of the archive being written pass on as they are; only reading is the photo's.
        bool writing = false;
        try {
            if (const auto stored =
                    std::dynamic_pointer_cast<const StoredEntry>(photo->bytes.origin())) {
                const ZipReader& source = *stored->zip;
                const ZipReader::Entry& entry = stored->entry;
                // A photo seen whole since the file was opened, in a file nobody touched since,
                // is copied as it is; any other is checked by content as it passes.
                const bool check = !source.trusted(entry);
                if (!lost.empty()) {
                    if (check)
                        source.copyStored(
                            entry, [](const std::uint8_t*, std::size_t) {}, true);
                    continue;
                }
                writing = true;
                zip.addStored(photo->fileName(),
                              ZipWriter::Stored{entry.method, entry.crc, entry.compressedSize,
                                                entry.uncompressedSize},
                              [&](const ZipWriter::Sink& out) {
                                  writing = false;
                                  source.copyStored(
                                      entry,
                                      [&](const std::uint8_t* data, std::size_t size) {
                                          writing = true;
                                          out(data, size);
                                          writing = false;
                                      },
                                      check);
                                  writing =
                                      true;  // what addStored does after the copy is the writer's
                              });
                continue;
            }
            // Bytes made on demand elsewhere are read one photo at a time and let go again.
            const PhotoBytes bytes = photo->bytes.detached();
            if (!lost.empty())
                continue;
            writing = true;
            zip.add(photo->fileName(), bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            if (writing)
                throw;
            lost.push_back({photo->id, photo->fileName(), e.what()});
        }
    }
    if (!lost.empty())
        throw UnreadablePhotosError(std::move(lost));
}

}  // namespace

Bytes ProjectFileService::pack(const Prepared& prepared) const {
    ZipWriter zip(std::time(nullptr));
    packInto(zip, prepared);
    return zip.finish();
}

void ProjectFileService::pack(const Prepared& prepared, const Sink& out) const {
    ZipWriter zip(std::time(nullptr), out);
    packInto(zip, prepared);
    zip.finish();
}

FileIdentity ProjectFileService::readPhotosFrom(const Prepared& prepared,
                                                std::shared_ptr<const ReadOnlyFile> file,
                                                std::optional<std::uint64_t> writtenSize) const {
    const FileIdentity identity = file->identity();
    auto zip = std::make_shared<const ZipReader>(std::move(file));
    // Every entry was checked or made on its way into this file: unless someone else wrote it
    // since, there is nothing to read again before the next save copies it.
    if (writtenSize && *writtenSize == identity.size)
        zip->trustAll();
    for (const auto& photo : prepared.photos) {
        if (const ZipReader::Entry* entry = zip->find(photo->fileName()))
            photo->bytes.readFrom(storedPhoto(zip, *entry));
    }
    return identity;
}

PhotoBytes ProjectFileService::storedPhoto(std::shared_ptr<const ZipReader> zip,
                                           const ZipReader::Entry& entry) {
    auto origin = std::make_shared<const StoredEntry>(std::move(zip), entry);
    const StoredEntry* at = origin.get();
    // Read when a decoder first asks and dropped again after it, or streamed to a decoder that
    // wants the bytes in order: a page of large photos is never held all at once. The lambdas
    // share the origin, which holds the archive open.
    return PhotoBytes::onDemand(
        static_cast<std::size_t>(entry.uncompressedSize),
        [origin, at] { return at->zip->read(at->entry); },
        [origin, at]() -> PhotoBytes::Reader {
            std::shared_ptr<ZipEntryStream> stream = at->zip->stream(at->entry);
            return [stream](std::uint8_t* out, std::size_t max) { return stream->read(out, max); };
        },
        origin);
}

ProjectData ProjectFileService::deserialize(const Bytes& bytes) const {
    return _deserialize(std::make_shared<const ZipReader>(bytes.data(), bytes.size()), false);
}

ProjectData ProjectFileService::deserialize(std::shared_ptr<const ReadOnlyFile> file) const {
    const FileIdentity identity = file->identity();
    ProjectData data = _deserialize(std::make_shared<const ZipReader>(std::move(file)), true);
    data.fileIdentity = identity;
    return data;
}

ProjectData ProjectFileService::_deserialize(const std::shared_ptr<const ZipReader>& reader,
                                             bool photosOnDemand) const {
    const ZipReader& zip = *reader;
    const ZipReader::Entry* docEntry = zip.find(kDocumentName);
    if (!docEntry)
        throw FormatError("project.json fehlt — keine gültige .tilora-Datei.");
    // No fixed cap: the writer indents, so a deep tree makes a long text. What bounds the document
    // is the memory its parsed form needs.
    const std::uint64_t free = MemoryBudget::available();
    const JsonIn doc = parseDocument(zip.read(*docEntry, free / kParsedPerTextByte));
    jsonread::requireObject(doc, "project.json");
    checkSchemaVersion(doc);

    ProjectData data;
    PhotosById photosById;
    for (const JsonIn& element : jsonread::requireArray(doc, "photos")) {
        jsonread::requireObject(element, "Foto");
        const std::string file = jsonread::requireString(element, "file");
        const ZipReader::Entry* entry = zip.find(file);
        // A photo whose bytes are gone is dropped quietly; its tiles read as empty.
        if (!entry)
            continue;
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = jsonread::requireString(element, "id");
        photo->extension = extensionOf(file);
        photo->pixelWidth = jsonread::requireInteger(element, "pixelWidth");
        photo->pixelHeight = jsonread::requireInteger(element, "pixelHeight");
        photo->alignment.x = jsonread::requireNumber(element, "alignmentX");
        photo->alignment.y = jsonread::requireNumber(element, "alignmentY");
        projectjson::readPhotoCrop(element, *photo);
        if (photosOnDemand) {
            photo->bytes = storedPhoto(reader, *entry);
        } else {
            photo->bytes = zip.read(*entry);
        }
        // A repeated id: the later photo wins for the tiles, both stay in the library.
        photosById[photo->id] = photo;
        data.photos.push_back(std::move(photo));
    }
    data.layout = projectjson::readLayout(jsonread::requireKey(doc, "layout"), photosById);
    data.borderClasses = projectjson::readBorderClasses(jsonread::requireKey(doc, "borderClasses"));
    data.format = projectjson::readFormat(jsonread::requireKey(doc, "format"));
    data.targetPrintDpi =
        jsonread::optionalNumber(doc, "targetPrintDpi").value_or(kDefaultTargetDpi);
    return data;
}

}  // namespace tilora
