#include "cli/photo_content_check.h"

#include <QSize>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "imaging/photo_decoder.h"

namespace tilora::cli {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kTem = 0x01;

bool isRestart(std::uint8_t code) {
    return code >= 0xD0 && code <= 0xD7;
}

// Whether the JPEG's segments and scans run on to its end-of-image marker. libjpeg takes a JPEG
// cut short for a warning and fills the rest of the picture with grey, so a decode alone would
// pass it; a walk over the markers is what notices, without decoding a pixel. What follows the
// end marker (camera trailers) is not looked at.
bool reachesItsEnd(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] != kMarker || data[1] != kStartOfImage)
        return false;
    std::size_t at = 2;
    while (true) {
        // Stray bytes between segments are skipped, as libjpeg does (with a warning).
        const void* next = std::memchr(data + at, kMarker, size - at);
        if (!next)
            return false;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
        while (at < size && data[at] == kMarker)
            ++at;  // fill bytes
        if (at >= size)
            return false;
        const std::uint8_t code = data[at++];
        if (code == kEndOfImage)
            return true;
        if (code == 0x00 || code == kTem || isRestart(code))
            continue;  // no length follows
        if (size - at < 2)
            return false;
        const std::size_t length = (std::size_t{data[at]} << 8) | data[at + 1];
        if (length < 2 || length > size - at)
            return false;
        at += length;
        if (code != kStartOfScan)
            continue;
        // The scan's coded data runs to the next marker that is neither a stuffed 0xFF nor a
        // restart.
        while (true) {
            const void* ff = std::memchr(data + at, kMarker, size - at);
            if (!ff)
                return false;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data);
            if (at + 1 >= size)
                return false;
            const std::uint8_t following = data[at + 1];
            if (following == 0x00 || isRestart(following)) {
                at += 2;
            } else if (following == kMarker) {
                ++at;
            } else {
                break;
            }
        }
    }
}

}  // namespace

std::string photoContentProblem(const Bytes& bytes) {
    const std::optional<PhotoProbe> probe = PhotoDecoder::probeBytes(bytes);
    if (!probe || probe->width <= 0 || probe->height <= 0)
        return "unknownFormat";
    if (!PhotoDecoder::withinAllocationLimit(probe->width, probe->height))
        return "tooLarge";
    if (probe->jpeg)
        return reachesItsEnd(bytes.data(), bytes.size()) ? std::string() : "cutShort";
    // The other formats' readers fail on data that ends early; a small picture is enough to make
    // them read all of it.
    if (PhotoDecoder::decodeImage(bytes, *probe, QSize(64, 64)).isNull())
        return "undecodable";
    return {};
}

}  // namespace tilora::cli
