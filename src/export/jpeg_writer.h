#pragma once

#include <exception>
#include <string>
#include <vector>

#include "export/export_service.h"
#include "export/row_encoder.h"
#include "imaging/color_profile.h"
#include "imaging/jpeg_codec.h"

namespace tilora {

// Baseline JPEG at quality 90 for print shops: 4:4:4, the standard's tables, JFIF 1.01 with the
// export's resolution as its density in dots per inch, so print tools size the page as it was
// designed, and the page's colour profile in APP2 (sRGB when none is given). Alpha is dropped
// (the colour channels are kept as a PNG stores them).
class JpegWriter : public RowEncoder {
  public:
    static constexpr int kQuality = 90;

    // opaque: every pixel has alpha 255, so rows go to the encoder as they are. dpi: the export's
    // resolution; 0 or less records none (density unit 0, 1 x 1).
    JpegWriter(int width, int height, bool opaque, ByteSink sink, double dpi = 0,
               ColorProfilePtr profile = nullptr);

    // The density as JFIF stores it: dots per inch in 16 bits, rounded; 0 when there is none.
    static std::uint16_t densityOf(double dpi);
    ~JpegWriter() override;
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    void writeRows(const std::uint8_t* data, int stride, int rows) override;
    void finish() override;

  private:
    static void _initDestination(j_compress_ptr cinfo);
    static boolean _emptyBuffer(j_compress_ptr cinfo);
    static void _termDestination(j_compress_ptr cinfo);
    [[noreturn]] void _fail();

    int width_;
    bool opaque_;
    ByteSink sink_;
    jpeg_compress_struct cinfo_;
    JpegErrors errors_;
    jpeg_destination_mgr destination_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> row_;
    std::string message_;  // the first error's, kept past any later one
    std::exception_ptr sinkError_;
    bool created_ = false;
};

}  // namespace tilora
