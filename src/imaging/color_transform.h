#pragma once

#include <cstdint>
#include <memory>

#include "imaging/color_profile.h"

namespace tilora {

// How out-of-gamut colours are brought in: relative colorimetric keeps every colour the target
// can show exactly and clips the rest; perceptual compresses the whole gamut (where the profile
// has tables for it). Both with black-point compensation, so shadows keep their detail.
enum class RenderingIntent { relativeColorimetric, perceptual };

// How pixels lie in memory. bgra: 4 bytes B, G, R and a fourth byte that is carried over
// untouched (Qt's RGB32 and ARGB32, cairo's RGB24, libjpeg's BGRX, on little-endian machines);
// the colour of an ARGB pixel must not be premultiplied. greyInBgra: the same 4 bytes with the
// grey value in the first. rgb: 3 bytes. grey: 1 byte. cmyk: 4 bytes of ink, 0 = none;
// cmykInverted: 255 = none, as Adobe's JPEGs store them.
enum class PixelLayout { bgra, greyInBgra, rgb, grey, cmyk, cmykInverted };

// A conversion between two profiles for one pair of layouts, built once by LittleCMS and shared:
// ask for it with get(), apply it row by row from any number of threads.
class ColorTransform {
  public:
    ~ColorTransform();
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;

    // From the cache, built on first use. Null when LittleCMS cannot join the two profiles or
    // a layout does not fit its profile's colour model. Thread-safe.
    static std::shared_ptr<const ColorTransform> get(const ColorProfilePtr& from, PixelLayout in,
                                                     const ColorProfilePtr& to, PixelLayout out,
                                                     RenderingIntent intent);

    // Converts `pixels` pixels. in and out may be the same memory when both layouts have the
    // same size. A fourth byte of a bgra output is taken from a 4-byte input, else set to 255.
    void apply(const std::uint8_t* in, std::uint8_t* out, int pixels) const;
    // Converting changes nothing (the same layout in and out, and every colour kept within one
    // step): apply() still works, but callers may skip it.
    bool isIdentity() const { return identity_; }

    // Transforms built so far and still cached (for tests of the cache).
    static std::size_t cachedCount();

  private:
    ColorTransform(void* handle, PixelLayout in, PixelLayout out, ColorProfilePtr from,
                   ColorProfilePtr to);

    void* handle_;
    PixelLayout in_;
    PixelLayout out_;
    bool identity_ = false;
    // The profiles stay alive as long as the transform.
    ColorProfilePtr from_;
    ColorProfilePtr to_;
};

using ColorTransformPtr = std::shared_ptr<const ColorTransform>;

}  // namespace tilora
