#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tilora {

class ElidedLabel;

// The editor's title: the muted "Tilora — Editor", then the unsaved dot and the file label.
class EditorTitle : public QWidget {
  public:
    explicit EditorTitle(QWidget* parent);

    void sync(bool unsaved, const QString& label, const QString& tooltip);

  private:
    QLabel* heading_;
    QWidget* dot_;
    QWidget* dotGap_;
    ElidedLabel* file_;
};

}  // namespace tilora
