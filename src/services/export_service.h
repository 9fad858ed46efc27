#pragma once

#include <QFuture>
#include <functional>

#include "models/collage_model.h"
#include "models/collage_photo.h"

namespace tilora {

enum class ExportFormat { png, jpeg, pdf };

// Renders the collage into the bytes of a PNG, JPEG or PDF file. The model is read on the calling
// (UI) thread when export() is called; the work runs on a worker thread. The future fails with an
// exception carrying the message on any error and never yields partial bytes.
class ExportService {
  public:
    QFuture<Bytes> exportAsync(const CollageModel& model, ExportFormat format, double dpi) const;
    // Synchronous form for the command line and tests; throws on failure.
    Bytes exportNow(const CollageModel& model, ExportFormat format, double dpi,
                    const std::function<void(double fraction)>& progress = {}) const;
};

}  // namespace tilora
