/*
 * Reads the one-line tree notation into layout nodes by recursive descent and prints nodes back in
 * the same form. parse() returns the root together with a map from name to tile, filled as the
 * tiles are read. A test then runs an operation on the tree and passes the same Tree to
 * describe(), which recognises tiles through that map; without it every tile prints as "*".
 * Malformed text throws std::invalid_argument with the position reached.
 */
#pragma once

// A compact text form of layout trees, so tests can state a tree and the expected result of an
// operation in one line each:
//
//   tile    P                       (a name; the tile's id is the name)
//   linear  H[child flex, child flex, ... | classId classId ...]    (V[...] for vertical)
//
// describe() prints the same form. A tile that parse() did not create (one the model made) prints
// as "*", and a tile prints by name only when it is the very object parse() made, so a comparison
// checks node identity as well as shape.

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/layout_node.h"

namespace tilora::testing {

// The map shares ownership of the tiles, so a tile taken out of the layout stays alive. Its
// address therefore can't be reused by a new tile and mistaken for it in describe().
struct Tree {
    LayoutNodePtr root;
    std::map<std::string, TileNodePtr> tiles;

    // at() makes an unknown name throw std::out_of_range instead of quietly adding a null tile.
    const TileNodePtr& operator[](const std::string& name) const { return tiles.at(name); }
};

// Gives null for a tile as well as for a null node, so check the result before using it.
inline LinearNodePtr asLinear(const LayoutNodePtr& node) {
    return std::dynamic_pointer_cast<LinearNode>(node);
}

namespace detail {

class Parser {
  public:
    Parser(std::string_view text, Tree& tree) : text_(text), tree_(tree) {}

    LayoutNodePtr parseAll() {
        LayoutNodePtr node = parseNode();
        skipSpace();
        // Catches text after a complete node: "a b" reads tile a and then fails at position 2.
        if (pos_ != text_.size())
            fail("trailing text");
        return node;
    }

  private:
    LayoutNodePtr parseNode() {
        skipSpace();
        const std::string word = word_();
        // The bracket must follow the letter directly. H or V without it is an ordinary tile name,
        // so "H [a 1]" reads as a tile H with trailing text.
        if ((word == "H" || word == "V") && peek() == '[') {
            ++pos_;
            std::vector<LayoutNodePtr> children;
            std::vector<double> flexes;
            std::vector<std::string> ids;
            for (;;) {
                children.push_back(parseNode());
                // A flex is required after each child, which keeps children and flexes the same
                // length. The number of class ids is not compared with the number of gaps.
                flexes.push_back(number());
                skipSpace();
                if (peek() != ',')
                    break;
                ++pos_;
            }
            skipSpace();
            if (peek() == '|') {
                ++pos_;
                // An unclosed list can't loop forever: at the end of the text peek() gives a null
                // character and word_() throws.
                for (skipSpace(); peek() != ']'; skipSpace())
                    ids.push_back(word_());
            }
            if (peek() != ']')
                fail("expected ]");
            ++pos_;
            return std::make_shared<LinearNode>(word == "H" ? Axis::horizontal : Axis::vertical,
                                                std::move(children), std::move(flexes),
                                                std::move(ids));
        }
        auto tile = std::make_shared<TileNode>(word);
        // emplace() keeps the first entry, so a repeated name would leave a second tile that the
        // map doesn't know. Names must be unique in the whole tree, not just within one node.
        if (!tree_.tiles.emplace(word, tile).second)
            fail("duplicate tile " + word);
        return tile;
    }

    std::string word_() {
        skipSpace();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                       text_[pos_] == '_' || text_[pos_] == '-')) {
            ++pos_;
        }
        if (start == pos_)
            fail("expected a name");
        return std::string(text_.substr(start, pos_ - start));
    }

    double number() {
        skipSpace();
        // strtod() needs a terminated string, which a string_view doesn't promise, hence the copy.
        // For "1.5, b 2" it stops at the comma and pos_ moves on by 3.
        const std::string rest(text_.substr(pos_));
        char* end = nullptr;
        const double value = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str())
            fail("expected a flex");
        pos_ += static_cast<std::size_t>(end - rest.c_str());
        return value;
    }

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument("tree notation: " + what + " at " + std::to_string(pos_) +
                                    " in \"" + std::string(text_) + "\"");
    }

    std::string_view text_;
    Tree& tree_;
    std::size_t pos_ = 0;
};

inline void describeInto(std::ostringstream& out, const LayoutNodePtr& node, const Tree& known) {
    if (!node) {
        out << "null";
        return;
    }
    if (node->isTile()) {
        const auto& tile = static_cast<const TileNode&>(*node);
        auto it = known.tiles.find(tile.id);
        // The id alone is not enough: a different tile object with a known id also prints as "*".
        out << (it != known.tiles.end() && it->second.get() == &tile ? tile.id : "*");
        return;
    }
    const auto& linear = static_cast<const LinearNode&>(*node);
    out << (linear.axis == Axis::horizontal ? "H[" : "V[");
    for (std::size_t i = 0; i < linear.children.size(); ++i) {
        if (i > 0)
            out << ", ";
        describeInto(out, linear.children[i], known);
        // A child without a flex prints -1, so a length mismatch shows in the comparison. Numbers
        // use the stream's default six significant digits: 1.0 prints as 1, and smaller
        // differences disappear.
        out << ' ' << (i < linear.flexes.size() ? linear.flexes[i] : -1.0);
    }
    // The bar is printed even when there are no ids, so "H[a 1, b 1]" comes back as "H[a 1, b 1
    // |]".
    out << " |";
    for (const auto& id : linear.dividerClassIds)
        out << ' ' << id;
    out << ']';
}

}  // namespace detail

inline Tree parse(std::string_view text) {
    Tree tree;
    tree.root = detail::Parser(text, tree).parseAll();
    return tree;
}

inline std::string describe(const LayoutNodePtr& node, const Tree& known = {}) {
    std::ostringstream out;
    detail::describeInto(out, node, known);
    return out.str();
}

}  // namespace tilora::testing
