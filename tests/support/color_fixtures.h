#pragma once

// Photos with colour profiles for the colour tests, made here: JPEGs with an ICC profile in APP2
// (RGB, grey, CMYK as inks or Adobe-inverted) and PNGs with iCCP, sRGB, gAMA and cHRM chunks,
// from ICC files that Debian packages ship (scripts/setup.sh installs them) or, for Display P3,
// which none ships, from its definition. LittleCMS is the reference the program is measured by.

#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>

// After <cstddef> and <cstdio>: it uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tilora::testing {

using IccBytes = std::vector<std::uint8_t>;

inline const char* const kAdobeRgbIcc = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
inline const char* const kColordSrgbIcc = "/usr/share/color/icc/colord/sRGB.icc";
inline const char* const kGhostscriptSrgbIcc = "/usr/share/color/icc/ghostscript/srgb.icc";
inline const char* const kSwopIcc = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
inline const char* const kPsCmykIcc = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
inline const char* const kGreyIcc = "/usr/share/color/icc/ghostscript/sgray.icc";
inline const char* const kLabIcc = "/usr/share/color/icc/ghostscript/lab.icc";

inline IccBytes readIccFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return IccBytes(std::istreambuf_iterator<char>(in), {});
}

inline IccBytes savedProfile(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    IccBytes bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

// Display P3 as Apple defines it: P3 primaries, D65 white, the sRGB curve.
inline IccBytes displayP3Icc() {
    const cmsCIExyY white{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return savedProfile(h);
}

// An RGB printer profile as a profiling tool writes one: output class, D50 white, its own
// description, primaries and curve of a photo printer on glossy paper (roughly).
inline IccBytes printerProfileIcc(const char* description) {
    const cmsCIExyY white{0.3457, 0.3585, 1};
    const cmsCIExyYTRIPLE primaries{{0.66, 0.32, 1}, {0.25, 0.68, 1}, {0.15, 0.07, 1}};
    cmsToneCurve* g = cmsBuildGamma(nullptr, 1.9);
    cmsToneCurve* curves[3] = {g, g, g};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(g);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return savedProfile(h);
}

// The numbers of one pixel: R, G, B (grey in the first) or C, M, Y, K as inks (0 = none).
using PixelAt = std::function<std::array<std::uint8_t, 4>(int x, int y)>;

struct FixtureJpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
inline void onFixtureJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<FixtureJpegError*>(cinfo->err)->jump, 1);
}

// A JPEG at quality 95 without chroma subsampling, with icc (when given) in APP2. CMYK goes in
// as inks, or inverted with an Adobe marker, the way Photoshop writes it.
inline std::vector<std::uint8_t> jpegWithProfile(int width, int height, int components,
                                                 const IccBytes& icc, bool adobeInverted,
                                                 const PixelAt& pixel) {
    jpeg_compress_struct cinfo;
    FixtureJpegError error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onFixtureJpegError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 4 ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_Adobe_marker = components == 4 && adobeInverted ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!icc.empty())
        jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned>(icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            const auto v = pixel(x, y);
            for (int c = 0; c < components; ++c) {
                row[static_cast<std::size_t>(x * components + c)] =
                    components == 4 && adobeInverted ? std::uint8_t(255 - v[c]) : v[c];
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The colour chunks a PNG may carry.
struct PngColorChunks {
    IccBytes iccp;
    bool srgb = false;
    std::optional<double> gamma;                // gAMA: the encoding exponent, 1/2.2 usually
    std::optional<std::array<double, 8>> chrm;  // cHRM: white x y, red x y, green x y, blue x y
};

inline void appendFixturePng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// An 8-bit RGB PNG (grey with channels 1: the first number of each pixel) with the given colour
// chunks.
inline std::vector<std::uint8_t> pngWithChunks(int width, int height, const PngColorChunks& chunks,
                                               const PixelAt& pixel, int channels = 3) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channels);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendFixturePng, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!chunks.iccp.empty()) {
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, chunks.iccp.data(),
                     static_cast<png_uint_32>(chunks.iccp.size()));
    }
    if (chunks.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (chunks.gamma)
        png_set_gAMA(png, info, *chunks.gamma);
    if (chunks.chrm) {
        const auto& c = *chunks.chrm;
        png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto v = pixel(x, y);
            for (int c = 0; c < channels; ++c)
                row[static_cast<std::size_t>(x * channels + c)] = v[static_cast<std::size_t>(c)];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The PNG with an iCCP chunk holding icc put in after its header, whatever colour space the
// profile has: libpng writes no profile that does not fit the picture's channels, but files that
// carry one exist.
inline std::vector<std::uint8_t> withRawIccp(const std::vector<std::uint8_t>& png,
                                             const IccBytes& icc) {
    uLongf packedSize = compressBound(static_cast<uLong>(icc.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, icc.data(), static_cast<uLong>(icc.size()));
    packed.resize(packedSize);
    std::vector<std::uint8_t> chunk = {'i', 'C', 'C', 'P', 'i', 'c', 'c', 0, 0};
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    const auto be32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v >> 24), std::uint8_t(v >> 16),
                                         std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    std::vector<std::uint8_t> out(png.begin(), png.begin() + 33);  // signature and IHDR
    const auto length = be32(static_cast<std::uint32_t>(chunk.size() - 4));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), chunk.begin(), chunk.end());
    const auto crc =
        be32(static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    out.insert(out.end(), crc.begin(), crc.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// Two grey display profiles, written out byte by byte so that their bytes are fixed: one linear,
// one with gamma 2.2 (grey 128 is about 188 in sRGB through the first, 129 through the second).
// Each ends in eight bytes that no tag points at, and those were searched (Pollard's rho over
// the tails) until both profiles had the same 64-bit FNV-1a digest, the program's
// ColorProfile::digest(). Whatever tells profiles apart by that digest alone confuses them.
inline IccBytes collidingGreyProfile(bool linear) {
    IccBytes v(200, 0);
    const auto put = [&v](std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + static_cast<std::size_t>(i)] = std::uint8_t(x >> (24 - 8 * i));
    };
    const auto text = [&v](std::size_t at, const char* four) {
        for (std::size_t i = 0; i < 4; ++i)
            v[at + i] = static_cast<std::uint8_t>(four[i]);
    };
    put(0, 200);  // size
    put(8, 0x02100000);
    text(12, "mntr");
    text(16, "GRAY");
    text(20, "XYZ ");
    text(36, "acsp");
    const auto d50 = [&put](std::size_t at) {
        put(at, 0x0000F6D6);
        put(at + 4, 0x00010000);
        put(at + 8, 0x0000D32D);
    };
    d50(68);      // the illuminant
    put(128, 2);  // tags: wtpt at 156, kTRC at 176
    text(132, "wtpt");
    put(136, 156);
    put(140, 20);
    text(144, "kTRC");
    put(148, 176);
    put(152, 14);
    text(156, "XYZ ");
    d50(164);
    text(176, "curv");
    put(184, 1);  // one entry: a gamma as u8Fixed8
    v[188] = linear ? 0x01 : 0x02;
    v[189] = linear ? 0x00 : 0x33;
    // The tails the search found, free bytes from 192 on.
    const std::uint8_t tail[2][8] = {{0x3d, 0xc0, 0x78, 0x6a, 0xb5, 0x5e, 0x13, 0x63},
                                     {0x12, 0x9f, 0x43, 0x27, 0xb4, 0x1e, 0xa7, 0x44}};
    std::copy(tail[linear ? 0 : 1], tail[linear ? 0 : 1] + 8, v.begin() + 192);
    return v;
}

// LittleCMS's conversion of one pixel from `from` (in `format`) into `to` (sRGB when empty),
// 8-bit RGB out, with black-point compensation as the program converts.
inline std::array<std::uint8_t, 3> lcmsConvert(
    const IccBytes& from, cmsUInt32Number format, std::array<std::uint8_t, 4> in,
    const IccBytes& to = {}, cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC) {
    cmsHPROFILE src = from.empty() ? cmsCreate_sRGBProfile()
                                   : cmsOpenProfileFromMem(
                                         from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE dst =
        to.empty() ? cmsCreate_sRGBProfile()
                   : cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
    cmsHTRANSFORM t =
        cmsCreateTransform(src, format, dst, TYPE_RGB_8, intent, cmsFLAGS_BLACKPOINTCOMPENSATION);
    std::array<std::uint8_t, 3> out{};
    if (t) {
        cmsDoTransform(t, in.data(), out.data(), 1);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    return out;
}

}  // namespace tilora::testing
