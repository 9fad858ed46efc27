#pragma once

#include <QFuture>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "imaging/color_target.h"
#include "models/collage_model.h"
#include "models/collage_photo.h"

namespace tilora {

enum class ExportFormat { png, jpeg, pdf };

// Receives the encoded file piece by piece, in order.
using ByteSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

struct ExportOptions {
    // 0..1, called on the exporting thread.
    std::function<void(double fraction)> progress;
    // Called on the exporting thread whenever a photo's pixels are about to be decoded.
    std::function<void(const std::string& photoId)> onDecode;
    // The space the page's pixels are made in, and the profile the file is tagged with: sRGB,
    // relative colorimetric, unless the user picked a wide-gamut space or another intent.
    ColorTarget color;
    // A PDF for one printer and paper: every photo (JPEGs too) and every fill converted into
    // color's profile, which the file then names as the meaning of its device colours.
    bool forDevice = false;
};

// Renders the collage into the bytes of a PNG, JPEG or PDF file. The model is read on the calling
// (UI) thread when an export starts; the work runs on a worker thread. Failures are ExportError
// (or std::exception) carrying the message; no partial bytes are ever returned.
class ExportService {
  public:
    QFuture<Bytes> exportAsync(const CollageModel& model, ExportFormat format, double dpi,
                               const ColorTarget& color = {}, bool forDevice = false) const;
    // Synchronous form for the command line and tests; throws on failure.
    Bytes exportNow(const CollageModel& model, ExportFormat format, double dpi,
                    const std::function<void(double fraction)>& progress = {},
                    const ColorTarget& color = {}) const;
    // Streams the file into sink, so a large export never has to sit in memory as a whole. On
    // failure it throws and what the sink received so far is no valid file: discard it.
    void exportTo(const CollageModel& model, ExportFormat format, double dpi, const ByteSink& sink,
                  const ExportOptions& options = {}) const;

    // "png", "jpg", "pdf".
    static const char* extensionFor(ExportFormat format);
};

}  // namespace tilora
