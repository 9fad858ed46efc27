#pragma once

#include <QStringList>
#include <memory>

#include "models/paper_format.h"
#include "widgets/controls/screen.h"

class QAbstractButton;
class QLabel;
class QToolButton;

namespace tilora {

class AppBar;
class BusyWork;
class CollageModel;
class SquareGrid;

// The bottom page: choose orientation and paper format for a new collage, or open a project file.
class NewProjectScreen : public Screen {
    Q_OBJECT
  public:
    explicit NewProjectScreen(QWidget* parent = nullptr);

    PageOrientation orientation() const { return orientation_; }
    void setOrientation(PageOrientation orientation);

    void _startProject(const PaperFormat& format);
    void _pickCustomFormat();
    void _openProject();

    // Opens the project at path in the editor; a failure is said on this screen.
    void openProjectFile(const QString& path);
    // A new A4 portrait project whose library gets these photos, shown in the editor at once.
    void startProjectWithPhotos(const QStringList& paths);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void _retranslate();
    void _refreshCards();
    void _pushEditor(std::shared_ptr<CollageModel> model);
    QWidget* _makeRecentProjects();
    // A project file dropped from a file manager opens in the editor.
    void _acceptProjectDrops();
    // Keeps the recent projects up to date with this model's file: now, and after every save.
    static void _noteRecentProject(const std::shared_ptr<CollageModel>& model);

    PageOrientation orientation_ = PageOrientation::portrait;
    // Opening a project is this screen's busy work.
    BusyWork* busy_;
    AppBar* appBar_ = nullptr;
    QToolButton* openButton_ = nullptr;
    QToolButton* aboutButton_ = nullptr;
    QLabel* orientationHeading_ = nullptr;
    QLabel* formatHeading_ = nullptr;
    QToolButton* portraitSegment_ = nullptr;
    QToolButton* landscapeSegment_ = nullptr;
    SquareGrid* grid_ = nullptr;
    QLabel* customLabel_ = nullptr;
    QWidget* recentProjects_ = nullptr;
};

}  // namespace tilora
