/*
 * Feeds one input to the colour code along three independent paths: as a photo decoded into two
 * targets, as a PNG whose embedded profile is pulled out, and as a bare ICC file. A profile found
 * on the last two paths goes through convertRamp, which runs it as a source and, for RGB, as a
 * destination too. Results are dropped, since only the running matters.
 */
#include "imaging/color_fuzz_entry.h"

#include <QSize>
#include <array>
#include <optional>
#include <vector>

#include "imaging/color_profile.h"
#include "imaging/color_target.h"
#include "imaging/color_transform.h"
#include "imaging/embedded_profile.h"
#include "imaging/photo_decoder.h"

namespace tilora {

namespace {

// Larger pictures are skipped: the colour path is the same at any size, and the fuzzer's memory
// is not the program's.
constexpr std::int64_t kMaxPixels = 16ll << 20;

void convertRamp(const ColorProfilePtr& profile) {
    // The layout has to match the profile's model, or ColorTransform::get returns null and nothing
    // is converted.
    PixelLayout in = PixelLayout::bgra;
    if (profile->model() == ColorProfile::Model::grey)
        in = PixelLayout::greyInBgra;
    else if (profile->model() == ColorProfile::Model::cmyk)
        in = PixelLayout::cmykInverted;
    std::vector<std::uint8_t> ramp(256 * 4);
    // Wraps modulo 256; as 7 is odd, the 1024 bytes hold every value four times.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> out(ramp.size());
    for (auto intent : {RenderingIntent::relativeColorimetric, RenderingIntent::perceptual}) {
        if (auto t =
                ColorTransform::get(profile, in, ColorProfile::srgb(), PixelLayout::bgra, intent))
            t->apply(ramp.data(), out.data(), 256);
        if (profile->model() == ColorProfile::Model::rgb) {
            // Three bytes a pixel here: 1024 / 3 gives 341 pixels, 1023 bytes, which stays inside
            // both buffers.
            if (auto back = ColorTransform::get(ColorProfile::srgb(), PixelLayout::rgb, profile,
                                                PixelLayout::rgb, intent))
                back->apply(ramp.data(), out.data(), 256 * 4 / 3);
        }
    }
    profile->actsAsSrgb();
}

}  // namespace

int fuzzColorInput(const std::uint8_t* data, std::size_t size) {
    const ByteSpan bytes(data, size);
    try {
        // A 4096 x 4096 picture is exactly at the limit and still decoded; larger ones skip only
        // the decoding, not the profile paths below.
        if (const std::optional<PhotoProbe> probe = PhotoDecoder::probeBytes(bytes);
            probe && probe->width * probe->height <= kMaxPixels) {
            PhotoDecoder::decodeImage(bytes, *probe, QSize(64, 64));
            PhotoDecoder::decodeImage(
                bytes, *probe, QSize(64, 64),
                ColorTarget::working(WorkingSpace::displayP3, RenderingIntent::perceptual));
        }
        if (const ColorProfilePtr png = EmbeddedProfile::ofPng(bytes))
            convertRamp(png);
        if (const ColorProfilePtr bare = ColorProfile::fromIcc(bytes))
            convertRamp(bare);
    } catch (...) {
        // A crash or a sanitizer report is what the fuzzer looks for; errors are answers.
    }
    return 0;
}

}  // namespace tilora
