/*
 * Lists and copies the layout tree by recursion: a tile handles itself, a linear node passes the
 * call to its children in order.
 */
#include "models/layout_node.h"

namespace tilora {

std::vector<TileNodePtr> LayoutNode::tiles() {
    std::vector<TileNodePtr> out;
    _collectTiles(out);
    return out;
}

LayoutNodePtr TileNode::deepCopy() const {
    return std::make_shared<TileNode>(id, photo);
}

void TileNode::_collectTiles(std::vector<TileNodePtr>& out) {
    // Shares ownership with the pointers already holding this tile; a tile not owned by a
    // shared_ptr would throw std::bad_weak_ptr here.
    out.push_back(std::static_pointer_cast<TileNode>(shared_from_this()));
}

double LinearNode::totalFlex() const {
    double sum = 0.0;
    for (double f : flexes)
        sum += f;
    return sum;
}

LayoutNodePtr LinearNode::deepCopy() const {
    std::vector<LayoutNodePtr> kids;
    kids.reserve(children.size());
    for (const auto& c : children)
        kids.push_back(c->deepCopy());
    return std::make_shared<LinearNode>(axis, std::move(kids), flexes, dividerClassIds);
}

void LinearNode::_collectTiles(std::vector<TileNodePtr>& out) {
    for (const auto& c : children)
        c->_collectTiles(out);
}

}  // namespace tilora
