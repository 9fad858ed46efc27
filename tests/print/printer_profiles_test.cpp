// Which printer profiles the print dialog offers: RGB output profiles from the user's and
// colord's ICC folders, by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "print/printer_profiles.h"
#include "support/color_fixtures.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before a test reads the folder.
void write(const std::filesystem::path& path, const IccBytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Owns a fresh folder of its own: the destructor removes it with everything in it, also when an
// ASSERT leaves the test early.
struct TempDir {
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tilora-icc-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string and its
        // name must end in them.
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

TEST(PrinterProfiles, OffersRgbPrinterProfilesByNameAndNothingElse) {
    TempDir user, colord;
    write(user.path / "glossy.icc", printerProfileIcc("Photo printer, glossy"));
    // The upper-case suffix has to match like a lower-case one.
    write(colord.path / "MATTE.ICM", printerProfileIcc("Photo printer, matte"));
    write(user.path / "press.icc", readIccFile(kSwopIcc));          // CMYK: not for our driver
    write(user.path / "monitor.icc", readIccFile(kColordSrgbIcc));  // a display profile
    write(user.path / "broken.icc", IccBytes(400, 0x42));
    // The content is a good printer profile, so the .txt name alone has to rule it out.
    write(user.path / "notes.txt", printerProfileIcc("not a profile file name"));
    // The last folder does not exist and must add nothing, without failing the search.
    const auto found = PrinterProfiles::installed(
        {user.path.string(), colord.path.string(), (user.path / "missing").string()});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Photo printer, glossy");
    EXPECT_EQ(found[0].path, (user.path / "glossy.icc").string());
    EXPECT_EQ(found[1].name, "Photo printer, matte");
    ASSERT_NE(PrinterProfiles::load(found[1].path), nullptr);
    EXPECT_EQ(PrinterProfiles::load((user.path / "broken.icc").string()), nullptr);
}

TEST(PrinterProfiles, LookInTheUsersDataFolderAndColords) {
    // The variable holds for the whole process, so it is set just around the call.
    setenv("XDG_DATA_HOME", "/tmp/somewhere", 1);
    const auto folders = PrinterProfiles::folders();
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "/tmp/somewhere/icc");
    EXPECT_EQ(folders[1], "/var/lib/colord/icc");
}

}  // namespace
