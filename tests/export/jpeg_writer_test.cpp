// The JPEG export's encoder when it cannot finish: a sink that throws ends it with the sink's own
// exception, libjpeg's errors with its words after the prefix, and neither leaves anything behind.
#include "export/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "project/export_error.h"

namespace tilora {
namespace {

class DiskFull : public std::runtime_error {
  public:
    DiskFull() : std::runtime_error("disk full") {}
};

// Opaque ARGB32 rows of noise: hardly compressible, so a large page overflows the writer's buffer
// while its rows are written.
std::vector<std::uint8_t> noiseRows(int width, int height) {
    std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(height) * 4);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        rows[i] = (i % 4 == 3) ? 0xFF : std::uint8_t(state >> 24);
    }
    return rows;
}

TEST(JpegWriterFailure, ASinkThatThrowsEndsTheEncodingWithItsOwnException) {
    // Small: the bytes reach the sink only at finish(); large: already while rows are written.
    for (const int side : {16, 1024}) {
        const std::vector<std::uint8_t> rows = noiseRows(side, side);
        bool threw = false;
        try {
            JpegWriter writer(side, side, true,
                              [](const std::uint8_t*, std::size_t) { throw DiskFull(); });
            writer.writeRows(rows.data(), side * 4, side);
            writer.finish();
        } catch (const DiskFull&) {
            threw = true;
        }
        EXPECT_TRUE(threw) << side;
    }
}

TEST(JpegWriterFailure, LibjpegsErrorsEndWithItsWords) {
    const auto sink = [](const std::uint8_t*, std::size_t) {};
    const auto messageOf = [](const auto& run) -> std::string {
        try {
            run();
        } catch (const ExportError& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(messageOf([&] { JpegWriter(0, 10, true, sink); }),
              "JPEG-Kodierung fehlgeschlagen: Empty JPEG image (DNL not supported)");
    const std::vector<std::uint8_t> rows = noiseRows(8, 4);
    JpegWriter writer(8, 8, false, sink);
    writer.writeRows(rows.data(), 8 * 4, 4);
    EXPECT_EQ(messageOf([&] { writer.finish(); }),
              "JPEG-Kodierung fehlgeschlagen: Application transferred too few scanlines");
}

}  // namespace
}  // namespace tilora
