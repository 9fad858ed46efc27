/*
 * Converts paper format, border classes, photos and the layout tree to and from JSON values, and
 * writes the layout directly as indented text. Input goes through parse(), which limits nesting
 * while the value is being built; the read functions then pull out fields through the jsonread
 * helpers, which throw TypeError for a missing or mistyped field. FormatError covers broken JSON
 * text, unknown node types and layouts that break the tree's rules. Layout trees are walked with
 * explicit stacks instead of recursion, so a deep tree uses heap memory, not call stack. The
 * tree's key order is spelled out twice, in toJson and in appendLayoutText, and the two must stay
 * in step.
 */
#include "project/project_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tilora {

namespace jsonread {

namespace {

[[noreturn]] void fail(const char* key, const char* expected) {
    throw TypeError(std::string("Ungültiges Feld \"") + key + "\": " + expected + " erwartet");
}

}  // namespace

// Returns its argument so that a check can be chained; the result refers to the caller's value and
// lives only as long as that does.
const JsonIn& requireObject(const JsonIn& value, const char* what) {
    if (!value.is_object()) {
        throw TypeError(std::string("Ungültiger Wert für ") + what + ": Objekt erwartet");
    }
    return value;
}

// The library's find() gives end() on a value that is not an object, so passing an array or a
// number here reports the key as missing rather than failing inside the library. The returned
// reference points into object.
const JsonIn& requireKey(const JsonIn& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        throw TypeError(std::string("Feld \"") + key + "\" fehlt");
    }
    return *it;
}

std::string requireString(const JsonIn& object, const char* key) {
    const JsonIn& value = requireKey(object, key);
    if (!value.is_string())
        fail(key, "Text");
    return value.get<std::string>();
}

// Integers are accepted and converted, so 210 and 210.0 read alike. Integers beyond 2^53 may be
// rounded to the nearest double.
double requireNumber(const JsonIn& object, const char* key) {
    const JsonIn& value = requireKey(object, key);
    if (!value.is_number())
        fail(key, "Zahl");
    return value.get<double>();
}

// Integers take an exact path without passing through double, which would lose digits above 2^53.
// Other numbers are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
std::int64_t requireInteger(const JsonIn& object, const char* key) {
    const JsonIn& value = requireKey(object, key);
    if (value.is_number_integer()) {
        // The library counts unsigned values as integers too, and get<int64_t>() would silently
        // wrap one above the signed maximum: 9223372036854775808 would come out negative.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(key, "ganze Zahl im gültigen Bereich");
        }
        return value.get<std::int64_t>();
    }
    if (!value.is_number())
        fail(key, "Zahl");
    // The range test has to come before the cast, since converting a double that does not fit is
    // undefined. The lower bound is inclusive because -2^63 itself is a valid int64.
    const double d = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        fail(key, "ganze Zahl im gültigen Bereich");
    }
    return static_cast<std::int64_t>(d);
}

const JsonIn& requireArray(const JsonIn& object, const char* key) {
    const JsonIn& value = requireKey(object, key);
    if (!value.is_array())
        fail(key, "Liste");
    return value;
}

// Null counts as absent because the writers use it that way: a tile without a photo is written
// with "photoId": null.
std::optional<std::string> optionalString(const JsonIn& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        fail(key, "Text");
    return it->get<std::string>();
}

std::optional<double> optionalNumber(const JsonIn& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        fail(key, "Zahl");
    return it->get<double>();
}

}  // namespace jsonread

namespace projectjson {

namespace {

[[noreturn]] void tooDeep() {
    throw FormatError("Ungültiges Layout: zu tief verschachtelt (mehr als " +
                      std::to_string(kMaxLayoutDepth) + " Ebenen).");
}

// Lenient on purpose of reading: a missing axis, one that is not a string or an unknown word gives
// vertical instead of an error.
Axis readAxis(const JsonIn& object) {
    auto it = object.find("axis");
    if (it != object.end() && it->is_string() && it->get<std::string>() == "horizontal") {
        return Axis::horizontal;
    }
    return Axis::vertical;
}

// Checks one node only, not its subtree. readLayout calls it for each container as soon as that is
// complete, so children have been checked before their parent. Three children need three flexes
// and two divider ids, one for each gap.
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
    // The isfinite test is needed beside the comparison, because NaN <= 0 is false and NaN would
    // slip through.
    for (double f : node.flexes) {
        if (!std::isfinite(f) || f <= 0) {
            throw FormatError("Ungültiges Layout: Anteile müssen positive Zahlen sein.");
        }
    }
    // Finite flexes can still add up to infinity: two of 1e308 each pass the loop above, yet their
    // sum is beyond the largest double.
    if (!std::isfinite(node.totalFlex())) {
        throw FormatError("Ungültiges Layout: Anteile sind zu groß.");
    }
}

const char* axisName(Axis axis) {
    return axis == Axis::horizontal ? "horizontal" : "vertical";
}

void pad(std::string& out, int n) {
    out.append(static_cast<std::size_t>(n), ' ');
}

// One JSON scalar exactly as dump() prints it (number format, string escapes).
void appendScalar(std::string& out, const Json& value) {
    // dump() throws on a string that is not valid UTF-8, which leaves out with the text appended
    // so far. A NaN or infinite number is printed as null.
    out += value.dump();
}

}  // namespace

namespace {

// Builds the value as the library's own reader does and counts containers on the way in, so a
// hostile nesting ends where it passes the limit instead of being built (or later walked) deeper.
class DepthCheckedBuilder : public nlohmann::detail::json_sax_dom_parser<JsonIn> {
  public:
    // The true makes the base class throw on a parse error instead of only recording it; parse()
    // relies on that to turn the error into a FormatError.
    DepthCheckedBuilder(JsonIn& result, int maxDepth)
        : json_sax_dom_parser(result, true), maxDepth_(maxDepth) {}

    // Counts before the base class creates the container, so the one that exceeds the limit is
    // never added. These methods hide the base versions rather than override them, so the parser
    // must be handed a pointer of this exact type.
    bool start_object(std::size_t elements) {
        _enter();
        return json_sax_dom_parser::start_object(elements);
    }
    // Leaving a container gives its level back, so siblings do not add up: [[1],[2]] reaches depth
    // 2, not 3.
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        _enter();
        return json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

  private:
    // Exactly maxDepth_ open containers are allowed. With a limit of 2, [[1]] passes and [[[1]]]
    // throws at the third bracket. Scalars do not count.
    void _enter() {
        if (++depth_ > maxDepth_) {
            throw FormatError("project.json ist zu tief verschachtelt (mehr als " +
                              std::to_string(maxDepth_) + " Ebenen).");
        }
    }

    int maxDepth_;
    // Containers currently open; objects and arrays share the one counter.
    int depth_ = 0;
};

}  // namespace

JsonIn parse(std::string_view text, int maxDepth) {
    JsonIn result;
    DepthCheckedBuilder builder(result, maxDepth);
    try {
        // The builder fills result through the reference it was given. Empty text, trailing
        // characters after the value and numbers too large for a double raise library exceptions,
        // which are translated below so that callers need not know the JSON library's types.
        JsonIn::sax_parse(text.begin(), text.end(), &builder);
    } catch (const JsonIn::exception& e) {
        throw FormatError(std::string("project.json ist kein gültiges JSON: ") + e.what());
    }
    return result;
}

// The order of the assignments is the order of the keys in the output, since Json keeps insertion
// order. The same holds for the other writers here.
Json toJson(const PaperFormat& format) {
    Json j = Json::object();
    j["name"] = format.name;
    j["baseWidthMm"] = format.baseWidthMm;
    j["baseHeightMm"] = format.baseHeightMm;
    j["orientation"] = toString(format.orientation);
    return j;
}

// Name and both sizes are required, while the orientation falls back to portrait for anything but
// the string "landscape". The sizes are checked for type only, not for range.
PaperFormat readFormat(const JsonIn& object) {
    jsonread::requireObject(object, "\"format\"");
    PaperFormat f;
    f.name = jsonread::requireString(object, "name");
    f.baseWidthMm = jsonread::requireNumber(object, "baseWidthMm");
    f.baseHeightMm = jsonread::requireNumber(object, "baseHeightMm");
    f.orientation = PageOrientation::portrait;
    auto it = object.find("orientation");
    if (it != object.end() && it->is_string() && it->get<std::string>() == "landscape") {
        f.orientation = PageOrientation::landscape;
    }
    return f;
}

Json toJson(const BorderClass& borderClass) {
    Json j = Json::object();
    j["id"] = borderClass.id;
    j["name"] = borderClass.name;
    j["width"] = borderClass.width;
    j["color"] = BorderClass::formatColor(borderClass.color);
    j["deletable"] = borderClass.deletable;
    return j;
}

BorderClass readBorderClass(const JsonIn& object) {
    jsonread::requireObject(object, "Rahmenklasse");
    BorderClass c;
    c.id = jsonread::requireString(object, "id");
    c.name = jsonread::requireString(object, "name");
    c.width = jsonread::requireNumber(object, "width");
    c.color = BorderClass::_parseColor(jsonread::requireString(object, "color"));
    c.deletable = true;
    // Unlike the orientation of a format, a value of the wrong type is an error here; only an
    // absent or null key keeps the true set above.
    auto it = object.find("deletable");
    if (it != object.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            throw TypeError("Ungültiges Feld \"deletable\": true oder false erwartet");
        }
        c.deletable = it->get<bool>();
    }
    return c;
}

Json toJson(const BorderClassRegistry& registry) {
    Json array = Json::array();
    for (const auto& c : registry.classes)
        array.push_back(toJson(*c));
    return array;
}

// Keeps the classes in file order and makes sure the result contains the default class. Entries
// with equal ids are all kept.
BorderClassRegistry readBorderClasses(const JsonIn& array) {
    if (!array.is_array())
        throw TypeError("Ungültiges Feld \"borderClasses\": Liste erwartet");
    BorderClassRegistry r;
    bool hasDefault = false;
    for (const auto& element : array) {
        auto c = std::make_shared<BorderClass>(readBorderClass(element));
        hasDefault = hasDefault || c->id == BorderClass::defaultId;
        r.classes.push_back(std::move(c));
    }
    if (!hasDefault) {
        // The missing default goes to the front, so a file listing a and b yields default, a, b,
        // and an empty list yields just the default.
        r.classes.insert(r.classes.begin(),
                         std::make_shared<BorderClass>(BorderClass::defaultClass()));
    }
    return r;
}

// The crop keys follow the fixed ones and are read back by readPhotoCrop; the keys before them are
// not read there.
Json toJson(const CollagePhoto& photo) {
    Json j = Json::object();
    j["id"] = photo.id;
    j["file"] = photo.fileName();
    j["pixelWidth"] = photo.pixelWidth;
    j["pixelHeight"] = photo.pixelHeight;
    j["alignmentX"] = photo.alignment.x;
    j["alignmentY"] = photo.alignment.y;
    // Written only when they differ from a new photo's, so files without them stay as they were.
    if (photo.zoom != 1.0)
        j["zoom"] = photo.zoom;
    if (photo.focus) {
        const FocusBox& f = *photo.focus;
        j["focusBox"] = Json::array({f.left, f.top, f.right, f.bottom});
        // Without a focus the alignment decides anyway.
        if (photo.croppedByHand)
            j["croppedByHand"] = true;
    }
    return j;
}

// Overwrites all three crop fields, so nothing the photo held before survives a missing key. A
// zoom of 0.5 becomes 1.0. Fields are set one after another: when a later key throws, photo has
// already taken the earlier values.
void readPhotoCrop(const JsonIn& object, CollagePhoto& photo) {
    // The parser refuses numbers beyond a double, so no NaN or infinity arrives here.
    photo.zoom = std::clamp(jsonread::optionalNumber(object, "zoom").value_or(1.0), 1.0,
                            CollagePhoto::kMaxZoom);
    // Reset first, so that an absent or null "focusBox" means no focus rather than the old one.
    photo.focus.reset();
    if (auto it = object.find("focusBox"); it != object.end() && !it->is_null()) {
        if (!it->is_array() || it->size() != 4 ||
            !std::all_of(it->begin(), it->end(), [](const JsonIn& v) { return v.is_number(); })) {
            throw TypeError("Ungültiges Feld \"focusBox\": vier Zahlen erwartet");
        }
        // The four numbers are left, top, right, bottom, the order in which toJson writes them.
        const JsonIn& a = *it;
        photo.focus =
            FocusBox{a[0].get<double>(), a[1].get<double>(), a[2].get<double>(), a[3].get<double>()}
                .clamped();
    }
    photo.croppedByHand = false;
    if (auto it = object.find("croppedByHand"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw TypeError("Ungültiges Feld \"croppedByHand\": true oder false erwartet");
        photo.croppedByHand = it->get<bool>();
    }
}

namespace {

Json tileJson(const TileNode& tile) {
    Json j = Json::object();
    j["type"] = "tile";
    j["id"] = tile.id;
    // Only the photo's id is stored; readLayout looks the photo up again by that id. Both branches
    // are wrapped in Json because the conditional needs a common type.
    j["photoId"] = tile.photo ? Json(tile.photo->id) : Json(nullptr);
    return j;
}

// The fields of a linear node that follow its children.
void addLinearTail(Json& j, const LinearNode& node) {
    Json fl = Json::array();
    for (double f : node.flexes)
        fl.push_back(f);
    j["flexes"] = std::move(fl);
    Json ids = Json::array();
    for (const auto& id : node.dividerClassIds)
        ids.push_back(id);
    j["dividerClassIds"] = std::move(ids);
}

}  // namespace

// Walks the tree depth first. Each frame collects the finished JSON of its node's children, and a
// node's own object is assembled only when the last child is done, then moved into the parent's
// list. Moving avoids copying a whole subtree at each level.
Json toJson(const LayoutNode& root) {
    if (root.isTile())
        return tileJson(static_cast<const TileNode&>(root));
    struct Frame {
        const LinearNode* node;
        std::size_t next;
        Json children;
    };
    std::vector<Frame> stack;
    stack.push_back({static_cast<const LinearNode*>(&root), 0, Json::array()});
    for (;;) {
        Frame& top = stack.back();
        if (top.next < top.node->children.size()) {
            // next is advanced before the push below, which may reallocate the stack and leave top
            // dangling. The loop therefore starts over and fetches top again.
            const LayoutNode& child = *top.node->children[top.next++];
            if (child.isTile()) {
                top.children.push_back(tileJson(static_cast<const TileNode&>(child)));
            } else {
                stack.push_back({static_cast<const LinearNode*>(&child), 0, Json::array()});
            }
            continue;
        }
        // The object is completed from top before pop_back() destroys the frame. "children" has to
        // go in between "axis" and the tail to keep the key order.
        Json j = Json::object();
        j["type"] = "linear";
        j["axis"] = axisName(top.node->axis);
        j["children"] = std::move(top.children);
        addLinearTail(j, *top.node);
        stack.pop_back();
        if (stack.empty())
            return j;
        stack.back().children.push_back(std::move(j));
    }
}

namespace {

// The caller has already written the padding before the opening brace; indent is where the closing
// brace goes, and the fields sit two further in.
void appendTileText(std::string& out, const TileNode& tile, int indent) {
    out += "{\n";
    pad(out, indent + 2);
    out += "\"type\": \"tile\",\n";
    pad(out, indent + 2);
    out += "\"id\": ";
    appendScalar(out, Json(tile.id));
    out += ",\n";
    pad(out, indent + 2);
    out += "\"photoId\": ";
    appendScalar(out, tile.photo ? Json(tile.photo->id) : Json(nullptr));
    out += "\n";
    pad(out, indent);
    out += "}";
}

// Calls write once per item, after the comma, line break and padding. Two flexes at indent 2 give
// a line for each at column 4 and the closing bracket at column 2. An empty list is printed as []
// on one line, as dump() does.
template <typename Items, typename Write>
void appendArrayText(std::string& out, const Items& items, int indent, Write write) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out += ",\n";
        first = false;
        pad(out, indent + 2);
        write(item);
    }
    out += "\n";
    pad(out, indent);
    out += "]";
}

// Everything of a linear node after its children's closing bracket.
void appendLinearTailText(std::string& out, const LinearNode& node, int indent) {
    out += ",\n";
    pad(out, indent + 2);
    out += "\"flexes\": ";
    appendArrayText(out, node.flexes, indent + 2, [&](double f) { appendScalar(out, Json(f)); });
    out += ",\n";
    pad(out, indent + 2);
    out += "\"dividerClassIds\": ";
    appendArrayText(out, node.dividerClassIds, indent + 2,
                    [&](const std::string& id) { appendScalar(out, Json(id)); });
    out += "\n";
    pad(out, indent);
    out += "}";
}

}  // namespace

// Appends to out without a leading pad or a final line break, so the text can follow a key that
// the caller has just written. A container's text is written in two parts: the head when it is
// opened, the tail once its children are through.
void appendLayoutText(std::string& out, const LayoutNode& root, int indent) {
    struct Frame {
        const LinearNode* node;
        std::size_t next;
        int indent;
    };
    std::vector<Frame> stack;
    // Writes a node up to its first child, or whole when it has none to visit.
    auto open = [&](const LayoutNode& node, int at) {
        if (node.isTile()) {
            appendTileText(out, static_cast<const TileNode&>(node), at);
            return;
        }
        const auto& linear = static_cast<const LinearNode&>(node);
        out += "{\n";
        pad(out, at + 2);
        out += "\"type\": \"linear\",\n";
        pad(out, at + 2);
        out += "\"axis\": \"";
        out += axisName(linear.axis);
        out += "\",\n";
        pad(out, at + 2);
        out += "\"children\": ";
        // Without children no frame is pushed, so the tail has to be written here; the loop would
        // otherwise put a line break inside the brackets.
        if (linear.children.empty()) {
            out += "[]";
            appendLinearTailText(out, linear, at);
            return;
        }
        out += "[\n";
        stack.push_back({&linear, 0, at});
    };
    open(root, indent);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->children.size()) {
            // The comma is written before each child but the first, because the previous child may
            // have been a whole subtree that ended many rounds ago.
            if (top.next > 0)
                out += ",\n";
            // Two levels further in: with the node at 0, its "children" key is at 2 and the
            // child's brace at 4.
            const int childIndent = top.indent + 4;
            pad(out, childIndent);
            const LayoutNode& child = *top.node->children[top.next++];
            open(child, childIndent);  // may grow the stack: top is not used after this
            continue;
        }
        // A copy, since pop_back() destroys the frame that top refers to.
        const Frame done = top;
        stack.pop_back();
        out += "\n";
        pad(out, done.indent + 2);
        out += "]";
        appendLinearTailText(out, *done.node, done.indent);
    }
}

// Carries each node's level along with it, so the order of visiting does not matter. A container
// holding two tiles gives 2.
int layoutDepth(const LayoutNode& root) {
    std::vector<std::pair<const LayoutNode*, int>> pending{{&root, 1}};
    int deepest = 0;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (!node->isTile()) {
            for (const auto& child : static_cast<const LinearNode*>(node)->children)
                pending.emplace_back(child.get(), depth + 1);
        }
    }
    return deepest;
}

// Builds nodes from the leaves up: a container's node is created only when all its children exist.
// The frames hold pointers into object, which must stay alive and unchanged during the call. An
// exception discards whatever was built so far.
LayoutNodePtr readLayout(const JsonIn& object, const PhotosById& photos) {
    jsonread::requireObject(object, "\"layout\"");
    // A linear node waits on the stack while its children are read; the values it still needs
    // are kept beside it. Old two-way splits keep their children under "first" and "second".
    struct Frame {
        const JsonIn* json;
        Axis axis;
        // The number of finished children is also the index of the next one to read, so no
        // separate counter is kept.
        std::vector<const JsonIn*> pending;  // children in order
        std::vector<LayoutNodePtr> children;
        std::vector<double> flexes;
        std::vector<std::string> dividerClassIds;
    };
    std::vector<Frame> stack;
    LayoutNodePtr result;

    // Reads a tile at once; for a container pushes a frame and returns null.
    auto start = [&](const JsonIn& value) -> LayoutNodePtr {
        if (!value.is_object()) {
            throw TypeError("Ungültiger Layout-Knoten: Objekt erwartet");
        }
        // The stack holds the ancestors of this value, so its own level is the stack size plus
        // one. With 1024 ancestors it would be level 1025 and is refused, tile or container.
        if (stack.size() >= static_cast<std::size_t>(kMaxLayoutDepth))
            tooDeep();
        const std::string type = jsonread::requireString(value, "type");
        if (type == "tile") {
            std::string id = jsonread::requireString(value, "id");
            PhotoPtr photo;
            if (auto photoId = jsonread::optionalString(value, "photoId")) {
                // An id that is not in photos leaves the tile empty instead of rejecting the
                // layout.
                if (auto it = photos.find(*photoId); it != photos.end())
                    photo = it->second;
            }
            return std::make_shared<TileNode>(std::move(id), std::move(photo));
        }
        Frame f{&value, readAxis(value), {}, {}, {}, {}};
        // The lists are only collected here; whether their lengths fit together is settled by
        // checkInvariants once the node is built.
        if (type == "linear") {
            for (const auto& child : jsonread::requireArray(value, "children"))
                f.pending.push_back(&child);
            for (const auto& flex : jsonread::requireArray(value, "flexes")) {
                if (!flex.is_number())
                    throw TypeError("Ungültiges Feld \"flexes\": Zahlen erwartet");
                f.flexes.push_back(flex.get<double>());
            }
            for (const auto& id : jsonread::requireArray(value, "dividerClassIds")) {
                if (!id.is_string()) {
                    throw TypeError("Ungültiges Feld \"dividerClassIds\": Texte erwartet");
                }
                f.dividerClassIds.push_back(id.get<std::string>());
            }
        } else if (type == "split") {
            // The ratio is the first child's share: 0.3 becomes flexes 0.3 and 0.7. A ratio of 0
            // or 1 leaves one share at zero, which checkInvariants rejects later. The result is an
            // ordinary linear node, so writing it again produces the "linear" form.
            const double ratio = jsonread::requireNumber(value, "ratio");
            f.flexes = {ratio, 1 - ratio};
            f.dividerClassIds = {
                jsonread::optionalString(value, "borderClassId").value_or("default")};
            f.pending = {&jsonread::requireKey(value, "first"),
                         &jsonread::requireKey(value, "second")};
        } else {
            throw FormatError("Unbekannter Layout-Knotentyp: " + type);
        }
        f.children.reserve(f.pending.size());
        stack.push_back(std::move(f));
        return nullptr;
    };

    LayoutNodePtr done = start(object);
    for (;;) {
        // A finished node either belongs to the container on top of the stack or, with the stack
        // empty, is the root. Null means that start() pushed a new frame whose children come next.
        if (done) {
            if (stack.empty()) {
                result = std::move(done);
                break;
            }
            stack.back().children.push_back(std::move(done));
        }
        Frame& top = stack.back();
        if (top.children.size() < top.pending.size()) {
            // start() may push and so invalidate top, hence the continue right after it.
            done = start(*top.pending[top.children.size()]);
            continue;
        }
        // Children, flexes and ids are moved out of the frame, so it must not be read again. A
        // container with an empty child list gets here at once and is refused by the check below.
        auto node =
            std::make_shared<LinearNode>(top.axis, std::move(top.children), std::move(top.flexes),
                                         std::move(top.dividerClassIds));
        stack.pop_back();
        checkInvariants(*node);
        done = std::move(node);
    }
    return result;
}

}  // namespace projectjson
}  // namespace tilora
