#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tilora {

// What the numbers of a picture mean: one ICC profile, parsed once and shared. Profiles come
// from the bytes a photo carries, from primaries and a transfer curve (PNG gAMA + cHRM, HEIC
// nclx), or are the working spaces the program knows by name. Only the colour module looks
// inside; everybody else hands profiles around and asks ColorTransform to convert.
class ColorProfile {
  public:
    enum class Model { grey, rgb, cmyk };

    // A transfer curve y = (a x + b)^g + e for x >= d, c x + f below (ICC parametric type 4
    // with offsets); a pure power has a = 1 and everything else 0.
    struct Curve {
        double g = 2.2;
        double a = 1, b = 0, c = 0, d = 0, e = 0, f = 0;
        static Curve power(double gamma) { return Curve{gamma}; }
        static Curve srgb();
        static Curve rec709();
    };
    struct Chromaticity {
        double x = 0, y = 0;
    };

    ~ColorProfile();
    ColorProfile(const ColorProfile&) = delete;
    ColorProfile& operator=(const ColorProfile&) = delete;

    // Null for bytes that are no usable input or display profile (damaged, a device link, an
    // abstract or named-colour profile, or a colour space other than grey, RGB or CMYK). The
    // same bytes give the same object while anybody holds it.
    static std::shared_ptr<const ColorProfile> fromIcc(std::span<const std::uint8_t> bytes);
    // An RGB profile from a white point, three primaries and one curve for all channels.
    static std::shared_ptr<const ColorProfile> fromPrimaries(Chromaticity white, Chromaticity red,
                                                             Chromaticity green, Chromaticity blue,
                                                             const Curve& curve,
                                                             const std::string& description);

    // The working spaces: sRGB IEC 61966-2.1, Display P3 (P3 primaries, D65, the sRGB curve) and
    // Adobe RGB (1998) (its primaries, D65, gamma 563/256).
    static std::shared_ptr<const ColorProfile> srgb();
    static std::shared_ptr<const ColorProfile> displayP3();
    static std::shared_ptr<const ColorProfile> adobeRgb();
    // The press profile for CMYK photos that carry none: the first of the system's SWOP and
    // FOGRA profiles that is installed (ghostscript's default CMYK among them); null when none is.
    static std::shared_ptr<const ColorProfile> defaultPress();
    // Where defaultPress looks, in order.
    static std::vector<std::string> pressProfilePaths();

    Model model() const { return model_; }
    // Output (printer) profiles are what a print can be converted into.
    bool isOutputClass() const { return outputClass_; }
    // The profile as an ICC file, for embedding in exports.
    const std::vector<std::uint8_t>& icc() const { return icc_; }
    // ICC major version (2 or 4): PDF carries version 4 profiles from PDF 1.6 on.
    int majorVersion() const;
    // The profile's own description, or empty.
    const std::string& description() const { return description_; }
    // Equal for equal ICC bytes, and possibly for different ones too: a quick first look, never
    // proof that two profiles are the same.
    std::uint64_t digest() const { return digest_; }
    // Whether converting RGB numbers from this profile into sRGB changes none of them by more
    // than one step (sRGB itself, and the many copies of it cameras embed). Always false for
    // grey and CMYK.
    bool actsAsSrgb() const;
    // The grey profile whose numbers mean what equal red, green and blue numbers mean in this RGB
    // profile (its tone curve, its white): how a picture converted into this profile is declared
    // where it is stored as one grey channel. Null for grey and CMYK profiles and for RGB profiles
    // without one curve shared by all three channels. Built once.
    std::shared_ptr<const ColorProfile> neutralGrey() const;

    // The LittleCMS handle; for the colour module only.
    void* handle() const { return handle_; }

  private:
    ColorProfile(void* handle, std::vector<std::uint8_t> icc);

    void* handle_;
    std::vector<std::uint8_t> icc_;
    std::uint64_t digest_;
    Model model_ = Model::rgb;
    bool outputClass_ = false;
    std::string description_;
    mutable std::once_flag srgbChecked_;
    mutable bool srgbLike_ = false;
    mutable std::once_flag greyMade_;
    mutable std::shared_ptr<const ColorProfile> neutralGrey_;
};

using ColorProfilePtr = std::shared_ptr<const ColorProfile>;

}  // namespace tilora
