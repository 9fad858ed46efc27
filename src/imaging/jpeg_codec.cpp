/*
 * Turns fatal libjpeg errors into a longjmp back to the caller, and reads a JPEG's header along
 * with its ICC profile.
 */
#include "imaging/jpeg_codec.h"

namespace tilora {

namespace {

void keepAndJumpBack(j_common_ptr cinfo) {
    // The cast needs mgr at the very start of JpegErrors.
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void dropWarning(j_common_ptr, int) {}

}  // namespace

jpeg_error_mgr* JpegErrors::install(Warnings warnings) {
    jpeg_std_error(&mgr);
    mgr.error_exit = keepAndJumpBack;
    if (warnings == Warnings::quiet)
        mgr.emit_message = dropWarning;
    message[0] = '\0';
    return &mgr;
}

void readJpegHeader(j_decompress_ptr cinfo, JOCTET** icc, unsigned* iccSize) {
    // Must precede reading the header, or the APP2 markers carrying the profile are discarded.
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    *icc = nullptr;
    *iccSize = 0;
    if (!jpeg_read_icc_profile(cinfo, icc, iccSize)) {
        *icc = nullptr;
        *iccSize = 0;
    }
}

}  // namespace tilora
