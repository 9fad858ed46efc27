/*
 * Judges whether a large buffer fits before it is allocated. imageBytes() gives a size that
 * ensure() can compare with available(), ending in an ExportError when it is too big. Nothing is
 * reserved, so the answer holds only for the moment of the call.
 */
#include "project/memory_budget.h"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "project/export_error.h"

namespace tilora {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace

std::string MemoryBudget::inMiB(std::uint64_t bytes) {
    // A started megabyte counts as a whole one: 1048577 bytes give "2 MB".
    return std::to_string(bytes / kMiB + (bytes % kMiB != 0)) + " MB";
}

std::uint64_t MemoryBudget::available() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind("MemAvailable:", 0) != 0)
            continue;
        std::istringstream in(line.substr(13));
        std::uint64_t kib = 0;
        // The figure is in units of 1024 bytes. If it does not parse, the loop runs on and the
        // sysconf estimate below takes over.
        if (in >> kib)
            return kib * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    // Ordinary requests pass against this, but a saturated imageBytes() result is still refused.
    return std::numeric_limits<std::uint64_t>::max() / 4;
}

void MemoryBudget::ensure(std::uint64_t bytes, const std::string& what) {
    // Leave a tenth for everything else the process and the system still need.
    const std::uint64_t free = available();
    if (bytes > free - free / 10) {
        throw ExportError("Nicht genug Arbeitsspeicher für " + what + " (" + inMiB(bytes) +
                          " benötigt, " + inMiB(free) + " frei).");
    }
}

std::uint64_t MemoryBudget::imageBytes(std::int64_t width, std::int64_t height, int bytesPerPixel) {
    if (width <= 0 || height <= 0)
        return 0;
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // Dividing first detects the overflow without causing it; h is nonzero here.
    if (w > max / h)
        return max;
    const std::uint64_t pixels = w * h;
    if (pixels > max / static_cast<std::uint64_t>(bytesPerPixel))
        return max;
    return pixels * static_cast<std::uint64_t>(bytesPerPixel);
}

}  // namespace tilora
