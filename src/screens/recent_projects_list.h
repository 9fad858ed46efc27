#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace tilora {

class RecentProjects;

// The start screen's list of recent projects: one row per project with its name, folder and date,
// newest first. A click on a row asks to open it; a file that is gone is marked as missing. Every
// row can be removed from the list. Hidden while the list is empty.
class RecentProjectsList : public QWidget {
    Q_OBJECT
  public:
    // fileExists is asked for each row when the list is rebuilt (tests pass their own).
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

    RecentProjects& projects_;
    std::function<bool(const QString&)> fileExists_;
    int shownGeneration_ = -1;
    QLabel* heading_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace tilora
