#include "imaging/face_detector.h"

#include <dlib/array2d.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "imaging/photo_decoder.h"

namespace tilora {

namespace {

// Faces whose side is below this share of the largest face's are background people.
constexpr double kBackgroundFaceShare = 1.0 / 3;
// Two faces belong to one group when the gap between them is at most this many times the
// larger one's side: people standing together, not two strangers at either end of a wide shot.
constexpr double kGroupGap = 2.0;
// A detected face spans brows to chin; the head reaches further, mostly upwards.
constexpr double kMarginSide = 0.15;
constexpr double kMarginTop = 0.4;
constexpr double kMarginBottom = 0.15;

// This thread's detector: one object must not search two pictures at once.
dlib::frontal_face_detector& threadFaceDetector() {
    thread_local dlib::frontal_face_detector instance = dlib::get_frontal_face_detector();
    return instance;
}

double faceGap(const RectF& a, const RectF& b) {
    const double dx = std::max({0.0, a.left - b.right, b.left - a.right});
    const double dy = std::max({0.0, a.top - b.bottom, b.top - a.bottom});
    return std::hypot(dx, dy);
}

double faceSide(const RectF& r) {
    return std::max(r.width(), r.height());
}

}  // namespace

std::vector<RectF> FaceDetector::detect(const QImage& picture) {
    std::vector<RectF> found;
    if (picture.isNull())
        return found;
    QImage grey = picture;
    const int longSide = std::max(picture.width(), picture.height());
    if (longSide > kSearchSide) {
        const double f = double(kSearchSide) / longSide;
        grey = PhotoDecoder::resized(picture,
                                     QSize(std::max(1, int(std::lround(picture.width() * f))),
                                           std::max(1, int(std::lround(picture.height() * f)))));
        if (grey.isNull())
            return found;
    }
    grey = grey.convertToFormat(QImage::Format_Grayscale8);
    dlib::array2d<unsigned char> pixels(grey.height(), grey.width());
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(&pixels[y][0], grey.constScanLine(y), static_cast<std::size_t>(grey.width()));
    // Doubled, the detector's 80-pixel window meets faces of 40 reduced pixels.
    dlib::pyramid_up(pixels);
    std::vector<dlib::rectangle> faces;
    try {
        faces = threadFaceDetector()(pixels);
    } catch (const std::exception&) {
        return found;
    }
    const double sx = double(picture.width()) / pixels.nc();
    const double sy = double(picture.height()) / pixels.nr();
    for (const dlib::rectangle& r : faces) {
        found.push_back(RectF{std::max(0.0, r.left() * sx), std::max(0.0, r.top() * sy),
                              std::min(double(picture.width()), (r.right() + 1) * sx),
                              std::min(double(picture.height()), (r.bottom() + 1) * sy)});
    }
    return found;
}

std::optional<FocusBox> FaceDetector::focusOf(const std::vector<RectF>& faces, double width,
                                              double height) {
    if (faces.empty() || !(width > 0) || !(height > 0))
        return std::nullopt;
    double largest = 0;
    for (const RectF& f : faces)
        largest = std::max(largest, faceSide(f));
    std::vector<RectF> kept;
    for (const RectF& f : faces) {
        if (faceSide(f) >= largest * kBackgroundFaceShare)
            kept.push_back(f);
    }

    // Groups by single linkage: a face joins every group it stands close to.
    std::vector<std::size_t> group(kept.size());
    std::iota(group.begin(), group.end(), std::size_t{0});
    const auto root = [&](std::size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t j = i + 1; j < kept.size(); ++j) {
            if (faceGap(kept[i], kept[j]) <=
                kGroupGap * std::max(faceSide(kept[i]), faceSide(kept[j])))
                group[root(i)] = root(j);
        }
    }
    std::vector<double> weight(kept.size(), 0.0);
    for (std::size_t i = 0; i < kept.size(); ++i)
        weight[root(i)] += kept[i].width() * kept[i].height();
    // The heaviest group; on a tie the one found first.
    std::size_t best = root(0);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (weight[root(i)] > weight[best])
            best = root(i);
    }

    RectF box{width, height, 0, 0};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (root(i) != best)
            continue;
        const RectF& f = kept[i];
        box.left = std::min(box.left, f.left - kMarginSide * f.width());
        box.right = std::max(box.right, f.right + kMarginSide * f.width());
        box.top = std::min(box.top, f.top - kMarginTop * f.height());
        box.bottom = std::max(box.bottom, f.bottom + kMarginBottom * f.height());
    }
    return FocusBox{box.left / width, box.top / height, box.right / width, box.bottom / height}
        .clamped();
}

std::optional<FocusBox> FaceDetector::findFocus(const QImage& picture) {
    return focusOf(detect(picture), picture.width(), picture.height());
}

}  // namespace tilora
