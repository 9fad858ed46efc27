#include "models/layout_node.h"

#include <cmath>

namespace tilora {

namespace {

// Real layouts are a few levels deep; the bound keeps hostile files from exhausting the stack.
constexpr int kMaxDepth = 256;

LayoutNodePtr readNode(const Json& object, const PhotosById& photos, int depth);

LayoutNodePtr readChild(const Json& value, const PhotosById& photos, int depth) {
    if (!value.is_object()) {
        throw TypeError("Ungültiger Layout-Knoten: Objekt erwartet");
    }
    return readNode(value, photos, depth + 1);
}

Axis readAxis(const Json& object) {
    auto it = object.find("axis");
    if (it != object.end() && it->is_string() && it->get<std::string>() == "horizontal") {
        return Axis::horizontal;
    }
    return Axis::vertical;
}

void checkInvariants(const LinearNode& node) {
    if (node.children.size() < 2) {
        throw FormatError("Ungültiges Layout: ein Knoten hat weniger als zwei Kinder.");
    }
    if (node.flexes.size() != node.children.size()) {
        throw FormatError("Ungültiges Layout: Anzahl der Anteile passt nicht zu den Kindern.");
    }
    if (node.dividerClassIds.size() + 1 != node.children.size()) {
        throw FormatError("Ungültiges Layout: Anzahl der Trennlinien passt nicht zu den Kindern.");
    }
    for (double f : node.flexes) {
        if (!std::isfinite(f) || f <= 0) {
            throw FormatError("Ungültiges Layout: Anteile müssen positive Zahlen sein.");
        }
    }
    if (!std::isfinite(node.totalFlex())) {
        throw FormatError("Ungültiges Layout: Anteile sind zu groß.");
    }
}

LayoutNodePtr readNode(const Json& object, const PhotosById& photos, int depth) {
    if (depth > kMaxDepth) {
        throw FormatError("Ungültiges Layout: zu tief verschachtelt.");
    }
    const std::string type = jsonread::requireString(object, "type");
    if (type == "tile") {
        std::string id = jsonread::requireString(object, "id");
        PhotoPtr photo;
        if (auto photoId = jsonread::optionalString(object, "photoId")) {
            if (auto it = photos.find(*photoId); it != photos.end())
                photo = it->second;
        }
        return std::make_shared<TileNode>(std::move(id), std::move(photo));
    }
    if (type == "linear") {
        const Axis axis = readAxis(object);
        std::vector<LayoutNodePtr> children;
        for (const auto& child : jsonread::requireArray(object, "children")) {
            children.push_back(readChild(child, photos, depth));
        }
        std::vector<double> flexes;
        for (const auto& flex : jsonread::requireArray(object, "flexes")) {
            if (!flex.is_number())
                throw TypeError("Ungültiges Feld \"flexes\": Zahlen erwartet");
            flexes.push_back(flex.get<double>());
        }
        std::vector<std::string> ids;
        for (const auto& id : jsonread::requireArray(object, "dividerClassIds")) {
            if (!id.is_string()) {
                throw TypeError("Ungültiges Feld \"dividerClassIds\": Texte erwartet");
            }
            ids.push_back(id.get<std::string>());
        }
        auto node = std::make_shared<LinearNode>(axis, std::move(children), std::move(flexes),
                                                 std::move(ids));
        checkInvariants(*node);
        return node;
    }
    if (type == "split") {
        // Older files held only two-way splits.
        const double ratio = jsonread::requireNumber(object, "ratio");
        const std::string classId =
            jsonread::optionalString(object, "borderClassId").value_or("default");
        auto first = readChild(jsonread::requireKey(object, "first"), photos, depth);
        auto second = readChild(jsonread::requireKey(object, "second"), photos, depth);
        auto node = std::make_shared<LinearNode>(
            readAxis(object), std::vector<LayoutNodePtr>{std::move(first), std::move(second)},
            std::vector<double>{ratio, 1 - ratio}, std::vector<std::string>{classId});
        checkInvariants(*node);
        return node;
    }
    throw FormatError("Unbekannter Layout-Knotentyp: " + type);
}

}  // namespace

std::vector<TileNodePtr> LayoutNode::tiles() {
    std::vector<TileNodePtr> out;
    _collectTiles(out);
    return out;
}

LayoutNodePtr LayoutNode::fromJson(const Json& object, const PhotosById& photosById) {
    jsonread::requireObject(object, "\"layout\"");
    return readNode(object, photosById, 0);
}

Json TileNode::toJson() const {
    Json j = Json::object();
    j["type"] = "tile";
    j["id"] = id;
    j["photoId"] = photo ? Json(photo->id) : Json(nullptr);
    return j;
}

LayoutNodePtr TileNode::deepCopy() const {
    return std::make_shared<TileNode>(id, photo);
}

void TileNode::_collectTiles(std::vector<TileNodePtr>& out) {
    out.push_back(std::static_pointer_cast<TileNode>(shared_from_this()));
}

double LinearNode::totalFlex() const {
    double sum = 0.0;
    for (double f : flexes)
        sum += f;
    return sum;
}

Json LinearNode::toJson() const {
    Json j = Json::object();
    j["type"] = "linear";
    j["axis"] = axis == Axis::horizontal ? "horizontal" : "vertical";
    Json kids = Json::array();
    for (const auto& c : children)
        kids.push_back(c->toJson());
    j["children"] = std::move(kids);
    Json fl = Json::array();
    for (double f : flexes)
        fl.push_back(f);
    j["flexes"] = std::move(fl);
    Json ids = Json::array();
    for (const auto& id : dividerClassIds)
        ids.push_back(id);
    j["dividerClassIds"] = std::move(ids);
    return j;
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
