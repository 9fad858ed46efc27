#include "platform/image_import_service.h"
#include "imaging/byte_view.h"
#include "models/document_id.h"
#include "platform/background_pool.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <utility>

#include "imaging/face_detector.h"
#include "imaging/heic_converter.h"
#include "imaging/photo_decoder.h"
#include "l10n/app_localizations.h"
#include "platform/file_io_service.h"
#include "platform/photo_file.h"

namespace tilora {

struct ImageImportService::Batch {
    std::vector<FileDialogs::PickedFile> files;
    std::size_t next = 0;
    std::vector<PhotoPtr> photos;
    // Face searches still running; the pick is handed over once they and the decodes are done.
    std::size_t searching = 0;
    bool measured = false;
    PhotosCallback done;
    ErrorCallback failed;
};

ImageImportService::ImageImportService() : context_(std::make_unique<QObject>()) {}

ImageImportService::~ImageImportService() {
    // The replies go with the client; whatever they say on the way out starts nothing new.
    closing_ = true;
    context_.reset();
}

const QStringList& ImageImportService::fileTypeFilter() {
    static const QStringList filter{"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif"};
    return filter;
}

// --- asynchronous operations ---

void ImageImportService::pickFromFiles(PhotosCallback done, ErrorCallback failed) {
    QPointer<QObject> guard = context_.get();
    FileDialogs::instance().openFiles(
        fileTypeFilter(), true,
        [this, guard, done = std::move(done),
         failed = std::move(failed)](std::vector<FileDialogs::PickedFile> files) mutable {
            if (!guard)
                return;
            auto batch = std::make_shared<Batch>();
            batch->files = std::move(files);
            batch->done = std::move(done);
            batch->failed = std::move(failed);
            _importNext(batch);
        });
}

void ImageImportService::fromPaths(const std::vector<std::string>& paths, PhotosCallback done,
                                   ErrorCallback failed) {
    auto batch = std::make_shared<Batch>();
    for (const std::string& path : paths) {
        const QString name = QString::fromStdString(path);
        batch->files.push_back(FileDialogs::PickedFile{QFileInfo(name).fileName(), name, {}});
    }
    batch->done = std::move(done);
    batch->failed = std::move(failed);
    _importNext(batch);
}

// One file after the other: each is read only once the previous one is converted and decoded, so
// a large batch never holds more than one file's bytes and one full-size decode at a time. A
// file handed over without its content is read here, checked before its bytes are. A photo's face
// search, on its small copy, runs beside the next photo's decode: on two cores the search adds
// little to the batch's time.
void ImageImportService::_importNext(const std::shared_ptr<Batch>& batch) {
    while (batch->next < batch->files.size() && !batch->files[batch->next].content &&
           batch->files[batch->next].path.isEmpty()) {
        ++batch->next;
    }
    if (batch->next == batch->files.size()) {
        batch->measured = true;
        _finishBatch(batch);
        return;
    }
    auto& file = batch->files[batch->next];
    if (!file.content) {
        QPointer<QObject> guard = context_.get();
        QtConcurrent::run(&backgroundPool(), [path = file.path] {
            return PhotoFile::read(path);
        }).then(context_.get(), [this, guard, batch](PhotoFile::Result result) {
            if (!guard)
                return;
            auto& file = batch->files[batch->next];
            if (result.bytes) {
                file.content = std::move(result.bytes);
            } else {
                const QString message = PhotoFile::message(file.path, result);
                file.path.clear();
                if (!message.isEmpty() && batch->failed)
                    batch->failed(message.toStdString());
            }
            _importNext(batch);
        });
        return;
    }
    ++batch->next;
    Bytes bytes = std::move(*file.content);
    file.content.reset();
    std::string extension = _extForPickedFile(file.name.toStdString(), bytes);
    QtConcurrent::run(&backgroundPool(), &ImageImportService::_measureBytes, std::move(bytes),
                      std::move(extension), findFaces_)
        .then(context_.get(), [this, batch](Measured measured) {
            if (measured.photo) {
                batch->photos.push_back(measured.photo);
                ++batch->searching;
                _searchFaces(std::move(measured), [this, batch] {
                    --batch->searching;
                    _finishBatch(batch);
                });
            }
            _importNext(batch);
        });
}

void ImageImportService::_finishBatch(const std::shared_ptr<Batch>& batch) {
    if (!batch->measured || batch->searching > 0)
        return;
    auto done = std::move(batch->done);
    batch->done = nullptr;
    if (done)
        done(std::move(batch->photos));
}

void ImageImportService::_searchFaces(Measured measured, std::function<void()> searched) {
    if (measured.picture.isNull()) {
        searched();
        return;
    }
    QtConcurrent::run(&backgroundPool(), &FaceDetector::findFocus, std::move(measured.picture))
        .then(context_.get(), [photo = measured.photo,
                               searched = std::move(searched)](std::optional<FocusBox> focus) {
            // Nobody else holds the photo before searched() hands it over.
            photo->focus = focus;
            searched();
        });
}

void ImageImportService::fromBytes(Bytes bytes, const std::string& extension, PhotoCallback done,
                                   ErrorCallback /*failed*/) {
    std::string ext = _normalizeExt(extension).value_or(std::string());
    if (ext.empty())
        ext = _extFromBytes(bytes);
    photoFromBytes(std::move(bytes), std::move(ext), std::move(done));
}

void ImageImportService::fromUrl(const std::string& text, PhotoCallback done,
                                 ErrorCallback failed) {
    const QUrl url(QString::fromStdString(text));
    if (!url.isValid()) {
        if (failed)
            failed(url.errorString().toStdString());
        return;
    }
    // QNetworkAccessManager would also read file:, data: and qrc: addresses; an import from the
    // web must never open local files.
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") {
        if (failed)
            failed("Keine http- oder https-Adresse: " + text);
        return;
    }

    waitingDownloads_.push_back(WaitingDownload{url, std::move(done), std::move(failed)});
    _startDownloads();
}

// A list of links starts a few downloads at a time: the server of a page of photos is not asked
// for all of them at once, and a download that waits for its turn does not count as stalled.
void ImageImportService::_startDownloads() {
    if (closing_)
        return;
    for (auto it = waitingDownloads_.begin();
         it != waitingDownloads_.end() && runningDownloads_ < limits_.maxParallel;) {
        const QString host = it->url.host().toLower();
        if (runningPerHost_[host] >= limits_.maxParallelPerHost) {
            ++it;
            continue;
        }
        WaitingDownload next = std::move(*it);
        it = waitingDownloads_.erase(it);
        ++runningDownloads_;
        ++runningPerHost_[host];
        _download(next.url, std::move(next.done), std::move(next.failed), [this, host] {
            --runningDownloads_;
            if (--runningPerHost_[host] == 0)
                runningPerHost_.erase(host);
            _startDownloads();
        });
        // The erase above may have moved what follows: start over.
        it = waitingDownloads_.begin();
    }
}

void ImageImportService::_download(const QUrl& url, PhotoCallback done, ErrorCallback failed,
                                   std::function<void()> over) {
    // One client for every download: its connections to a host are reused.
    if (!network_)
        network_ = new QNetworkAccessManager(context_.get());
    QNetworkRequest request(url);
    // Redirects are checked here, hop by hop, so a step down from https to http gets our own
    // message rather than the client's generic one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = network_->get(request);

    // One download's state; every path out of it goes through finish() exactly once.
    struct Download {
        QUrl current;
        Bytes body;
        QTimer stall;
        bool over = false;
        PhotoCallback done;
        ErrorCallback failed;
        // Gives the download's place to the next one waiting, once.
        std::function<void()> freePlace;
        void giveUpPlace() {
            if (auto free = std::exchange(freePlace, nullptr))
                free();
        }
    };
    auto download = std::make_shared<Download>();
    download->current = url;
    download->freePlace = std::move(over);
    download->done = std::move(done);
    download->failed = std::move(failed);
    const DownloadLimits limits = limits_;
    const auto fail = [reply, download](const std::string& message) {
        if (download->over)
            return;
        download->over = true;
        download->stall.stop();
        reply->abort();
        reply->deleteLater();
        download->giveUpPlace();
        if (download->failed)
            download->failed(message);
    };

    // Silence for the whole stall time ends the download, whether it never started or stopped.
    download->stall.setSingleShot(true);
    download->stall.setInterval(limits.stallTimeout);
    QObject::connect(&download->stall, &QTimer::timeout, reply, [fail, limits] {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.stallTimeout);
        fail(AppLocalizations::of().downloadStalled(int(seconds.count())).toStdString());
    });
    download->stall.start();
    const auto tooLarge = [limits] {
        return AppLocalizations::of()
            .downloadTooLarge(int(limits.maxBytes / (1024 * 1024)))
            .toStdString();
    };

    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, download, fail](const QUrl& target) {
                         if (_isDowngrade(download->current, target)) {
                             fail(AppLocalizations::of().downloadInsecureRedirect().toStdString());
                             return;
                         }
                         download->current = target;
                         download->stall.start();
                         emit reply->redirectAllowed();
                     });
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply, [reply, download, fail, limits, tooLarge] {
            download->stall.start();
            // A declared size above the cap fails before a byte of it is read.
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > limits.maxBytes)
                fail(tooLarge());
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, download, fail, limits, tooLarge] {
                         if (download->over)
                             return;
                         download->stall.start();
                         const QByteArray chunk = reply->readAll();
                         if (std::int64_t(download->body.size()) + chunk.size() > limits.maxBytes) {
                             fail(tooLarge());
                             return;
                         }
                         download->body.insert(download->body.end(), chunk.begin(), chunk.end());
                     });
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [this, reply, download, fail, limits, tooLarge]() mutable {
            if (download->over)
                return;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && status.toInt() != 200) {
                fail("Download fehlgeschlagen (HTTP " + std::to_string(status.toInt()) + ")");
                return;
            }
            if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
                fail(reply->errorString().toStdString());
                return;
            }
            const QByteArray rest = reply->readAll();
            if (std::int64_t(download->body.size()) + rest.size() > limits.maxBytes) {
                fail(tooLarge());
                return;
            }
            download->over = true;
            download->stall.stop();
            reply->deleteLater();
            download->giveUpPlace();
            Bytes bytes = std::move(download->body);
            bytes.insert(bytes.end(), rest.begin(), rest.end());
            std::optional<std::string> contentType;
            if (reply->hasRawHeader("content-type")) {
                contentType = reply->rawHeader("content-type").toStdString();
            }
            std::optional<std::string> extension = _extFromUrl(download->current);
            if (!extension)
                extension = _extFromContentType(contentType);
            if (!extension)
                extension = _extFromBytes(bytes);
            photoFromBytes(std::move(bytes), std::move(*extension), std::move(download->done));
        });
}

bool ImageImportService::_isDowngrade(const QUrl& from, const QUrl& to) {
    return from.scheme().compare("https", Qt::CaseInsensitive) == 0 &&
           to.scheme().compare("https", Qt::CaseInsensitive) != 0;
}

void ImageImportService::photoFromBytes(Bytes bytes, std::string extension, PhotoCallback done) {
    QtConcurrent::run(&backgroundPool(), &ImageImportService::_measureBytes, std::move(bytes),
                      std::move(extension), findFaces_)
        .then(context_.get(), [this, done = std::move(done)](Measured measured) mutable {
            if (!measured.photo) {
                if (done)
                    done(nullptr);
                return;
            }
            PhotoPtr photo = measured.photo;
            _searchFaces(std::move(measured), [photo, done = std::move(done)] {
                if (done)
                    done(photo);
            });
        });
}

// --- blocking steps ---

PhotoPtr ImageImportService::_importBytes(Bytes bytes, std::string extension, bool findFaces) {
    Measured measured = _measureBytes(std::move(bytes), std::move(extension), findFaces);
    if (measured.photo && !measured.picture.isNull())
        measured.photo->focus = FaceDetector::findFocus(measured.picture);
    return measured.photo;
}

ImageImportService::Measured ImageImportService::_measureBytes(Bytes bytes, std::string extension,
                                                               bool findFaces) {
    if (HeicConverter::isHeic(bytes)) {
        try {
            bytes = HeicConverter::toJpeg(bytes, kHeicJpegQuality);
            extension = "jpg";
        } catch (const std::exception& e) {
            const std::string line =
                std::string("HEIC-Konvertierung fehlgeschlagen, importiere nicht. ") + e.what() +
                "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            return {};
        }
    }
    QImage picture;
    const std::optional<PixelSize> size =
        _decodeSize(bytes, findFaces ? FaceDetector::kSearchSide : 0, &picture);
    if (!size)
        return {};
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = _newId();
    photo->bytes = std::move(bytes);
    photo->extension = std::move(extension);
    photo->pixelWidth = size->width;
    photo->pixelHeight = size->height;
    return Measured{std::move(photo), findFaces ? std::move(picture) : QImage()};
}

std::string ImageImportService::_newId() {
    return newDocumentId('p');
}

std::optional<ImageImportService::PixelSize> ImageImportService::_decodeSize(const Bytes& bytes) {
    return _decodeSize(bytes, 0, nullptr);
}

std::optional<ImageImportService::PixelSize> ImageImportService::_decodeSize(const Bytes& bytes,
                                                                             int searchSide,
                                                                             QImage* picture) {
    const std::optional<PhotoProbe> probe = PhotoDecoder::probeBytes(bytes);
    // A frame the editor and the export could not allocate at full size is no photo.
    if (!probe || !PhotoDecoder::withinAllocationLimit(probe->width, probe->height))
        return std::nullopt;
    // One eighth per side lets libjpeg decode the DC coefficients only. The entropy-coded data is
    // still read to its end, so damaged data fails here as it would at full size. Other formats
    // decode in full, as the editor will.
    const double width = probe->orientedWidth();
    const double height = probe->orientedHeight();
    // The face search wants searchSide pixels along the long side: from 24 megapixels on the
    // eighth has them; smaller photos decode a little larger, which costs little at their size.
    const double factor =
        std::min(1.0, std::max(1.0 / 8, searchSide / std::max({width, height, 1.0})));
    const QSize reduced(std::max<int>(1, static_cast<int>(width * factor)),
                        std::max<int>(1, static_cast<int>(height * factor)));
    QImage decoded = PhotoDecoder::decodeImage(bytes, *probe, probe->jpeg ? reduced : QSize());
    if (decoded.isNull())
        return std::nullopt;
    if (picture)
        *picture = std::move(decoded);
    return PixelSize{static_cast<std::int64_t>(probe->orientedWidth()),
                     static_cast<std::int64_t>(probe->orientedHeight())};
}

// --- extension rules ---

std::optional<std::string> ImageImportService::_normalizeExt(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    std::string lower = QString::fromStdString(text).toLower().toStdString();
    if (lower == "jpeg")
        return "jpg";
    return lower;
}

std::string ImageImportService::_extFromBytes(const Bytes& b) {
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return "jpg";
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 0x50)
        return "png";
    if (b.size() >= 12 && b[8] == 0x57 && b[9] == 0x45)
        return "webp";
    if (b.size() >= 3 && b[0] == 0x47 && b[1] == 0x49)
        return "gif";
    return "png";
}

std::optional<std::string> ImageImportService::_extFromContentType(
    const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    static const std::pair<const char*, const char*> rules[] = {
        {"png", "png"},   {"jpeg", "jpg"}, {"jpg", "jpg"},
        {"webp", "webp"}, {"gif", "gif"},  {"bmp", "bmp"},
    };
    for (const auto& [needle, extension] : rules) {
        if (value->find(needle) != std::string::npos)
            return extension;
    }
    return std::nullopt;
}

std::optional<std::string> ImageImportService::_extFromUrl(const QUrl& url) {
    const QString path = url.path();
    const qsizetype dot = path.lastIndexOf('.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = path.mid(dot + 1).toLower();
    if (extension.isEmpty() || extension.size() > 4)
        return std::nullopt;
    if (extension == "jpeg")
        return "jpg";
    return extension.toStdString();
}

std::string ImageImportService::_extForPickedFile(const std::string& fileName, const Bytes& bytes) {
    const std::size_t dot = fileName.rfind('.');
    const std::string tail = dot == std::string::npos ? fileName : fileName.substr(dot + 1);
    if (auto extension = _normalizeExt(tail))
        return *extension;
    return _extFromBytes(bytes);
}

}  // namespace tilora
