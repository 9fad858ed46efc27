#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

#include "models/collage_photo.h"

namespace tilora {

// One library photo in a square cell: the picture covering the cell, centred, with its pixel size
// on a translucent strip along the bottom edge.
class PhotoThumb : public QAbstractButton {
    Q_OBJECT
  public:
    PhotoThumb(PhotoPtr photo, bool tappable, QWidget* parent = nullptr);

    const PhotoPtr& photo() const { return photo_; }
    QString sizeText() const;
    bool hasImage() const { return !image_.isNull(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PhotoPtr photo_;
    QImage image_;
    QPixmap scaled_;
    bool tappable_ = false;
};

}  // namespace tilora
