#include "imaging/color_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace tilora {

namespace {

// Larger than any real profile (printer profiles with big tables stay below a few megabytes).
constexpr std::size_t kMaxIccBytes = 32u << 20;

void silenceLittleCms() {
    // LittleCMS prints nothing by default, but a damaged profile in a photo is no news for the
    // console either: a photo without a usable profile is shown as sRGB.
    static std::once_flag once;
    std::call_once(once,
                   [] { cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {}); });
}

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h ^ bytes.size();
}

// Profiles by the digest of their bytes, so the twelve photos of one camera share one parsed
// profile and one set of transforms. Several profiles may share a digest; the bytes decide which
// one is meant, so each distinct profile has exactly one object (the transform cache relies on it).
struct Registry {
    std::mutex mutex;
    std::unordered_multimap<std::uint64_t, std::weak_ptr<const ColorProfile>> byDigest;
};
// The registry and the standard profiles are never destroyed: photos still decoding on a pool
// thread while the process exits use them after static destructors have run.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// The living profile of exactly these bytes, if there is one. Called with the mutex held.
ColorProfilePtr registered(Registry& r, std::uint64_t digest, std::span<const std::uint8_t> bytes) {
    const auto [first, last] = r.byDigest.equal_range(digest);
    for (auto it = first; it != last; ++it) {
        if (ColorProfilePtr alive = it->second.lock();
            alive &&
            std::equal(bytes.begin(), bytes.end(), alive->icc().begin(), alive->icc().end()))
            return alive;
    }
    return nullptr;
}

std::vector<std::uint8_t> saved(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(h, nullptr, &size) || size == 0)
        return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(h, bytes.data(), &size))
        return {};
    bytes.resize(size);
    return bytes;
}

void describe(cmsHPROFILE h, const std::string& text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text.c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUsetASCII(mlu, "en", "US", "No copyright, use freely");
    cmsWriteTag(h, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
}

// Built profiles are written as version 2, which every reader (and PDF 1.5) takes, then read back
// from those bytes, so what is embedded is exactly what converts.
ColorProfilePtr fromBuilt(cmsHPROFILE h, const std::string& description) {
    if (!h)
        return nullptr;
    describe(h, description);
    cmsSetProfileVersion(h, 2.1);
    const std::vector<std::uint8_t> bytes = saved(h);
    cmsCloseProfile(h);
    return ColorProfile::fromIcc(bytes);
}

cmsToneCurve* toneCurve(const ColorProfile::Curve& c) {
    if (c.a == 1 && c.b == 0 && c.c == 0 && c.d == 0 && c.e == 0 && c.f == 0)
        return cmsBuildGamma(nullptr, c.g);
    // Type 5: Y = (aX + b)^g + e for X >= d, Y = cX + f below.
    const cmsFloat64Number p[7] = {c.g, c.a, c.b, c.c, c.d, c.e, c.f};
    return cmsBuildParametricToneCurve(nullptr, 5, p);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ColorProfile::Curve ColorProfile::Curve::srgb() {
    return Curve{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};
}

ColorProfile::Curve ColorProfile::Curve::rec709() {
    // The inverse of BT.709's camera curve: V = 1.099 L^0.45 - 0.099 above 0.081, 4.5 L below.
    return Curve{1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081, 0, 0};
}

ColorProfile::ColorProfile(void* handle, std::vector<std::uint8_t> icc)
    : handle_(handle), icc_(std::move(icc)), digest_(fnv1a(icc_)) {
    auto h = static_cast<cmsHPROFILE>(handle_);
    switch (cmsGetColorSpace(h)) {
        case cmsSigGrayData:
            model_ = Model::grey;
            break;
        case cmsSigCmykData:
            model_ = Model::cmyk;
            break;
        default:
            model_ = Model::rgb;
    }
    outputClass_ = cmsGetDeviceClass(h) == cmsSigOutputClass;
    char text[256] = {};
    if (cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text) > 0)
        description_ = text;
}

ColorProfile::~ColorProfile() {
    cmsCloseProfile(static_cast<cmsHPROFILE>(handle_));
}

ColorProfilePtr ColorProfile::fromIcc(std::span<const std::uint8_t> bytes) {
    // The header alone is 128 bytes and a tag count follows.
    if (bytes.size() < 132 || bytes.size() > kMaxIccBytes)
        return nullptr;
    silenceLittleCms();
    const std::uint64_t digest = fnv1a(bytes);
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (ColorProfilePtr known = registered(r, digest, bytes))
            return known;
    }
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!h)
        return nullptr;
    // The header's signatures, read as the numbers they are: a file may hold any value there, and
    // LittleCMS hands them back as enumerations that cannot hold every one.
    const auto signature = [&bytes](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
               std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
    };
    const auto is = [](std::uint32_t value, auto... wanted) {
        return ((value == static_cast<std::uint32_t>(wanted)) || ...);
    };
    // LittleCMS opens nothing shorter than the 128-byte header.
    const bool whole = bytes.size() >= 128;
    const bool usableClass = whole && is(signature(12), cmsSigInputClass, cmsSigDisplayClass,
                                         cmsSigOutputClass, cmsSigColorSpaceClass);
    const bool usableSpace =
        whole && is(signature(16), cmsSigGrayData, cmsSigRgbData, cmsSigCmykData);
    const bool usablePcs = whole && is(signature(20), cmsSigXYZData, cmsSigLabData);
    // A profile that cannot take colours to the connection space is no use as a source.
    const bool converts =
        cmsIsMatrixShaper(h) ||
        cmsIsIntentSupported(h, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT) ||
        cmsIsIntentSupported(h, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
    if (!usableClass || !usableSpace || !usablePcs || !converts) {
        cmsCloseProfile(h);
        return nullptr;
    }
    std::shared_ptr<const ColorProfile> profile(
        new ColorProfile(h, std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    std::lock_guard lock(r.mutex);
    // Another thread may have read the same bytes meanwhile: its object is the one.
    if (ColorProfilePtr known = registered(r, digest, bytes))
        return known;
    // Forget entries whose profiles are gone, so the table does not grow with every photo seen.
    if (r.byDigest.size() > 256) {
        for (auto it = r.byDigest.begin(); it != r.byDigest.end();)
            it = it->second.expired() ? r.byDigest.erase(it) : std::next(it);
    }
    r.byDigest.emplace(digest, profile);
    return profile;
}

ColorProfilePtr ColorProfile::fromPrimaries(Chromaticity white, Chromaticity red,
                                            Chromaticity green, Chromaticity blue,
                                            const Curve& curve, const std::string& description) {
    silenceLittleCms();
    const auto valid = [](Chromaticity c) {
        return c.x > 0 && c.y > 0 && c.x < 1 && c.y < 1 && c.x + c.y <= 1.0001;
    };
    if (!valid(white) || !valid(red) || !valid(green) || !valid(blue) || !(curve.g > 0))
        return nullptr;
    const cmsCIExyY w{white.x, white.y, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {red.x, red.y, 1.0}, {green.x, green.y, 1.0}, {blue.x, blue.y, 1.0}};
    cmsToneCurve* t = toneCurve(curve);
    if (!t)
        return nullptr;
    cmsToneCurve* curves[3] = {t, t, t};
    cmsHPROFILE h = cmsCreateRGBProfile(&w, &primaries, curves);
    cmsFreeToneCurve(t);
    return fromBuilt(h, description);
}

ColorProfilePtr ColorProfile::srgb() {
    static const ColorProfilePtr* profile = new ColorProfilePtr([] {
        silenceLittleCms();
        return fromBuilt(cmsCreate_sRGBProfile(), "sRGB IEC61966-2.1");
    }());
    return *profile;
}

ColorProfilePtr ColorProfile::displayP3() {
    static const ColorProfilePtr* profile =
        new ColorProfilePtr(fromPrimaries({0.3127, 0.3290}, {0.680, 0.320}, {0.265, 0.690},
                                          {0.150, 0.060}, Curve::srgb(), "Display P3"));
    return *profile;
}

ColorProfilePtr ColorProfile::adobeRgb() {
    static const ColorProfilePtr* profile = new ColorProfilePtr(
        fromPrimaries({0.3127, 0.3290}, {0.640, 0.330}, {0.210, 0.710}, {0.150, 0.060},
                      Curve::power(563.0 / 256.0), "Adobe RGB (1998)"));
    return *profile;
}

std::vector<std::string> ColorProfile::pressProfilePaths() {
    return {
        "/usr/share/color/icc/ghostscript/default_cmyk.icc",  // SWOP, from libgs-common
        "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
    };
}

ColorProfilePtr ColorProfile::defaultPress() {
    static const ColorProfilePtr* profile = new ColorProfilePtr([]() -> ColorProfilePtr {
        for (const std::string& path : pressProfilePaths()) {
            ColorProfilePtr p = fromIcc(readFile(path));
            if (p && p->model() == Model::cmyk)
                return p;
        }
        return nullptr;
    }());
    return *profile;
}

int ColorProfile::majorVersion() const {
    return static_cast<int>(cmsGetEncodedICCversion(static_cast<cmsHPROFILE>(handle_)) >> 24);
}

ColorProfilePtr ColorProfile::neutralGrey() const {
    std::call_once(greyMade_, [this] {
        auto h = static_cast<cmsHPROFILE>(handle_);
        if (model_ != Model::rgb || !cmsIsMatrixShaper(h))
            return;
        const auto* red = static_cast<const cmsToneCurve*>(cmsReadTag(h, cmsSigRedTRCTag));
        const auto* green = static_cast<const cmsToneCurve*>(cmsReadTag(h, cmsSigGreenTRCTag));
        const auto* blue = static_cast<const cmsToneCurve*>(cmsReadTag(h, cmsSigBlueTRCTag));
        if (!red || !green || !blue)
            return;
        // A matrix-shaper takes equal numbers through one curve to the white point times that
        // curve's value; a grey profile with the same curve says exactly that. With three
        // different curves equal numbers are no neutral, and no grey profile can say what they are.
        for (int i = 0; i <= 256; ++i) {
            const float x = i / 256.0f;
            const float y = cmsEvalToneCurveFloat(red, x);
            if (std::abs(cmsEvalToneCurveFloat(green, x) - y) > 1e-4f ||
                std::abs(cmsEvalToneCurveFloat(blue, x) - y) > 1e-4f)
                return;
        }
        const std::string name =
            (description_.empty() ? std::string("RGB") : description_) + " grey";
        neutralGrey_ = fromBuilt(cmsCreateGrayProfile(cmsD50_xyY(), red), name);
    });
    return neutralGrey_;
}

bool ColorProfile::actsAsSrgb() const {
    std::call_once(srgbChecked_, [this] {
        if (model_ != Model::rgb)
            return;
        const ColorProfilePtr s = srgb();
        if (!s || s.get() == this || s->icc() == icc_) {
            srgbLike_ = s != nullptr;
            return;
        }
        cmsHTRANSFORM t = cmsCreateTransform(static_cast<cmsHPROFILE>(handle_), TYPE_RGB_8,
                                             static_cast<cmsHPROFILE>(s->handle()), TYPE_RGB_8,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        if (!t)
            return;
        // Every 15th step of each channel: curves and matrices that differ show somewhere.
        std::vector<std::uint8_t> grid;
        for (int r = 0; r <= 255; r += 15) {
            for (int g = 0; g <= 255; g += 15) {
                for (int b = 0; b <= 255; b += 15)
                    grid.insert(grid.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
            }
        }
        std::vector<std::uint8_t> out(grid.size());
        cmsDoTransform(t, grid.data(), out.data(), static_cast<cmsUInt32Number>(grid.size() / 3));
        cmsDeleteTransform(t);
        bool same = true;
        for (std::size_t i = 0; i < grid.size() && same; ++i)
            same = std::abs(int(grid[i]) - int(out[i])) <= 1;
        srgbLike_ = same;
    });
    return srgbLike_;
}

}  // namespace tilora
