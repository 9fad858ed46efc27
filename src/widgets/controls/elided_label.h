#pragma once

#include <QLabel>
#include <QString>

namespace tilora {

// A label that cuts its text with an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _elide();
    QString full_;
};

}  // namespace tilora
