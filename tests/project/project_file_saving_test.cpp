// Saving a project that was opened from its file: photos are copied as the file stores them,
// checked on the way, and a file that changed or is damaged is refused instead of copied.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "project/photo_spool.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "project/zip_error.h"
#include "project/zip_reader.h"
#include "project_file_test_support.h"

namespace tilora {
namespace {

using testsupport::SampleModel;

// Every entry's data as the archive stores it (compressed or not), by name.
std::map<std::string, Bytes> storedData(const Bytes& zip) {
    const ZipReader reader(zip.data(), zip.size());
    std::map<std::string, Bytes> data;
    for (const auto& entry : reader.entries()) {
        const std::uint8_t* at = reader.rawData(entry);
        data[entry.name] = Bytes(at, at + entry.compressedSize);
    }
    return data;
}

std::uint16_t methodOf(const Bytes& zip, const std::string& name) {
    const ZipReader reader(zip.data(), zip.size());
    return reader.find(name)->method;
}

// The sample project as another tool might have stored it: the document at level 1, one photo
// deflated at level 9 and one not compressed at all, neither what our writer would make.
Bytes foreignArchive(const SampleModel& s) {
    const std::string document = ProjectFileService().prepare(s.model).document;
    const Bytes text(document.begin(), document.end());
    const Bytes p1 = s.p1->bytes.toVector();
    const Bytes p2 = s.p2->bytes.toVector();
    return testsupport::rawZip({{"project.json", testsupport::deflateRaw(text), text.size()},
                                {s.p1->fileName(), testsupport::deflateRaw(p1, 9), p1.size()},
                                {s.p2->fileName(), p2, p2.size(), 0}});
}

std::unique_ptr<CollageModel> openedFrom(const std::string& path, const SampleModel& s) {
    auto model = std::make_unique<CollageModel>(s.model.format());
    model->applyProjectData(ProjectFileService().deserialize(ReadOnlyFile::open(path)));
    return model;
}

TEST(ProjectFileSaving, PhotosOfTheOpenedFileAreCopiedAsStored) {
    SampleModel s;
    testsupport::ScratchDir dir;
    const Bytes source = foreignArchive(s);
    dir.write("a.tilora", source);
    const auto opened = openedFrom((dir.path() / "a.tilora").string(), s);
    opened->setTargetPrintDpi(450);

    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "passed to a sink" : "in memory");
        const ProjectFileService service;
        Bytes saved;
        if (streamed) {
            service.pack(service.prepare(*opened), [&](const std::uint8_t* data, std::size_t size) {
                saved.insert(saved.end(), data, data + size);
            });
        } else {
            saved = service.serialize(*opened);
        }
        const auto before = storedData(source);
        const auto after = storedData(saved);
        // Re-deflating would have made level-1 data and compressed the stored photo.
        EXPECT_EQ(after.at(s.p1->fileName()), before.at(s.p1->fileName()));
        EXPECT_EQ(after.at(s.p2->fileName()), before.at(s.p2->fileName()));
        EXPECT_EQ(methodOf(saved, s.p2->fileName()), 0);
        EXPECT_NE(after.at("project.json"), before.at("project.json"));
        // Read back from memory, every photo is inflated and its CRC checked.
        const ProjectData reopened = service.deserialize(saved);
        EXPECT_EQ(reopened.targetPrintDpi, 450);
        ASSERT_EQ(reopened.photos.size(), 2u);
        for (const auto& photo : reopened.photos) {
            const PhotoPtr& original = photo->id == "p1" ? s.p1 : s.p2;
            EXPECT_EQ(photo->bytes.toVector(), original->bytes.toVector()) << photo->id;
        }
    }
}

// A project this writer made comes out of open, edit and save with the photo entries it had.
TEST(ProjectFileSaving, OwnFilesKeepTheirPhotoEntriesByteForByte) {
    SampleModel s;
    testsupport::ScratchDir dir;
    const Bytes source = ProjectFileService().serialize(s.model);
    dir.write("a.tilora", source);
    const auto opened = openedFrom((dir.path() / "a.tilora").string(), s);
    opened->setTargetPrintDpi(200);
    const Bytes saved = ProjectFileService().serialize(*opened);
    const Bytes redone = ProjectFileService().serialize(s.model);
    for (const std::string& name : {s.p1->fileName(), s.p2->fileName()}) {
        EXPECT_EQ(storedData(saved).at(name), storedData(source).at(name)) << name;
        EXPECT_EQ(storedData(saved).at(name), storedData(redone).at(name)) << name;
    }
}

// A file changed on disk since it was opened fails the save with a message naming it, and
// nothing of the wrong bytes is written as if it were the photo.
TEST(ProjectFileSaving, SourceChangedOrDamagedIsRefused) {
    struct Case {
        const char* what;
        // Changes the file; returns what the message must name.
        std::function<std::string(const std::filesystem::path&, const SampleModel&)> change;
        bool beforeOpening;
    };
    const std::vector<Case> cases = {
        {"rewritten in place with another project",
         [](const std::filesystem::path& file, const SampleModel&) {
             SampleModel other;
             other.model.setTargetPrintDpi(72);
             const Bytes bytes = ProjectFileService().serialize(other.model);
             std::ofstream out(file, std::ios::binary | std::ios::trunc);
             out.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
             return file.string();
         },
         false},
        {"cut short",
         [](const std::filesystem::path& file, const SampleModel&) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
             return file.string();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleModel s;
        testsupport::ScratchDir dir;
        const std::filesystem::path file = dir.path() / "a.tilora";
        dir.write("a.tilora", ProjectFileService().serialize(s.model));
        std::string named;
        if (c.beforeOpening)
            named = c.change(file, s);
        const auto opened = openedFrom(file.string(), s);
        opened->setTargetPrintDpi(150);
        if (!c.beforeOpening)
            named = c.change(file, s);
        try {
            ProjectFileService().serialize(*opened);
            ADD_FAILURE() << "saved";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    }
}

// A photo damaged in the file is copied with its CRC: the saved file reports the damage when the
// photo is read, naming it, as the opened one would have.
TEST(ProjectFileSaving, DamagedPhotoStaysDetectableInTheCopy) {
    SampleModel s;
    testsupport::ScratchDir dir;
    Bytes bytes = ProjectFileService().serialize(s.model);
    {
        // Noise stays in stored blocks: the stream still inflates, to other content.
        const ZipReader reader(bytes.data(), bytes.size());
        const ZipReader::Entry& entry = *reader.find(s.p1->fileName());
        bytes[reader.dataOffset(entry) + entry.compressedSize / 2] ^= 4;
    }
    dir.write("a.tilora", bytes);
    const auto opened = openedFrom((dir.path() / "a.tilora").string(), s);
    opened->setTargetPrintDpi(150);
    const Bytes saved = ProjectFileService().serialize(*opened);
    try {
        ProjectFileService().deserialize(saved);
        ADD_FAILURE() << "the damaged photo read as whole";
    } catch (const ZipError& e) {
        EXPECT_NE(std::string(e.what()).find(s.p1->fileName()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Prüfsumme"), std::string::npos) << e.what();
    }
}

TEST(PhotoSpool, HoldsPhotosInAFileThatGoesAway) {
    SampleModel s;
    testsupport::ScratchDir dir;
    const auto files = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path()), {});
    };
    {
        PhotoSpool spool(dir.path().string());
        spool.add(s.p1->fileName(), s.p1->bytes);
        spool.add(s.p2->fileName(), s.p2->bytes);
        EXPECT_EQ(files(), 1);
        spool.close();
        EXPECT_EQ(files(), 0);
        EXPECT_EQ(spool.bytes(s.p1->fileName()).toVector(), s.p1->bytes.toVector());
        EXPECT_THROW(spool.bytes("photos/none.jpg"), std::out_of_range);

        // A project of the spooled photos copies what the spool deflated.
        const PhotoBytes p1 = spool.bytes(s.p1->fileName());
        ASSERT_NE(p1.origin(), nullptr);
        s.p1->bytes = p1;
        s.p2->bytes = spool.bytes(s.p2->fileName());
        const Bytes saved = ProjectFileService().serialize(s.model);
        const ProjectData reopened = ProjectFileService().deserialize(saved);
        ASSERT_EQ(reopened.photos.size(), 2u);
        EXPECT_EQ(reopened.photos[0]->bytes.toVector(), p1.toVector());
    }
    {
        PhotoSpool unfinished(dir.path().string());
        unfinished.add(s.p1->fileName(), s.p1->bytes);
    }
    EXPECT_EQ(files(), 0);
    EXPECT_THROW(PhotoSpool((dir.path() / "missing").string()), std::runtime_error);
}

}  // namespace
}  // namespace tilora
