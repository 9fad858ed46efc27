/*
 * Builds ids from the clock and an atomic counter, which keeps them distinct between threads even
 * when the clock repeats or steps back.
 */
#include "models/document_id.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tilora {

std::string newDocumentId(char kind) {
    static std::atomic<std::uint64_t> counter{0};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return std::string(1, kind) + std::to_string(micros) + "_" + std::to_string(counter++);
}

}  // namespace tilora
