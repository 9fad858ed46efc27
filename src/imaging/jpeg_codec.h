#pragma once

#include <cstddef>
#include <cstdio>

// After <cstddef> and <cstdio>: it uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include <csetjmp>

namespace tilora {

// libjpeg's fatal errors, for every JPEG reader and writer of ours. libjpeg calls error_exit deep
// inside its own C frames and it must not return; no exception may pass those frames, so the
// handler keeps libjpeg's words in `message` and jumps back to the setjmp of the call that drove
// the codec. Between that setjmp and the jump only plain data may live on the stack: no destructor
// runs on the way back.
struct JpegErrors {
    jpeg_error_mgr mgr;  // first: libjpeg hands the handler a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];

    // What becomes of warnings (a file cut short, a damaged profile), which never stop the codec:
    // a picture cut short decodes as far as it goes, the rest grey.
    enum class Warnings {
        quiet,
        toStderr,  // libjpeg's own way: the first one printed
    };

    // Makes `mgr` libjpeg's standard manager with this handler, ready for cinfo.err.
    jpeg_error_mgr* install(Warnings warnings = Warnings::quiet);
};

// Reads the header of a decompressor whose source is set, keeping the ICC profile (APP2) it
// carries: malloc'd for the caller in `icc`, null when there is none or it is damaged (only a
// warning). Fatal errors jump as from any libjpeg call.
void readJpegHeader(j_decompress_ptr cinfo, JOCTET** icc, unsigned* iccSize);

}  // namespace tilora
