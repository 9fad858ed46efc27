#include "imaging/embedded_profile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace tilora {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// ICC colour space signatures.
constexpr std::uint32_t kGreySpace = 0x47524159;  // 'GRAY'
constexpr std::uint32_t kRgbSpace = 0x52474220;   // 'RGB '
// A compressed profile larger than this when inflated is refused rather than allocated.
constexpr std::size_t kMaxInflated = 32u << 20;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::vector<std::uint8_t> inflated(std::span<const std::uint8_t> data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[16384];
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out.size() > kMaxInflated) {
            status = Z_MEM_ERROR;
            break;
        }
        if (z.avail_in == 0 && status == Z_OK && z.avail_out != 0)
            break;  // the data ends before the stream does
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : std::vector<std::uint8_t>{};
}

}  // namespace

ColorProfilePtr EmbeddedProfile::ofPng(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kPngSignature, 8) != 0)
        return nullptr;
    std::optional<double> gamma;
    std::optional<std::array<double, 8>> chrm;
    bool srgb = false;
    // The colour space an iCCP profile must have: grey for grey pictures (with or without
    // alpha), RGB for all others, palettes included. A profile of another one would read one
    // channel of three, or bend a grey picture's tones. libpng then takes the file's colour chunks
    // for wrong altogether (gAMA, cHRM and sRGB too) and reads the picture as having none; so do
    // we, and the picture is sRGB.
    std::optional<std::uint32_t> wantedSpace;
    std::size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t length = be32(bytes.data() + at);
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        const std::size_t start = at + 8;
        if (length > bytes.size() - start)
            break;
        const std::span<const std::uint8_t> data = bytes.subspan(start, length);
        // Colour chunks come before the pixels; nothing after IDAT may change them.
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "IHDR" && length == 13) {
            const std::uint8_t colourType = data[9];
            wantedSpace = colourType == 0 || colourType == 4 ? kGreySpace : kRgbSpace;
        } else if (type == "iCCP" && wantedSpace) {
            // Name (1-79 bytes), a zero, the compression method (0 = zlib), the profile.
            const auto* zero = static_cast<const std::uint8_t*>(
                std::memchr(data.data(), 0, std::min<std::size_t>(data.size(), 80)));
            if (zero && static_cast<std::size_t>(zero - data.data()) + 2 <= data.size() &&
                zero[1] == 0) {
                const std::size_t offset = static_cast<std::size_t>(zero - data.data()) + 2;
                const std::vector<std::uint8_t> icc = inflated(data.subspan(offset));
                // The header's colour space, as libpng checks it.
                if (icc.size() >= 20 && be32(icc.data() + 16) != *wantedSpace)
                    return nullptr;
                if (ColorProfilePtr p = ColorProfile::fromIcc(icc))
                    return p;
            }
        } else if (type == "sRGB" && length == 1) {
            srgb = true;
        } else if (type == "gAMA" && length == 4) {
            const std::uint32_t g = be32(data.data());
            if (g > 0)
                gamma = g / 100000.0;
        } else if (type == "cHRM" && length == 32) {
            std::array<double, 8> v{};
            for (int i = 0; i < 8; ++i)
                v[i] = be32(data.data() + 4 * i) / 100000.0;
            chrm = v;
        }
        at = start + length + 4;  // and the CRC
    }
    if (srgb)
        return ColorProfile::srgb();
    if (!gamma)
        return nullptr;
    // gAMA holds the encoding exponent (0.45455 for the usual 1/2.2); the profile wants its
    // inverse. Without cHRM the primaries are sRGB's.
    const std::array<double, 8> c =
        chrm.value_or(std::array<double, 8>{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    return ColorProfile::fromPrimaries({c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]},
                                       ColorProfile::Curve::power(1.0 / *gamma), "PNG gAMA cHRM");
}

ColorProfilePtr EmbeddedProfile::forComponents(std::span<const std::uint8_t> icc, int components) {
    if (icc.empty())
        return nullptr;
    ColorProfilePtr p = ColorProfile::fromIcc(icc);
    if (!p)
        return nullptr;
    const ColorProfile::Model wanted = components == 1   ? ColorProfile::Model::grey
                                       : components == 4 ? ColorProfile::Model::cmyk
                                                         : ColorProfile::Model::rgb;
    return p->model() == wanted ? p : nullptr;
}

}  // namespace tilora
