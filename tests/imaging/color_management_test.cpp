// Colour management in the decoders: profiles read from the photos' bytes and from Debian's ICC
// files, the cache of transforms, and every decoder (whole picture, export rows, the editor's and
// the library's pictures) handing out the photo's colours converted as LittleCMS converts them.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <functional>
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

// The colour is captured by value, so the returned callback stays valid after the argument is
// gone. It carries four bytes because the same helper paints grey, RGB and CMYK pictures; callers
// with fewer channels leave the rest at 0.
PixelAt flat(std::array<std::uint8_t, 4> v) {
    return [v](int, int) { return v; };
}

// Within `tolerance` steps of `expected` in every channel of every pixel.
::testing::AssertionResult allPixels(const QImage& image, std::array<std::uint8_t, 3> expected,
                                     int tolerance = 2) {
    // This check has to come first: a null picture has no pixels, so the loops below would run
    // zero times and report success.
    if (image.isNull())
        return ::testing::AssertionFailure() << "no picture";
    // One common format lets the same three channel reads serve grey, RGB and CMYK sources,
    // whatever format a decoder hands out.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 3; ++c) {
                // Both values are ints by the time they are subtracted, so the difference can go
                // below zero without wrapping. With a tolerance of 2, 198 against 200 passes and
                // 197 fails; the first bad channel ends the search.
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

// For a case with usable false, model and srgbLike are only placeholders: the loop moves on before
// comparing them.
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
        // An ICC header alone takes 128 bytes, so anything not longer than that cannot hold a
        // usable profile. Stopping here keeps a missing file from looking like a refused profile.
        ASSERT_GT(bytes.size(), 128u) << "scripts/setup.sh installs it";
        const ColorProfilePtr p = ColorProfile::fromIcc(bytes);
        // Being an assertion, this ends the test when a usable profile is refused. A null p after
        // it therefore means an expected refusal, and the loop can skip the comparisons that would
        // dereference it.
        ASSERT_EQ(p != nullptr, c.usable);
        if (!p)
            continue;
        EXPECT_EQ(p->model(), c.model);
        EXPECT_EQ(p->actsAsSrgb(), c.srgbLike);
        EXPECT_EQ(p->icc(), bytes) << "embedded as read";
    }
    const IccBytes adobe = readIccFile(kAdobeRgbIcc);
    // 200 bytes keep the 128-byte header and the tag count whole but cut the file off in the 68
    // bytes after them, so the refusal has to come from noticing that the rest is absent, not from
    // a bad header.
    EXPECT_EQ(ColorProfile::fromIcc(IccBytes(adobe.begin(), adobe.begin() + 200)), nullptr)
        << "cut short";
    // 600 bytes are more than a header needs, so this input cannot be turned down merely for being
    // short.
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
    // The untouched profile has to be accepted first; otherwise the refusals in the loop would say
    // nothing about the altered fields.
    ASSERT_NE(ColorProfile::fromIcc(srgb), nullptr);
    for (const std::size_t field : {12u, 16u, 20u}) {  // class, colour space, connection space
        SCOPED_TRACE(field);
        // Each round starts from a fresh copy, so exactly one field is wrong at a time and a
        // refusal can be put down to that field.
        IccBytes odd = srgb;
        const std::uint8_t unknown[] = {0xC0, 0xDF, 0xA7, 0xA6};
        // Replaces the four-byte signature that starts at the field's offset: for 16, bytes 16 to
        // 19. The length stays the same, so the size recorded in the header still agrees with the
        // data.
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
    // Converts the test colour to sRGB through the program's own transform. Pixels are blue first,
    // so (208, 16, 80) is laid out as {80, 16, 208, 255}, converted in place with source and
    // destination the same buffer, and read back from index 2 down to 0 to give red, green, blue
    // again.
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
    // One step of difference is allowed because both routes round to 8 bits and may land on
    // neighbouring values.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ours3[c], p3[c], 1) << "Display P3, channel " << c;
        EXPECT_NEAR(oursA[c], adobe[c], 1) << "Adobe RGB, channel " << c;
    }
    const IccBytes bytes = readIccFile(kAdobeRgbIcc);
    const ColorProfilePtr a = ColorProfile::fromIcc(bytes);
    const ColorProfilePtr b = ColorProfile::fromIcc(bytes);
    // This compares the pointers, not the contents: it holds only if the second reading returns
    // the object made by the first.
    EXPECT_EQ(a, b);
    const auto t1 = ColorTransform::get(a, PixelLayout::bgra, ColorProfile::srgb(),
                                        PixelLayout::bgra, RenderingIntent::perceptual);
    const auto t2 = ColorTransform::get(b, PixelLayout::bgra, ColorProfile::srgb(),
                                        PixelLayout::bgra, RenderingIntent::perceptual);
    // Two null results would also compare equal, so the first transform must be shown to exist
    // before the comparison means anything.
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1, t2) << "built once";
    // A layout that does not fit the profile's model yields null rather than a transform, so
    // callers that cannot be sure of the match have to test the result.
    EXPECT_EQ(ColorTransform::get(a, PixelLayout::cmyk, ColorProfile::srgb(), PixelLayout::bgra,
                                  RenderingIntent::perceptual),
              nullptr)
        << "an RGB profile cannot read inks";
}

TEST(ColorTransform, KeepsTheFourthByteAndFillsItWhereTheInputHasNone) {
    const ColorProfilePtr adobe = ColorProfile::fromIcc(readIccFile(kAdobeRgbIcc));
    // Two pixels of the same colour that differ only in the fourth byte. As out starts zeroed, the
    // 77 can only be there if it was carried over, and the 0 shows that the byte is not simply
    // filled with 255.
    std::uint8_t pixels[8] = {80, 16, 208, 77, 80, 16, 208, 0};
    std::uint8_t out[8] = {};
    ColorTransform::get(adobe, PixelLayout::bgra, ColorProfile::srgb(), PixelLayout::bgra,
                        RenderingIntent::relativeColorimetric)
        ->apply(pixels, out, 2);
    EXPECT_EQ(out[3], 77);
    EXPECT_EQ(out[7], 0);
    const ColorProfilePtr swop = ColorProfile::fromIcc(readIccFile(kSwopIcc));
    // All four input bytes are inks here, so the output's fourth byte has no source to be copied
    // from and must come out as 255, opaque.
    std::uint8_t inks[4] = {0, 0, 0, 0};
    std::uint8_t paper[4] = {};
    ColorTransform::get(swop, PixelLayout::cmyk, ColorProfile::srgb(), PixelLayout::bgra,
                        RenderingIntent::relativeColorimetric)
        ->apply(inks, paper, 1);
    EXPECT_EQ(paper[3], 255);
    EXPECT_GT(paper[0], 240) << "no ink is paper white";
}

// Two profiles that share a digest are two profiles: the registry keeps each one as itself and
// the transform cache hands each one its own conversion, in either order of first use.
TEST(ColorTransform, ProfilesSharingADigestAreNotConfused) {
    const IccBytes linearBytes = collidingGreyProfile(true);
    const IccBytes gammaBytes = collidingGreyProfile(false);
    const ColorProfilePtr linear = ColorProfile::fromIcc(linearBytes);
    const ColorProfilePtr gamma = ColorProfile::fromIcc(gammaBytes);
    // Both pointers are dereferenced for their digests just below, so a refused fixture has to end
    // the test here.
    ASSERT_NE(linear, nullptr);
    ASSERT_NE(gamma, nullptr);
    // The collision is the precondition of the whole test: with different digests, a registry or
    // cache keyed on the digest alone would pass unnoticed.
    ASSERT_EQ(linear->digest(), gamma->digest())
        << "the fixture no longer collides: search new tails for the changed digest";
    EXPECT_NE(linear.get(), gamma.get());
    // Looking up the first profile after the second has been registered shows that the later one
    // did not take its place under the shared digest.
    EXPECT_EQ(ColorProfile::fromIcc(linearBytes).get(), linear.get())
        << "read again after the other";
    EXPECT_EQ(ColorProfile::fromIcc(gammaBytes).get(), gamma.get());

    // A middle level is needed because black and white come out alike under both curves. At 128,
    // linear light lands near 188 in sRGB, while gamma 2.2 stays near 128.
    const std::array<std::uint8_t, 4> level{128, 0, 0, 0};
    const auto expectedLinear = lcmsConvert(linearBytes, TYPE_GRAY_8, level);
    const auto expectedGamma = lcmsConvert(gammaBytes, TYPE_GRAY_8, level);
    // The gap of more than 20 steps is far wider than the tolerance of 2 used below, so a
    // transform swapped between the two profiles cannot pass for the right one.
    ASSERT_GT(std::abs(int(expectedLinear[0]) - int(expectedGamma[0])), 20)
        << "the two profiles must mean different things";
    // Each intent is a fresh cache entry, so the two orders of first use are both seen.
    const struct {
        // Each entry pairs an intent with the order in which the two profiles first ask for it. If
        // both entries used one intent, the second would find its transforms already cached and
        // its order would test nothing.
        RenderingIntent intent;
        ColorProfilePtr first, second;
    } orders[] = {{RenderingIntent::relativeColorimetric, linear, gamma},
                  {RenderingIntent::perceptual, gamma, linear}};
    for (const auto& order : orders) {
        for (const ColorProfilePtr& profile : {order.first, order.second}) {
            const ColorTransformPtr t = ColorTransform::get(
                profile, PixelLayout::grey, ColorProfile::srgb(), PixelLayout::bgra, order.intent);
            // Null has to be ruled out before apply is called through the pointer.
            ASSERT_NE(t, nullptr);
            std::uint8_t out[4] = {};
            t->apply(level.data(), out, 1);
            // The expected value is picked by pointer identity, which works because the two
            // profiles were found above to be separate objects.
            const auto& expected = profile == linear ? expectedLinear : expectedGamma;
            // Index 2 is red in the blue-first output. One channel is enough to tell the two
            // curves apart, as the source is grey.
            EXPECT_NEAR(out[2], expected[0], 2)
                << (profile == linear ? "linear" : "gamma 2.2") << " profile, "
                << (order.intent == RenderingIntent::perceptual ? "perceptual" : "relative");
        }
    }
}

// An absent meaning and an empty one differ: absent expects no profile to be found and the numbers
// to stay as they are, while empty, used for the sRGB chunk, still expects a profile.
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
    // The same chromaticities as adobeChrm, regrouped for LittleCMS: the flat array runs white,
    // red, green, blue as x, y pairs, and each point here gains a luminance of 1. The two must be
    // changed together.
    cmsCIExyY white{0.3127, 0.3290, 1};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    // The gAMA value is the encoding exponent, whereas the profile needs the decoding curve, hence
    // the reciprocal: 1 / 0.45455 is about 2.2.
    cmsToneCurve* g = cmsBuildGamma(nullptr, 1 / 0.45455);
    cmsToneCurve* curves[3] = {g, g, g};
    const IccBytes fromChunks = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    // The curve appears three times in the array but was built once, so it is freed once, and not
    // before the profile has been created from it and saved.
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
        // Checks the lookup by itself, so a failure here points at reading the chunks, while one
        // in the pixel comparison below points at the conversion or the decoder.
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
    // Guards the test itself: red must move from 208 to above 235, so a decoder that ignores the
    // profile misses by more than 27 steps, well outside the tolerance of 2.
    ASSERT_GT(srgb[0], 235) << "LittleCMS's sRGB is far from the photo's numbers";

    // The editor's and the library's pictures, reduced while decoding.
    EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(jpeg, QSize()), srgb));
    // An eighth of the 64 × 48 photo each way. Averaging neighbours cannot alter a flat colour, so
    // the expected value is the same as at full size.
    EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(jpeg, QSize(8, 6)), srgb));
    // The export's whole-picture decode and its streamed rows.
    CollagePhoto photo;
    photo.id = "adobe";
    photo.bytes = Bytes(jpeg.begin(), jpeg.end());
    const PhotoProbe probe = PhotoDecoder::probe(photo);
    // The probe must already have found the embedded profile, since decode is given the probe
    // along with the photo.
    ASSERT_NE(probe.profile, nullptr);
    EXPECT_TRUE(allPixels(PhotoDecoder::decode(photo, probe, 1.0), srgb));
    JpegRowReader rows(photo.bytes, photo.id, 8, 10, 50);
    // Skipping ahead before the first read checks that rows after a jump are converted too, not
    // just those read from the top.
    rows.skipTo(3);
    const std::uint8_t* row = rows.read();
    // Four bytes per pixel, blue first: for pixel x, red is at 4 * x + 2, green at 4 * x + 1 and
    // blue at 4 * x.
    for (int x = 0; x < 40; ++x) {
        EXPECT_NEAR(row[4 * x + 2], srgb[0], 2);
        EXPECT_NEAR(row[4 * x + 1], srgb[1], 2);
        EXPECT_NEAR(row[4 * x], srgb[2], 2);
    }
    // Into another working space, and perceptual.
    const IccBytes p3 = ColorProfile::displayP3()->icc();
    // Without a target, the calls above produced sRGB. Here the expected colour is computed with
    // the P3 profile's own bytes as destination, so output left in sRGB would not match.
    EXPECT_TRUE(allPixels(
        PhotoDecoder::decode(photo, probe, 1.0, ColorTarget::working(WorkingSpace::displayP3)),
        lcmsConvert(adobe, TYPE_RGB_8, colour, p3)));
    JpegRowReader wide(photo.bytes, photo.id, 4, 0, 32,
                       ColorTarget::working(WorkingSpace::displayP3));
    const std::uint8_t* wideRow = wide.read();
    // Checks the red of the first pixel alone, which is enough to see that the streamed rows
    // honour the target as well.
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
        // The profile LittleCMS reads the inks with to get the expected colour. It equals the
        // embedded one when the file carries one and is the press profile when it does not. The
        // inks passed to it are never inverted, so an inverted file has to be turned back before
        // conversion to match.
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
    // For a grey photo any colour channel would do; index 1 is green in the blue-first row, hence
    // expected[1].
    EXPECT_NEAR(rows.read()[1], expected[1], 2) << "the export's rows too";
}

// A profile that does not describe the picture's channels is dropped, as libpng drops it, and
// the picture reads as if it carried none: a grey profile on an RGB picture would read one
// channel of three, an RGB profile on a grey one would bend its tones. Each picture has three
// columns of 16 pixels (whole JPEG blocks); every decoder must give each column's colour.
TEST(PhotoDecoder, AProfileOfAnotherColourSpaceIsIgnored) {
    using Column = std::array<std::uint8_t, 4>;
    using Columns = std::array<Column, 3>;
    // Fully separated channels make a one-channel reading obvious: a grey profile applied to the
    // first channel would turn red to white, and green and blue both to black.
    const Columns primaries{Column{255, 0, 0, 0}, Column{0, 255, 0, 0}, Column{0, 0, 255, 0}};
    const Columns greys{Column{40, 0, 0, 0}, Column{90, 0, 0, 0}, Column{200, 0, 0, 0}};
    const Columns inks{Column{30, 200, 90, 20}, Column{200, 30, 90, 0}, Column{90, 20, 200, 40}};
    const IccBytes grey = readIccFile(kGreyIcc);
    const IccBytes swop = readIccFile(kSwopIcc);
    // Linear light: what an RGB profile would most visibly do to a grey picture's tones.
    const cmsCIExyY white{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE srgbPrimaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* one = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {one, one, one};
    const IccBytes linearRgb = savedProfile(cmsCreateRGBProfile(&white, &srgbPrimaries, curves));
    cmsFreeToneCurve(one);

    const auto columnsOf = [](const Columns& c) -> PixelAt {
        // Maps x to its column by whole division: 0 to 15 give 0, 16 to 31 give 1, 32 to 47 give
        // 2. A picture wider than 48 pixels would index past the array. The columns are copied
        // into the callback, so it does not depend on the caller's object.
        return [c](int x, int) { return c[static_cast<std::size_t>(x / 16)]; };
    };
    const auto png = [&](const Columns& c, int channels, const IccBytes& icc,
                         const PngColorChunks& chunks = {}) {
        // The mismatched profile is put into the finished PNG as a separate step instead of being
        // passed in chunks, which carry only the other colour chunks.
        return withRawIccp(pngWithChunks(48, 16, chunks, columnsOf(c), channels), icc);
    };
    // Middle numbers, where a gamma shows.
    const Columns mixed{Column{200, 40, 60, 0}, Column{40, 200, 60, 0}, Column{60, 40, 200, 0}};
    PngColorChunks linearGamma;
    // Gamma 1.0 declares the numbers to be linear light. Were the chunk still obeyed, a channel of
    // 60 would come out near 133 instead of 60, far beyond the tolerance.
    linearGamma.gamma = 1.0;
    // Expected result for a grey picture whose profile is ignored: the level is repeated in all
    // three channels, so 90 becomes (90, 90, 90).
    const auto asSrgb = [](const Columns& c) {
        std::array<std::array<std::uint8_t, 3>, 3> out{};
        for (std::size_t i = 0; i < 3; ++i)
            out[i] = {c[i][0], c[i][0], c[i][0]};
        return out;
    };
    const auto rgbAsSrgb = [](const Columns& c) {
        std::array<std::array<std::uint8_t, 3>, 3> out{};
        for (std::size_t i = 0; i < 3; ++i)
            out[i] = {c[i][0], c[i][1], c[i][2]};
        return out;
    };
    // CMYK numbers have no direct reading as sRGB, so ignoring the RGB profile here means falling
    // back to the press profile, and the expected colours are computed with that.
    std::array<std::array<std::uint8_t, 3>, 3> pressed{};
    for (std::size_t i = 0; i < 3; ++i)
        pressed[i] = lcmsConvert(swop, TYPE_CMYK_8, inks[i]);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> photo;
        int components;  // of a JPEG; 0 for a PNG
        std::array<std::array<std::uint8_t, 3>, 3> expected;
    } cases[] = {
        {"RGB PNG, grey profile", png(primaries, 3, grey), 0, rgbAsSrgb(primaries)},
        {"grey PNG, RGB profile", png(greys, 1, linearRgb), 0, asSrgb(greys)},
        {"RGB PNG, CMYK profile", png(primaries, 3, swop), 0, rgbAsSrgb(primaries)},
        // libpng then drops every colour chunk of the file.
        {"RGB PNG, grey profile and gAMA", png(mixed, 3, grey, linearGamma), 0, rgbAsSrgb(mixed)},
        {"RGB JPEG, grey profile", jpegWithProfile(48, 16, 3, grey, false, columnsOf(primaries)), 3,
         rgbAsSrgb(primaries)},
        {"grey JPEG, RGB profile", jpegWithProfile(48, 16, 1, linearRgb, false, columnsOf(greys)),
         1, asSrgb(greys)},
        {"RGB JPEG, CMYK profile", jpegWithProfile(48, 16, 3, swop, false, columnsOf(primaries)), 3,
         rgbAsSrgb(primaries)},
        {"CMYK JPEG, RGB profile: the press profile",
         jpegWithProfile(48, 16, 4, linearRgb, false, columnsOf(inks)), 4, pressed},
    };
    // The middle pixel of each column, as pixelAt(x) gives it.
    const auto columnsMatch = [](const std::function<QRgb(int)>& pixelAt, const auto& expected,
                                 const char* decoder) -> ::testing::AssertionResult {
        // Samples x = 8, 24 and 40, the centre of each 16-pixel column, well away from the borders
        // where JPEG compression could mix neighbouring colours.
        for (int i = 0; i < 3; ++i) {
            const QRgb p = pixelAt(16 * i + 8);
            const auto& e = expected[static_cast<std::size_t>(i)];
            if (std::abs(qRed(p) - e[0]) > 3 || std::abs(qGreen(p) - e[1]) > 3 ||
                std::abs(qBlue(p) - e[2]) > 3) {
                return ::testing::AssertionFailure()
                       << decoder << ": column " << i << " is (" << qRed(p) << ", " << qGreen(p)
                       << ", " << qBlue(p) << "), expected (" << int(e[0]) << ", " << int(e[1])
                       << ", " << int(e[2]) << ")";
            }
        }
        return ::testing::AssertionSuccess();
    };
    const auto middleRow = [](const QImage& image) -> std::function<QRgb(int)> {
        // A null QImage measures 0 × 0 and so ends up here as well, which keeps pixel() from being
        // called outside a picture of the wrong size.
        if (image.size() != QSize(48, 16))
            return [](int) { return qRgba(1, 2, 3, 0); };  // no picture: matches nothing
        // The image is captured by value, so the returned function keeps the picture alive by
        // itself even when it was given a temporary. Row 8 is the middle of the 16.
        return [image](int x) { return image.pixel(x, 8); };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.photo.empty());
        CollagePhoto photo;
        photo.id = c.name;
        photo.bytes = Bytes(c.photo.begin(), c.photo.end());
        const PhotoProbe probe = PhotoDecoder::probe(photo);
        // This holds for the CMYK photo too: the press profile that stands in during decoding is
        // not reported as the photo's own.
        EXPECT_EQ(probe.profile.get(), nullptr);
        // The editor's and the library's picture, and the export's whole picture.
        EXPECT_TRUE(columnsMatch(middleRow(PhotoDecoder::decodeImage(c.photo, QSize())), c.expected,
                                 "editor"));
        EXPECT_TRUE(
            columnsMatch(middleRow(PhotoDecoder::decode(photo, probe, 1.0)), c.expected, "export"));
        // PNG cases, marked 0, are left out because the row reader takes JPEG data; the CMYK JPEG
        // is checked through the two whole-picture decoders only.
        if (c.components == 1 || c.components == 3) {
            // The export's streamed rows, BGRX.
            JpegRowReader rows(photo.bytes, photo.id, 8, 0, 48);
            rows.skipTo(8);
            const std::uint8_t* row = rows.read();
            EXPECT_TRUE(columnsMatch(
                [row](int x) { return qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]); },
                c.expected, "streamed rows"));
        }
    }
}

TEST(PhotoDecoder, ADamagedProfileShowsThePhotoAsSrgb) {
    IccBytes broken = readIccFile(kAdobeRgbIcc);
    broken.resize(300);  // the tag table points past the end
    const std::array<std::uint8_t, 4> colour{208, 16, 80, 0};
    const auto jpeg = jpegWithProfile(16, 16, 3, broken, false, flat(colour));
    // The expected colour is the photo's own numbers, since reading them as sRGB and writing sRGB
    // changes nothing. The damaged profile must not cost the user the picture.
    EXPECT_TRUE(allPixels(PhotoDecoder::decodeImage(jpeg, QSize()), {208, 16, 80}));
    CollagePhoto photo;
    photo.id = "broken";
    photo.bytes = Bytes(jpeg.begin(), jpeg.end());
    EXPECT_EQ(PhotoDecoder::probe(photo).profile, nullptr);
}

TEST(PhotoDecoder, ScreenTargetFollowsTheMonitorProfile) {
    const ColorProfilePtr adobe = ColorProfile::fromIcc(readIccFile(kAdobeRgbIcc));
    // The screen profile is set through a static function and outlives this call, which is why the
    // test ends by passing null: that puts sRGB back for whatever runs next in the same process.
    ColorTarget::setScreenProfile(adobe);
    EXPECT_EQ(ColorTarget::screen().profile, adobe);
    // A CMYK "monitor" would make every photo unreadable: ignored.
    ColorTarget::setScreenProfile(ColorProfile::fromIcc(readIccFile(kSwopIcc)));
    // The refused profile does not leave the earlier Adobe RGB one in force: the target falls back
    // to sRGB.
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
    // The count is taken once, before the loop adds to the list, so only the four sound inputs are
    // damaged and the loop ends. Each yields three damaged copies and one half, which makes 20
    // inputs in all.
    for (std::size_t n = 0, count = inputs.size(); n < count; ++n) {
        for (std::size_t step : {7u, 37u, 101u}) {
            // A copy, not a reference: the push_back below may move the list's storage while the
            // original must stay intact for the next step.
            std::vector<std::uint8_t> damaged = inputs[n];
            // Starting at byte 20 leaves the opening signatures alone, so damaged photos can still
            // be recognised as JPEG or PNG and get past the first check. With step 7 the bytes hit
            // are 20, 27, 34 and so on; XOR with a nonzero value changes every one of them.
            for (std::size_t i = 20; i < damaged.size(); i += step)
                damaged[i] ^= 0x5A;
            inputs.push_back(damaged);
        }
        inputs.emplace_back(inputs[n].begin(), inputs[n].begin() + inputs[n].size() / 2);
    }
    // The same result, 0, is expected for sound, damaged and halved inputs alike: bad data is an
    // ordinary case for the entry point, not an error.
    for (const auto& input : inputs)
        EXPECT_EQ(fuzzColorInput(input.data(), input.size()), 0);
}

}  // namespace
