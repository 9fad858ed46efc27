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

    TileIconButton(const QString& iconName, const QString& accessibleLabel, const Look& look,
                   QWidget* parent);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString iconName_;
    Look look_;
};

}  // namespace tilora
