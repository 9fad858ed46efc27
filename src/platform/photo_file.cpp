/*
 * Reads a local image file in two stages, so that turning one down costs little. read() first
 * tests the file's size, then loads at most 64 KiB, asks startsAPhoto() whether they begin an
 * image, and checks the header's pixel size and the free memory before it reads the rest into the
 * same buffer. A refusal is a Result with its problem set and no bytes. message() later turns such
 * a Result into text.
 */
#include "platform/photo_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <new>

#include "imaging/byte_view.h"
#include "imaging/heic_converter.h"
#include "l10n/app_localizations.h"
#include "project/memory_budget.h"

namespace tilora {

namespace {

// Rounds up to whole MiB: 1,048,576 bytes give 1, one byte more gives 2.
int photoFileMegabytes(std::int64_t bytes) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    return static_cast<int>((bytes + kMiB - 1) / kMiB);
}

PhotoFile::Result photoFileProblem(PhotoFile::Problem what, std::int64_t fileBytes) {
    PhotoFile::Result result;
    result.problem = what;
    result.fileBytes = fileBytes;
    return result;
}

PhotoFile::Result photoFileUnreadable(const QFile& file) {
    PhotoFile::Result result;
    result.problem = PhotoFile::Problem::unreadable;
    result.systemError = file.errorString().toStdString();
    return result;
}

// The picture's size where the head holds it in a header.
QSize photoFileHeaderSize(const Bytes& head) {
    QByteArray raw = byteView(head);
    // The buffer works on raw through a pointer, so raw must outlive it.
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

}  // namespace

bool PhotoFile::startsAPhoto(const Bytes& head) {
    // HEIC is asked for separately because QImageReader knows only the formats its installed
    // plugins handle.
    if (HeicConverter::isHeic(head))
        return true;
    QByteArray raw = byteView(head);
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

PhotoFile::Result PhotoFile::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return photoFileUnreadable(file);
    const std::int64_t size = file.size();
    if (size > kMaxBytes)
        return photoFileProblem(Problem::tooLarge, size);

    Bytes bytes;
    try {
        bytes.resize(static_cast<std::size_t>(std::min(size, kHeadBytes)));
    } catch (const std::bad_alloc&) {
        return photoFileProblem(Problem::outOfMemory, size);
    }
    // One read may deliver less than asked, so it repeats until the length is reached, the file
    // ends or an error occurs. The count alone doesn't tell an end from an error, so callers look
    // at file.error() afterwards.
    auto readInto = [&file](std::uint8_t* at, std::int64_t length) {
        std::int64_t done = 0;
        while (done < length) {
            const qint64 got = file.read(reinterpret_cast<char*>(at + done), length - done);
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    };
    const std::int64_t head = readInto(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    if (file.error() != QFileDevice::NoError)
        return photoFileUnreadable(file);
    // Cuts off the zero-filled tail after a short read, so the checks below see file content only.
    bytes.resize(static_cast<std::size_t>(head));
    if (!startsAPhoto(bytes))
        return photoFileProblem(Problem::notAPhoto, size);
    const QSize pixels = photoFileHeaderSize(bytes);
    // An invalid size means the head didn't reveal one; such a file passes on without this check.
    if (pixels.isValid() && !PhotoDecoder::withinAllocationLimit(pixels.width(), pixels.height())) {
        Result result = photoFileProblem(Problem::tooManyPixels, size);
        result.pixels = pixels;
        return result;
    }
    if (head == size) {
        Result result;
        result.bytes = std::move(bytes);
        return result;
    }

    // A tenth of the free memory stays for the decode that follows and everything else.
    const std::uint64_t free = MemoryBudget::available();
    // With 100 MiB free, a file of up to 90 MiB goes on.
    if (static_cast<std::uint64_t>(size) > free - free / 10)
        return photoFileProblem(Problem::outOfMemory, size);
    try {
        // Growing keeps the head's bytes, and the file's position is already behind them, so the
        // next read continues at offset head.
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return photoFileProblem(Problem::outOfMemory, size);
    }
    const std::int64_t rest = readInto(bytes.data() + head, size - head);
    if (file.error() != QFileDevice::NoError)
        return photoFileUnreadable(file);
    // A file that shrank meanwhile gives what it still has.
    bytes.resize(static_cast<std::size_t>(head + rest));
    Result result;
    result.bytes = std::move(bytes);
    return result;
}

QString PhotoFile::message(const QString& path, const Result& result) {
    const QString name = QFileInfo(path).fileName();
    const AppLocalizations& texts = AppLocalizations::of();
    switch (result.problem) {
        case Problem::tooLarge:
            return texts.photoFileTooLarge(name, photoFileMegabytes(kMaxBytes));
        case Problem::tooManyPixels:
            return texts.photoFileTooManyPixels(name, result.pixels.width(),
                                                result.pixels.height());
        case Problem::outOfMemory:
            // Here the file's own size is named, while tooLarge above names the cap.
            return texts.photoFileOutOfMemory(name, photoFileMegabytes(result.fileBytes));
        default:
            return {};
    }
}

}  // namespace tilora
