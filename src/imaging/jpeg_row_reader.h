#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/color_target.h"
#include "models/collage_photo.h"

namespace tilora {

// Decodes a JPEG (grey or colour) from the top down, one row at a time, reduced by num/8 while
// decoding and cut to a range of columns: only what a tile shows is ever decoded, and nothing but
// the current row is held. Rows above the first one asked for are skipped without colour work;
// rows below the last are never read. Bytes read on demand (a project file's entry) are streamed
// through a small buffer, never held whole. Rows come out converted from the file's profile (APP2;
// sRGB without one) into the colour target, only the columns asked for.
class JpegRowReader {
  public:
    // Columns [x0, x1) of the num/8 picture (before any orientation tag). Throws ExportError.
    JpegRowReader(const PhotoBytes& bytes, const std::string& photoId, int scaleNum, int x0, int x1,
                  const ColorTarget& color = {});
    ~JpegRowReader();
    JpegRowReader(const JpegRowReader&) = delete;
    JpegRowReader& operator=(const JpegRowReader&) = delete;

    // The num/8 picture's full size.
    int width() const;
    int height() const;
    // The next row read() delivers.
    int nextRow() const;
    // Skips forward to row y (no-op when already there or past it).
    void skipTo(int y);
    // The next row's columns [x0, x1) as BGRX bytes; valid until the next call.
    const std::uint8_t* read();

    // The decoder's state; opaque outside the reader.
    struct State;

  private:
    std::unique_ptr<State> state_;
    std::string photoId_;
    int x0_;
    int x1_;
};

}  // namespace tilora
