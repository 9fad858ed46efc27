#pragma once

#include <QString>
#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace tilora {

// One command a tile offers in its menu.
struct TileCommand {
    QString text;
    QString icon;  // a name of the icon set; empty: none
    std::function<void()> run;
    bool enabled = true;
};

// The commands of a tile in groups (the photo, inserting tiles, removing), one group after the
// other with a line between them. A new kind of command (zoom inside the tile, say) comes as a
// group of its own, wherever it belongs in that order.
using TileCommandGroup = std::vector<TileCommand>;

// The tile's menu: on a right click anywhere on the tile, and from its fold-out button where the
// tile is too small for its buttons.
class TileMenu {
  public:
    // A menu of the groups that deletes itself once closed; the caller pops it up. The commands
    // run after the menu has closed.
    static QMenu* build(const std::vector<TileCommandGroup>& groups, QWidget* parent);
};

}  // namespace tilora
