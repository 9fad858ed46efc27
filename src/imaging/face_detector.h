#pragma once

#include <QImage>
#include <optional>
#include <vector>

#include "models/collage_photo.h"
#include "models/rect_f.h"

namespace tilora {

// Finds faces in photos with dlib's frontal-face detector (histograms of oriented gradients and a
// linear classifier, built into the library) and turns them into the focus box the crop keeps in
// view. Any thread: each thread keeps a detector of its own.
class FaceDetector {
  public:
    // The long side of the reduced copy a photo is searched in, which the detector then doubles:
    // faces from 40 of these pixels on, a fifteenth of the long side, are found (a portrait, a
    // couple, a small group), at about the cost of the import's own measuring decode.
    static constexpr int kSearchSide = 600;

    // Faces in an upright picture, in its pixels. A picture larger than kSearchSide is reduced
    // first.
    static std::vector<RectF> detect(const QImage& picture);

    // The box the crop keeps in view, in fractions of a width × height picture: around the largest
    // group of faces (faces close to each other, groups compared by the area of their faces),
    // widened to take in the heads. Faces much smaller than the largest one are people in the
    // background and do not count. None without faces.
    static std::optional<FocusBox> focusOf(const std::vector<RectF>& faces, double width,
                                           double height);

    // detect and focusOf in one.
    static std::optional<FocusBox> findFocus(const QImage& picture);
};

}  // namespace tilora
