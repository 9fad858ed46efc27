#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace tilora {

// The red notice over the main window's title bar. It never takes focus and lets every mouse
// event through to the title bar beneath, so that dragging or double-clicking there still works.
class TitleBadge : public QWidget {
  public:
    TitleBadge(QWidget* owner, const QString& text);

    QString text() const { return _text; }
    // The font the notice is drawn in, fitted to the title bar. Kept apart from the widget's own
    // font, which the application's style sheet sets for every widget.
    void setTextFont(const QFont& font);
    QFont textFont() const { return _font; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString _text;
    QFont _font;
};

}  // namespace tilora
