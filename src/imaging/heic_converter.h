#pragma once

#include <stdexcept>

#include "models/collage_photo.h"

namespace tilora {

class HeicConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Turns HEIC/HEIF stills into JPEG: libheif decodes the primary image upright (rotation and
// mirroring applied), libjpeg-turbo encodes it. Thread-safe; callers run it off the UI thread.
class HeicConverter {
  public:
    // At least 12 bytes, "ftyp" at offset 4 and a HEIC major brand at offset 8.
    static bool isHeic(const Bytes& bytes);

    // Throws HeicConversionError carrying the decoder's or encoder's message.
    static Bytes toJpeg(const Bytes& heic, int quality);
};

}  // namespace tilora
