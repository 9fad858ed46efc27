#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "export/export_service.h"
#include "imaging/color_profile.h"

namespace tilora {

// Declares the colours of the images in a PDF cairo has written. cairo writes every image
// DeviceRGB (DeviceGray, DeviceCMYK) and cannot say more, so the finished file is read back with
// qpdf and edited in place: a JPEG passed through keeps its bytes and gets [/ICCBased <its
// profile>], a decoded photo gets the profile it was converted into (a grey one with that
// profile's curve where cairo stored the photo as grey), and the catalogue gets an
// sRGB OutputIntent (or the profile a print was converted for), which is what DeviceRGB fills
// and untagged JPEGs mean.
class PdfColorTagger {
  public:
    // The bytes of one JPEG embedded unchanged and the profile they are in; JPEGs without one
    // (sRGB) need no entry.
    struct PassedJpeg {
        std::span<const std::uint8_t> bytes;
        ColorProfilePtr profile;
    };

    // decoded: the profile of every image cairo made from pixels (none leaves them DeviceRGB);
    // outputIntent: what DeviceRGB means in this file (sRGB when none).
    static void write(std::span<const std::uint8_t> pdf, const std::vector<PassedJpeg>& jpegs,
                      const ColorProfilePtr& decoded, const ColorProfilePtr& outputIntent,
                      const ByteSink& sink);
};

}  // namespace tilora
