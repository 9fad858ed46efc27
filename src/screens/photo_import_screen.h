#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "models/collage_model.h"
#include "widgets/controls/screen.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tilora {

class AppBar;
class SquareGrid;

// The project's photo library as a grid of thumbnails, with adding from files and web addresses.
// In select mode a tap on a photo closes the page and hands that photo back.
class PhotoImportScreen : public Screen {
    Q_OBJECT
  public:
    PhotoImportScreen(std::shared_ptr<CollageModel> model, bool selectMode,
                      QWidget* parent = nullptr);
    ~PhotoImportScreen() override;

    // Library mode: tapping a photo does nothing.
    static void openLibrary(QWidget* context, std::shared_ptr<CollageModel> model);
    // Select mode: done(photo) after a tap, done(nullptr) when the page is left without one.
    static void pickPhoto(QWidget* context, std::shared_ptr<CollageModel> model,
                          std::function<void(PhotoPtr)> done);

    bool selectMode() const { return selectMode_; }

    void _addFromFiles();
    void _addFromUrl();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void _retranslate();
    void _syncPhotos();
    void _select(const PhotoPtr& photo);
    void _answer(PhotoPtr photo);

    std::shared_ptr<CollageModel> model_;
    const bool selectMode_;
    std::function<void(PhotoPtr)> done_;
    CollageModel::ListenerId listener_ = 0;
    std::vector<PhotoPtr> shown_;

    AppBar* appBar_ = nullptr;
    QPushButton* fromDevice_ = nullptr;
    QPushButton* fromUrl_ = nullptr;
    QLabel* hint_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QLabel* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SquareGrid* grid_ = nullptr;
};

}  // namespace tilora
