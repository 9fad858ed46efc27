#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/photo_decoder.h"
#include "models/collage_photo.h"

namespace tilora {

// A local file read for the photo import, checked before its bytes are read: its first bytes must
// start an image the decoder reads (or a HEIC still), the file must be no larger than the decoder
// takes for a photo and a size in its header within the decoder's limit, and the memory must be
// there. So a large file that is no photo costs a few kilobytes of reading, not its size twice
// over. Safe on any thread.
class PhotoFile {
  public:
    // tooLarge: more bytes than kMaxBytes; tooManyPixels: a header whose size breaks the
    // decoder's rule.
    enum class Problem { none, unreadable, notAPhoto, tooLarge, tooManyPixels, outOfMemory };

    struct Result {
        std::optional<Bytes> bytes;
        Problem problem = Problem::none;
        // For unreadable: the system's reason.
        std::string systemError;
        std::int64_t fileBytes = 0;
        // The size in the header, where the first bytes hold one.
        QSize pixels;
    };

    // The same cap as a download's: what the decoder would allocate for a photo at most.
    static constexpr std::int64_t kMaxBytes = std::int64_t(PhotoDecoder::kAllocationLimitMb) << 20;
    // How much of a file is read to tell whether it is a photo.
    static constexpr std::int64_t kHeadBytes = 64 * 1024;

    static Result read(const QString& path);
    // Whether bytes that start a file start an image the import takes.
    static bool startsAPhoto(const Bytes& head);
    // The message in the language in effect for a problem the user is told about; empty for the
    // ones an import leaves out quietly (unreadable files and files that are no photo).
    static QString message(const QString& path, const Result& result);
};

}  // namespace tilora
