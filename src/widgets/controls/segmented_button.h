#pragma once

#include <QStringList>
#include <QWidget>

namespace tilora {

// A row of joined segments of which exactly one is selected (the export format).
class SegmentedButton : public QWidget {
    Q_OBJECT
  public:
    SegmentedButton(const QStringList& labels, QWidget* parent = nullptr);

    int selected() const { return selected_; }
    void setSelected(int index);
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;

  signals:
    // The user picked a segment (also the one already selected).
    void picked(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QStringList labels_;
    int selected_ = 0;
};

}  // namespace tilora
