#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace tilora {

class CollageModel;

// What a drag from a file manager or a browser, or the clipboard, carries that the program can use.
struct DroppedItems {
    QStringList photoFiles;    // local files other than projects, in order
    QStringList projectFiles;  // local *.tilora files
    QStringList webAddresses;  // http and https links

    bool empty() const {
        return photoFiles.isEmpty() && projectFiles.isEmpty() && webAddresses.isEmpty();
    }
    // From a URL list; without one, from text holding one web address per line.
    static DroppedItems from(const QMimeData& data);
};

// Lets a widget take drops: the drag is accepted while accepts(items) holds, and handle(items,
// position in the widget) runs on the drop. What a drag carries is looked at once, when it enters:
// a drag of hundreds of files moves over the window many times a second, and a look at every file
// on each move would hold the window up. Owned by the widget.
class DropTarget : public QObject {
  public:
    using Accepts = std::function<bool(const DroppedItems&)>;
    using Handle = std::function<void(const DroppedItems&, QPoint)>;

    static DropTarget* install(QWidget* widget, Accepts accepts, Handle handle);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DropTarget(QWidget* widget, Accepts accepts, Handle handle);
    QWidget* widget_;
    Accepts accepts_;
    Handle handle_;
    // Whether the drag over the widget is taken; none between drags.
    std::optional<bool> dragTaken_;
};

// The ways photos come into a project other than through the dialogs.
namespace photo_drops {

// Files import as "Add from device" imports them, all in one go; links as "Add from URL". The
// outcome is said in the snack bar of screen's window.
void addToLibrary(QWidget* screen, const std::shared_ptr<CollageModel>& model,
                  const DroppedItems& items);
// The clipboard's image, else its files or web address, into the library.
void pasteIntoLibrary(QWidget* screen, const std::shared_ptr<CollageModel>& model,
                      const QMimeData* clipboard);
// The canvas of the editor: a photo file or link dropped on a tile is imported and placed there.
void installTileDrop(QWidget* canvas, const std::shared_ptr<CollageModel>& model);

}  // namespace photo_drops

}  // namespace tilora
