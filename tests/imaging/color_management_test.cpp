// Colour management in the decoders: profiles read from the photos' bytes and from Debian's ICC
// files, the cache of transforms, and every decoder (whole picture, export rows, the editor's and
// the library's pictures) handing out the photo's colours converted as LittleCMS converts them.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/color_fuzz_entry.h"
#include "imaging/color_profile.h"
#include "imaging/color_target.h"
#include "imaging/color_transform.h"
#include "imaging/embedded_profile.h"
#include "imaging/jpeg_row_reader.h"
#include "imaging/photo_decoder.h"
#include "support/color_fixtures.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

PixelAt flat(std::array<std::uint8_t, 4> v) {
    return [v](int, int) { return v; };
}

// Within `tolerance` steps of `expected` in every channel of every pixel.
::testing::AssertionResult allPixels(const QImage& image, std::array<std::uint8_t, 3> expected,
                                     int tolerance = 2) {
    if (image.isNull())
        return ::testing::AssertionFailure() << "no picture";
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 3; ++c) {
                if (std::abs(got[c] - expected[c]) > tolerance) {
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1]
                           << ", " << got[2] << "), expected (" << int(expected[0]) << ", "
                           << int(expected[1]) << ", " << int(expected[2]) << ")";
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct ProfileCase {
    const char* path;
    bool usable;
    ColorProfile::Model model;
    bool srgbLike;
};

TEST(ColorProfile, ReadsDebiansProfilesAndRefusesWhatCannotDescribeAPhoto) {
    const ProfileCase cases[] = {
        {kColordSrgbIcc, true, ColorProfile::Model::rgb, true},
        {kGhostscriptSrgbIcc, true, ColorProfile::Model::rgb, true},
        {kAdobeRgbIcc, true, ColorProfile::Model::rgb, false},
        {kSwopIcc, true, ColorProfile::Model::cmyk, false},
        {kGreyIcc, true, ColorProfile::Model::grey, false},
        // A Lab profile describes no photo's numbers.
        {kLabIcc, false, ColorProfile::Model::rgb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const IccBytes bytes = readIccFile(c.path);
        ASSERT_GT(bytes.size(), 128u) << "scripts/setup.sh installs it";
        const ColorProfilePtr p = ColorProfile::fromIcc(bytes);
        ASSERT_EQ(p != nullptr, c.usable);
        if (!p)
            continue;
        EXPECT_EQ(p->model(), c.model);
        EXPECT_EQ(p->actsAsSrgb(), c.srgbLike);
        EXPECT_EQ(p->icc(), bytes) << "embedded as read";
    }
    const IccBytes adobe = readIccFile(kAdobeRgbIcc);
    EXPECT_EQ(ColorProfile::fromIcc(IccBytes(adobe.begin(), adobe.begin() + 200)), nullptr)
        << "cut short";
    IccBytes junk(600, 0x5A);
    EXPECT_EQ(ColorProfile::fromIcc(junk), nullptr);
    EXPECT_EQ(ColorProfile::fromIcc({}), nullptr);
}

// A header may name any class, colour space or connection space; one this program does not know
// refuses the profile (and reading it is no undefined behaviour: the fuzzer's input, kept here,
// once made the sanitizers report a load of an enumeration outside its values).
TEST(ColorProfile, RefusesSignaturesItDoesNotKnow) {
    const IccBytes found = readIccFile(TILORA_IMAGING_FIXTURES "/unknown_colour_space.icc");
    ASSERT_GT(found.size(), 128u);
    EXPECT_EQ(ColorProfile::fromIcc(found), nullptr);
    const IccBytes srgb = readIccFile(kColordSrgbIcc);
    ASSERT_NE(ColorProfile::fromIcc(srgb), nullptr);
    for (const std::size_t field : {12u, 16u, 20u}) {  // class, colour space, connection space
        SCOPED_TRACE(field);
        IccBytes odd = srgb;
        const std::uint8_t unknown[] = {0xC0, 0xDF, 0xA7, 0xA6};
        std::copy(std::begin(unknown), std::end(unknown), odd.begin() + std::ptrdiff_t(field));
        EXPECT_EQ(ColorProfile::fromIcc(odd), nullptr);
    }
}

TEST(ColorProfile, WorkingSpacesAreTheirStandardsAndSameBytesShareOneProfile) {
    EXPECT_TRUE(ColorProfile::srgb()->actsAsSrgb());
    EXPECT_FALSE(ColorProfile::displayP3()->actsAsSrgb());
    EXPECT_FALSE(ColorProfile::adobeRgb()->actsAsSrgb());
    // The built-in Display P3 and Adobe RGB convert as the published definitions do.
    const std::array<std::uint8_t, 4> red{208, 16, 80, 0};
    const auto viaOurs = [&](const ColorProfilePtr& p) {
        std::uint8_t px[4] = {red[2], red[1], red[0], 255};
        ColorTransform::get(p, PixelLayout::bgra, ColorProfile::srgb(), PixelLayout::bgra,
                            RenderingIntent::relativeColorimetric)
            ->apply(px, px, 1);
        return std::array<int, 3>{px[2], px[1], px[0]};
    };
    const auto p3 = lcmsConvert(displayP3Icc(), TYPE_RGB_8, red);
    const auto adobe = lcmsConvert(readIccFile(kAdobeRgbIcc), TYPE_RGB_8, red);
    const auto ours3 = viaOurs(ColorProfile::displayP3());
    const auto oursA = viaOurs(ColorProfile::adobeRgb());
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ours3[c], p3[c], 1) << "Display P3, channel " << c;
        EXPECT_NEAR(oursA[c], adobe[c], 1) << "Adobe RGB, channel " << c;
    }
    const IccBytes bytes = readIccFile(kAdobeRgbIcc);
    const ColorProfilePtr a = ColorProfile::fromIcc(bytes);
    const ColorProfilePtr b = ColorProfile::fromIcc(bytes);
    EXPECT_EQ(a, b);
    const auto t1 = ColorTransform::get(a, PixelLayout::bgra, ColorProfile::srgb(),
                                        PixelLayout::bgra, RenderingIntent::perceptual);
    const auto t2 = ColorTransform::get(b, PixelLayout::bgra, ColorProfile::srgb(),
                                        PixelLayout::bgra, RenderingIntent::perceptual);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1, t2) << "built once";
    EXPECT_EQ(ColorTransform::get(a, PixelLayout::cmyk, ColorProfile::srgb(), PixelLayout::bgra,
                                  RenderingIntent::perceptual),
              nullptr)
        << "an RGB profile cannot read inks";
}

TEST(ColorTransform, KeepsTheFourthByteAndFillsItWhereTheInputHasNone) {
    const ColorProfilePtr adobe = ColorProfile::fromIcc(readIccFile(kAdobeRgbIcc));
    std::uint8_t pixels[8] = {80, 16, 208, 77, 80, 16, 208, 0};
    std::uint8_t out[8] = {};
    ColorTransform::get(adobe, PixelLayout::bgra, ColorProfile::srgb(), PixelLayout::bgra,
                        RenderingIntent::relativeColorimetric)
        ->apply(pixels, out, 2);
    EXPECT_EQ(out[3], 77);
    EXPECT_EQ(out[7], 0);
    const ColorProfilePtr swop = ColorProfile::fromIcc(readIccFile(kSwopIcc));
    std::uint8_t inks[4] = {0, 0, 0, 0};
    std::uint8_t paper[4] = {};
    ColorTransform::get(swop, PixelLayout::cmyk, ColorProfile::srgb(), PixelLayout::bgra,
                        RenderingIntent::relativeColorimetric)
        ->apply(inks, paper, 1);
    EXPECT_EQ(paper[3], 255);
    EXPECT_GT(paper[0], 240) << "no ink is paper white";
}

struct PngChunkCase {
    const char* name;
    PngColorChunks chunks;
    // What pure (200, 40, 60) in the file is in sRGB, per LittleCMS; none: left alone.
    std::optional<IccBytes> meaning;
};

TEST(EmbeddedProfile, PngChunksCountInTheStandardsOrder) {
    const IccBytes p3 = displayP3Icc();
    // Adobe RGB's primaries and gamma as gAMA + cHRM.
    const std::array<double, 8> adobeChrm{0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    cmsCIExyY white{0.3127, 0.3290, 1};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* g = cmsBuildGamma(nullptr, 1 / 0.45455);
    cmsToneCurve* curves[3] = {g, g, g};
    const IccBytes fromChunks = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(g);

    PngChunkCase cases[] = {
        {"iCCP", {p3, false, std::nullopt, std::nullopt}, p3},
        {"sRGB chunk", {{}, true, std::nullopt, std::nullopt}, IccBytes()},
        {"gAMA and cHRM", {{}, false, 0.45455, adobeChrm}, fromChunks},
        {"none", {}, std::nullopt},
    };
    const std::array<std::uint8_t, 4> colour{200, 40, 60, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = pngWithChunks(16, 16, c.chunks, flat(colour));
        const ColorProfilePtr found = EmbeddedProfile::ofPng(png);
        EXPECT_EQ(found != nullptr, c.meaning.has_value());
        const auto expected = c.meaning ? lcmsConvert(*c.meaning, TYPE_RGB_8, colour)
                                        : std::array<std::uint8_t, 3>{200, 40, 60};
        EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(png, QSize()), expected));
    }
}

// Middle saturation: Adobe RGB (208, 16, 80) is about sRGB (243, 8, 81), not (208, 16, 80).
TEST(PhotoDecoder, EveryDecoderConvertsAFlatAdobeRgbPhotoAsLittleCmsDoes) {
    const IccBytes adobe = readIccFile(kAdobeRgbIcc);
    const std::array<std::uint8_t, 4> colour{208, 16, 80, 0};
    const auto jpeg = jpegWithProfile(64, 48, 3, adobe, false, flat(colour));
    const auto srgb = lcmsConvert(adobe, TYPE_RGB_8, colour);
    ASSERT_GT(srgb[0], 235) << "LittleCMS's sRGB is far from the photo's numbers";

    // The editor's and the library's pictures, reduced while decoding.
    EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(jpeg, QSize()), srgb));
    EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(jpeg, QSize(8, 6)), srgb));
    // The export's whole-picture decode and its streamed rows.
    CollagePhoto photo;
    photo.id = "adobe";
    photo.bytes = Bytes(jpeg.begin(), jpeg.end());
    const PhotoProbe probe = PhotoDecoder::probe(photo);
    ASSERT_NE(probe.profile, nullptr);
    EXPECT_TRUE(allPixels(PhotoDecoder::decode(photo, probe, 1.0), srgb));
    JpegRowReader rows(photo.bytes, photo.id, 8, 10, 50);
    rows.skipTo(3);
    const std::uint8_t* row = rows.read();
    for (int x = 0; x < 40; ++x) {
        EXPECT_NEAR(row[4 * x + 2], srgb[0], 2);
        EXPECT_NEAR(row[4 * x + 1], srgb[1], 2);
        EXPECT_NEAR(row[4 * x], srgb[2], 2);
    }
    // Into another working space, and perceptual.
    const IccBytes p3 = ColorProfile::displayP3()->icc();
    EXPECT_TRUE(allPixels(
        PhotoDecoder::decode(photo, probe, 1.0, ColorTarget::working(WorkingSpace::displayP3)),
        lcmsConvert(adobe, TYPE_RGB_8, colour, p3)));
    JpegRowReader wide(photo.bytes, photo.id, 4, 0, 32,
                       ColorTarget::working(WorkingSpace::displayP3));
    const std::uint8_t* wideRow = wide.read();
    EXPECT_NEAR(wideRow[2], lcmsConvert(adobe, TYPE_RGB_8, colour, p3)[0], 2);
}

TEST(PhotoDecoder, CmykUsesItsOwnProfileElseThePressProfileAndGreyItsGreyProfile) {
    const std::array<std::uint8_t, 4> inks{30, 200, 90, 20};
    const IccBytes psCmyk = readIccFile(kPsCmykIcc);
    const IccBytes swop = readIccFile(kSwopIcc);
    struct Case {
        const char* name;
        IccBytes embedded;
        bool inverted;
        IccBytes meaning;
    } cases[] = {
        {"own profile, plain inks", psCmyk, false, psCmyk},
        {"own profile, Adobe-inverted", psCmyk, true, psCmyk},
        {"no profile: the press profile", {}, true, swop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = jpegWithProfile(32, 16, 4, c.embedded, c.inverted, flat(inks));
        EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(jpeg, QSize()),
                              lcmsConvert(c.meaning, TYPE_CMYK_8, inks), 3));
    }
    const IccBytes grey = readIccFile(kGreyIcc);
    const std::array<std::uint8_t, 4> level{90, 0, 0, 0};
    const auto greyJpeg = jpegWithProfile(16, 16, 1, grey, false, flat(level));
    const auto expected = lcmsConvert(grey, TYPE_GRAY_8, level);
    EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(greyJpeg, QSize()), expected));
    JpegRowReader rows(Bytes(greyJpeg.begin(), greyJpeg.end()), "grey", 8, 0, 16);
    EXPECT_NEAR(rows.read()[1], expected[1], 2) << "the export's rows too";
}

TEST(PhotoDecoder, ADamagedProfileShowsThePhotoAsSrgb) {
    IccBytes broken = readIccFile(kAdobeRgbIcc);
    broken.resize(300);  // the tag table points past the end
    const std::array<std::uint8_t, 4> colour{208, 16, 80, 0};
    const auto jpeg = jpegWithProfile(16, 16, 3, broken, false, flat(colour));
    EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(jpeg, QSize()), {208, 16, 80}));
    CollagePhoto photo;
    photo.id = "broken";
    photo.bytes = Bytes(jpeg.begin(), jpeg.end());
    EXPECT_EQ(PhotoDecoder::probe(photo).profile, nullptr);
}

TEST(PhotoDecoder, ScreenTargetFollowsTheMonitorProfile) {
    const ColorProfilePtr adobe = ColorProfile::fromIcc(readIccFile(kAdobeRgbIcc));
    ColorTarget::setScreenProfile(adobe);
    EXPECT_EQ(ColorTarget::screen().profile, adobe);
    // A CMYK "monitor" would make every photo unreadable: ignored.
    ColorTarget::setScreenProfile(ColorProfile::fromIcc(readIccFile(kSwopIcc)));
    EXPECT_EQ(ColorTarget::screen().profile, ColorProfile::srgb());
    ColorTarget::setScreenProfile(nullptr);
    EXPECT_EQ(ColorTarget::screen().profile, ColorProfile::srgb());
}

// The fuzzing entry point takes damaged profiles and photos carrying them without failing.
TEST(ColorFuzzEntry, TakesDamagedProfilesAndPhotosCarryingThem) {
    const IccBytes adobe = readIccFile(kAdobeRgbIcc);
    const IccBytes swop = readIccFile(kSwopIcc);
    std::vector<std::vector<std::uint8_t>> inputs = {
        adobe, swop, jpegWithProfile(16, 16, 3, adobe, false, flat({208, 16, 80, 0})),
        pngWithChunks(8, 8, {displayP3Icc(), false, std::nullopt, std::nullopt},
                      flat({1, 2, 3, 0}))};
    for (std::size_t n = 0, count = inputs.size(); n < count; ++n) {
        for (std::size_t step : {7u, 37u, 101u}) {
            std::vector<std::uint8_t> damaged = inputs[n];
            for (std::size_t i = 20; i < damaged.size(); i += step)
                damaged[i] ^= 0x5A;
            inputs.push_back(damaged);
        }
        inputs.emplace_back(inputs[n].begin(), inputs[n].begin() + inputs[n].size() / 2);
    }
    for (const auto& input : inputs)
        EXPECT_EQ(fuzzColorInput(input.data(), input.size()), 0);
}

}  // namespace
