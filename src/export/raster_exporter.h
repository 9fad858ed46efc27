#pragma once

#include <cstdint>
#include <utility>

#include "export/export_service.h"
#include "export/export_snapshot.h"

namespace tilora {

// The PNG and JPEG path. The page is rendered in horizontal bands that go to the encoder while
// the next band renders, and each photo is decoded when the first band needs it (once, reduced
// to what its largest tile needs) and released after the last, so memory stays bounded even for
// posters at 600 DPI.
class RasterExporter {
  public:
    // Throws ExportError for a resolution that is not a positive number or a page cairo cannot
    // hold; width and height round halves away from zero.
    static std::pair<int, int> pageSize(double widthMm, double heightMm, double dpi);

    static void write(const ExportSnapshot& snapshot, ExportFormat format, double dpi,
                      const ByteSink& sink, const ExportOptions& options);
};

}  // namespace tilora
