#pragma once

#include <png.h>

#include <exception>
#include <string>
#include <vector>

#include "export/export_service.h"
#include "export/row_encoder.h"
#include "imaging/color_profile.h"

namespace tilora {

// 8-bit PNG, RGB or RGBA, written row by row into a sink. Compression favours speed: the export
// runs while the user waits, and a print shop does not care about a few percent of file size.
// The page's resolution goes into pHYs, so print tools size the page as it was designed. The
// colours are tagged: the sRGB chunk for sRGB (and no profile given), else the profile as iCCP.
class PngWriter : public RowEncoder {
  public:
    // dpi: the export's resolution; 0 or less writes no pHYs.
    PngWriter(int width, int height, bool alpha, ByteSink sink, double dpi = 0,
              ColorProfilePtr profile = nullptr);

    // Pixels per metre as pHYs stores them: whole numbers, rounded.
    static std::uint32_t pixelsPerMetre(double dpi);
    ~PngWriter() override;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    void writeRows(const std::uint8_t* data, int stride, int rows) override;
    void finish() override;

  private:
    static void _onWrite(png_structp png, png_bytep data, png_size_t length);
    static void _onFlush(png_structp) {}
    static void _onError(png_structp png, png_const_charp message);
    static void _onWarning(png_structp, png_const_charp) {}
    [[noreturn]] void _fail();

    int width_;
    int height_;
    bool alpha_;
    ByteSink sink_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<std::uint8_t> row_;
    std::string message_;
    std::exception_ptr sinkError_;
};

}  // namespace tilora
