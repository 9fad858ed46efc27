/*
 * Brings photos from outside into a collage by drag and drop or paste. DroppedItems sorts the
 * offered data into project files, photo files and web addresses; DropTarget watches one widget's
 * drag events, asks its owner whether such items are welcome and hands them over on the drop. The
 * functions in photo_drops pass the items to the model, whose callbacks report the outcome in a
 * snack bar. Those callbacks hold the widget and model only weakly, because either may be gone
 * when a photo arrives.
 */
#include "screens/drop_import.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "l10n/app_localizations.h"
#include "models/collage_model.h"
#include "platform/background_pool.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/editor/collage_tile.h"

namespace tilora {

namespace {

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The host is required as well, so a bare scheme typed as text does not count as an address.
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& item : list)
        result.push_back(item.toStdString());
    return result;
}

void say(const QPointer<QWidget>& where, const QString& text) {
    // Callers may get here long after the import began; a destroyed widget turns the message into
    // nothing.
    if (where)
        SnackBar::show(where, text);
}

}  // namespace

// Plain text is looked at only when the data carries no URLs. URLs that are neither local files
// nor web addresses are left out, so the result can be empty.
DroppedItems DroppedItems::from(const QMimeData& data) {
    DroppedItems items;
    QList<QUrl> urls = data.urls();
    if (urls.isEmpty() && data.hasText()) {
        // A browser's text drag, or an address copied as text.
        for (const QString& line : data.text().split('\n', Qt::SkipEmptyParts)) {
            // Trimming also removes the carriage return that splitting at line feeds leaves
            // behind. Strict mode refuses malformed lines instead of repairing them, which keeps
            // ordinary prose from passing as an address.
            const QUrl url(line.trimmed(), QUrl::StrictMode);
            if (isWebAddress(url))
                urls << url;
        }
    }
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            // Skips folders and paths where nothing exists any more.
            if (!QFileInfo(path).isFile())
                continue;
            // The ending alone decides: every other file counts as a photo at this point, and
            // whether it can be decoded shows only at the import.
            if (path.endsWith(".tilora", Qt::CaseInsensitive))
                items.projectFiles << path;
            else
                items.photoFiles << path;
        } else if (isWebAddress(url)) {
            items.webAddresses << url.toString();
        }
    }
    return items;
}

// The widget is also the parent, so the target is deleted together with it.
DropTarget::DropTarget(QWidget* widget, Accepts accepts, Handle handle)
    : QObject(widget), widget_(widget), accepts_(std::move(accepts)), handle_(std::move(handle)) {}

// The returned pointer need not be kept, as the widget owns the target.
DropTarget* DropTarget::install(QWidget* widget, Accepts accepts, Handle handle) {
    auto* target = new DropTarget(widget, std::move(accepts), std::move(handle));
    widget->setAcceptDrops(true);
    widget->installEventFilter(target);
    return target;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_)
        return false;
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Move events come in quick succession and sorting the items touches the file system,
            // so the answer found on entering is reused. It is worked out on a move only when none
            // is stored.
            if (event->type() == QEvent::DragEnter || !dragTaken_) {
                const DroppedItems items = DroppedItems::from(*drag->mimeData());
                dragTaken_ = !items.empty() && accepts_(items);
            }
            if (*dragTaken_)
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Handled here even when refused, so the widget's own drag handlers do not run and
            // change the answer.
            return true;
        }
        case QEvent::DragLeave:
            dragTaken_.reset();
            return false;
        case QEvent::Drop: {
            dragTaken_.reset();
            auto* drop = static_cast<QDropEvent*>(event);
            // The stored answer is not relied on for the drop: the items are sorted and checked
            // once more, so the handler gets only what was accepted just now.
            const DroppedItems items = DroppedItems::from(*drop->mimeData());
            if (items.empty() || !accepts_(items)) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // The position is in the watched widget's coordinates.
            handle_(items, drop->position().toPoint());
            return true;
        }
        default:
            return false;
    }
}

namespace photo_drops {

// All files go to the model in one call and each address in its own, so three files and two
// addresses lead to one message for the files and one for each address. Project files among the
// items are ignored.
void addToLibrary(QWidget* screen, const std::shared_ptr<CollageModel>& model,
                  const DroppedItems& items) {
    QPointer<QWidget> where(screen);
    if (!items.photoFiles.isEmpty()) {
        model->addPhotosFromPaths(
            toStd(items.photoFiles),
            [where](std::vector<PhotoPtr> added) {
                if (!where)
                    return;
                const AppLocalizations& texts = AppLocalizations::of(where);
                say(where,
                    added.empty() ? texts.imageNotDecoded() : texts.photosAdded(int(added.size())));
            },
            [where](const std::string& message) {
                if (where)
                    say(where,
                        AppLocalizations::of(where).importFailed(QString::fromStdString(message)));
            });
    }
    for (const QString& address : items.webAddresses) {
        model->addPhotoFromUrl(
            address.toStdString(),
            [where](PhotoPtr photo) {
                if (!where)
                    return;
                const AppLocalizations& texts = AppLocalizations::of(where);
                say(where, photo ? texts.photoAdded() : texts.imageNotDecoded());
            },
            [where](const std::string& message) {
                if (where)
                    say(where,
                        AppLocalizations::of(where).loadingFailed(QString::fromStdString(message)));
            });
    }
}

// Pixels come first: if the clipboard offers both an image and addresses, only the image is added.
// A null clipboard is treated like an empty one.
void pasteIntoLibrary(QWidget* screen, const std::shared_ptr<CollageModel>& model,
                      const QMimeData* clipboard) {
    QPointer<QWidget> where(screen);
    const QImage image = clipboard && clipboard->hasImage()
                             ? qvariant_cast<QImage>(clipboard->imageData())
                             : QImage();
    if (!image.isNull()) {
        // Pasted pixels have no file: they come in as a lossless PNG, encoded off the UI thread
        // (a photo of 24 megapixels takes seconds).
        std::weak_ptr<CollageModel> weak = model;
        // Capturing the image copies no pixels, since QImage shares its data.
        QtConcurrent::run(&backgroundPool(), [image] {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // An empty array marks a failed encoding and is checked for in the continuation.
            return image.save(&buffer, "PNG") ? png : QByteArray();
        }).then(screen, [where, weak](QByteArray png) {
            // Encoding does not keep the project alive; if it was closed meanwhile, the pasted
            // image is dropped without a message.
            auto model = weak.lock();
            if (!model || !where)
                return;
            if (png.isEmpty()) {
                say(where, AppLocalizations::of(where).imageNotDecoded());
                return;
            }
            model->addPhotoFromBytes(
                Bytes(png.begin(), png.end()), "png",
                [where](PhotoPtr photo) {
                    if (!where)
                        return;
                    const AppLocalizations& texts = AppLocalizations::of(where);
                    say(where, photo ? texts.photoAdded() : texts.imageNotDecoded());
                },
                [where](const std::string& message) {
                    if (where)
                        say(where, AppLocalizations::of(where).importFailed(
                                       QString::fromStdString(message)));
                });
        });
        return;
    }
    const DroppedItems items = clipboard ? DroppedItems::from(*clipboard) : DroppedItems{};
    // Project files alone also end here, because addToLibrary would pass over them silently.
    if (items.photoFiles.isEmpty() && items.webAddresses.isEmpty()) {
        say(where, AppLocalizations::of(screen).nothingToPaste());
        return;
    }
    addToLibrary(screen, model, items);
}

void installTileDrop(QWidget* canvas, const std::shared_ptr<CollageModel>& model) {
    // The drop target lives as long as the canvas, so a shared pointer in its handler would keep
    // the model alive just as long.
    std::weak_ptr<CollageModel> weak = model;
    const auto tileAt = [canvas](QPoint position) -> TileNodePtr {
        // childAt gives the innermost widget, which may be a part inside a tile, so the search
        // climbs through the parents. It ends at the canvas with null when the drop hit no tile.
        for (QWidget* w = canvas->childAt(position); w && w != canvas; w = w->parentWidget()) {
            if (auto* tile = qobject_cast<CollageTile*>(w))
                return tile->tile();
        }
        return nullptr;
    };
    DropTarget::install(
        canvas,
        [](const DroppedItems& items) {
            return !items.photoFiles.isEmpty() || !items.webAddresses.isEmpty();
        },
        [canvas, weak, tileAt](const DroppedItems& items, QPoint position) {
            auto model = weak.lock();
            // Looked up at the time of the drop, since the layout may be different once the photo
            // has loaded.
            const TileNodePtr tile = tileAt(position);
            if (!model)
                return;
            QPointer<QWidget> where(canvas);
            // The photo goes into the library in any case, and into the tile while it still
            // stands where it was dropped on.
            auto place = [weak, tile, where](PhotoPtr photo) {
                auto m = weak.lock();
                if (!m || !where)
                    return;
                const AppLocalizations& texts = AppLocalizations::of(where);
                if (!photo) {
                    say(where, texts.imageNotDecoded());
                    return;
                }
                // Without a tile, or with one that has since left the model, only the message
                // about the added photo appears. A filled tile gets no message.
                if (tile && m->contains(tile.get()))
                    m->fillTile(tile, photo);
                else
                    say(where, texts.photoAdded());
            };
            auto failed = [where](const std::string& message) {
                if (where)
                    say(where,
                        AppLocalizations::of(where).importFailed(QString::fromStdString(message)));
            };
            // Files win over addresses: a drop of two files and one address leaves the address
            // unused.
            if (!items.photoFiles.isEmpty()) {
                // One tile takes one photo: the first file that gives one.
                model->addPhotosFromPaths(
                    toStd(items.photoFiles),
                    [place](std::vector<PhotoPtr> added) {
                        // An empty result becomes a null photo, which place reports as not
                        // decoded.
                        place(added.empty() ? nullptr : added.front());
                    },
                    failed);
            } else {
                // There is a first address, because the accept check above lets a drop without
                // files through only if it has one. Further addresses are not loaded.
                model->addPhotoFromUrl(items.webAddresses.front().toStdString(), place, failed);
            }
        });
}

}  // namespace photo_drops

}  // namespace tilora
