#pragma once

// The JSON of a project file: the document's objects to and from project.json. Only the
// project-file code (and the command line) includes this; models, widgets and screens never see
// the JSON library.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "models/border_class.h"
#include "models/collage_photo.h"
#include "models/document_error.h"
#include "models/layout_node.h"
#include "models/paper_format.h"

namespace tilora {

// Key order is part of the file format, so every JSON value we write keeps insertion order.
using Json = nlohmann::ordered_json;
// What documents are read into: keys in a tree, so looking them up stays logarithmic however wide
// an object is (the insertion-ordered type searches its keys one by one).
using JsonIn = nlohmann::json;

namespace projectjson {

// Nesting the reader accepts for a layout. Each level of the tree costs two levels of JSON (the
// node and its "children"); deeper pages than this cannot be drawn meaningfully anyway, and the
// indented text of a tree grows with the square of its depth.
constexpr int kMaxLayoutDepth = 1024;
// JSON nesting of a document whose layout is as deep as allowed.
constexpr int kMaxJsonDepth = 2 * kMaxLayoutDepth + 8;

// Parses text in time linear in its length; deeper nesting than maxDepth fails while parsing,
// before anything deeper is built. Throws FormatError.
JsonIn parse(std::string_view text, int maxDepth = kMaxJsonDepth);

Json toJson(const PaperFormat& format);
PaperFormat readFormat(const JsonIn& object);

Json toJson(const BorderClass& borderClass);
BorderClass readBorderClass(const JsonIn& object);
Json toJson(const BorderClassRegistry& registry);
BorderClassRegistry readBorderClasses(const JsonIn& array);

// A photo's object as project.json holds it. The crop keys beyond the alignment ("zoom",
// "focusBox", "croppedByHand") are written only where they differ from a new photo's.
Json toJson(const CollagePhoto& photo);
// Reads those optional crop keys into photo: absent keys give a new photo's values, values out of
// range are clamped into it, keys of the wrong type raise TypeError.
void readPhotoCrop(const JsonIn& object, CollagePhoto& photo);

// The tree as a JSON value, built without recursion.
Json toJson(const LayoutNode& root);
// The tree as `Json::dump(2)` would print it at the given indentation, written without recursion
// so that no depth the reader accepts can exhaust the stack.
void appendLayoutText(std::string& out, const LayoutNode& root, int indent);
// Reads a node and its subtree without recursion. Rejects (FormatError) trees that break the
// invariants: flex and divider counts, at least two children, flexes positive and finite, depth
// at most kMaxLayoutDepth.
LayoutNodePtr readLayout(const JsonIn& object, const PhotosById& photosById);
// Levels of the tree: 1 for a single tile.
int layoutDepth(const LayoutNode& root);

}  // namespace projectjson

// Tolerant readers shared by every reader above: any JSON number is accepted where a number is
// expected, a missing or mistyped required key raises TypeError naming the key.
namespace jsonread {

const JsonIn& requireObject(const JsonIn& value, const char* what);
const JsonIn& requireKey(const JsonIn& object, const char* key);
std::string requireString(const JsonIn& object, const char* key);
double requireNumber(const JsonIn& object, const char* key);
// A number converted to a 64-bit integer by dropping the fraction; values outside the range of
// int64 or not finite raise TypeError instead of invoking undefined behaviour.
std::int64_t requireInteger(const JsonIn& object, const char* key);
const JsonIn& requireArray(const JsonIn& object, const char* key);
// Absent or null gives nullopt; any other non-string raises TypeError.
std::optional<std::string> optionalString(const JsonIn& object, const char* key);
// Absent or null gives nullopt; any other non-number raises TypeError.
std::optional<double> optionalNumber(const JsonIn& object, const char* key);

}  // namespace jsonread
}  // namespace tilora
