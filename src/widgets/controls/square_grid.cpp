/*
 * Lays its items out row by row in square cells that share the available width. The column count
 * is either fixed or derived from a maximum cell width, whichever was set last. Each change to
 * items or settings runs place(), which positions the items and has the parent layout ask for the
 * height again.
 */
#include "widgets/controls/square_grid.h"

#include <QResizeEvent>
#include <algorithm>

namespace tilora {

SquareGrid::SquareGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SquareGrid::setFixedColumns(int columns) {
    columns_ = std::max(1, columns);
    // Zero switches columnsFor() back to the fixed count.
    maxCellWidth_ = 0;
    place();
}

void SquareGrid::setMaxCellWidth(int pixels) {
    maxCellWidth_ = std::max(1, pixels);
    place();
}

void SquareGrid::setSpacing(int pixels) {
    spacing_ = std::max(0, pixels);
    place();
}

void SquareGrid::addItem(QWidget* item) {
    item->setParent(this);
    items_.push_back(item);
    // setParent() hides a widget, so it must be shown again.
    item->show();
    place();
}

void SquareGrid::clear() {
    for (QWidget* item : items_)
        delete item;
    items_.clear();
    place();
}

int SquareGrid::columnsFor(int width) const {
    if (maxCellWidth_ <= 0)
        return columns_;
    // The fewest columns that keep each cell within the maximum width.
    int columns = 1;
    // With width 400, spacing 10 and maximum 150, the cells would be 400, 195, then 126 wide, so
    // three columns result.
    while ((width - (columns - 1) * spacing_) / columns > maxCellWidth_)
        ++columns;
    return columns;
}

int SquareGrid::heightForWidth(int width) const {
    if (items_.empty())
        return 0;
    const int columns = columnsFor(width);
    const int cell = std::max(1, (width - (columns - 1) * spacing_) / columns);
    // Rounds up: seven items in three columns take (7 + 2) / 3 = 3 rows.
    const int rows = (static_cast<int>(items_.size()) + columns - 1) / columns;
    return rows * cell + (rows - 1) * spacing_;
}

QSize SquareGrid::sizeHint() const {
    const int width = std::max(this->width(), 400);
    return {width, heightForWidth(width)};
}

QSize SquareGrid::minimumSizeHint() const {
    return {100, 0};
}

void SquareGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SquareGrid::place() {
    const int width = this->width();
    const int columns = columnsFor(width);
    // Must match the formula in heightForWidth(), or the rows would not fit the height reported
    // there.
    const int cell = std::max(1, (width - (columns - 1) * spacing_) / columns);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const int row = static_cast<int>(i) / columns;
        const int column = static_cast<int>(i) % columns;
        items_[i]->setGeometry(column * (cell + spacing_), row * (cell + spacing_), cell, cell);
    }
    updateGeometry();
}

}  // namespace tilora
