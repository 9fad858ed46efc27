// Archives of other writers read like ours, and other readers accept ours.
#include <gtest/gtest.h>

#include <string>

#include "project/project_file_service.h"
#include "project/zip_reader.h"
#include "project_file_test_support.h"

namespace tilora {
namespace {

using testsupport::run;
using testsupport::ScratchDir;

std::string asText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Repacks ours.tilora with Python's zipfile in the way the mode names.
constexpr const char* kRepack = R"(import sys, zipfile
mode = sys.argv[1]
src = zipfile.ZipFile('ours.tilora')
items = [(i.filename, src.read(i.filename)) for i in src.infolist()]
out = sys.stdout.buffer if mode == 'streamed' else 'out.zip'
method = zipfile.ZIP_STORED if 'stored' in mode else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(out, 'w', method) as z:
    if 'dirs' in mode:
        z.writestr(zipfile.ZipInfo('photos/'), b'')
        z.writestr(zipfile.ZipInfo('empty/'), b'')
    for name, data in items:
        if mode == 'zip64':
            with z.open(name, 'w', force_zip64=True) as f:
                f.write(data)
        else:
            z.writestr(name, data)
)";

// What our reader makes of our own archive is turned into text once, and every repacked archive
// has to give the same text, so the comparison covers whatever describe prints and not the archive
// bytes.
TEST(ProjectFileInterop, ArchivesOfOtherWritersReadTheSame) {
    testsupport::SampleModel s;
    const Bytes ours = ProjectFileService().serialize(s.model);
    const std::string expected = testsupport::describe(ProjectFileService().deserialize(ours));
    ScratchDir dir;
    dir.write("ours.tilora", ours);
    dir.write("repack.py", Bytes(kRepack, kRepack + std::char_traits<char>::length(kRepack)));
    // The Info-ZIP cases below pack from this folder, so the test stops here if unpacking fails.
    ASSERT_EQ(run("cd '" + dir.path().string() + "' && unzip -q ours.tilora -d files"), 0);

    // Each command runs in a subshell inside the scratch folder, which is why those that go into
    // files write to ../out.zip. Piping through cat gives the writer an output it cannot seek in,
    // so sizes have to follow the data.
    struct Case {
        const char* what;
        const char* command;  // run in the scratch folder, leaves out.zip
    } cases[] = {
        {"zipfile, deflated", "python3 repack.py deflated"},
        {"zipfile, stored", "python3 repack.py stored"},
        {"zipfile, stored, with directory entries", "python3 repack.py stored-dirs"},
        {"zipfile, deflated, with directory entries", "python3 repack.py deflated-dirs"},
        {"zipfile, streamed with data descriptors", "python3 repack.py streamed | cat > out.zip"},
        {"zipfile, ZIP64 local headers", "python3 repack.py zip64"},
        {"Info-ZIP, recursive with directory entry",
         "cd files && zip -q -r ../out.zip project.json photos"},
        {"Info-ZIP, stored", "cd files && zip -q -0 -r ../out.zip project.json photos"},
        {"Info-ZIP, streamed with data descriptors",
         "cd files && zip -q - project.json photos/p1.jpg photos/p2.png | cat > ../out.zip"},
        // Streaming stdin gives ZIP64 sizes in the local header only; zipnote names the entry.
        {"Info-ZIP, stdin with ZIP64 local header",
         "cd files && zip -q -r ../out.zip photos && cat project.json | zip -q ../out.zip - && "
         "printf '@ -\\n@=project.json\\n' | zipnote -w ../out.zip"},
    };
    for (const auto& c : cases) {
        // Info-ZIP adds to an archive that already exists, so the previous case's file must go
        // first.
        std::filesystem::remove(dir.path() / "out.zip");
        ASSERT_EQ(run("cd '" + dir.path().string() + "' && (" + c.command + ")"), 0) << c.what;
        const Bytes theirs = dir.read("out.zip");
        // A pipeline reports the status of its last command, here cat, so a writer that failed
        // before the pipe may show up only as an empty file.
        ASSERT_FALSE(theirs.empty()) << c.what;
        // Equal bytes would mean the case tests nothing beyond our own writer.
        ASSERT_NE(theirs, ours) << c.what;
        std::string got;
        // A reading error is recorded and the loop goes on, while a failed ASSERT above ends the
        // whole test.
        try {
            got = testsupport::describe(ProjectFileService().deserialize(theirs));
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
            continue;
        }
        EXPECT_EQ(got, expected) << c.what;
    }
}

TEST(ProjectFileInterop, StreamedStdinEntryWithDataDescriptor) {
    ScratchDir dir;
    // With input and output both streams, zip knows neither size nor CRC when it writes the local
    // header.
    const std::string content(100000, 'x');
    dir.write("in.txt", Bytes(content.begin(), content.end()));
    ASSERT_EQ(run("cd '" + dir.path().string() + "' && zip -q - - < in.txt | cat > out.zip"), 0);
    const Bytes zip = dir.read("out.zip");
    ZipReader reader(zip.data(), zip.size());
    ASSERT_EQ(reader.entries().size(), 1u);
    const auto& entry = reader.entries()[0];
    // Makes sure the tool really streamed; otherwise the content check below would pass without
    // touching that path.
    EXPECT_TRUE(entry.flags & 0x0008) << "data descriptor expected";
    EXPECT_EQ(asText(reader.read(entry)), content);
}

TEST(ProjectFileInterop, OtherReadersAcceptOurFiles) {
    testsupport::SampleModel s;
    ScratchDir dir;
    dir.write("ours.tilora", ProjectFileService().serialize(s.model));
    const std::string file = "'" + (dir.path() / "ours.tilora").string() + "'";
    // testzip returns None when every CRC fits, so the exit status is 0 only for intact data and
    // exactly three names: the document and two photos.
    EXPECT_EQ(run("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                  "sys.exit(z.testzip() is not None or len(z.namelist()) != 3)' " +
                  file),
              0);
    EXPECT_EQ(run("unzip -tq " + file + " >/dev/null"), 0);
    std::string details;
    ASSERT_EQ(run("zipdetails " + file + " 2>&1", &details), 0);
    // Proves that zipdetails got as far as the end record; the two searches for words that must be
    // absent would also pass on empty output.
    EXPECT_NE(details.find("END CENTRAL HEADER"), std::string::npos) << details;
    EXPECT_EQ(details.find("Unexpected"), std::string::npos) << details;
    EXPECT_EQ(details.find("Error"), std::string::npos) << details;
}

}  // namespace
}  // namespace tilora
