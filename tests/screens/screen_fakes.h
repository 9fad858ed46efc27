#pragma once

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <deque>
#include <memory>
#include <string>

#include "models/photo_importer.h"
#include "platform/file_io_service.h"
#include "widgets/controls/navigator.h"

namespace tilora::testing {

// Answers dialogs from a queue the test fills; records what was asked.
class FakeFileDialogs final : public FileDialogs {
  public:
    std::deque<std::optional<QString>> savePaths;
    std::deque<std::vector<PickedFile>> openAnswers;
    int saveCalls = 0;
    int openCalls = 0;
    QStringList lastExtensions;

    // Takes one answer from the front for each call. An empty queue gives no path, as if the user
    // had cancelled.
    void getSavePath(const QStringList& extensions, const QString&,
                     std::function<void(std::optional<QString>)> done) override {
        ++saveCalls;
        lastExtensions = extensions;
        std::optional<QString> answer;
        if (!savePaths.empty()) {
            answer = savePaths.front();
            savePaths.pop_front();
        }
        done(answer);
    }
    void openFiles(const QStringList& extensions, bool,
                   std::function<void(std::vector<PickedFile>)> done) override {
        ++openCalls;
        lastExtensions = extensions;
        std::vector<PickedFile> answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        done(answer);
    }
};

// Installs a fake as the process-wide provider for one test.
struct DialogsScope {
    FakeFileDialogs dialogs;
    DialogsScope() { FileDialogs::setInstance(&dialogs); }
    // Takes the fake away before the member it points to is destroyed, so no pointer to a dead
    // object stays installed.
    ~DialogsScope() { FileDialogs::setInstance(nullptr); }
};

// Hands out prepared photos, or fails with a message.
class FakeImporter final : public PhotoImporter {
  public:
    // Shared with the test, which can go on changing answers and reading requestedUrls after the
    // importer itself has been handed to a model.
    struct State {
        std::vector<PhotoPtr> picked;
        std::optional<std::string> pickError;
        PhotoPtr fromUrl;
        std::optional<std::string> urlError;
        std::vector<std::string> requestedUrls;
    };
    explicit FakeImporter(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // A set error wins over prepared photos, and exactly one of the two callbacks runs.
    void pickFromFiles(PhotosCallback done, ErrorCallback failed) override {
        if (state_->pickError)
            failed(*state_->pickError);
        else
            done(state_->picked);
    }
    void fromUrl(const std::string& url, PhotoCallback done, ErrorCallback failed) override {
        state_->requestedUrls.push_back(url);
        if (state_->urlError)
            failed(*state_->urlError);
        else
            done(state_->fromUrl);
    }

  private:
    std::shared_ptr<State> state_;
};

// JPEG by default, which is lossy: decoded pixels may differ slightly from the colour given.
inline Bytes encodedImage(int width, int height, QColor color, const char* format = "JPG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

inline PhotoPtr makePhoto(const std::string& id, int width, int height, QColor color) {
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = id;
    photo->bytes = encodedImage(width, height, color);
    photo->extension = "jpg";
    photo->pixelWidth = width;
    photo->pixelHeight = height;
    return photo;
}

// A main window with a navigator whose bottom screen is given, sized like the real window.
struct Window {
    QMainWindow main;
    Navigator* navigator;
    // The main window takes ownership of the navigator as its central widget, so it must not be
    // deleted separately.
    explicit Window(Screen* bottom) {
        navigator = new Navigator;
        main.setCentralWidget(navigator);
        navigator->push(bottom);
        main.resize(1280, 720);
        main.show();
    }
};

// The dialog of that type opened last over the window, if any.
template <typename T = QDialog>
T* openDialog(const char* name) {
    // Dialogs without a parent window to hold them are searched too, since this goes through all
    // top-level widgets. Hidden ones are skipped, as a closed dialog can live on until it is
    // deleted.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<T*>(w);
            dialog && dialog->objectName() == name && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

}  // namespace tilora::testing
