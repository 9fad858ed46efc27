#pragma once

#include <QWidget>

namespace tilora {

// A page drawn as a light rectangle with the page's aspect ratio, centred in the widget.
class PagePreview : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio)
  public:
    explicit PagePreview(QWidget* parent = nullptr);

    double aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(double widthByHeight);
    // The page rectangle inside the widget, as painted.
    QRectF pageRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double aspectRatio_ = 1.0;
};

}  // namespace tilora
