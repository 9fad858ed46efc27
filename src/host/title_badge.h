#pragma once

#include <QString>
#include <QWidget>

namespace tilora {

// The red notice over the main window's title bar. It never takes focus and lets every mouse
// event through to the title bar beneath, so that dragging or double-clicking there still works.
class TitleBadge : public QWidget {
  public:
    TitleBadge(QWidget* owner, const QString& text);

    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString _text;
};

}  // namespace tilora
