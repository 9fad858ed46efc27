#pragma once

#include "export/export_service.h"
#include "export/export_snapshot.h"

namespace tilora {

// The PDF path: one page of exactly the paper's size in points, drawn by the same painter as the
// raster export, with every photo embedded once at its full resolution and JPEGs kept as they
// were imported.
class PdfExporter {
  public:
    static constexpr double kPointsPerMm = 72.0 / 25.4;

    static void write(const ExportSnapshot& snapshot, const ByteSink& sink,
                      const ExportOptions& options);
};

}  // namespace tilora
