/*
 * Turns a collage into the bytes of a ZIP archive and turns such bytes back into model data.
 * Writing puts one JSON document first, then the encoded bytes of each photo in use as an entry of
 * its own. Reading follows a fixed order: the document is read under a size limit, checked as
 * UTF-8, parsed and tested for its schema version, then the photos are loaded, and only after them
 * the layout that refers to them. Errors leave as exceptions before anything is returned.
 */
#include "services/project_file_service.h"

#include <ctime>
#include <string>
#include <unordered_set>

#include "services/zip_reader.h"
#include "services/zip_writer.h"

namespace tilora {

namespace {

// Written into every document and also the highest version accepted on load, so raising it makes
// programs built with a lower value refuse the new files.
constexpr int kSchemaVersion = 2;
constexpr const char* kAppVersion = "0.1.0";
constexpr const char* kDocumentName = "project.json";
constexpr double kDefaultTargetDpi = 300;

// Generous for any real collage (ten thousand photos and tiles take about two megabytes), while the
// parsed tree of a hostile document of this size stays near 350 MB.
constexpr std::uint64_t kMaxDocumentSize = std::uint64_t{16} << 20;

// Rejects overlong forms, surrogates, code points above U+10FFFF and cut-off sequences.
void requireUtf8(const Bytes& text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = text[i];
        std::size_t length = 0;
        std::uint8_t lo = 0x80;
        // The second byte's range narrows for four lead bytes: E0 80 80 would be an overlong form,
        // ED A0 80 the surrogate U+D800, F0 80 80 80 overlong again, and F4 90 80 80 would lie
        // past U+10FFFF. Later bytes always take 80 to BF.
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
        // Length is still 0 for stray continuation bytes, C0, C1 and F5 upwards. Comparing n - i
        // cannot wrap, as i < n here, and it keeps the loop from reading past the end.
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

// Checks the encoding first, so a bad byte is reported with its offset; the parser's own
// exceptions are rethrown as FormatError, which keeps the JSON library's types away from callers.
Json parseDocument(const Bytes& text) {
    requireUtf8(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw FormatError(std::string("project.json ist kein gültiges JSON: ") + e.what());
    }
}

void checkSchemaVersion(const Json& doc) {
    auto it = doc.find("schemaVersion");
    if (it == doc.end())
        return;  // files from before the field existed are version 1
    if (!it->is_number_integer()) {
        throw TypeError("Ungültiges Feld \"schemaVersion\": ganze Zahl erwartet");
    }
    // The parser stores non-negative integers as unsigned, so each kind is read in its own type.
    // Read as signed, 18446744073709551615 would become -1 and pass as an old version.
    const bool newer = it->is_number_unsigned() ? it->get<std::uint64_t>() > kSchemaVersion
                                                : it->get<std::int64_t>() > kSchemaVersion;
    if (newer) {
        throw FormatError("Projekt wurde mit einer neueren Version erstellt (Schema " + it->dump() +
                          " > " + std::to_string(kSchemaVersion) + ").");
    }
}

// Takes what follows the last dot, so "a.b.jpg" gives "jpg"; a name without a dot counts as "png".
std::string extensionOf(const std::string& file) {
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? std::string("png") : file.substr(dot + 1);
}

}  // namespace

Bytes ProjectFileService::serialize(const CollageModel& model) const {
    // Only photos that a tile shows are stored, each once, in the order of their first tile.
    std::vector<PhotoPtr> stored;
    // Keyed by id rather than by pointer: if two photo objects share an id, only the first one met
    // is stored.
    std::unordered_set<std::string> seen;
    for (const auto& tile : model.layout()->tiles()) {
        if (tile->photo && seen.insert(tile->photo->id).second)
            stored.push_back(tile->photo);
    }

    Json doc = Json::object();
    doc["schemaVersion"] = kSchemaVersion;
    doc["appVersion"] = kAppVersion;
    doc["format"] = model.format().toJson();
    doc["targetPrintDpi"] = static_cast<double>(model.targetPrintDpi());
    doc["borderClasses"] = model.borderClasses().toJson();
    Json photos = Json::array();
    for (const auto& photo : stored)
        photos.push_back(photo->toJson());
    doc["photos"] = std::move(photos);
    doc["layout"] = model.layout()->toJson();
    const std::string text = doc.dump(2);

    ZipWriter zip(std::time(nullptr));
    zip.add(kDocumentName, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Walks the same list as the "photos" array above, so each listed photo gets an entry.
    // deserialize finds the bytes through the "file" string, so that string and fileName() must
    // stay equal.
    for (const auto& photo : stored) {
        zip.add(photo->fileName(), photo->bytes.data(), photo->bytes.size());
    }
    return zip.finish();
}

ProjectData ProjectFileService::deserialize(const Bytes& bytes) const {
    ZipReader zip(bytes.data(), bytes.size());
    const ZipReader::Entry* docEntry = zip.find(kDocumentName);
    if (!docEntry)
        throw FormatError("project.json fehlt — keine gültige .tilora-Datei.");
    const Json doc = parseDocument(zip.read(*docEntry, kMaxDocumentSize));
    jsonread::requireObject(doc, "project.json");
    checkSchemaVersion(doc);

    ProjectData data;
    PhotosById photosById;
    for (const Json& element : jsonread::requireArray(doc, "photos")) {
        jsonread::requireObject(element, "Foto");
        const std::string file = jsonread::requireString(element, "file");
        const ZipReader::Entry* entry = zip.find(file);
        // A photo whose bytes are gone is dropped quietly; its tiles read as empty.
        if (!entry)
            continue;
        // From here on the entry exists; the remaining fields are required only for such photos,
        // so a dropped one cannot fail the load through them.
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = jsonread::requireString(element, "id");
        photo->extension = extensionOf(file);
        photo->pixelWidth = jsonread::requireInteger(element, "pixelWidth");
        photo->pixelHeight = jsonread::requireInteger(element, "pixelHeight");
        photo->alignment.x = jsonread::requireNumber(element, "alignmentX");
        photo->alignment.y = jsonread::requireNumber(element, "alignmentY");
        photo->bytes = zip.read(*entry);
        // A repeated id: the later photo wins for the tiles, both stay in the library.
        photosById[photo->id] = photo;
        // Moved only after the map has taken its copy of the pointer, since the move leaves photo
        // empty.
        data.photos.push_back(std::move(photo));
    }
    // Needs the finished map to connect tiles with their photos, so it must stay after the loop.
    data.layout = LayoutNode::fromJson(jsonread::requireKey(doc, "layout"), photosById);
    data.borderClasses = BorderClassRegistry::fromJson(jsonread::requireKey(doc, "borderClasses"));
    data.format = PaperFormat::fromJson(jsonread::requireKey(doc, "format"));
    data.targetPrintDpi =
        jsonread::optionalNumber(doc, "targetPrintDpi").value_or(kDefaultTargetDpi);
    return data;
}

}  // namespace tilora
