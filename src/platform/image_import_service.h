#pragma once

#include <QImage>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/photo_decoder.h"
#include "models/collage_photo.h"
#include "models/photo_importer.h"

class QObject;
class QNetworkAccessManager;

namespace tilora {

// Turns picked files and downloads into CollagePhoto records: settles the extension, converts
// HEIC to JPEG, measures the pixel size, finds the faces whose box the crop keeps in view and
// assigns a "p" id. Callbacks run on the thread that
// made the service (the UI thread); conversion and decoding run on the global thread pool. A
// callback whose service is gone is dropped.
class ImageImportService final : public PhotoImporter {
  public:
    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    // The decoder's size rule: a 108-megapixel photo decoded at full size still fits.
    static constexpr int kAllocationLimitMb = PhotoDecoder::kAllocationLimitMb;
    // The HEIC converter's JPEG quality.
    static constexpr int kHeicJpegQuality = 100;

    // When a download gives up: after this long without a byte from the server, and once the body
    // grows past what the decoder would allocate for a photo anyway.
    // How many downloads run at a time, from one host and from all; the others wait their turn,
    // and their stall time starts when they do.
    struct DownloadLimits {
        std::chrono::milliseconds stallTimeout{30000};
        std::int64_t maxBytes = std::int64_t(kAllocationLimitMb) * 1024 * 1024;
        int maxParallel = 6;
        int maxParallelPerHost = 2;
    };

    ImageImportService();
    ~ImageImportService() override;
    ImageImportService(const ImageImportService&) = delete;
    ImageImportService& operator=(const ImageImportService&) = delete;

    void pickFromFiles(PhotosCallback done, ErrorCallback failed) override;
    // failed() gets a message for network errors, statuses other than 200, a stall, a body past
    // the size cap, and a redirect from https to a less safe address.
    void fromUrl(const std::string& url, PhotoCallback done, ErrorCallback failed) override;
    void setDownloadLimits(DownloadLimits limits) { limits_ = limits; }
    // Reads and imports the files one after the other, off the UI thread, each checked before its
    // bytes are read (PhotoFile); failed() gets a message for each file refused as too large or
    // for want of memory. So does a pick for the files its dialog handed over unread.
    void fromPaths(const std::vector<std::string>& paths, PhotosCallback done,
                   ErrorCallback failed) override;
    void fromBytes(Bytes bytes, const std::string& extension, PhotoCallback done,
                   ErrorCallback failed) override;
    // done gets null when the bytes cannot be converted or decoded.
    void photoFromBytes(Bytes bytes, std::string extension, PhotoCallback done);

    // The open dialog's filter, in the order shown.
    static const QStringList& fileTypeFilter();

    // Whether imported photos are searched for faces (on unless the command line's --no-faces
    // turns it off). A pick searches each photo beside the next one's decode.
    void setFindFaces(bool on) { findFaces_ = on; }
    bool findFaces() const { return findFaces_; }

    // A photo measured, and the reduced copy of it that the face search looks at (null when no
    // search was asked for).
    struct Measured {
        PhotoPtr photo;
        QImage picture;
    };
    // The blocking first step of photoFromBytes: HEIC conversion, measuring, id. Safe on any
    // thread. No photo when the bytes do not convert or decode.
    static Measured _measureBytes(Bytes bytes, std::string extension, bool findFaces);
    // Both steps of photoFromBytes in one, blocking: measuring and the face search.
    static PhotoPtr _importBytes(Bytes bytes, std::string extension, bool findFaces = true);

    static std::string _newId();
    // The size of the first frame as decoded upright (EXIF orientation applied), or none when
    // the data does not decode or breaks the decoder's size rule. JPEGs are measured from their
    // header and proven decodable by a reduced-size decode, which reads every coefficient but
    // skips most of the pixel work.
    static std::optional<PixelSize> _decodeSize(const Bytes& bytes);
    // _decodeSize, also giving the decoded picture: for JPEGs at the reduction the face search
    // needs where searchSide says so, otherwise at the one measuring uses.
    static std::optional<PixelSize> _decodeSize(const Bytes& bytes, int searchSide,
                                                QImage* picture);
    // Lower case, "jpeg" becomes "jpg"; none for an empty text.
    static std::optional<std::string> _normalizeExt(const std::string& text);
    static std::string _extFromBytes(const Bytes& bytes);
    static std::optional<std::string> _extFromContentType(const std::optional<std::string>& value);
    static std::optional<std::string> _extFromUrl(const QUrl& url);
    // Whether a redirect leaves https for something less safe.
    static bool _isDowngrade(const QUrl& from, const QUrl& to);
    // A picked file: the name decides; a name ending in "." leaves it to the bytes.
    static std::string _extForPickedFile(const std::string& fileName, const Bytes& bytes);

  private:
    struct Batch;
    void _importNext(const std::shared_ptr<Batch>& batch);
    void _finishBatch(const std::shared_ptr<Batch>& batch);
    // Searches the measured photo's picture for faces on the background pool and sets its focus,
    // then calls searched on the service's thread (right away without a picture).
    void _searchFaces(Measured measured, std::function<void()> searched);

    struct WaitingDownload {
        QUrl url;
        PhotoCallback done;
        ErrorCallback failed;
    };
    void _startDownloads();
    // over() runs once the download has ended, whichever way.
    void _download(const QUrl& url, PhotoCallback done, ErrorCallback failed,
                   std::function<void()> over);

    // Receives the results of the worker threads and the network replies; deleting it with the
    // service drops whatever is still under way.
    std::unique_ptr<QObject> context_;
    DownloadLimits limits_;
    QNetworkAccessManager* network_ = nullptr;  // a child of context_, made on the first download
    std::deque<WaitingDownload> waitingDownloads_;
    int runningDownloads_ = 0;
    std::map<QString, int> runningPerHost_;
    bool closing_ = false;
    bool findFaces_ = true;
};

}  // namespace tilora
