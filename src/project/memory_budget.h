#pragma once

#include <cstdint>
#include <string>

namespace tilora {

// Big buffers are checked against the memory the system can still hand out before they are
// allocated: an export of a huge page must fail with a message, not take the machine down or be
// killed halfway.
class MemoryBudget {
  public:
    // Bytes the system reports as available (MemAvailable); a large value when unknown.
    static std::uint64_t available();
    // Throws ExportError naming what when bytes exceed what may be allocated now.
    static void ensure(std::uint64_t bytes, const std::string& what);
    // The size in whole megabytes, rounded up, for messages ("12 MB").
    static std::string inMiB(std::uint64_t bytes);
    // width × height × bytesPerPixel, saturating instead of overflowing.
    static std::uint64_t imageBytes(std::int64_t width, std::int64_t height, int bytesPerPixel = 4);
};

}  // namespace tilora
