#pragma once

// Small photos for seeds, in every form the readers meet: JPEGs of each colour model, sampling
// and coding mode with or without an orientation tag, the formats Qt writes, GIF and HEIC.

#include <QImage>
#include <cstdint>
#include <vector>

namespace tilora::fuzz {

using SeedBytes = std::vector<std::uint8_t>;

// Colours that change along both axes, so a row or column out of place changes the result.
QImage seedPicture(int width, int height, bool alpha = false);

struct JpegSeed {
    int quality = 85;
    int components = 3;  // 1 grey, 3 colour, 4 CMYK
    bool adobe = true;   // for 4 components: the Adobe marker (inverted inks) or plain inks
    bool ycck = false;   // for 4 components
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    int hSampling = 2;  // of the first component; the others at 1
    int vSampling = 2;
    int orientation = 0;  // an Exif orientation tag 1..8; 0 writes none
};
SeedBytes seedJpeg(const QImage& picture, const JpegSeed& options = {});

// Through QImageWriter: "png", "bmp", "webp", ...; quality -1 is the writer's default.
SeedBytes seedEncoded(const QImage& picture, const char* format, int quality = -1);

// A GIF of up to 16 colours, with a second frame when animated (readers take the first).
SeedBytes seedGif(const QImage& picture, bool animated = false);

// HEIC through libheif's HEVC encoder; empty when the encoder is not installed.
SeedBytes seedHeic(const QImage& picture);

}  // namespace tilora::fuzz
