// Saving a project that was opened from its file: photos are copied as the file stores them,
// checked on the way where they need it, and photos that were lost or damaged in the file are
// named instead of copied.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "project/photo_spool.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "project/unreadable_photos_error.h"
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

// The files a descriptor of this process has open, as /proc names them ("... (deleted)" for a
// file that is gone from its folder).
std::vector<std::string> openFiles() {
    std::vector<std::string> files;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (!error)
            files.push_back(target.string());
    }
    return files;
}

bool holdsOpen(const std::string& name) {
    for (const std::string& file : openFiles()) {
        if (file.find(name) != std::string::npos)
            return true;
    }
    return false;
}

void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The byte in the middle of a photo's stored data, in an archive of ours.
std::uint64_t middleOf(const Bytes& archive, const std::string& name) {
    const ZipReader reader(archive.data(), archive.size());
    const ZipReader::Entry& entry = *reader.find(name);
    return reader.dataOffset(entry) + entry.compressedSize / 2;
}

// What another program may do to the opened file before the editor saves it, and what the save
// then makes of it: a file whose photos still read true is saved whole, checked by content where
// it was touched; one whose photos were lost or damaged stops the save, naming exactly those.
TEST(ProjectFileSaving, FileEventsBeforeASave) {
    struct Case {
        const char* what;
        // Changes the file at path, which holds the bytes given.
        std::function<void(const std::filesystem::path&, const Bytes&, const SampleModel&)> change;
        bool beforeOpening;
        // The photos the save must name as lost (by entry); none: it saves.
        std::function<std::vector<std::string>(const SampleModel&)> lost;
    };
    const auto none = [](const SampleModel&) { return std::vector<std::string>{}; };
    const auto both = [](const SampleModel& s) {
        return std::vector<std::string>{s.p1->fileName(), s.p2->fileName()};
    };
    const std::vector<Case> cases = {
        {"touched",
         [](const std::filesystem::path& file, const Bytes&, const SampleModel&) {
             std::filesystem::last_write_time(
                 file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
         },
         false, none},
        {"replaced by rename with another project",
         [](const std::filesystem::path& file, const Bytes&, const SampleModel&) {
             SampleModel other;
             other.model.setTargetPrintDpi(72);
             const auto temporary = file.parent_path() / "other.tilora";
             writeFile(temporary, ProjectFileService().serialize(other.model));
             std::filesystem::rename(temporary, file);
         },
         false, none},
        {"rewritten in place with the same size, one photo's bytes other",
         [](const std::filesystem::path& file, const Bytes& bytes, const SampleModel& s) {
             Bytes changed = bytes;
             changed[middleOf(bytes, s.p2->fileName())] ^= 4;
             writeFile(file, changed);
         },
         false, [](const SampleModel& s) { return std::vector<std::string>{s.p2->fileName()}; }},
        {"rewritten in place with another project",
         [](const std::filesystem::path& file, const Bytes&, const SampleModel&) {
             SampleModel other;
             other.model.setTargetPrintDpi(72);
             other.p1->bytes = testsupport::makePhoto("x", "jpg", 7777, 9)->bytes;
             writeFile(file, ProjectFileService().serialize(other.model));
         },
         false, both},
        {"cut short before the photos",
         [](const std::filesystem::path& file, const Bytes& bytes, const SampleModel& s) {
             const ZipReader reader(bytes.data(), bytes.size());
             std::filesystem::resize_file(file,
                                          reader.find(s.p1->fileName())->localHeaderOffset + 10);
         },
         false, both},
        {"a photo damaged before opening",
         [](const std::filesystem::path& file, const Bytes& bytes, const SampleModel& s) {
             Bytes changed = bytes;
             changed[middleOf(bytes, s.p1->fileName())] ^= 4;
             writeFile(file, changed);
         },
         true, [](const SampleModel& s) { return std::vector<std::string>{s.p1->fileName()}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleModel s;
        testsupport::ScratchDir dir;
        const std::filesystem::path file = dir.path() / "a.tilora";
        const Bytes original = ProjectFileService().serialize(s.model);
        writeFile(file, original);
        if (c.beforeOpening)
            c.change(file, original, s);
        const auto opened = openedFrom(file.string(), s);
        opened->setTargetPrintDpi(150);
        if (!c.beforeOpening)
            c.change(file, original, s);
        const std::vector<std::string> lost = c.lost(s);
        try {
            const Bytes saved = ProjectFileService().serialize(*opened);
            EXPECT_TRUE(lost.empty()) << "saved over lost photos";
            const ProjectData reread = ProjectFileService().deserialize(saved);
            ASSERT_EQ(reread.photos.size(), 2u);
            EXPECT_EQ(reread.photos[0]->bytes.toVector(), s.p1->bytes.toVector());
            EXPECT_EQ(reread.photos[1]->bytes.toVector(), s.p2->bytes.toVector());
            EXPECT_EQ(reread.targetPrintDpi, 150);
        } catch (const UnreadablePhotosError& e) {
            std::vector<std::string> named;
            for (const auto& photo : e.photos())
                named.push_back(photo.file);
            EXPECT_EQ(named, lost) << e.what();
        }
    }
}

// Errors of the file being written are the writer's, not a photo's: they pass on as they are.
TEST(ProjectFileSaving, AFullDiskIsNotALostPhoto) {
    SampleModel s;
    testsupport::ScratchDir dir;
    writeFile(dir.path() / "a.tilora", ProjectFileService().serialize(s.model));
    const auto opened = openedFrom((dir.path() / "a.tilora").string(), s);
    const auto prepared = ProjectFileService().prepare(*opened);
    std::size_t taken = 0;
    try {
        ProjectFileService().pack(prepared, [&](const std::uint8_t*, std::size_t size) {
            taken += size;
            if (taken > 300)
                throw std::runtime_error("no space left on device");
        });
        ADD_FAILURE() << "packed";
    } catch (const UnreadablePhotosError& e) {
        ADD_FAILURE() << e.what();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no space left on device");
    }
}

// Saved in place twice, with an edit between: after the first save the document reads its
// photos from the new file, so the replaced one is let go at once and the second save needs
// nothing of it.
TEST(ProjectFileSaving, AfterASaveInPlaceThePhotosComeFromTheNewFile) {
    SampleModel s;
    testsupport::ScratchDir dir;
    const std::filesystem::path file = dir.path() / "inplace.tilora";
    writeFile(file, ProjectFileService().serialize(s.model));
    const auto opened = openedFrom(file.string(), s);
    // A photo being streamed (an export under way) while the save lets the old file go.
    PhotoBytes::Reader streaming = opened->photos()[1]->bytes.openReader();
    ASSERT_TRUE(streaming);
    Bytes streamed(10);
    ASSERT_EQ(streaming(streamed.data(), streamed.size()), streamed.size());
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        opened->setTargetPrintDpi(150 + save);
        const auto prepared = ProjectFileService().prepare(*opened);
        const auto temporary = dir.path() / "inplace.tilora.part";
        Bytes written;
        ProjectFileService().pack(prepared, [&](const std::uint8_t* data, std::size_t size) {
            written.insert(written.end(), data, data + size);
        });
        writeFile(temporary, written);
        std::filesystem::rename(temporary, file);
        EXPECT_TRUE(holdsOpen("inplace.tilora (deleted)")) << "the photos still need it";
        const FileIdentity identity = ProjectFileService().readPhotosFrom(
            prepared, ReadOnlyFile::open(file.string()), written.size());
        if (save == 0) {
            // The stream keeps what it reads from alive, and still checks its whole content.
            EXPECT_TRUE(holdsOpen("inplace.tilora (deleted)"));
            std::uint8_t piece[64];
            while (const std::size_t n = streaming(piece, sizeof piece))
                streamed.insert(streamed.end(), piece, piece + n);
            EXPECT_EQ(streamed, s.p2->bytes.toVector());
            streaming = nullptr;
        }
        EXPECT_FALSE(holdsOpen("inplace.tilora (deleted)"));
        EXPECT_TRUE(holdsOpen("inplace.tilora"));
        EXPECT_EQ(identity.size, written.size());
        EXPECT_EQ(identity.inode, ReadOnlyFile::identityOf(file.string())->inode);
        EXPECT_EQ(s.p2->bytes.toVector(), opened->photos()[1]->bytes.toVector());
    }
    const ProjectData reread = ProjectFileService().deserialize(readFile(file));
    EXPECT_EQ(reread.targetPrintDpi, 151);
    ASSERT_EQ(reread.photos.size(), 2u);
    EXPECT_EQ(reread.photos[1]->bytes.toVector(), s.p2->bytes.toVector());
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
