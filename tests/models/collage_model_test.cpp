/*
 * Tests CollageModel, which holds the document, the selection, the saved state and the listeners,
 * and reports a change once it is complete. The large table runs operations on a fresh Fixture
 * from four starting states and checks the saved flag, the number of notifications and the
 * selection. Photos arrive through an importer handed to the constructor: the Fixture's answers at
 * once, while ImportFixture's stores the callbacks so a test decides when the answer comes. Adding
 * photos to the library leaves the saved flag alone, whereas edits to tiles, dividers, classes or
 * dpi clear it.
 */
#include "models/collage_model.h"
#include "project/project_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "fake_photo_importer.h"
#include "layout/layout_generator.h"
#include "support/model_setup.h"
#include "support/tree_notation.h"

namespace tilora {
namespace {

using testing::asLinear;
using testing::makePhoto;
using testing::parse;

// Taken by position from the predefined list, so these tests depend on its order. The
// applyProjectData row loads entry 3 instead.
const PaperFormat kA4 = PaperFormatRegistry::predefined()[4];

TEST(CollageModel, InitialState) {
    CollageModel model(kA4);
    EXPECT_EQ(model.format(), kA4);
    ASSERT_TRUE(model.layout());
    ASSERT_TRUE(model.layout()->isTile());
    const auto& tile = static_cast<const TileNode&>(*model.layout());
    EXPECT_TRUE(std::regex_match(tile.id, std::regex(R"(t\d+_\d+)"))) << tile.id;
    EXPECT_FALSE(tile.photo);
    EXPECT_TRUE(model.photos().empty());
    EXPECT_EQ(projectjson::toJson(model.borderClasses()),
              projectjson::toJson(BorderClassRegistry::withDefault()));
    // The "same value" row of the bookkeeping table relies on this 300.
    EXPECT_EQ(model.targetPrintDpi(), 300);
    EXPECT_FALSE(model.filePath());
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_FALSE(model.selectedTile());
    EXPECT_FALSE(model.selectedDivider());
}

// Time alone could repeat within a fast loop; the number after the underscore has to keep the ids
// apart.
TEST(CollageModel, IdsAreUniqueEvenWithinOneMicrosecond) {
    const std::regex form(R"(t(\d+)_(\d+))");
    std::set<std::string> ids;
    for (int i = 0; i < 5000; ++i) {
        const std::string id = CollageModel::_newId();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 5000u);

    // The counter is shared by all models of the process.
    CollageModel a(kA4);
    CollageModel b(kA4);
    EXPECT_NE(static_cast<TileNode&>(*a.layout()).id, static_cast<TileNode&>(*b.layout()).id);
}

TEST(CollageModel, ListenersAreCalledOnceInRegistrationOrder) {
    CollageModel model(kA4);
    std::vector<int> calls;
    model.addListener([&](Changes) { calls.push_back(1); });
    const auto second = model.addListener([&](Changes) { calls.push_back(2); });
    model.addListener([&](Changes) { calls.push_back(3); });

    // Must differ from the initial 300, since setting the current value notifies nobody.
    model.setTargetPrintDpi(600);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

    calls.clear();
    model.removeListener(second);
    // Selecting null notifies even though nothing was selected before, so it serves as a second
    // trigger.
    model.selectTile(nullptr);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(CollageModel, ListenerMayRemoveAnotherDuringNotification) {
    CollageModel model(kA4);
    std::vector<int> calls;
    // Captured by reference because the second listener's id does not exist yet when the first
    // lambda is created.
    CollageModel::ListenerId later = 0;
    model.addListener([&](Changes) {
        calls.push_back(1);
        model.removeListener(later);
    });
    later = model.addListener([&](Changes) { calls.push_back(2); });
    // The first listener unregisters the second in the middle of the round, and the second must
    // then be skipped in that same round.
    model.setTargetPrintDpi(150);
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(DividerRef, EqualityIsByNodeIdentityAndIndex) {
    const auto tree = parse("H[A 1, B 1, C 1 | d d]");
    const auto node = asLinear(tree.root);
    // Same content in a different node object, which must count as a different divider.
    const auto twin = asLinear(node->deepCopy());
    const std::hash<DividerRef> hash;

    EXPECT_EQ((DividerRef{node, 1}), (DividerRef{node, 1}));
    EXPECT_EQ(hash(DividerRef{node, 1}), hash(DividerRef{node, 1}));
    EXPECT_NE((DividerRef{node, 0}), (DividerRef{node, 1}));
    EXPECT_NE((DividerRef{node, 1}), (DividerRef{twin, 1}));
    // Four entries, of which {node, 1} comes twice, leave 3.
    std::unordered_set<DividerRef> set{{node, 0}, {node, 1}, {twin, 1}, {node, 1}};
    EXPECT_EQ(set.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// The saved/notified/selection bookkeeping of every operation.

enum class Unsaved { set, unchanged, cleared };
// onceIfWasUnsaved is for markSaved, which has something to report just when the model was
// unsaved.
enum class Notified { once, never, onceIfWasUnsaved };
// unchanged means the selection the Fixture began with, tile B or the divider; dividerCleared
// drops a divider but keeps a selected tile B.
enum class Selection { unchanged, tileA, dividerSet, bothCleared, newTile, dividerCleared };

// A document with two tiles, A holding p1 and B empty, and one gap of class "k" between them. p2
// and p3 are outside the library until a row brings them in.
struct Fixture {
    Fixture(bool unsaved, bool tileSelected, bool importFindsNothing)
        : model(kA4,
                std::make_unique<testing::ImmediatePhotoImporter>(
                    importFindsNothing ? std::vector<PhotoPtr>{} : std::vector<PhotoPtr>{p2, p3},
                    importFindsNothing ? nullptr : p3)) {
        tree["A"]->photo = p1;
        testing::setDocument(model, [&](ProjectData& d) {
            d.layout = tree.root;
            d.photos = {p1};
            d.borderClasses.classes.push_back(
                std::make_shared<BorderClass>(BorderClass{"k", "K", 1.0, 0xFF000000, true}));
        });
        // Set after the document is in place, so the flag asked for is what the operation starts
        // from.
        testing::setSaved(model, !unsaved);
        if (tileSelected) {
            model.selectTile(tree["B"]);
        } else {
            model.selectDivider(DividerRef{root, 0});
        }
    }

    // Declaration order matters: root reads tree, and the model's initializer reads p2 and p3, so
    // model has to come last.
    testing::Tree tree = parse("H[A 1, B 1 | k]");
    LinearNodePtr root = asLinear(tree.root);
    PhotoPtr p1 = makePhoto("p1");
    PhotoPtr p2 = makePhoto("p2");
    PhotoPtr p3 = makePhoto("p3");
    CollageModel model;
};

// Everything a listener could look at, so a listener's view can be compared with the end state.
std::string snapshot(const CollageModel& m) {
    std::ostringstream s;
    // Content goes in as JSON but the selection as object addresses, so snapshots can be compared
    // only within one process.
    s << projectjson::toJson(m.format()).dump() << '|' << projectjson::toJson(*m.layout()).dump()
      << '|' << projectjson::toJson(m.borderClasses()).dump() << '|' << m.targetPrintDpi() << '|'
      << m.hasUnsavedChanges() << '|' << m.selectedTile().get() << '|'
      << (m.selectedDivider() ? m.selectedDivider()->node.get() : nullptr) << '|';
    for (const auto& p : m.photos())
        s << projectjson::toJson(*p).dump();
    return s.str();
}

struct Row {
    const char* name;
    std::function<void(Fixture&)> op;
    Unsaved unsaved;
    Notified notified;
    Selection selection;
    // When true, the importer delivers an empty list or a null photo, as after a cancelled dialog.
    bool importFindsNothing = false;
};

TEST(CollageModel, BookkeepingOfEveryOperation) {
    // Columns are name, operation, effect on the saved flag, notifications and selection; the
    // optional last one makes the import come back empty. Selection changes notify without making
    // the document unsaved.
    const std::vector<Row> rows = {
        {"setTargetPrintDpi", [](Fixture& f) { f.model.setTargetPrintDpi(150); }, Unsaved::set,
         Notified::once, Selection::unchanged},
        // What changes nothing is no step: the saved state stays, nobody is told.
        {"setTargetPrintDpi same value", [](Fixture& f) { f.model.setTargetPrintDpi(300); },
         Unsaved::unchanged, Notified::never, Selection::unchanged},
        {"selectTile", [](Fixture& f) { f.model.selectTile(f.tree["A"]); }, Unsaved::unchanged,
         Notified::once, Selection::tileA},
        {"selectDivider",
         [](Fixture& f) {
             // With the divider as starting selection this selects it again, and that still
             // notifies once.
             f.model.selectDivider(DividerRef{f.root, 0});
         },
         Unsaved::unchanged, Notified::once, Selection::dividerSet},
        {"markSaved", [](Fixture& f) { f.model.markSaved(f.model.revision()); }, Unsaved::cleared,
         Notified::onceIfWasUnsaved, Selection::unchanged},
        {"applyProjectData",
         [](Fixture& f) {
             // Replaces the whole tree, so a tile or divider selected in the old one cannot stay
             // selected. The result counts as saved.
             f.model.applyProjectData(ProjectData{PaperFormatRegistry::predefined()[3],
                                                  parse("X").root,
                                                  {f.p2},
                                                  BorderClassRegistry::withDefault(),
                                                  150});
         },
         Unsaved::cleared, Notified::once, Selection::bothCleared},
        {"addPhotosFromFiles", [](Fixture& f) { f.model.addPhotosFromFiles(nullptr); },
         Unsaved::unchanged, Notified::once, Selection::unchanged},
        {"addPhotosFromFiles cancelled", [](Fixture& f) { f.model.addPhotosFromFiles(nullptr); },
         Unsaved::unchanged, Notified::never, Selection::unchanged, true},
        {"addPhotoFromUrl", [](Fixture& f) { f.model.addPhotoFromUrl("u", nullptr, nullptr); },
         Unsaved::unchanged, Notified::once, Selection::unchanged},
        {"addPhotoFromUrl no image",
         [](Fixture& f) { f.model.addPhotoFromUrl("u", nullptr, nullptr); }, Unsaved::unchanged,
         Notified::never, Selection::unchanged, true},
        {"insertTile", [](Fixture& f) { f.model.insertTile(f.tree["A"], TileEdge::right); },
         Unsaved::set, Notified::once, Selection::newTile},
        {"removeTile", [](Fixture& f) { f.model.removeTile(f.tree["A"]); }, Unsaved::set,
         Notified::once, Selection::dividerCleared},
        {"moveDivider", [](Fixture& f) { f.model.moveDivider(f.root, 0, 0.1); }, Unsaved::set,
         Notified::once, Selection::unchanged},
        {"swapPhotos", [](Fixture& f) { f.model.swapPhotos(f.tree["A"], f.tree["B"]); },
         Unsaved::set, Notified::once, Selection::unchanged},
        {"swapPhotos with itself", [](Fixture& f) { f.model.swapPhotos(f.tree["A"], f.tree["A"]); },
         Unsaved::unchanged, Notified::never, Selection::unchanged},
        {"fillTile", [](Fixture& f) { f.model.fillTile(f.tree["B"], f.p2); }, Unsaved::set,
         Notified::once, Selection::unchanged},
        {"setPhotoAlignment",
         [](Fixture& f) {
             f.model.setPhotoAlignment(f.tree["A"], {0.2, 0.3});
         },
         Unsaved::set, Notified::once, Selection::unchanged},
        {"setPhotoAlignment on an empty tile",
         [](Fixture& f) {
             f.model.setPhotoAlignment(f.tree["B"], {0.2, 0.3});
         },
         Unsaved::unchanged, Notified::never, Selection::unchanged},
        {"setDividerBorderClass",
         [](Fixture& f) { f.model.setDividerBorderClass(f.root, 0, "default"); }, Unsaved::set,
         Notified::once, Selection::unchanged},
        {"addBorderClass", [](Fixture& f) { f.model.addBorderClass("New class"); }, Unsaved::set,
         Notified::once, Selection::unchanged},
        {"updateBorderClass", [](Fixture& f) { f.model.updateBorderClass("k", {}, 0.5); },
         Unsaved::set, Notified::once, Selection::unchanged},
        {"updateBorderClass with nothing given", [](Fixture& f) { f.model.updateBorderClass("k"); },
         Unsaved::unchanged, Notified::never, Selection::unchanged},
        {"removeBorderClass", [](Fixture& f) { f.model.removeBorderClass("k"); }, Unsaved::set,
         Notified::once, Selection::unchanged},
        {"removeBorderClass default", [](Fixture& f) { f.model.removeBorderClass("default"); },
         Unsaved::unchanged, Notified::never, Selection::unchanged},
        {"replaceLayout",
         [](Fixture& f) { f.model.replaceLayout(LayoutGenerator::generate(f.model.photos())); },
         Unsaved::set, Notified::once, Selection::bothCleared},
    };

    for (const Row& row : rows) {
        for (bool startUnsaved : {false, true}) {
            for (bool startWithTile : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << row.name << (startUnsaved ? ", unsaved" : ", saved")
                             << (startWithTile ? ", tile selected" : ", divider selected"));
                // A new Fixture for each combination, since an operation's changes would otherwise
                // leak into the next run.
                Fixture f(startUnsaved, startWithTile, row.importFindsNothing);
                std::vector<std::string> seen;
                // Attached after the Fixture has finished, so notifications from its setup are not
                // counted.
                f.model.addListener([&](Changes) { seen.push_back(snapshot(f.model)); });

                row.op(f);

                // unchanged has to match the starting flag: a no-op must neither set it on a saved
                // document nor clear it on an unsaved one.
                const bool expectUnsaved = row.unsaved == Unsaved::set       ? true
                                           : row.unsaved == Unsaved::cleared ? false
                                                                             : startUnsaved;
                EXPECT_EQ(f.model.hasUnsavedChanges(), expectUnsaved);

                const std::size_t expectCalls = row.notified == Notified::once ? 1
                                                : row.notified == Notified::never
                                                    ? 0
                                                    : (startUnsaved ? 1 : 0);
                ASSERT_EQ(seen.size(), expectCalls);
                if (expectCalls == 1) {
                    // Equality means the notification came last: a listener called before the
                    // selection or the flag was updated would have recorded another string.
                    EXPECT_EQ(seen[0], snapshot(f.model)) << "listener saw a half-done change";
                }

                const auto& tile = f.model.selectedTile();
                const auto& divider = f.model.selectedDivider();
                switch (row.selection) {
                    case Selection::unchanged:
                        if (startWithTile) {
                            EXPECT_EQ(tile, f.tree["B"]);
                            EXPECT_FALSE(divider);
                        } else {
                            EXPECT_FALSE(tile);
                            EXPECT_EQ(divider, (DividerRef{f.root, 0}));
                        }
                        break;
                    case Selection::tileA:
                        EXPECT_EQ(tile, f.tree["A"]);
                        EXPECT_FALSE(divider);
                        break;
                    case Selection::dividerSet:
                        EXPECT_FALSE(tile);
                        EXPECT_EQ(divider, (DividerRef{f.root, 0}));
                        break;
                    case Selection::bothCleared:
                        EXPECT_FALSE(tile);
                        EXPECT_FALSE(divider);
                        break;
                    case Selection::newTile:
                        ASSERT_TRUE(tile);
                        EXPECT_NE(tile, f.tree["A"]);
                        EXPECT_NE(tile, f.tree["B"]);
                        // The selected tile has to be part of the model's tree, not just a newly
                        // created object.
                        EXPECT_TRUE(f.model.contains(tile.get()));
                        EXPECT_FALSE(divider);
                        break;
                    case Selection::dividerCleared:
                        // Removing A from a two-tile row leaves no gap for the divider to refer
                        // to; B still exists and stays selected.
                        EXPECT_EQ(tile, startWithTile ? f.tree["B"] : nullptr);
                        EXPECT_FALSE(divider);
                        break;
                }
            }
        }
    }
}

TEST(CollageModel, ApplyProjectDataRefillsTheSameLibrary) {
    CollageModel model(kA4);
    const auto old = makePhoto("old");
    model.fillTile(std::static_pointer_cast<TileNode>(model.layout()), old);
    // Starts unsaved and with a path: loading has to clear the first and keep the second.
    testing::setSaved(model, false, "/tmp/a.tilora");
    // Taken before the load; the address check below shows that the same vector is refilled, so a
    // reference kept by a caller stays valid.
    const std::vector<PhotoPtr>& library = model.photos();

    ProjectData data;
    data.format = PaperFormatRegistry::custom(100, 200).withOrientation(PageOrientation::landscape);
    data.layout = parse("H[X 1, Y 2 | k]").root;
    data.photos = {makePhoto("a"), makePhoto("b")};
    data.borderClasses = projectjson::readBorderClasses(
        Json::parse(R"([{"id":"k","name":"K","width":4,"color":"#FF0000FF"}])"));
    data.targetPrintDpi = 600;
    // Copies made before data is moved from, after which its members can no longer be relied on.
    const auto layout = data.layout;
    const auto photos = data.photos;
    model.applyProjectData(std::move(data));

    EXPECT_EQ(&library, &model.photos());
    EXPECT_EQ(library, photos);
    EXPECT_EQ(model.layout(), layout);
    // Landscape swaps the 100 x 200 custom format, so the width is 200.
    EXPECT_EQ(model.format().widthMm(), 200);
    EXPECT_EQ(model.borderClasses().resolve("k").width, 4.0);
    EXPECT_EQ(model.targetPrintDpi(), 600);
    EXPECT_EQ(model.filePath(), "/tmp/a.tilora");
    EXPECT_FALSE(model.hasUnsavedChanges());
}

// ---------------------------------------------------------------------------------------------
// Adding photos through the importer.

struct ImportFixture : ::testing::Test {
    // Shared with the importer inside the model, so the stored callbacks outlive the model when a
    // test resets it. It must be declared before model, whose initializer uses it.
    std::shared_ptr<testing::PendingImports> pending = std::make_shared<testing::PendingImports>();
    std::unique_ptr<CollageModel> model =
        std::make_unique<CollageModel>(kA4, std::make_unique<testing::FakePhotoImporter>(pending));
    int notifications = 0;

    void SetUp() override {
        model->addListener([this](Changes) { ++notifications; });
    }
};

TEST_F(ImportFixture, PhotosFromFilesAreAppendedWhenTheImportEnds) {
    const auto existing = makePhoto("existing");
    model->addPhotos({existing});
    std::vector<std::vector<PhotoPtr>> results;
    model->addPhotosFromFiles([&](std::vector<PhotoPtr> added) { results.push_back(added); });
    ASSERT_EQ(pending->files.size(), 1u);
    EXPECT_EQ(model->photos().size(), 1u) << "nothing is added while the dialog is open";

    // The user works on meanwhile; the import appends behind what is there at resumption.
    const auto meanwhile = makePhoto("meanwhile");
    model->addPhotos({meanwhile});
    // Clears the counts from the two addPhotos calls, leaving the import's own notification to be
    // counted.
    notifications = 0;
    const auto a = makePhoto("a");
    const auto b = makePhoto("b");
    pending->files[0]({a, b});

    EXPECT_EQ(model->photos(), (std::vector<PhotoPtr>{existing, meanwhile, a, b}));
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(model->hasUnsavedChanges());
    ASSERT_EQ(results.size(), 1u);
    // The caller gets only the newly imported photos, without existing or meanwhile.
    EXPECT_EQ(results[0], (std::vector<PhotoPtr>{a, b}));
}

TEST_F(ImportFixture, CancelledFileDialogChangesNothing) {
    std::vector<std::vector<PhotoPtr>> results;
    model->addPhotosFromFiles([&](std::vector<PhotoPtr> added) { results.push_back(added); });
    // An empty answer stands for cancelling. The caller still hears back, with an empty list,
    // while listeners hear nothing.
    pending->files[0]({});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].empty());
    EXPECT_TRUE(model->photos().empty());
    EXPECT_EQ(notifications, 0);
}

TEST_F(ImportFixture, PhotoFromUrl) {
    std::vector<PhotoPtr> results;
    model->addPhotoFromUrl(
        "http://127.0.0.1:1/a.jpg", [&](PhotoPtr p) { results.push_back(p); }, nullptr);
    model->addPhotoFromUrl(
        "http://127.0.0.1:1/b.txt", [&](PhotoPtr p) { results.push_back(p); }, nullptr);
    EXPECT_EQ(pending->requestedUrls,
              (std::vector<std::string>{"http://127.0.0.1:1/a.jpg", "http://127.0.0.1:1/b.txt"}));
    const auto a = makePhoto("a");
    pending->urls[0](a);
    pending->urls[1](nullptr);  // downloaded data that is no image

    // The null answer reaches the caller as null but is neither added nor announced, which is why
    // two answers lead to one notification.
    EXPECT_EQ(results, (std::vector<PhotoPtr>{a, nullptr}));
    EXPECT_EQ(model->photos(), (std::vector<PhotoPtr>{a}));
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(model->hasUnsavedChanges());
}

TEST_F(ImportFixture, ImportErrorsReachTheCallerUnchanged) {
    std::vector<std::string> errors;
    bool done = false;
    model->addPhotoFromUrl(
        "http://127.0.0.1:1/x", [&](PhotoPtr) { done = true; },
        [&](const std::string& m) { errors.push_back(m); });
    // Fires the error callback of the single request; the text must arrive word for word and the
    // success callback stays unused.
    pending->failures[0]("Download fehlgeschlagen (HTTP 404)");
    EXPECT_EQ(errors, (std::vector<std::string>{"Download fehlgeschlagen (HTTP 404)"}));
    EXPECT_FALSE(done);
    EXPECT_TRUE(model->photos().empty());
    EXPECT_EQ(notifications, 0);
}

TEST_F(ImportFixture, AnswersAfterTheModelIsGoneAreDropped) {
    int calls = 0;
    model->addPhotosFromFiles([&](std::vector<PhotoPtr>) { ++calls; },
                              [&](const std::string&) { ++calls; });
    model->addPhotoFromUrl(
        "http://127.0.0.1:1/x", [&](PhotoPtr) { ++calls; }, [&](const std::string&) { ++calls; });
    // Destroys the model while both requests are open. pending still holds their callbacks, which
    // must notice that the model is gone and touch neither it nor the caller's functions.
    model.reset();

    pending->files[0]({makePhoto("a")});
    pending->urls[0](makePhoto("b"));
    pending->failures[0]("late");
    pending->failures[1]("late");
    // The success and error functions of both requests raise the same counter, so a single zero
    // covers the four.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(notifications, 0);
}

}  // namespace
}  // namespace tilora
