// Undo and redo over every editing operation, judged by what a save would write: undoing a step
// gives back the very file of the state before it, redoing gives back the file after it.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_photo_importer.h"
#include "layout/layout_generator.h"
#include "models/collage_model.h"
#include "project/project_file_service.h"
#include "project/zip_reader.h"
#include "support/model_setup.h"
#include "support/tree_notation.h"

namespace tilora {
namespace {

using testing::asLinear;
using testing::makePhoto;
using testing::parse;

// A project file's entries by name. The archive's own timestamps are left out: two saves of the
// same document a second apart differ only there.
std::map<std::string, std::vector<std::uint8_t>> saved(const CollageModel& model) {
    // Serialises in memory and unpacks the archive again, so a comparison covers the content of
    // each entry under its name; the map also makes the order of entries in the archive
    // irrelevant.
    const Bytes bytes = ProjectFileService().serialize(model);
    ZipReader zip(bytes.data(), bytes.size());
    std::map<std::string, std::vector<std::uint8_t>> entries;
    for (const auto& entry : zip.entries())
        entries[entry.name] = zip.read(entry);
    return entries;
}

// The tiles and photos that load() hands to the model, held here as the same shared objects. A
// test can thus still name a tile after an operation took it off the page, and can read a photo's
// fields directly to see what undo restored.
struct Document {
    testing::Tree tree;
    std::vector<PhotoPtr> photos;
};

// A page with a nested row, one empty tile, a second class on one gap and three photos, one of
// them not yet placed.
Document load(CollageModel& model) {
    Document doc{
        parse("H[A 1, V[B 1, C 2 | k] 1 | default]"),
        {makePhoto("p1", 4000, 3000), makePhoto("p2", 3000, 4000), makePhoto("p3", 2000, 2000)}};
    // Different bytes for each photo, so that a saved file with two photos' contents mixed up
    // would not compare equal.
    for (int i = 0; i < 3; ++i)
        doc.photos[static_cast<std::size_t>(i)]->bytes = Bytes(16, static_cast<std::uint8_t>(i));
    // C stays empty and p3 stays without a tile; the operations that swap into an empty tile and
    // those that place or replace a photo depend on this.
    doc.tree["A"]->photo = doc.photos[0];
    doc.tree["B"]->photo = doc.photos[1];
    // p1 follows the faces found on import; p2 was zoomed and placed by hand.
    doc.photos[0]->focus = FocusBox{0.6, 0.1, 0.8, 0.3};
    // p2 has a focus as well as a hand-made crop, so resetting its crop or fitting its zoom has
    // something to change.
    doc.photos[1]->focus = FocusBox{0.1, 0.1, 0.3, 0.2};
    doc.photos[1]->zoom = 1.5;
    doc.photos[1]->alignment = {0.25, 0.75};
    doc.photos[1]->croppedByHand = true;
    // The model gets the very root and photo pointers held in doc, not copies. Class k is appended
    // to the classes already there, because the outer gap uses "default". The tests expect this
    // setup to leave no undo step and no unsaved changes.
    testing::setDocument(model, [&](ProjectData& d) {
        d.layout = doc.tree.root;
        d.photos = doc.photos;
        d.borderClasses.classes.push_back(
            std::make_shared<BorderClass>(BorderClass{"k", "Thin", 1.0, 0xFF112233, true}));
    });
    return doc;
}

// Looks up the column of B and C from the current layout on each call. It needs a root whose
// second child is itself a row or column, as in the tree that load() builds.
LinearNodePtr inner(const CollageModel& model) {
    return asLinear(asLinear(model.layout())->children[1]);
}

// One user action under a name that is shown when a check fails. It gets the Document too, so that
// it can address tiles by their letter and photos by index.
struct Operation {
    const char* name;
    std::function<void(CollageModel&, const Document&)> apply;
};

// Each entry must change the saved file of a freshly loaded document and leave exactly one step,
// or the first test fails. The order matters as well: the second test runs them all in turn on a
// single model, where removing B and A turns later entries that name those tiles into no-ops.
const Operation kOperations[] = {
    {"insert tile",
     [](CollageModel& m, const Document& d) { m.insertTile(d.tree["A"], TileEdge::bottom); }},
    {"insert tile beside",
     [](CollageModel& m, const Document& d) { m.insertTile(d.tree["C"], TileEdge::bottom); }},
    {"remove tile", [](CollageModel& m, const Document& d) { m.removeTile(d.tree["B"]); }},
    {"remove tile with sibling row",
     [](CollageModel& m, const Document& d) { m.removeTile(d.tree["A"]); }},
    {"drag a gap (many updates)",
     [](CollageModel& m, const Document&) {
         // 25 small moves of the same gap, 0.25 in total, must merge into one step; sealStep()
         // then closes it, like letting go of the mouse.
         for (int i = 0; i < 25; ++i)
             m.moveDivider(asLinear(m.layout()), 0, 0.01);
         m.sealStep();
     }},
    {"swap photos",
     [](CollageModel& m, const Document& d) { m.swapPhotos(d.tree["A"], d.tree["B"]); }},
    {"swap into an empty tile",
     [](CollageModel& m, const Document& d) { m.swapPhotos(d.tree["A"], d.tree["C"]); }},
    {"place a photo",
     [](CollageModel& m, const Document& d) { m.fillTile(d.tree["C"], d.photos[2]); }},
    {"replace a photo",
     [](CollageModel& m, const Document& d) { m.fillTile(d.tree["A"], d.photos[2]); }},
    {"crop a photo",
     [](CollageModel& m, const Document& d) {
         m.setPhotoAlignment(d.tree["A"], {0.1, 0.9});
     }},
    {"zoom a photo with the wheel (one gesture)",
     [](CollageModel& m, const Document& d) {
         // Zoom climbs from 1.25 to 2.5 while the horizontal alignment goes from 0.1 to 0.6. The
         // final true marks the updates as parts of one gesture; the menu entry below leaves it
         // out.
         for (int i = 1; i <= 6; ++i)
             m.zoomPhoto(d.tree["A"], 1 + 0.25 * i, Alignment{0.1 * i, 0.3}, true);
         m.sealStep();
     }},
    {"zoom in from the menu",
     [](CollageModel& m, const Document& d) { m.zoomPhoto(d.tree["A"], 2); }},
    {"fit a zoomed photo", [](CollageModel& m, const Document& d) { m.zoomPhoto(d.tree["B"], 1); }},
    {"reset a crop", [](CollageModel& m, const Document& d) { m.resetPhotoCrop(d.tree["B"]); }},
    {"random layout",
     [](CollageModel& m, const Document& d) {
         m.replaceLayout(LayoutGenerator::generate(d.photos));
     }},
    {"arranged layout",
     [](CollageModel& m, const Document& d) {
         m.replaceLayout(LayoutGenerator::generate(d.photos), StepKind::arrangeLayout);
     }},
    {"add a class", [](CollageModel& m, const Document&) { m.addBorderClass("Wide"); }},
    {"delete a class in use", [](CollageModel& m, const Document&) { m.removeBorderClass("k"); }},
    {"rename a class (typing)",
     [](CollageModel& m, const Document&) {
         for (const char* name : {"T", "Th", "Thi", "Thick"})
             m.updateBorderClass("k", std::string(name));
         m.sealStep();
     }},
    {"class width (typing)",
     [](CollageModel& m, const Document&) {
         // The first width equals the one k was loaded with, so that update alters nothing; the
         // whole run must still end as one step.
         for (double width : {1.0, 1.5, 15.0})
             m.updateBorderClass("k", std::nullopt, width);
         m.sealStep();
     }},
    {"class colour",
     [](CollageModel& m, const Document&) { m.updateBorderClass("k", {}, {}, 0xFFAA0000u); }},
    {"frame width",
     [](CollageModel& m, const Document&) { m.updateBorderClass("default", {}, 7.5); }},
    {"assign a class to a gap",
     [](CollageModel& m, const Document&) {
         // Gap 0 of the outer row goes from "default" to "k"; the next entry does the reverse for
         // the gap between B and C, which starts with "k".
         m.setDividerBorderClass(asLinear(m.layout()), 0, "k");
     }},
    {"assign a class in a nested row",
     [](CollageModel& m, const Document&) { m.setDividerBorderClass(inner(m), 0, "default"); }},
    {"target resolution", [](CollageModel& m, const Document&) { m.setTargetPrintDpi(600); }},
};

// Gives each operation a model of its own and compares whole saved files, so a field that undo
// forgets shows up without a check written for it, provided that it is saved.
TEST(EditHistory, EveryOperationUndoesAndRedoesToTheSameFile) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        CollageModel model(PaperFormatRegistry::predefined()[4]);
        const Document doc = load(model);
        const auto before = saved(model);
        int notified = 0;
        // Added after load(), so that setting up the document is not counted.
        model.addListener([&](Changes) { ++notified; });

        op.apply(model, doc);
        // Taken once, right after the operation. For the random layout this means redo has to
        // bring back the layout that was generated; generating another would not match.
        const auto after = saved(model);
        ASSERT_NE(after, before) << "the operation changed nothing";
        EXPECT_EQ(model.history().size(), 1u) << "one user action, one step";
        EXPECT_TRUE(model.hasUnsavedChanges());
        ASSERT_TRUE(model.history().canUndo());

        // Twice round, so a step survives being undone and redone.
        for (int round = 0; round < 2; ++round) {
            // The operation itself may have notified many times, as a drag does; from here only
            // the undo counts, and it must report all its changes in one call.
            notified = 0;
            model.undo();
            EXPECT_EQ(saved(model), before);
            EXPECT_FALSE(model.hasUnsavedChanges()) << "back at the state that was opened";
            EXPECT_EQ(notified, 1);
            // The tiles of the page before are the very objects again: views and selections that
            // hold them stay valid.
            for (const auto& [name, tile] : doc.tree.tiles)
                EXPECT_TRUE(model.contains(tile.get())) << name;
            EXPECT_FALSE(model.history().canUndo());

            model.redo();
            EXPECT_EQ(saved(model), after);
            EXPECT_TRUE(model.hasUnsavedChanges());
            EXPECT_FALSE(model.history().canRedo());
        }
    }
}

// Keeps the saved file after each step: states[0] is the loaded document and states[k] the one
// after k steps. Walking back and forth must meet each of them in turn, which fails if a step
// relies on anything a neighbouring step changed and did not restore.
TEST(EditHistory, StepsUndoInReverseOrderAcrossOperations) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    const Document doc = load(model);
    std::vector<std::map<std::string, std::vector<std::uint8_t>>> states{saved(model)};
    for (const Operation& op : kOperations) {
        // Some operations name tiles that an earlier one removed; those do nothing and add no step.
        const auto stepsBefore = model.history().size();
        // A state is stored only if the history grew. Storing one for a no-op as well would shift
        // the indices against the steps, and the comparisons below would fail.
        op.apply(model, doc);
        if (model.history().size() != stepsBefore)
            states.push_back(saved(model));
    }
    // Guards against a run in which most operations silently did nothing: at least ten steps must
    // have been recorded.
    ASSERT_GT(states.size(), 10u);
    // The condition tests i and then lowers it, so the body starts at the state before the last.
    // With 4 states it sees 2, 1 and 0, which makes three undos, and the unsigned index is never
    // used after wrapping.
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        model.undo();
        ASSERT_EQ(saved(model), states[i]) << "after undoing back to state " << i;
    }
    EXPECT_FALSE(model.hasUnsavedChanges());
    for (std::size_t i = 1; i < states.size(); ++i) {
        model.redo();
        ASSERT_EQ(saved(model), states[i]) << "after redoing to state " << i;
    }
}

TEST(EditHistory, SeparateDragsAndFieldsAreSeparateSteps) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    load(model);
    const auto root = asLinear(model.layout());
    // The first two moves merge into step 1, the move after the seal is step 2, and the inner gap
    // is step 3.
    model.moveDivider(root, 0, 0.1);
    model.moveDivider(root, 0, 0.1);
    model.sealStep();  // released
    model.moveDivider(root, 0, 0.1);
    model.moveDivider(inner(model), 0, 0.1);  // another gap: its own step even without a release
    EXPECT_EQ(model.history().size(), 3u);

    // "A" and "AB" merge into step 4, the width is step 5, and "ABC" is step 6: it cannot join the
    // earlier rename because the width edit lies between. One undo therefore gives "AB" and not
    // the loaded name "Thin".
    model.updateBorderClass("k", std::string("A"));
    model.updateBorderClass("k", std::string("AB"));
    model.updateBorderClass("k", std::nullopt, 4.0);  // another field
    model.updateBorderClass("k", std::string("ABC"));
    EXPECT_EQ(model.history().size(), 6u);
    model.undo();
    EXPECT_EQ(model.borderClasses().find("k")->name, "AB");
    EXPECT_TRUE(model.history().redoKind() == StepKind::renameBorderClass);
}

TEST(EditHistory, EachWheelGestureIsOneStep) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    const Document doc = load(model);
    // Three steps come out: A up to 1.7, A up to 2.5 after the seal, and B up to 3.5. B needs no
    // seal before it, since another photo starts a new step.
    for (double zoom : {1.2, 1.4, 1.7})
        model.zoomPhoto(doc.tree["A"], zoom, Alignment{0.4, 0.5}, true);
    model.sealStep();  // the wheel rested
    for (double zoom : {2.0, 2.5})
        model.zoomPhoto(doc.tree["A"], zoom, Alignment{0.6, 0.5}, true);
    model.zoomPhoto(doc.tree["B"], 3.0, Alignment{0.5, 0.5}, true);  // another photo
    model.zoomPhoto(doc.tree["B"], 3.5, Alignment{0.5, 0.5}, true);
    EXPECT_EQ(model.history().size(), 3u);

    model.undo();
    // Undo writes into the same photo objects that doc holds. Each step restores the state before
    // its gesture began, so B skips 3.0 and returns to the loaded 1.5, and A next returns to 1.7
    // with the alignment of the first gesture.
    EXPECT_EQ(doc.photos[1]->zoom, 1.5) << "the other photo's gesture undone whole";
    model.undo();
    EXPECT_EQ(doc.photos[0]->zoom, 1.7);
    EXPECT_EQ(doc.photos[0]->alignment, (Alignment{0.4, 0.5}));
    EXPECT_TRUE(doc.photos[0]->croppedByHand);
    model.undo();
    EXPECT_EQ(doc.photos[0]->zoom, 1.0);
    EXPECT_EQ(doc.photos[0]->alignment, (Alignment{0.5, 0.5}));
    EXPECT_FALSE(doc.photos[0]->croppedByHand) << "follows its focus again";
    EXPECT_TRUE(model.history().redoKind() == StepKind::zoomPhoto);
}

TEST(EditHistory, SavedStateFollowsUndoAndRedo) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    const Document doc = load(model);
    model.setTargetPrintDpi(600);
    model.swapPhotos(doc.tree["A"], doc.tree["B"]);
    model.markSaved(model.revision(), "/tmp/x.tilora");
    EXPECT_FALSE(model.hasUnsavedChanges());

    model.undo();
    EXPECT_TRUE(model.hasUnsavedChanges()) << "the file holds the swap";
    model.redo();
    EXPECT_FALSE(model.hasUnsavedChanges()) << "redo returns to the saved state";

    // A new edit after an undo drops the redo branch; the saved state is then gone for good.
    model.undo();
    // The history was 600 dpi, then the swap. With the swap undone, this edit takes its place as
    // the second step.
    model.setTargetPrintDpi(150);
    EXPECT_FALSE(model.history().canRedo());
    EXPECT_TRUE(model.hasUnsavedChanges());
    // Back at 600 dpi without the swap, the same content as after the first undo, which the saved
    // file does not hold.
    model.undo();
    EXPECT_TRUE(model.hasUnsavedChanges()) << "the saved state had the swap";
}

TEST(EditHistory, EditsWhileTheFileIsWrittenStayUnsaved) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    const Document doc = load(model);
    model.setTargetPrintDpi(600);

    // A save serialises, then writes in the background and records what it serialised.
    const auto revision = model.revision();
    const Bytes bytes = ProjectFileService().serialize(model);
    model.swapPhotos(doc.tree["A"], doc.tree["B"]);  // while the file is being written
    model.markSaved(revision, "/tmp/x.tilora");
    EXPECT_TRUE(model.hasUnsavedChanges()) << "the swap is not in the file";
    EXPECT_EQ(model.filePath(), "/tmp/x.tilora");

    model.undo();
    EXPECT_FALSE(model.hasUnsavedChanges()) << "undoing the swap gives the state that was written";

    // A merged drag goes on changing the state after the save took it.
    model.moveDivider(asLinear(model.layout()), 0, 0.1);
    // The second move joins the step of the first, so the number of steps stays the same. The
    // revision must change all the same, or marking this one as saved would also cover the later
    // move.
    const auto duringDrag = model.revision();
    model.moveDivider(asLinear(model.layout()), 0, 0.1);
    model.markSaved(duringDrag);
    EXPECT_TRUE(model.hasUnsavedChanges());
    EXPECT_FALSE(bytes.empty());
}

TEST(EditHistory, NoOpsAndSelectionAreNoSteps) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    const Document doc = load(model);
    // Each call here asks for what is already so or is not allowed: a tile swapped with itself,
    // the present resolution, the photo A already shows, a class update without any field, and a
    // tile that is not on the page.
    model.selectTile(doc.tree["A"]);
    model.swapPhotos(doc.tree["A"], doc.tree["A"]);
    model.setTargetPrintDpi(model.targetPrintDpi());
    model.fillTile(doc.tree["A"], doc.photos[0]);
    model.updateBorderClass("k");
    model.removeBorderClass("default");  // protected
    model.removeTile(std::make_shared<TileNode>("not-on-the-page"));
    EXPECT_EQ(model.history().size(), 0u);
    EXPECT_FALSE(model.hasUnsavedChanges());
}

TEST(EditHistory, HistoryIsBoundedAndKeepsTheNewestSteps) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    load(model);
    // Sets 100 to 1199, a new value each time. Of these, the steps that set 200 to 1199 are kept,
    // so undoing the oldest of them leads to 199.
    for (int i = 0; i < 1100; ++i)
        model.setTargetPrintDpi(100 + i);
    EXPECT_EQ(model.history().size(), 1000u);
    while (model.history().canUndo())
        model.undo();
    EXPECT_EQ(model.targetPrintDpi(), 199) << "the oldest hundred steps were dropped";
    EXPECT_TRUE(model.hasUnsavedChanges()) << "the opened state is out of reach";
}

TEST(EditHistory, UndoDropsASelectionOfATileThatLeftThePage) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    const Document doc = load(model);
    model.insertTile(doc.tree["A"], TileEdge::right);
    // Inserting to the right of A puts the new tile directly after it in the outer row, which
    // moves the column of B and C to index 2.
    const auto added = std::static_pointer_cast<TileNode>(asLinear(model.layout())->children[1]);
    model.selectTile(added);
    // Listening starts after the selection, so seen holds what undo reported. It keeps only the
    // latest call, so both changes must arrive together.
    Changes seen;
    model.addListener([&](Changes c) { seen = c; });
    model.undo();
    EXPECT_FALSE(model.selectedTile());
    EXPECT_TRUE(seen.has(Change::selection));
    EXPECT_TRUE(seen.has(Change::layoutStructure));
}

}  // namespace
}  // namespace tilora
