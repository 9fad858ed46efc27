#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace tilora {

// The small round buttons on a tile: replace and remove (dark translucent, white 16-px icon,
// 24 px across), the plus buttons (primary, raised, white 18-px plus, 22 px across) and the
// add-photo button of an empty tile (no fill, grey 32-px icon). Their labels are accessibility
// labels, not visible text.
class TileIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    struct Look {
        int diameter = 24;
        int iconSize = 16;
        QColor fill;  // invalid: no disc
        QColor iconColor;
        bool raised = false;
    };
    static Look dark();
    static Look plus();
    static Look addPhoto();

    // The label is the button's accessibility label and its tooltip.
    TileIconButton(const QString& iconName, const QString& accessibleLabel, const Look& look,
                   QWidget* parent);

    QSize sizeHint() const override;
    // Draws the look at a fraction of its size (small tiles); 1 is the look as given.
    void setScale(double scale);
    double scale() const { return scale_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look scaled() const;

    QString iconName_;
    Look look_;
    double scale_ = 1;
};

}  // namespace tilora
