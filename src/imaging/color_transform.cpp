#include "imaging/color_transform.h"

#include <lcms2.h>

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace tilora {

namespace {

cmsUInt32Number formatOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::bgra:
            return TYPE_BGRA_8;
        case PixelLayout::greyInBgra:
            return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
        case PixelLayout::rgb:
            return TYPE_RGB_8;
        case PixelLayout::grey:
            return TYPE_GRAY_8;
        case PixelLayout::cmyk:
            return TYPE_CMYK_8;
        case PixelLayout::cmykInverted:
            return TYPE_CMYK_8_REV;
    }
    return TYPE_BGRA_8;
}

ColorProfile::Model modelOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::grey:
        case PixelLayout::greyInBgra:
            return ColorProfile::Model::grey;
        case PixelLayout::cmyk:
        case PixelLayout::cmykInverted:
            return ColorProfile::Model::cmyk;
        default:
            return ColorProfile::Model::rgb;
    }
}

bool fourBytes(PixelLayout layout) {
    return layout == PixelLayout::bgra || layout == PixelLayout::greyInBgra ||
           layout == PixelLayout::cmyk || layout == PixelLayout::cmykInverted;
}

bool carriesFourth(PixelLayout layout) {
    return layout == PixelLayout::bgra || layout == PixelLayout::greyInBgra;
}

int bytesOf(PixelLayout layout) {
    if (fourBytes(layout))
        return 4;
    return layout == PixelLayout::rgb ? 3 : 1;
}

// The profiles themselves, by identity: the registry hands out one object for each distinct run
// of ICC bytes, and a cached transform keeps both of its profiles alive, so an address names one
// profile for as long as it is part of a key. A digest alone would not do: a profile made to share
// another's digest would be handed that profile's transforms.
using Key = std::tuple<const ColorProfile*, const ColorProfile*, int, int, int>;

// Built transforms by profiles, layouts and intent. A handful of photos' profiles times the few
// targets is all a session sees; past the bound the table starts over (transforms in use live on
// with their users).
struct Cache {
    std::mutex mutex;
    std::map<Key, std::shared_ptr<const ColorTransform>> transforms;
};
// Never destroyed: photos still decoding on a pool thread while the process exits use it after
// static destructors have run.
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}
constexpr std::size_t kMaxCached = 64;

}  // namespace

ColorTransform::ColorTransform(void* handle, PixelLayout in, PixelLayout out, ColorProfilePtr from,
                               ColorProfilePtr to)
    : handle_(handle), in_(in), out_(out), from_(std::move(from)), to_(std::move(to)) {
    identity_ =
        in_ == out_ && modelOf(in_) == ColorProfile::Model::rgb &&
        (from_ == to_ || from_->icc() == to_->icc() || (from_->actsAsSrgb() && to_->actsAsSrgb()));
}

ColorTransform::~ColorTransform() {
    if (handle_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(handle_));
}

std::shared_ptr<const ColorTransform> ColorTransform::get(const ColorProfilePtr& from,
                                                          PixelLayout in, const ColorProfilePtr& to,
                                                          PixelLayout out, RenderingIntent intent) {
    if (!from || !to || from->model() != modelOf(in) || to->model() != modelOf(out))
        return nullptr;
    const Key key{from.get(), to.get(), static_cast<int>(in), static_cast<int>(out),
                  static_cast<int>(intent)};
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (const auto it = c.transforms.find(key); it != c.transforms.end())
            return it->second;
    }
    // Built outside the lock: a large CMYK table takes a moment, and other photos need not wait.
    // Two threads may build the same transform at once; the first one stored wins.
    const cmsUInt32Number lcmsIntent =
        intent == RenderingIntent::perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    // No one-pixel cache: the same transform runs on several threads at once.
    cmsHTRANSFORM handle =
        cmsCreateTransform(static_cast<cmsHPROFILE>(from->handle()), formatOf(in),
                           static_cast<cmsHPROFILE>(to->handle()), formatOf(out), lcmsIntent,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    if (!handle)
        return nullptr;
    std::shared_ptr<const ColorTransform> made(new ColorTransform(handle, in, out, from, to));
    std::lock_guard lock(c.mutex);
    if (c.transforms.size() >= kMaxCached)
        c.transforms.clear();
    return c.transforms.emplace(key, std::move(made)).first->second;
}

std::size_t ColorTransform::cachedCount() {
    std::lock_guard lock(cache().mutex);
    return cache().transforms.size();
}

void ColorTransform::apply(const std::uint8_t* in, std::uint8_t* out, int pixels) const {
    if (pixels <= 0)
        return;
    if (identity_) {
        if (in != out)
            std::memcpy(out, in, static_cast<std::size_t>(pixels) * bytesOf(in_));
        return;
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(handle_), in, out,
                   static_cast<cmsUInt32Number>(pixels));
    if (out_ != PixelLayout::bgra)
        return;
    // LittleCMS leaves the fourth byte of the output alone.
    if (carriesFourth(in_)) {
        if (in != out) {
            for (int i = 0; i < pixels; ++i)
                out[4 * i + 3] = in[4 * i + 3];
        }
    } else {
        for (int i = 0; i < pixels; ++i)
            out[4 * i + 3] = 0xFF;
    }
}

}  // namespace tilora
