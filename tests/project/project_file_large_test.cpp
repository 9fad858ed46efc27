// Projects whose photos inflate far beyond the archive: what the writer stores, the reader must
// take back. Heavy on memory (about 2.2 GB at the peak), so kept apart from the quick tests.

#include <gtest/gtest.h>

#include <cstring>

#include "project/project_file_service.h"
#include "project_file_test_support.h"
#include "support/model_setup.h"

namespace tilora {
namespace {

// A 24-bit bitmap of one colour: a thousandfold compression under DEFLATE.
Bytes flatBmp(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint64_t pixelBytes = rowBytes * height;
    Bytes bmp(54 + pixelBytes, 0);
    auto put32 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, bmp.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, pixelBytes);
    for (std::size_t i = 54; i < bmp.size(); i += 3) {
        bmp[i] = 0x30;
        if (i + 2 < bmp.size()) {
            bmp[i + 1] = 0x90;
            bmp[i + 2] = 0x60;
        }
    }
    return bmp;
}

TEST(ProjectFileLarge, AFlatColourBitmapOfOverAGigabyteSavesAndReopens) {
    // 16384 × 21846 pixels: 1.07 GB of bitmap, a few megabytes once saved. One such photo is the
    // smallest project beyond the fixed caps the reader once had (1 GiB per entry).
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = "flat";
    photo->extension = "bmp";
    photo->bytes = flatBmp(16384, 21846);
    photo->pixelWidth = 16384;
    photo->pixelHeight = 21846;
    CollageModel model(PaperFormatRegistry::predefined()[0]);
    testing::setDocument(model, [&](ProjectData& d) {
        d.photos = {photo};
        d.layout = std::make_shared<LinearNode>(
            Axis::horizontal,
            std::vector<LayoutNodePtr>{std::make_shared<TileNode>("a", photo),
                                       std::make_shared<TileNode>("b")},
            std::vector<double>{1.0, 1.0}, std::vector<std::string>{"default"});
    });

    const Bytes saved = ProjectFileService().serialize(model);
    EXPECT_LT(saved.size(), photo->bytes.size() / 100);
    const ProjectData read = ProjectFileService().deserialize(saved);
    ASSERT_EQ(read.photos.size(), 1u);
    EXPECT_EQ(read.photos[0]->bytes.size(), photo->bytes.size());
    EXPECT_TRUE(read.photos[0]->bytes == photo->bytes);
}

}  // namespace
}  // namespace tilora
