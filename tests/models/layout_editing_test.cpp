// The editing operations of CollageModel: tree surgery, divider moves, photo placement and border
// classes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fake_photo_importer.h"
#include "layout/layout_generator.h"
#include "models/collage_model.h"
#include "project/project_json.h"
#include "support/model_setup.h"
#include "support/tree_notation.h"

namespace tilora {
namespace {

using testing::asLinear;
using testing::describe;
using testing::makePhoto;
using testing::parse;

// GoogleTest builds a new fixture for each test, so the library, history, selection and border
// classes start afresh each time and no test depends on another.
class Editing : public ::testing::Test {
  protected:
    // Puts a tree written in tree notation into the model.
    testing::Tree load(const std::string& notation) {
        // The parsed tree is handed to the model and also returned, so a lookup such as tree["P"]
        // yields the very node the model holds. The editing calls find tiles by object identity,
        // so a tile from a second parse of the same text would not do.
        testing::Tree tree = parse(notation);
        testing::setLayout(model, tree.root);
        return tree;
    }
    // Reads the layout anew on each call, so it follows an edit that replaced the root. Use it
    // only while the root is a linear node.
    LinearNodePtr root() const { return asLinear(model.layout()); }

    // Index 4 needs at least five predefined formats. The tests here check shares and tree shapes,
    // not page sizes.
    CollageModel model{PaperFormatRegistry::predefined()[4]};
};

// In the notation H or V gives the axis, each child is followed by its flex, and the names after
// the bar are the divider classes, one for each gap. A star is a tile the loaded tree doesn't
// know. Left and right act along H, top and bottom along V; whether that matches the parent's axis
// decides between a new sibling and a new node.
TEST_F(Editing, InsertTile) {
    struct Case {
        const char* tree;
        const char* at;
        TileEdge edge;
        const char* expected;
    };
    // The new divider sits between the tile and its new neighbour and takes the default class; the
    // existing dividers keep their order around it. In H[P 2, Q 1 | x] an insert to the right of P
    // gives P 2, * 2, Q 1 with default x, so x still borders Q. A lone tile or an insert across
    // the axis wraps the two tiles in a node with flexes 1 and 1.
    for (const Case& c : {
             Case{"P", "P", TileEdge::right, "H[P 1, * 1 | default]"},
             Case{"P", "P", TileEdge::left, "H[* 1, P 1 | default]"},
             Case{"P", "P", TileEdge::top, "V[* 1, P 1 | default]"},
             Case{"P", "P", TileEdge::bottom, "V[P 1, * 1 | default]"},
             // Same axis as the parent: a sibling with a copy of the tile's flex.
             Case{"H[P 2, Q 1 | x]", "P", TileEdge::right, "H[P 2, * 2, Q 1 | default x]"},
             Case{"H[P 2, Q 1 | x]", "Q", TileEdge::left, "H[P 2, * 1, Q 1 | x default]"},
             Case{"H[P 2, Q 1 | x]", "P", TileEdge::left, "H[* 2, P 2, Q 1 | default x]"},
             Case{"H[P 2, Q 1 | x]", "Q", TileEdge::right, "H[P 2, Q 1, * 1 | x default]"},
             Case{"H[P 1, Q 2, R 3 | x y]", "Q", TileEdge::left,
                  "H[P 1, * 2, Q 2, R 3 | x default y]"},
             Case{"H[P 1, Q 2, R 3 | x y]", "Q", TileEdge::right,
                  "H[P 1, Q 2, * 2, R 3 | x default y]"},
             // Across the parent's axis: a new node takes the tile's slot and flex.
             Case{"H[P 1, Q 1 | default]", "P", TileEdge::top,
                  "H[V[* 1, P 1 | default] 1, Q 1 | default]"},
             Case{"H[P 3, Q 1 | x]", "Q", TileEdge::bottom, "H[P 3, V[Q 1, * 1 | default] 1 | x]"},
             // Nested: only the tile's own parent counts, never a grandparent of the same axis.
             Case{"H[P 1, V[Q 2, R 3 | y] 4 | x]", "R", TileEdge::bottom,
                  "H[P 1, V[Q 2, R 3, * 3 | y default] 4 | x]"},
             Case{"H[P 1, V[Q 2, R 3 | y] 4 | x]", "Q", TileEdge::left,
                  "H[P 1, V[H[* 1, Q 1 | default] 2, R 3 | y] 4 | x]"},
             Case{"V[H[P 1, Q 1 | a] 1, R 1 | b]", "Q", TileEdge::right,
                  "V[H[P 1, Q 1, * 1 | a default] 1, R 1 | b]"},
             Case{"V[H[P 1, Q 1 | a] 1, R 1 | b]", "R", TileEdge::top,
                  "V[H[P 1, Q 1 | a] 1, * 1, R 1 | b default]"},
         }) {
        SCOPED_TRACE(::testing::Message()
                     << c.tree << " at " << c.at << " edge " << static_cast<int>(c.edge));
        // Each row loads its own tree, so an earlier insert can't affect a later expectation.
        const auto tree = load(c.tree);
        const auto before = model.photos();
        model.insertTile(tree[c.at], c.edge);
        // Passing the tree lets describe print known tiles by name and the inserted one as a star,
        // so the row needn't predict the generated id.
        EXPECT_EQ(describe(model.layout(), tree), c.expected);

        // The new tile is empty, has a model id and is selected.
        ASSERT_TRUE(model.selectedTile());
        EXPECT_FALSE(model.selectedTile()->photo);
        // The id has the form t, digits, underscore, digits. It must also differ from each id of
        // the loaded tree, or a lookup by id would find two tiles.
        EXPECT_TRUE(std::regex_match(model.selectedTile()->id, std::regex(R"(t\d+_\d+)")));
        EXPECT_FALSE(tree.tiles.count(model.selectedTile()->id));
        // Collects the layout's tiles whose ids the loaded tree lacks. Exactly one may turn up,
        // and it must be the selected object itself; a selected copy would pass the checks above
        // but fail here.
        std::vector<TileNodePtr> fresh;
        for (const auto& t : model.layout()->tiles()) {
            if (!tree.tiles.count(t->id))
                fresh.push_back(t);
        }
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_EQ(fresh[0], model.selectedTile());
    }
}

// Removal takes out the tile, its flex and one divider. The remaining siblings keep their flexes
// without rescaling, since only the proportions within a node count.
TEST_F(Editing, RemoveTile) {
    struct Case {
        const char* tree;
        const char* removed;
        const char* expected;
    };
    // Removing Q from H[P 1, Q 2, R 3 | x y] keeps x and drops y. P has no gap before it, so there
    // the first divider x goes and y stays. In H[P 5, H[Q 1, R 1 | a] 1 | b] removing Q leaves R
    // alone; R moves up into the slot with flex 1, and b still separates it from P. At the root
    // the surviving child becomes the layout itself.
    for (const Case& c : {
             // The gap that stays between the former neighbours is the one before the tile.
             Case{"H[P 1, Q 2, R 3 | x y]", "Q", "H[P 1, R 3 | x]"},
             Case{"H[P 1, Q 2, R 3 | x y]", "R", "H[P 1, Q 2 | x]"},
             Case{"H[P 1, Q 2, R 3 | x y]", "P", "H[Q 2, R 3 | y]"},
             // A node left with one child is replaced by it, which keeps the node's slot and flex.
             Case{"H[P 1, V[Q 1, R 1 | y] 2 | x]", "R", "H[P 1, Q 2 | x]"},
             Case{"H[P 1, Q 2 | x]", "P", "Q"},
             Case{"V[H[P 1, Q 1 | a] 3, R 1 | b]", "R", "H[P 1, Q 1 | a]"},
             Case{"H[P 1, H[Q 1, R 1 | a] 1 | b]", "P", "H[Q 1, R 1 | a]"},
             Case{"H[P 5, H[Q 1, R 1 | a] 1 | b]", "Q", "H[P 5, R 1 | b]"},
             Case{"H[A 1, V[B 1, H[C 1, D 1 | c] 7 | b] 1 | a]", "D",
                  "H[A 1, V[B 1, C 7 | b] 1 | a]"},
             Case{"H[A 1, V[B 1, H[C 1, D 1, E 2 | c e] 7 | b] 1 | a]", "C",
                  "H[A 1, V[B 1, H[D 1, E 2 | e] 7 | b] 1 | a]"},
         }) {
        SCOPED_TRACE(::testing::Message() << c.tree << " without " << c.removed);
        const auto tree = load(c.tree);
        model.removeTile(tree[c.removed]);
        EXPECT_EQ(describe(model.layout(), tree), c.expected);
    }
}

// A layout has at least one tile, so removing the last one puts a fresh empty tile in its place
// instead of leaving a null root.
TEST_F(Editing, RemovingTheOnlyTileLeavesANewEmptyTile) {
    const auto tree = load("P");
    const auto photo = makePhoto("p");
    // Filling the tile also lists the photo in the library, which the check on photos further down
    // relies on.
    model.fillTile(tree["P"], photo);
    model.selectTile(tree["P"]);

    model.removeTile(tree["P"]);
    // This must hold before the cast below, because static_cast doesn't check the node's actual
    // type.
    ASSERT_TRUE(model.layout()->isTile());
    const auto& fresh = static_cast<const TileNode&>(*model.layout());
    EXPECT_NE(fresh.id, "P");
    EXPECT_TRUE(std::regex_match(fresh.id, std::regex(R"(t\d+_\d+)")));
    EXPECT_FALSE(fresh.photo);
    // Only the tile goes; its photo stays in the library and can be placed again.
    EXPECT_EQ(model.photos(), (std::vector<PhotoPtr>{photo}));
    // The replacement isn't selected, unlike a tile made by insertTile.
    EXPECT_FALSE(model.selectedTile());
}

// Removing P leaves H[Q 1, R 1 | y] with the same Q object, so the selection stays valid. Removing
// Q then folds the node into R, and the selection is cleared rather than passed on to R.
TEST_F(Editing, RemoveTileClearsTheSelectionOnlyForTheRemovedTile) {
    const auto tree = load("H[P 1, Q 1, R 1 | x y]");
    model.selectTile(tree["Q"]);
    model.removeTile(tree["P"]);
    EXPECT_EQ(model.selectedTile(), tree["Q"]);
    model.removeTile(tree["Q"]);
    EXPECT_FALSE(model.selectedTile());
}

// The delta times the node's total flex goes from the child after the gap to the child before it.
// Each of the two keeps at least 5 % of their common flex, and the other children stay as they
// are.
TEST_F(Editing, MoveDivider) {
    struct Case {
        const char* tree;
        std::int64_t gap;
        double delta;
        std::vector<double> expected;
    };
    // In V[A 1, B 1, C 2] the total is 4, so 0.1 at gap 1 moves 0.4 and gives B 1.4 and C 1.6. At
    // gap 0 a delta of -0.5 would move 2 and leave A at -1; A and B share 2, so A is held at 0.1
    // and B gets 1.9.
    for (const Case& c : {
             Case{"H[A 1, B 1 | d]", 0, 0.25, {1.5, 0.5}},
             Case{"H[A 1, B 1 | d]", 0, 1.0, {1.9, 0.1}},  // held at 5 % of the pair
             Case{"H[A 1, B 1 | d]", 0, -1.0, {0.1, 1.9}},
             Case{"H[A 1, B 1 | d]", 0, 0.0, {1.0, 1.0}},
             Case{"V[A 1, B 1, C 2 | d d]", 1, 0.1, {1.0, 1.4, 1.6}},
             // The delta is a share of the whole node, the clamp a share of the pair.
             Case{"V[A 1, B 1, C 2 | d d]", 0, 0.2, {1.8, 0.2, 2.0}},
             Case{"V[A 1, B 1, C 2 | d d]", 0, -0.5, {0.1, 1.9, 2.0}},
         }) {
        SCOPED_TRACE(::testing::Message() << c.tree << " gap " << c.gap << " by " << c.delta);
        load(c.tree);
        // Taken before the move, to show below that the divider only shifts flex between
        // neighbours and the node's sum stays the same.
        const double total = root()->totalFlex();
        model.moveDivider(root(), c.gap, c.delta);
        ASSERT_EQ(root()->flexes.size(), c.expected.size());
        // The sizes were asserted equal first, so indexing is valid. The tolerance allows for
        // rounding in products such as 0.1 times 4.
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(root()->flexes[i], c.expected[i], 1e-12) << i;
        }
        EXPECT_NEAR(root()->totalFlex(), total, 1e-12);
    }
}

// The share refers to the node that owns the gap: the inner total is 4, so 0.25 moves 1 and turns
// 1 and 3 into 2 and 2. Measured against the root's total of 2 it would move only 0.5. These
// values are exact in binary, so plain equality works.
TEST_F(Editing, MoveDividerInANestedNode) {
    const auto tree = load("H[A 1, V[B 1, C 3 | d] 1 | d]");
    const auto inner = asLinear(root()->children[1]);
    model.moveDivider(inner, 0, 0.25);
    EXPECT_EQ(inner->flexes, (std::vector<double>{2.0, 2.0}));
    EXPECT_EQ(root()->flexes, (std::vector<double>{1.0, 1.0}));
}

// Swapping exchanges the photo pointers of two tiles. Alignment is a field of the photo, so it
// follows along without being copied.
TEST_F(Editing, SwapPhotos) {
    const auto tree = load("H[A 1, B 1, C 1 | d d]");
    const auto p = makePhoto("p");
    const auto q = makePhoto("q");
    model.fillTile(tree["A"], p);
    model.fillTile(tree["B"], q);
    // Sets the alignment on p through tile A; it has to be read through tile B after the swap.
    model.setPhotoAlignment(tree["A"], {0.1, 0.9});

    model.swapPhotos(tree["A"], tree["B"]);
    EXPECT_EQ(tree["A"]->photo, q);
    EXPECT_EQ(tree["B"]->photo, p);
    EXPECT_EQ(tree["B"]->photo->alignment, (Alignment{0.1, 0.9})) << "alignment travels";

    // Onto an empty tile: the photo moves, its old tile becomes empty.
    model.swapPhotos(tree["B"], tree["C"]);
    EXPECT_FALSE(tree["B"]->photo);
    EXPECT_EQ(tree["C"]->photo, p);

    // A swap with itself changes nothing: no step, nothing unsaved.
    testing::setSaved(model, true);
    // Read just before the call, so only the swap itself could add a step.
    const std::size_t steps = model.history().size();
    model.swapPhotos(tree["C"], tree["C"]);
    EXPECT_EQ(tree["C"]->photo, p);
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(model.history().size(), steps);
}

// Placing and listing are separate: the tile takes whichever object is given, while the library
// grows only when no listed photo has that id.
TEST_F(Editing, FillTileAddsToTheLibraryOnlyByUnknownId) {
    const auto tree = load("H[A 1, B 1 | d]");
    const auto p = makePhoto("p");
    model.fillTile(tree["A"], p);
    model.fillTile(tree["B"], p);
    EXPECT_EQ(model.photos(), (std::vector<PhotoPtr>{p}));
    EXPECT_EQ(tree["B"]->photo, p) << "one photo may stand in several tiles";

    // Ids are compared as text: another object with a known id is placed but not listed.
    const auto sameId = makePhoto("p");
    model.fillTile(tree["B"], sameId);
    // The vectors compare pointers, so this shows that the first object stays listed and isn't
    // exchanged for the one with the same id.
    EXPECT_EQ(model.photos(), (std::vector<PhotoPtr>{p}));
    EXPECT_EQ(tree["B"]->photo, sameId);

    const auto q = makePhoto("q");
    model.fillTile(tree["A"], q);
    EXPECT_EQ(model.photos(), (std::vector<PhotoPtr>{p, q})) << "the replaced photo stays";
}

// Each coordinate is clamped to 0..1 on its own. The photo object holds the result, so two tiles
// showing the same photo can't have different alignments.
TEST_F(Editing, SetPhotoAlignmentClampsAndIsSharedByEveryTileOfThePhoto) {
    const auto tree = load("H[A 1, B 1, C 1 | d d]");
    const auto p = makePhoto("p");
    model.fillTile(tree["A"], p);
    model.fillTile(tree["B"], p);
    struct Case {
        Alignment given;
        Alignment stored;
    };
    for (const Case& c : {
             Case{{-0.2, 1.3}, {0.0, 1.0}},
             Case{{0.25, 0.75}, {0.25, 0.75}},
             Case{{1.0, 0.0}, {1.0, 0.0}},
             Case{{-1e300, 1e300}, {0.0, 1.0}},
         }) {
        // Written through A and read through B. A value kept per tile would fail here.
        model.setPhotoAlignment(tree["A"], c.given);
        EXPECT_EQ(tree["B"]->photo->alignment, c.stored);
    }

    // The saved mark and the listener come after the calls above, so the flag and the counter
    // reflect only the call on the empty tile C. It has no photo to align, so nothing may change
    // and no one is notified.
    testing::setSaved(model, true);
    int notifications = 0;
    model.addListener([&](Changes) { ++notifications; });
    model.setPhotoAlignment(tree["C"], {0.0, 0.0});
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(notifications, 0);
}

// The croppedByHand flag records whether a user set the crop. Only an explicit alignment raises
// it; placing and swapping leave it alone, and a reset clears it without touching the focus box.
TEST_F(Editing, CroppingByHandEndsFollowingTheFocus) {
    const auto tree = load("H[A 1, B 1 | d]");
    const auto p = makePhoto("p");
    p->focus = FocusBox{0.1, 0.1, 0.2, 0.2};
    model.fillTile(tree["A"], p);
    EXPECT_FALSE(p->croppedByHand) << "placing a photo keeps its crop";
    model.swapPhotos(tree["A"], tree["B"]);
    EXPECT_FALSE(p->croppedByHand) << "moving a photo to another tile keeps its crop";
    // The swap moved p to B, so B is the tile to address. The values equal the alignment p already
    // has, which shows that the call sets the flag even without a visible change.
    model.setPhotoAlignment(tree["B"], {0.5, 0.5});
    EXPECT_TRUE(p->croppedByHand) << "a drag that ends where it began still sets the crop";
    model.resetPhotoCrop(tree["B"]);
    EXPECT_FALSE(p->croppedByHand);
    EXPECT_EQ(p->focus, (FocusBox{0.1, 0.1, 0.2, 0.2})) << "the focus belongs to the photo";
}

// Zoom is held between 1 and kMaxZoom. The alignment argument is optional: without it the
// placement and the hand-crop flag stay, with it both are set.
TEST_F(Editing, ZoomPhotoClampsAndSetsTheCropByHandOnlyWithAnAlignment) {
    const auto tree = load("H[A 1, B 1 | d]");
    const auto p = makePhoto("p");
    p->focus = FocusBox{0.1, 0.1, 0.2, 0.2};
    model.fillTile(tree["A"], p);
    model.fillTile(tree["B"], p);
    struct Case {
        double zoom;
        std::optional<Alignment> alignment;
        double storedZoom;
        Alignment storedAlignment;
        bool byHand;
    };
    // The rows run on one photo and build on each other, so their order matters. The fourth row
    // stores 0.2 and 1.0, with 1.4 clamped, and raises the flag; the fifth passes no alignment and
    // must find both still there.
    for (const Case& c : {
             Case{2.0, std::nullopt, 2.0, {0.5, 0.5}, false},  // the menu: around the focus
             Case{0.5, std::nullopt, 1.0, {0.5, 0.5}, false},
             Case{1e6, std::nullopt, CollagePhoto::kMaxZoom, {0.5, 0.5}, false},
             Case{
                 3.0, Alignment{0.2, 1.4}, 3.0, {0.2, 1.0}, true},  // the wheel: around the pointer
             Case{1.0, std::nullopt, 1.0, {0.2, 1.0}, true},  // "Fit" keeps the hand's placement
         }) {
        SCOPED_TRACE(c.zoom);
        model.zoomPhoto(tree["A"], c.zoom, c.alignment);
        EXPECT_EQ(tree["B"]->photo->zoom, c.storedZoom) << "shared by every tile of the photo";
        EXPECT_EQ(p->alignment, c.storedAlignment);
        EXPECT_EQ(p->croppedByHand, c.byHand);
    }

    // One reset undoes zoom, alignment and flag together, and works through either tile because
    // both share p.
    model.resetPhotoCrop(tree["B"]);
    EXPECT_EQ(p->zoom, 1.0);
    EXPECT_EQ(p->alignment, (Alignment{0.5, 0.5}));
    EXPECT_FALSE(p->croppedByHand);

    // Nothing to change: an empty tile, a tile no longer on the page, a zoom that is no number, a
    // crop that is already as imported.
    const auto other = load("H[E 1, F 1 | d]");
    // Loading the second tree took the first off the page, but the old tile A still points to p. A
    // zoom that failed to check whether the tile belongs to the layout would therefore alter p. F
    // holds the same photo, already reset above.
    model.fillTile(other["F"], p);
    ASSERT_EQ(model.history().size(), 1u);
    model.zoomPhoto(other["E"], 2.0);
    model.zoomPhoto(tree["A"], 2.0);
    // NaN compares false with both limits, so a clamp alone would let it through and store it.
    model.zoomPhoto(other["F"], std::nan(""));
    model.resetPhotoCrop(other["E"]);
    model.resetPhotoCrop(other["F"]);
    // Still the one entry from before the five calls: a call that changes nothing must not add an
    // undo step.
    EXPECT_EQ(model.history().size(), 1u);
    EXPECT_EQ(p->zoom, 1.0);
}

// The id is stored as given, without a look into the class list, and only at the named gap; the
// root's divider keeps y.
TEST_F(Editing, SetDividerBorderClassStoresEvenUnknownIds) {
    load("H[A 1, V[B 1, C 1 | x] 1 | y]");
    const auto inner = asLinear(root()->children[1]);
    model.setDividerBorderClass(inner, 0, "nobody");
    EXPECT_EQ(inner->dividerClassIds, (std::vector<std::string>{"nobody"}));
    EXPECT_EQ(root()->dividerClassIds, (std::vector<std::string>{"y"}));
    // The fallback happens on lookup, not on storing. Comparing addresses shows that resolve
    // returns the default class object itself.
    EXPECT_EQ(&model.borderClasses().resolve("nobody"), &model.borderClasses().defaultClass());
}

TEST_F(Editing, AddAndUpdateBorderClass) {
    model.addBorderClass("New class");
    model.addBorderClass("Neue Klasse");
    // Three because the default class is already in the list at index 0; added classes are
    // appended after it.
    ASSERT_EQ(model.borderClasses().classes.size(), 3u);
    // Keeps a shared pointer to the class, so the updates below can be seen through it and the
    // object can be compared with the list entry at the end.
    const auto added = model.borderClasses().classes[1];
    EXPECT_TRUE(std::regex_match(added->id, std::regex(R"(c\d+)"))) << added->id;
    EXPECT_EQ(added->name, "New class");
    EXPECT_EQ(added->width, 2.0);
    EXPECT_EQ(added->color, 0xFF1565C0u);
    EXPECT_TRUE(added->deletable);
    // Added back to back, still two classes that can be edited apart.
    EXPECT_NE(model.borderClasses().classes[2]->id, added->id);

    // Arguments left out mean no change: the first update sets only the name, the second passes an
    // empty name argument and sets only width and colour.
    model.updateBorderClass(added->id, "Thin");
    EXPECT_EQ(added->name, "Thin");
    EXPECT_EQ(added->width, 2.0);
    model.updateBorderClass(added->id, {}, 0.5, 0x80FF0000);
    EXPECT_EQ(added->name, "Thin");
    EXPECT_EQ(added->width, 0.5);
    EXPECT_EQ(added->color, 0x80FF0000u);
    EXPECT_EQ(model.borderClasses().classes[1], added) << "changed in place, not replaced";
    EXPECT_EQ(model.borderClasses().classes[2]->name, "Neue Klasse");
}

// Dividers name their class by id, so removing a class must also walk the whole tree and set the
// matching dividers to default, or they would keep an id without a class.
TEST_F(Editing, RemoveBorderClassResetsItsGapsAtEveryDepth) {
    // The class k occurs at three nested levels, once beside x, so both a walk that stops early
    // and one that resets too much are caught.
    load("H[A 1, V[B 1, H[C 1, D 1, E 1 | k x] 1 | k] 1 | k]");
    // Writes to the document directly, since addBorderClass picks its own ids and couldn't create
    // the duplicate k. The list is then default, k, x, k.
    testing::setDocument(model, [](ProjectData& d) {
        auto& list = d.borderClasses.classes;
        list.push_back(std::make_shared<BorderClass>(BorderClass{"k", "K", 1, 0, true}));
        list.push_back(std::make_shared<BorderClass>(BorderClass{"x", "X", 1, 0, false}));
        list.push_back(std::make_shared<BorderClass>(BorderClass{"k", "K2", 1, 0, true}));
    });
    // A reference to the model's own list, so the sizes and entries read below show the state
    // after each removal.
    const auto& classes = model.borderClasses().classes;

    // The class's own id field is the usual argument; it must outlive the class's removal.
    model.removeBorderClass(classes[1]->id);
    // Described without a tree, each tile prints as a star; only the shape and the divider classes
    // matter here.
    EXPECT_EQ(describe(model.layout()),
              "H[* 1, V[* 1, H[* 1, * 1, * 1 | default x] 1 | default] 1 | default]");
    ASSERT_EQ(classes.size(), 2u) << "every class with the id goes";
    EXPECT_EQ(classes[1]->id, "x");

    // Only the id protects a class, not the flag.
    model.removeBorderClass("x");
    EXPECT_EQ(describe(model.layout()),
              "H[* 1, V[* 1, H[* 1, * 1, * 1 | default default] 1 | default] 1 | default]");
    ASSERT_EQ(classes.size(), 1u);
    // Even with the flag set to true, the class with the id default must stay: it is what removed
    // classes fall back to.
    classes[0]->deletable = true;
    testing::setSaved(model, true);
    model.removeBorderClass("default");
    EXPECT_EQ(classes.size(), 1u);
    EXPECT_FALSE(model.hasUnsavedChanges());
}

// Generating a layout reads the library and builds new tiles around the same photo objects;
// replaceLayout then puts the result into the model.
TEST_F(Editing, RandomLayoutPlacesEveryLibraryPhotoOnce) {
    load("H[A 1, B 1 | k]");
    for (const char* id : {"a", "b", "c", "d", "e"})
        model.addPhotos({makePhoto(id)});
    model.photos()[0]->alignment = {0.0, 1.0};
    // The cast relies on the tree loaded above, where the root's first child is tile A. Selecting
    // it lets the check below show that the selection goes when its tile leaves the page.
    model.selectTile(std::static_pointer_cast<TileNode>(root()->children[0]));

    model.replaceLayout(LayoutGenerator::generate(model.photos()));
    // A set drops duplicates. Five tiles together with a set equal to the five library photos mean
    // that each photo is placed once and no tile is empty.
    std::set<PhotoPtr> placed;
    for (const auto& t : model.layout()->tiles()) {
        EXPECT_EQ(t->id.front(), 'g');
        placed.insert(t->photo);
    }
    EXPECT_EQ(placed, std::set<PhotoPtr>(model.photos().begin(), model.photos().end()));
    EXPECT_EQ(model.layout()->tiles().size(), 5u);
    EXPECT_EQ(model.photos()[0]->alignment, (Alignment{0.0, 1.0}));
    EXPECT_FALSE(model.selectedTile());

    // With no photos the generator still returns a usable layout: one empty tile as the root.
    testing::setPhotos(model, {});
    model.replaceLayout(LayoutGenerator::generate(model.photos()));
    ASSERT_TRUE(model.layout()->isTile());
    EXPECT_FALSE(model.layout()->tiles()[0]->photo);
}

// Calls the editor never makes must leave the document as it was and tell nobody.
TEST_F(Editing, BrokenPreconditionsChangeNothing) {
    const auto tree = load("H[A 1, V[B 1, C 1 | x] 1 | k]");
    testing::setDocument(model, [](ProjectData& d) {
        d.borderClasses.classes.push_back(
            std::make_shared<BorderClass>(BorderClass{"k", "K", 1, 0, true}));
    });
    const auto p = makePhoto("p");
    model.fillTile(tree["A"], p);
    // Taken from the first tree, before the twin is loaded. It becomes part of the current layout
    // again once that tree is put back.
    const auto inner = asLinear(root()->children[1]);
    // Same content, other objects: identity decides, not content.
    const auto twin = load("H[A 1, V[B 1, C 1 | x] 1 | k]");
    // The twin's A holds the same photo object as the real A, so a call that reached the photo
    // through the wrong tile would show in p's alignment.
    twin["A"]->photo = p;
    // Loading the twin made it the current layout; this puts the first tree back, which leaves the
    // twin's nodes stale although they look the same.
    testing::setLayout(model, tree.root);
    const auto twinInner = asLinear(asLinear(twin.root)->children[1]);
    const auto outsider = std::make_shared<TileNode>("Z", p);

    // The selection is made before the listener is added, so the counter starts at zero for the
    // calls below.
    model.selectTile(tree["B"]);
    int notifications = 0;
    model.addListener([&](Changes) { ++notifications; });

    // The lambdas capture by reference and run only in the loop further down, while the locals are
    // still alive. The inner node and the root have one gap each, so 0 is their only valid index.
    // INT64_MAX also covers a check that adds 1 to the index first, which would overflow.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"insertTile foreign", [&] { model.insertTile(twin["A"], TileEdge::right); }},
        {"insertTile null", [&] { model.insertTile(nullptr, TileEdge::top); }},
        {"removeTile foreign", [&] { model.removeTile(twin["B"]); }},
        {"removeTile null", [&] { model.removeTile(nullptr); }},
        {"swapPhotos foreign", [&] { model.swapPhotos(tree["A"], outsider); }},
        {"swapPhotos foreign first", [&] { model.swapPhotos(outsider, tree["C"]); }},
        {"fillTile foreign", [&] { model.fillTile(twin["C"], makePhoto("new")); }},
        {"fillTile null photo", [&] { model.fillTile(tree["C"], nullptr); }},
        {"setPhotoAlignment foreign",
         [&] {
             model.setPhotoAlignment(twin["A"], {0, 0});
         }},
        {"moveDivider stale node", [&] { model.moveDivider(twinInner, 0, 0.2); }},
        {"moveDivider null node", [&] { model.moveDivider(nullptr, 0, 0.2); }},
        {"moveDivider index too big", [&] { model.moveDivider(inner, 1, 0.2); }},
        {"moveDivider negative index", [&] { model.moveDivider(inner, -1, 0.2); }},
        {"moveDivider huge index", [&] { model.moveDivider(root(), INT64_MAX, 0.2); }},
        {"setDividerBorderClass stale node",
         [&] { model.setDividerBorderClass(twinInner, 0, "k"); }},
        {"setDividerBorderClass index", [&] { model.setDividerBorderClass(root(), 1, "k"); }},
        {"setDividerBorderClass negative", [&] { model.setDividerBorderClass(root(), -1, "k"); }},
        {"updateBorderClass unknown id", [&] { model.updateBorderClass("nope", "N", 9.0, 0u); }},
    };
    // The dumps catch a change inside a node or class, the root pointer catches a tree rebuilt
    // with equal content. Neither comparison alone would be enough.
    const std::string layoutBefore = projectjson::toJson(*model.layout()).dump();
    const std::string classesBefore = projectjson::toJson(model.borderClasses()).dump();
    const LayoutNodePtr rootBefore = model.layout();
    // The calls run one after another on the same model without a reset, so a call that changes
    // something also fails the rows after it; look at the first failing name.
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        call();
        EXPECT_EQ(model.layout(), rootBefore);
        EXPECT_EQ(projectjson::toJson(*model.layout()).dump(), layoutBefore);
        EXPECT_EQ(projectjson::toJson(model.borderClasses()).dump(), classesBefore);
        // A rejected fillTile must not list its photo either, so the tile has to be checked before
        // the library is touched.
        EXPECT_EQ(model.photos(), (std::vector<PhotoPtr>{p}));
        EXPECT_EQ(p->alignment, (Alignment{0.5, 0.5}));
        EXPECT_EQ(model.selectedTile(), tree["B"]);
        // Expected clear from the first row on, so neither setLayout nor selectTile may leave the
        // document marked as changed.
        EXPECT_FALSE(model.hasUnsavedChanges());
        EXPECT_EQ(notifications, 0);
    }
    EXPECT_EQ(describe(model.layout(), tree), "H[A 1, V[B 1, C 1 | x] 1 | k]");
}

}  // namespace
}  // namespace tilora
