#include "imaging/heic_converter.h"

#include <libheif/heif.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "imaging/color_profile.h"
#include "imaging/jpeg_codec.h"

namespace tilora {

namespace {

// The curve an nclx transfer characteristic names, as far as an ICC curve can say it; none for
// the HDR curves (PQ, HLG) and the logarithmic ones.
std::optional<ColorProfile::Curve> curveOf(heif_transfer_characteristics t) {
    switch (t) {
        case heif_transfer_characteristic_IEC_61966_2_1:
        case heif_transfer_characteristic_unspecified:
            return ColorProfile::Curve::srgb();
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
            return ColorProfile::Curve::rec709();
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
            return ColorProfile::Curve::power(2.2);
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
            return ColorProfile::Curve::power(2.8);
        case heif_transfer_characteristic_linear:
            return ColorProfile::Curve::power(1.0);
        default:
            return std::nullopt;
    }
}

// An nclx description (primaries and transfer, as cameras and phones write it) as an ICC profile
// for the JPEG; none when it says sRGB anyway or cannot be said in ICC terms. It may sit in a colr
// box of the file or only in the HEVC stream, which the decoded image reports.
std::vector<std::uint8_t> profileOfNclx(const heif_image_handle* handle, const heif_image* image) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) {
        nclx = nullptr;
        if (heif_image_get_nclx_color_profile(image, &nclx).code != heif_error_Ok || !nclx)
            return {};
    }
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(
        nclx, &heif_nclx_color_profile_free);
    const std::optional<ColorProfile::Curve> curve = curveOf(nclx->transfer_characteristics);
    const bool srgbPrimaries = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                               nclx->color_primaries == heif_color_primaries_unspecified;
    if (!curve || (srgbPrimaries &&
                   (nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 ||
                    nclx->transfer_characteristics == heif_transfer_characteristic_unspecified)))
        return {};
    const ColorProfilePtr profile = ColorProfile::fromPrimaries(
        {nclx->color_primary_white_x, nclx->color_primary_white_y},
        {nclx->color_primary_red_x, nclx->color_primary_red_y},
        {nclx->color_primary_green_x, nclx->color_primary_green_y},
        {nclx->color_primary_blue_x, nclx->color_primary_blue_y}, *curve, "HEIF nclx");
    return profile ? profile->icc() : std::vector<std::uint8_t>{};
}

struct HeifDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_image* i) const { heif_image_release(i); }
};

void check(const heif_error& error) {
    if (error.code != heif_error_Ok) {
        throw HeicConversionError(error.message ? error.message : "libheif error");
    }
}

struct EncodeInput {
    const std::uint8_t* pixels;
    int stride;
    int width;
    int height;
    const std::uint8_t* icc;
    std::size_t iccSize;
    int quality;
};

// Kept free of objects with destructors: a libjpeg error longjmps out of the middle of it.
bool encodeRgb(const EncodeInput& in, unsigned char** out, unsigned long* outSize, char* message) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    // An encoder's warning can only mean this code misuses libjpeg: left where libjpeg prints it.
    cinfo.err = errors.install(JpegErrors::Warnings::toStderr);
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(in.width);
    cinfo.image_height = static_cast<JDIMENSION>(in.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, in.quality, TRUE);
    // At the top quality the conversion should lose as little as it can, so keep full chroma.
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (in.icc && in.iccSize > 0) {
        jpeg_write_icc_profile(&cinfo, in.icc, static_cast<unsigned int>(in.iccSize));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(in.pixels + static_cast<std::ptrdiff_t>(in.stride) *
                                                            cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool HeicConverter::isHeic(const Bytes& bytes) {
    if (bytes.size() < 12)
        return false;
    const std::string_view box(reinterpret_cast<const char*>(bytes.data()) + 4, 4);
    if (box != "ftyp")
        return false;
    const std::string_view brand(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    for (const char* known : {"heic", "heix", "hevc", "mif1", "msf1", "hevx"}) {
        if (brand == known)
            return true;
    }
    return false;
}

Bytes HeicConverter::toJpeg(const Bytes& heic, int quality) {
    std::unique_ptr<heif_context, HeifDeleter> context(heif_context_alloc());
    if (!context)
        throw HeicConversionError("libheif: out of memory");
    check(heif_context_read_from_memory_without_copy(context.get(), heic.data(), heic.size(),
                                                     nullptr));

    heif_image_handle* rawHandle = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &rawHandle));
    std::unique_ptr<heif_image_handle, HeifDeleter> handle(rawHandle);

    heif_image* rawImage = nullptr;
    check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGB, nullptr));
    std::unique_ptr<heif_image, HeifDeleter> image(rawImage);

    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0) {
        throw HeicConversionError("libheif: decoded image has no pixels");
    }

    // Carry an embedded ICC profile over, so wide-gamut phone photos keep their colours; an nclx
    // description becomes a profile of its primaries and curve.
    std::vector<std::uint8_t> icc;
    const heif_color_profile_type profileType =
        heif_image_handle_get_color_profile_type(handle.get());
    if (profileType == heif_color_profile_type_prof ||
        profileType == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
        if (size > 0) {
            icc.resize(size);
            if (heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code !=
                heif_error_Ok) {
                icc.clear();
            }
        }
    } else {
        icc = profileOfNclx(handle.get(), image.get());
    }

    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    std::array<char, JMSG_LENGTH_MAX> message{};
    const EncodeInput input{pixels,     stride, width, height, icc.empty() ? nullptr : icc.data(),
                            icc.size(), quality};
    const bool ok = encodeRgb(input, &out, &outSize, message.data());
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    if (!ok)
        throw HeicConversionError(std::string("libjpeg: ") + message.data());
    return Bytes(out, out + outSize);
}

}  // namespace tilora
