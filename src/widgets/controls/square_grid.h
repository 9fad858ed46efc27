#pragma once

#include <QWidget>
#include <vector>

namespace tilora {

// Lays its items out in rows of square cells that fill the width. Either a fixed number of columns
// or as many columns as keep every cell at most maxCellWidth wide. Its height follows from its
// width, so inside a scroll area it scrolls vertically only.
class SquareGrid : public QWidget {
    Q_OBJECT
  public:
    explicit SquareGrid(QWidget* parent = nullptr);

    void setFixedColumns(int columns);
    void setMaxCellWidth(int pixels);
    void setSpacing(int pixels);

    // Takes ownership; items are shown in the order added.
    void addItem(QWidget* item);
    // Deletes every item.
    void clear();
    const std::vector<QWidget*>& items() const { return items_; }

    int columnsFor(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();

    std::vector<QWidget*> items_;
    int columns_ = 4;
    int maxCellWidth_ = 0;
    int spacing_ = 8;
};

}  // namespace tilora
