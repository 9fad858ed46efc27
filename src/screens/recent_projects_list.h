#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tilora {

class RecentProjects;

// The start screen's list of recent projects: one row per project with its name, folder and date,
// newest first. A click on a row asks to open it; a file that is gone is marked as missing once a
// thread of the list's own has looked (a stale network share can take minutes to answer, and the
// window must not wait for it). Every row can be removed from the list. Hidden while the list is
// empty.
class RecentProjectsList : public QWidget {
    Q_OBJECT
  public:
    // fileExists is asked for each row, off the UI thread, when the list is rebuilt (tests pass
    // their own).
    explicit RecentProjectsList(RecentProjects& projects, QWidget* parent = nullptr,
                                std::function<bool(const QString&)> fileExists = {});

    // Rebuilds the rows when the list changed since the last time, or always when forced (the
    // files on disk may have changed).
    void refresh(bool force = false);

  signals:
    void openRequested(const QString& path);

  protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _rebuild();
    // Asks fileExists about every row off the UI thread and marks the missing ones when it answers.
    void _lookForFiles();
    void _markMissing(QPushButton* open);

    RecentProjects& projects_;
    std::function<bool(const QString&)> fileExists_;
    int shownGeneration_ = -1;
    // Answers to an earlier look are dropped once the rows are rebuilt.
    int look_ = 0;
    QLabel* heading_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace tilora
