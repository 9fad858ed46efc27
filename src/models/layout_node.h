#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/collage_photo.h"

namespace tilora {

class TileNode;
class LinearNode;
using LayoutNodePtr = std::shared_ptr<class LayoutNode>;
using TileNodePtr = std::shared_ptr<TileNode>;
using LinearNodePtr = std::shared_ptr<LinearNode>;
using PhotosById = std::unordered_map<std::string, PhotoPtr>;

enum class Axis { horizontal, vertical };

// A node of the layout tree. Nodes have identity: they are shared by pointer and compared by
// pointer, never by content.
class LayoutNode : public std::enable_shared_from_this<LayoutNode> {
  public:
    virtual ~LayoutNode() = default;
    LayoutNode(const LayoutNode&) = delete;
    LayoutNode& operator=(const LayoutNode&) = delete;

    virtual bool isTile() const = 0;
    // The leaves below this node, depth first, children in order.
    std::vector<TileNodePtr> tiles();

    // A new tree with new node objects of the same content; photos stay shared.
    virtual LayoutNodePtr deepCopy() const = 0;

  protected:
    LayoutNode() = default;
    virtual void _collectTiles(std::vector<TileNodePtr>& out) = 0;
    friend class LinearNode;
};

class TileNode final : public LayoutNode {
  public:
    explicit TileNode(std::string id, PhotoPtr photo = nullptr)
        : id(std::move(id)), photo(std::move(photo)) {}

    const std::string id;
    PhotoPtr photo;

    bool isTile() const override { return true; }
    LayoutNodePtr deepCopy() const override;

  protected:
    void _collectTiles(std::vector<TileNodePtr>& out) override;
};

class LinearNode final : public LayoutNode {
  public:
    LinearNode(Axis axis, std::vector<LayoutNodePtr> children, std::vector<double> flexes,
               std::vector<std::string> dividerClassIds)
        : axis(axis),
          children(std::move(children)),
          flexes(std::move(flexes)),
          dividerClassIds(std::move(dividerClassIds)) {}

    Axis axis;
    std::vector<LayoutNodePtr> children;
    std::vector<double> flexes;
    std::vector<std::string> dividerClassIds;

    // Sum of flexes in list order, starting from 0.0.
    double totalFlex() const;

    bool isTile() const override { return false; }
    LayoutNodePtr deepCopy() const override;

  protected:
    void _collectTiles(std::vector<TileNodePtr>& out) override;
};

}  // namespace tilora
