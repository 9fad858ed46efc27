/*
 * Drives the collage editor as a user would, with clicks and keys on a real stack of screens,
 * while saving, exporting, printing and the photo picker are replaced by fakes that record their
 * calls. A fixture builds model, stack and editor. Tests that need to stop a save or an
 * arrangement half way catch its work and its callbacks and run them by hand, which makes the
 * moments in between visible. The editor takes its hooks when it is constructed, so such tests set
 * the hook first and then replace the editor. Checks then read the model, the widgets, the message
 * bar and the recorded calls. One test sends keys to a bare stack of screens, and two run the
 * application's own background hooks on real threads.
 */
#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "layout/layout_geometry.h"
#include "layout/resolution_advisor.h"
#include "screens/collage_editor_screen.h"
#include "screens/thumbnail_cache.h"
#include "screens/unsaved_changes_dialog.h"
#include "support/model_setup.h"
#include "support/ui_test_support.h"
#include "widgets/controls/app_bar.h"
#include "widgets/controls/button_keys.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/divider_context_toolbar.h"
#include "widgets/editor/export_dialog.h"
#include "widgets/editor/print_dialog.h"
#include "widgets/editor/split_divider.h"

namespace tilora {
namespace {

using namespace tilora::testing;

// The editor on a real screen stack, with the save path, the picker and the other screens faked.
struct EditorFixture {
    // How the faked save goes on: write completes it, cancel reports no path, fail hands out a
    // path but throws when the file is written, defer keeps the continuation until the test runs
    // it.
    enum class SaveMode { write, cancel, fail, defer };

    explicit EditorFixture(std::shared_ptr<CollageModel> m = nullptr) {
        // Without a model of its own a test gets an empty collage on the fifth predefined paper,
        // whose page test below expects sides of 210 to 297.
        model =
            m ? std::move(m) : std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4]);
        // A plain screen lies below the editor, so that going back has somewhere to lead.
        navigator.push(new Screen);
        // The hooks are copied into the editor here. Changing runInBackground or
        // arrangeInBackground later does not reach this editor; those tests pop it and push a new
        // one.
        editor = new CollageEditorScreen(model, hooks());
        navigator.push(editor);
        showWindow(&navigator, QSize(1100, 720));
    }

    // The lambdas hold this and read mode and the flags when they are called, so a test may change
    // those at any time. The two background functions are copied as they are at this moment.
    CollageEditorScreen::Hooks hooks() {
        CollageEditorScreen::Hooks h;
        // Serialising has two stages that can fail separately: this call, and the returned writer,
        // which runs when the file is written. The counter rises before the possible throw, so it
        // counts attempts.
        h.serialize = [this](const CollageModel&) -> FileIoService::Writer {
            ++serialized;
            if (serializeThrows)
                throw std::runtime_error("cannot serialise");
            return [this](const FileIoService::Sink& out) {
                if (packThrows)
                    throw std::runtime_error("cannot pack");
                const std::uint8_t bytes[] = {'P', 'K'};
                out(bytes, sizeof bytes);
            };
        };
        h.runInBackground = runInBackground;
        h.arrangeInBackground = arrangeInBackground;
        h.choosePath = [this](const QStringList& extensions, const QString& name,
                              const std::optional<QString>& existing,
                              std::function<void(std::optional<QString>)> chosen,
                              FileIoService::ErrorCallback) {
            // Recorded before the mode is looked at, so cancelled and failing saves count too.
            saves.push_back({extensions, name, existing});
            // A path the document already has wins over the one a user would pick, as a plain save
            // asks nothing then.
            const std::optional<QString> path = existing ? existing : chosenPath;
            switch (mode) {
                case SaveMode::write:
                // A failing save gets its path like a good one; the error comes later, from
                // writeFile.
                case SaveMode::fail:
                    chosen(path);
                    break;
                case SaveMode::cancel:
                    chosen(std::nullopt);
                    break;
                // The stored continuation holds copies of the callback and the path, because both
                // end with this call.
                case SaveMode::defer:
                    // The save goes on later, when the test says so.
                    pendingSave = [chosen, path] { chosen(path); };
                    break;
            }
        };
        h.writeFile = [this](const QString&, const FileIoService::Writer& write) {
            if (mode == SaveMode::fail)
                throw std::runtime_error("disk full");
            // The bytes are collected and dropped. What matters is that the writer runs, as this
            // is where packThrows takes effect.
            Bytes written;
            write([&](const std::uint8_t* data, std::size_t size) {
                written.insert(written.end(), data, data + size);
            });
            // Reached after the writer has returned, so a failed save does not count as a write.
            ++writes;
        };
        h.openLibrary = [this](QWidget*, std::shared_ptr<CollageModel> m) {
            libraryModels.push_back(m.get());
        };
        // Answers at once with no photo, as if the picker had been cancelled.
        h.pickPhoto = [](QWidget*, std::shared_ptr<CollageModel>,
                         std::function<void(PhotoPtr)> done) { done(nullptr); };
        h.openAbout = [this](QWidget*) { ++aboutOpened; };
        h.openExport = [this](QWidget*, std::shared_ptr<CollageModel> m) {
            exportModels.push_back(m.get());
        };
        h.openPrint = [this](QWidget*, std::shared_ptr<CollageModel> m) {
            printModels.push_back(m.get());
        };
        return h;
    }

    // A closed dialog can still be a child of the navigator for a while, so the search skips
    // closed ones; null means no question is open.
    UnsavedChangesDialog* question() const {
        for (auto* d : navigator.findChildren<UnsavedChangesDialog*>()) {
            if (!d->isClosed())
                return d;
        }
        return nullptr;
    }
    void answer(const char* button) {
        auto* dialog = question();
        // A fatal assertion leaves just this helper, not the test that called it, so tests check
        // what the answer led to.
        ASSERT_NE(dialog, nullptr);
        click(dialog->findChild<QPushButton*>(button));
    }
    void pressBack() { click(editor->appBar()->backButton()); }
    // Compares two pointers without following them, so it also works once the editor is gone.
    bool editorShown() const { return navigator.top() == editor; }
    // A real edit every time: the DPI moves on, so no call is a no-op.
    void change() { model->setTargetPrintDpi(model->targetPrintDpi() == 150 ? 151 : 150); }
    QString fileLabel() const { return editor->findChild<QLabel*>("fileLabel")->text(); }
    // isVisible is true only if all parents are shown as well, one reason why the fixture shows
    // the window.
    bool dotShown() const { return editor->findChild<QWidget*>("unsavedDot")->isVisible(); }

    Navigator navigator;
    std::shared_ptr<CollageModel> model;
    // Tests that need other hooks put a new editor here after popping the old one. The pointer is
    // not cleared when the editor leaves the stack.
    CollageEditorScreen* editor;
    SaveMode mode = SaveMode::write;
    QString chosenPath = "/home/user/projects/summer.tilora";
    bool serializeThrows = false;
    bool packThrows = false;
    // Empty: the file is written in place, so a save completes within the click.
    std::function<void(QObject*, std::function<void()>, std::function<void()>,
                       std::function<void(const QString&)>)>
        runInBackground;
    // Empty: the arrangement runs in place, within the click.
    std::function<void(QObject*, std::function<LayoutNodePtr()>, std::function<void(LayoutNodePtr)>,
                       std::function<void(const QString&)>)>
        arrangeInBackground;
    int serialized = 0;
    int writes = 0;
    int aboutOpened = 0;
    // What the editor asked for in one save. An empty existing means the user has to choose a
    // path.
    struct SaveCall {
        QStringList extensions;
        QString name;
        std::optional<QString> existing;
    };
    std::vector<SaveCall> saves;
    std::function<void()> pendingSave;
    // Plain addresses, compared with the fixture's model to show that the other screens get the
    // same document and not a copy.
    std::vector<CollageModel*> libraryModels;
    std::vector<CollageModel*> exportModels;
    std::vector<CollageModel*> printModels;
};

// Follows one document from untitled to saved: the first save asks for a path, the second reuses
// it, and Save as asks again even though a path is known.
TEST(CollageEditorScreen, NewProjectTitleSaveAndSaveAs) {
    EditorFixture f;
    EXPECT_EQ(f.fileLabel(), "Untitled");
    EXPECT_FALSE(f.dotShown());
    EXPECT_EQ(f.editor->findChild<QLabel*>("editorHeading")->text(),
              QString::fromUtf8("Tilora — Editor"));
    f.change();
    EXPECT_TRUE(f.dotShown());

    // With no background hook set, the whole save runs inside this click, so its results can be
    // checked on the next lines.
    click(f.editor->findChild<QToolButton*>("saveCommand"));
    ASSERT_EQ(f.saves.size(), 1u);
    EXPECT_EQ(f.saves[0].extensions, QStringList{"tilora"});
    EXPECT_EQ(f.saves[0].name, "collage.tilora");
    EXPECT_FALSE(f.saves[0].existing) << "no path yet: the save dialog opens";
    EXPECT_EQ(f.model->filePath(), f.chosenPath.toStdString());
    EXPECT_FALSE(f.model->hasUnsavedChanges());
    EXPECT_FALSE(f.dotShown());
    EXPECT_EQ(f.fileLabel(), "summer.tilora");
    EXPECT_EQ(f.editor->findChild<QLabel*>("fileLabel")->toolTip(), f.chosenPath);
    EXPECT_EQ(SnackBar::currentText(f.editor), "Project saved.");

    // Save with a path writes there, also without changes.
    click(f.editor->findChild<QToolButton*>("saveCommand"));
    ASSERT_EQ(f.saves.size(), 2u);
    EXPECT_EQ(f.saves[1].existing, f.chosenPath);

    // Save as always asks; cancelling keeps the path and shows nothing.
    SnackBar::show(f.editor, "-");
    f.mode = EditorFixture::SaveMode::cancel;
    // An edit before the cancelled save gives it something to leave unsaved; the flag would be
    // false otherwise and prove nothing.
    f.change();
    click(f.editor->findChild<QToolButton*>("saveAsCommand"));
    ASSERT_EQ(f.saves.size(), 3u);
    EXPECT_FALSE(f.saves[2].existing);
    EXPECT_EQ(f.model->filePath(), f.chosenPath.toStdString());
    EXPECT_TRUE(f.model->hasUnsavedChanges());
    // The dash was put there as a marker before the save. Any message from the cancelled save
    // would have replaced it.
    EXPECT_EQ(SnackBar::currentText(f.editor), "-");
}

// Lets a save fail at its two ends, while writing and while serialising. Both must leave the
// document unsaved and report the reason.
TEST(CollageEditorScreen, FailedSaveReportsAndKeepsTheDocumentUnsaved) {
    EditorFixture f;
    f.change();
    f.mode = EditorFixture::SaveMode::fail;
    f.editor->_save(false);
    EXPECT_EQ(SnackBar::currentText(f.editor), "Saving failed: disk full");
    EXPECT_TRUE(f.model->hasUnsavedChanges());
    // A path was chosen, but the document takes it over only after the file has been written.
    EXPECT_FALSE(f.model->filePath());
    f.serializeThrows = true;
    // Starts as true, so the false below can come only from the callback.
    bool result = true;
    f.editor->_save(false, [&](bool saved) { result = saved; });
    EXPECT_FALSE(result);
    // The mode still makes writing fail, so this text shows that the save ended earlier, at
    // serialising.
    EXPECT_EQ(SnackBar::currentText(f.editor), "Saving failed: cannot serialise");
}

TEST(CollageEditorScreen, AnEditWhileTheFileIsWrittenStaysUnsaved) {
    EditorFixture f;
    f.change();
    f.mode = EditorFixture::SaveMode::defer;
    // The save stops at the path question, with its continuation kept in pendingSave.
    f.editor->_save(false);
    ASSERT_TRUE(f.pendingSave);
    f.change();  // typed while the disk is still busy
    // Completes the save with the second edit already in the model. The state marked as saved has
    // to be the one from before that edit.
    f.pendingSave();
    EXPECT_EQ(f.model->filePath(), f.chosenPath.toStdString());
    EXPECT_TRUE(f.model->hasUnsavedChanges()) << "the second edit is not in the file";
    EXPECT_TRUE(f.dotShown());

    // Undoing the late edit returns to exactly what was written.
    click(f.editor->findChild<QToolButton*>("undoCommand"));
    // One step back lands on the saved revision, so the document counts as saved again although
    // undo is itself a change of the model.
    EXPECT_FALSE(f.model->hasUnsavedChanges());
    EXPECT_FALSE(f.dotShown());
    f.pressBack();
    EXPECT_EQ(f.question(), nullptr) << "nothing to lose";
}

// The tooltips name the step that undo or redo would act on, in the current language, and fall
// back to the bare command when there is none.
TEST(CollageEditorScreen, UndoAndRedoCommandsNameTheStep) {
    struct Case {
        bool german;
        const char* undoIdle;
        const char* undoRemove;
        const char* redoRemove;
    };
    for (const Case& c : {
             Case{false, "Undo (Ctrl+Z)", "Undo Remove tile (Ctrl+Z)",
                  "Redo Remove tile (Ctrl+Shift+Z)"},
             Case{true, "R\u00fcckg\u00e4ngig (Strg+Z)",
                  "R\u00fcckg\u00e4ngig: Kachel entfernen (Strg+Z)",
                  "Wiederholen: Kachel entfernen (Strg+Umschalt+Z)"},
         }) {
        // The language is set before the fixture exists, so the editor is built with German texts
        // from the start.
        if (c.german)
            AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
        {
            EditorFixture f;
            auto* undo = f.editor->findChild<QToolButton*>("undoCommand");
            auto* redo = f.editor->findChild<QToolButton*>("redoCommand");
            EXPECT_FALSE(undo->isEnabled());
            EXPECT_FALSE(redo->isEnabled());
            EXPECT_EQ(undo->toolTip(), QString::fromUtf8(c.undoIdle));

            auto only = std::static_pointer_cast<TileNode>(f.model->layout());
            // A second tile goes in first, so that removing the original leaves a layout behind.
            // The removal is then the newest step, the one undo has to name.
            f.model->insertTile(only, TileEdge::bottom);
            f.model->removeTile(only);
            EXPECT_TRUE(undo->isEnabled());
            EXPECT_EQ(undo->toolTip(), QString::fromUtf8(c.undoRemove));
            click(undo);
            EXPECT_TRUE(f.model->contains(only.get()));
            EXPECT_TRUE(redo->isEnabled());
            EXPECT_EQ(redo->toolTip(), QString::fromUtf8(c.redoRemove));
        }
        // Set back after the inner block has destroyed the German editor; tests that run later in
        // this process expect English texts.
        AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
    }
}

TEST(CollageEditorScreen, UndoShortcutsWorkButNotBehindAQuestion) {
    EditorFixture f;
    auto only = std::static_pointer_cast<TileNode>(f.model->layout());
    // Inserting beside the only tile turns the root from a tile into a split, so isTile tells
    // whether the insert is in effect.
    f.model->insertTile(only, TileEdge::right);
    f.editor->setFocus();
    QTest::keyClick(f.editor, Qt::Key_Z, Qt::ControlModifier);
    // Undo brings back the very same node, not an equal copy, so comparing pointers is enough.
    EXPECT_EQ(f.model->layout(), only) << "Ctrl+Z undoes the insert";
    EXPECT_FALSE(f.model->hasUnsavedChanges());
    QTest::keyClick(f.editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(f.model->layout()->isTile()) << "Ctrl+Shift+Z redoes it";
    QTest::keyClick(f.editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f.editor, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(f.model->layout()->isTile()) << "Ctrl+Y redoes too";

    // The question about unsaved changes is open: no key reaches the editor behind it.
    f.model->selectTile(only);
    // The redone insert is unsaved, so going back raises the question. The tile selected just
    // before gives Delete something it could remove.
    f.pressBack();
    ASSERT_NE(f.question(), nullptr);
    const auto layout = f.model->layout();
    for (const auto& [key, modifiers] :
         std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Z, Qt::ControlModifier},
             {Qt::Key_Y, Qt::ControlModifier},
             {Qt::Key_Delete, Qt::NoModifier}}) {
        // The key is sent straight to the editor widget, past the focus, so this shows that the
        // editor is blocked and not merely that the focus is elsewhere.
        QTest::keyClick(f.editor, key, modifiers);
        ASSERT_EQ(f.model->layout(), layout);
        ASSERT_TRUE(f.model->contains(only.get()));
    }
    // Escape belongs to the question, wherever it is pressed: it closes it like Cancel, and the
    // editor's own Escape (clearing the selection) does not run behind it.
    QTest::keyClick(f.editor, Qt::Key_Escape);
    EXPECT_EQ(f.question(), nullptr);
    EXPECT_TRUE(f.editorShown());
    EXPECT_EQ(f.model->layout(), layout);
    // Had the editor handled Escape too, the selection would be gone.
    EXPECT_EQ(f.model->selectedTile(), only);
}

TEST(CollageEditorScreen, WhileTheSavePacksTheEditorTakesNoInput) {
    EditorFixture f;
    // The packing waits here until the test lets it finish.
    std::function<void()> pending;
    // Together with pending these are the two ways the background work can end; the test calls one
    // of them in place of a worker thread.
    std::function<void()> finished;
    std::function<void(const QString&)> failed;
    f.runInBackground = [&](QObject*, std::function<void()> work, std::function<void()> done,
                            std::function<void(const QString&)> fail) {
        pending = std::move(work);
        finished = std::move(done);
        failed = std::move(fail);
    };
    // The fixture's editor copied an empty hook when it was built, so a new one is made that takes
    // the hook set above.
    f.navigator.pop(f.editor);
    f.editor = new CollageEditorScreen(f.model, f.hooks());
    f.navigator.push(f.editor);
    QTest::qWait(50);

    auto only = std::static_pointer_cast<TileNode>(f.model->layout());
    f.model->insertTile(only, TileEdge::bottom);
    f.model->selectTile(only);
    // Kept to show later that the edit during the save moved the revision on.
    const auto revision = f.model->revision();
    f.editor->setFocus();
    QTest::keyClick(f.editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(pending) << "the packing went to the background";
    EXPECT_TRUE(f.editor->isSaving());
    EXPECT_EQ(f.writes, 0) << "the file is written in the background";
    EXPECT_FALSE(f.editor->isEnabled());
    EXPECT_TRUE(f.editor->findChild<QWidget*>("savingOverlay")->isVisible());

    // Keys and clicks meanwhile reach nothing: no tile removed, no second save, no export.
    QTest::keyClick(f.editor, Qt::Key_Delete);
    QTest::keyClick(f.editor, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(f.editor, Qt::Key_E, Qt::ControlModifier);
    click(f.editor->findChild<QToolButton*>("exportCommand"));
    EXPECT_FALSE(f.model->layout()->isTile());
    // Still one, so the second Ctrl+S did not start another save. The layout above is still a
    // split, so Delete did nothing either.
    EXPECT_EQ(f.serialized, 1);
    EXPECT_TRUE(f.exportModels.empty());
    // False refuses the request to leave, so the navigator keeps the editor on top.
    EXPECT_FALSE(f.editor->onBackRequested());
    EXPECT_TRUE(f.editorShown());

    // An edit that lands while the file is written (an import finishing) stays unsaved.
    f.change();
    // Runs the packing on this thread and then reports success, the order the background hook
    // keeps. The save was started before the edit, so it must not mark that edit as saved.
    pending();
    finished();
    ASSERT_EQ(f.saves.size(), 1u);
    EXPECT_FALSE(f.editor->isSaving());
    EXPECT_TRUE(f.editor->isEnabled());
    EXPECT_FALSE(f.editor->findChild<QWidget*>("savingOverlay")->isVisible());
    EXPECT_TRUE(f.model->hasUnsavedChanges());
    EXPECT_NE(f.model->revision(), revision);
    // Takes back exactly the edit made during the save, which leads to the revision the save was
    // started with.
    f.model->undo();
    EXPECT_FALSE(f.model->hasUnsavedChanges()) << "the saved revision is the one packed";

    // A packing that fails gives the editor back with the message.
    f.packThrows = true;
    f.change();
    bool result = true;
    f.editor->_save(false, [&](bool saved) { result = saved; });
    EXPECT_TRUE(f.editor->isSaving());
    // Plays the part of the background hook: an exception from the work goes to the failure
    // callback, otherwise the success callback runs, so exactly one of the two is called.
    try {
        pending();
        finished();
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
    }
    EXPECT_FALSE(result);
    EXPECT_FALSE(f.editor->isSaving());
    EXPECT_TRUE(f.editor->isEnabled());
    EXPECT_EQ(SnackBar::currentText(f.editor), "Saving failed: cannot pack");
}

TEST(CollageEditorScreen, FileLabelIsTheLastPieceOfThePath) {
    EditorFixture f;
    // Both kinds of slash separate, whatever the platform, because a project may carry a path from
    // another system. A path that ends in a slash has an empty last piece.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\photos\\summer.tilora", "summer.tilora"},
        {"/home/a/b.tilora", "b.tilora"},
        {"D:/work/", ""},
        {"plain.tilora", "plain.tilora"},
    };
    for (const auto& [path, label] : cases) {
        // Marking the current revision as saved is just the way to give the document a path;
        // nothing is written.
        f.model->markSaved(f.model->revision(), path);
        EXPECT_EQ(f.editor->_fileLabel(), QString(label)) << path;
    }
}

TEST(CollageEditorScreen, BackWithoutChangesLeavesAtOnce) {
    EditorFixture f;
    f.pressBack();
    EXPECT_FALSE(f.editorShown());
    EXPECT_EQ(f.question(), nullptr);
}

// Goes through the answers to the question and the ways a save can end. The editor may leave only
// after Discard or after a save that was written.
TEST(CollageEditorScreen, BackWithChangesAsksFirst) {
    // hasPath decides whether the save can go ahead without a path dialog; leaves is the expected
    // end.
    struct Case {
        const char* name;
        const char* button;  // nullptr: a tap beside the dialog
        EditorFixture::SaveMode mode;
        bool hasPath;
        bool leaves;
    };
    const Case cases[] = {
        {"cancel", "cancelButton", EditorFixture::SaveMode::write, false, false},
        {"tap beside", nullptr, EditorFixture::SaveMode::write, false, false},
        {"discard", "discardButton", EditorFixture::SaveMode::write, false, true},
        {"save, dialog cancelled", "saveButton", EditorFixture::SaveMode::cancel, false, false},
        {"save fails", "saveButton", EditorFixture::SaveMode::fail, true, false},
        {"save with path", "saveButton", EditorFixture::SaveMode::write, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        if (c.hasPath)
            f.model->markSaved(f.model->revision(), "/tmp/known.tilora");
        // After the path was set, since marking the document as saved would swallow an earlier
        // edit.
        f.change();
        f.mode = c.mode;
        f.pressBack();
        ASSERT_TRUE(f.editorShown()) << "held back while the question is open";
        ASSERT_NE(f.question(), nullptr);
        EXPECT_EQ(f.question()->findChild<QPushButton*>("saveButton")->text(), "Save");
        if (c.button)
            f.answer(c.button);
        else
            click(f.question(), QPoint(4, 4));
        // The question closes in every case, also when the save behind it is cancelled or fails;
        // the editor then stays with its changes.
        EXPECT_EQ(f.question(), nullptr);
        EXPECT_EQ(f.editorShown(), !c.leaves);
        if (!c.leaves) {
            EXPECT_TRUE(f.model->hasUnsavedChanges()) << "changes intact";
        }
        if (c.mode == EditorFixture::SaveMode::fail) {
            // Looked up from the navigator, not the editor, as the next check needs the message to
            // outlive an editor that has left.
            EXPECT_EQ(SnackBar::currentText(&f.navigator), "Saving failed: disk full");
        }
        if (c.leaves && c.hasPath) {
            // The save went to the known path without asking for another.
            EXPECT_EQ(f.saves.back().existing, QString("/tmp/known.tilora"));
            EXPECT_EQ(SnackBar::currentText(&f.navigator), "Project saved.");
        }
    }
}

// Closing the window asks the same question as going back, but the result is an answer to the
// caller and the editor stays on the stack. That answer is true after Discard or a written save,
// and false otherwise.
TEST(CollageEditorScreen, WindowCloseAsksWhileTheEditorLives) {
    struct Case {
        const char* name;
        const char* button;
        EditorFixture::SaveMode mode;
        bool exits;
    };
    const Case cases[] = {
        {"cancel", "cancelButton", EditorFixture::SaveMode::write, false},
        {"dismissed", nullptr, EditorFixture::SaveMode::write, false},
        {"discard", "discardButton", EditorFixture::SaveMode::write, true},
        {"save written", "saveButton", EditorFixture::SaveMode::write, true},
        {"save fails", "saveButton", EditorFixture::SaveMode::fail, false},
        {"save dialog cancelled", "saveButton", EditorFixture::SaveMode::cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        f.model->markSaved(f.model->revision(), "/tmp/known.tilora");
        f.change();
        f.mode = c.mode;
        // Three states: empty while no answer has come, then true or false.
        std::optional<bool> exit;
        // The callback is kept while the question is open and called with the user's decision.
        AppLifecycle::requestExit([&](bool answer) { exit = answer; });
        EXPECT_FALSE(exit) << "the answer waits for the question";
        ASSERT_NE(f.question(), nullptr);
        if (c.button)
            f.answer(c.button);
        else
            QTest::keyClick(f.question(), Qt::Key_Escape);
        ASSERT_TRUE(exit);
        EXPECT_EQ(*exit, c.exits);
        if (c.mode == EditorFixture::SaveMode::fail) {
            EXPECT_EQ(SnackBar::currentText(&f.navigator), "Saving failed: disk full");
            EXPECT_TRUE(f.editorShown());
        }
        // Discard exits in write mode too, so the button's first letter picks the save case. The
        // pointer can be null in a row that does not exit, which is why exits is tested first.
        if (c.exits && c.mode == EditorFixture::SaveMode::write && c.button[0] == 's') {
            EXPECT_EQ(SnackBar::currentText(&f.navigator), "Project saved.");
        }
    }

    // Without changes the answer is exit at once; once the editor is gone nobody asks.
    {
        EditorFixture f;
        std::optional<bool> exit;
        AppLifecycle::requestExit([&](bool answer) { exit = answer; });
        // The answer is there as soon as the call returns, as nothing is unsaved.
        EXPECT_EQ(exit, true);
        f.change();
        f.pressBack();
        f.answer("discardButton");
        // An object marked with deleteLater goes only when its deferred-delete event is handled,
        // and a test has no running event loop at this point. Sending those events by hand
        // destroys the editor, so that it no longer takes part in the next exit request.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        exit.reset();
        AppLifecycle::requestExit([&](bool answer) { exit = answer; });
        EXPECT_EQ(exit, true);
        EXPECT_EQ(f.question(), nullptr);
    }
}

// A close that arrives during a save gets no answer until the save has ended. If it was written
// the answer is yes; if it failed the question comes, as there is still something to lose.
TEST(CollageEditorScreen, WindowCloseDuringASaveWaitsForIt) {
    struct Case {
        const char* name;
        bool packFails;
    };
    const Case cases[] = {{"save written", false}, {"save fails", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        std::function<void()> pending;
        std::function<void()> finished;
        std::function<void(const QString&)> failed;
        f.runInBackground = [&](QObject*, std::function<void()> work, std::function<void()> done,
                                std::function<void(const QString&)> fail) {
            pending = std::move(work);
            finished = std::move(done);
            failed = std::move(fail);
        };
        // Replaces the editor so that it takes the hook defined above.
        f.navigator.pop(f.editor);
        f.editor = new CollageEditorScreen(f.model, f.hooks());
        f.navigator.push(f.editor);
        f.model->markSaved(f.model->revision(), "/tmp/known.tilora");
        f.change();
        // Read when the work runs, not when the save starts, so the save begins normally in both
        // cases.
        f.packThrows = c.packFails;
        f.editor->_save(false);
        ASSERT_TRUE(f.editor->isSaving());

        // Closed twice while the file is packed: no question, no answer yet.
        std::vector<bool> answers;
        // Both requests must be held: a caller whose callback was dropped would wait forever.
        AppLifecycle::requestExit([&](bool exit) { answers.push_back(exit); });
        AppLifecycle::requestExit([&](bool exit) { answers.push_back(exit); });
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(f.question(), nullptr);

        try {
            pending();
            finished();
        } catch (const std::exception& e) {
            failed(QString::fromUtf8(e.what()));
        }
        if (!c.packFails) {
            // One finished save answers both waiting requests, without a question, as the document
            // is saved now.
            EXPECT_EQ(answers, (std::vector<bool>{true, true}));
            EXPECT_EQ(f.question(), nullptr);
            EXPECT_FALSE(f.model->hasUnsavedChanges());
            continue;
        }
        // The failure is reported and the changes are still unsaved: now the question comes.
        EXPECT_EQ(SnackBar::currentText(&f.navigator), "Saving failed: cannot pack");
        EXPECT_TRUE(answers.empty());
        ASSERT_NE(f.question(), nullptr);
        f.answer("cancelButton");
        // Requires at least one answer and no yes among them; how many requests the one question
        // answers is left open here.
        EXPECT_FALSE(answers.empty());
        for (bool exit : answers)
            EXPECT_FALSE(exit);
        EXPECT_TRUE(f.editorShown());
        EXPECT_TRUE(f.model->hasUnsavedChanges());
    }

    // An editor that goes away before its save ended leaves nothing to guard.
    {
        EditorFixture f;
        // Drops the work and both callbacks, so this save can never end by itself.
        f.runInBackground = [](QObject*, std::function<void()>, std::function<void()>,
                               std::function<void(const QString&)>) {};
        f.navigator.pop(f.editor);
        f.editor = new CollageEditorScreen(f.model, f.hooks());
        f.navigator.push(f.editor);
        f.change();
        f.editor->_save(false);
        std::optional<bool> exit;
        AppLifecycle::requestExit([&](bool answer) { exit = answer; });
        EXPECT_FALSE(exit);
        // Deleted directly, not popped, while the exit request is still held. Its destruction has
        // to release the request with a yes, or the window could not be closed any more.
        delete f.editor;
        EXPECT_EQ(exit, true);
    }
}

// Every long operation of the editor holds a window close that comes while it runs, and has it
// asked again once it has ended: answered exactly once, with the question where the document is
// unsaved then.
TEST(CollageEditorScreen, ACloseDuringAnyLongOperationIsAnsweredOnceWhenItEnds) {
    // The operations that make the editor busy. Each is started in its own way below, but all are
    // ended through the same finish function.
    enum class Kind { save, arrange, exportFile, print };
    struct Case {
        const char* name;
        Kind kind;
        bool unsavedAfter;  // the operation leaves a change behind: the question comes
    };
    const Case cases[] = {
        {"save", Kind::save, false},
        {"arrange", Kind::arrange, true},
        {"export", Kind::exportFile, false},
        {"print", Kind::print, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        std::function<void()> finish;
        // The work and the callback are captured by value, because the test calls them long after
        // this hook has returned.
        f.runInBackground = [&](QObject*, std::function<void()> work, std::function<void()> done,
                                std::function<void(const QString&)>) {
            finish = [work, done] {
                work();
                done();
            };
        };
        f.arrangeInBackground = [&](QObject*, std::function<LayoutNodePtr()> work,
                                    std::function<void(LayoutNodePtr)> done,
                                    std::function<void(const QString&)>) {
            finish = [work, done] { done(work()); };
        };
        // Stands for the rendering of export and print. Dialogs get its future, and the test
        // decides when the result arrives. A new one per case, since a promise can be finished
        // once.
        QPromise<Bytes> rendering;
        // A copy of the fixture's hooks in which export and print open the real dialogs; just
        // their rendering, saving and printer access are faked.
        auto hooks = f.hooks();
        hooks.openExport = [&](QWidget* context, std::shared_ptr<CollageModel> model) {
            ExportDialog::Deps deps;
            deps.run = [&](const CollageModel&, ExportFormat, double, const ColorTarget&) {
                rendering.start();
                return rendering.future();
            };
            deps.save = [](Bytes, const QStringList&, const QString&, const std::optional<QString>&,
                           FileIoService::SaveCallback done, FileIoService::ErrorCallback) {
                // Reports a written file at once, so the export ends as soon as its rendering
                // does.
                done(SaveResult{QString("/tmp/collage.png"), true});
            };
            ExportDialog::show(context, std::move(model), std::move(deps));
        };
        hooks.openPrint = [&](QWidget* context, std::shared_ptr<CollageModel> model) {
            PrintDialog::Deps deps;
            deps.choose = [](QWidget*, const PrintRequest&) {
                return std::optional<PrintChoice>(PrintChoice{"office", 1});
            };
            deps.papers = [](const std::string&) {
                // A paper of 210 by 297 mm, the size of the page, so the print dialog has nothing
                // to ask about the paper.
                return std::vector<PrinterPaper>{{"iso_a4_210x297mm", 210, 297, 2, 2, 2, 2}};
            };
            deps.submit = [](const PrintJob&) { return 7; };
            deps.render = [&](const CollageModel&, const PrintColor&) {
                rendering.start();
                return rendering.future();
            };
            PrintDialog::start(context, std::move(model), std::move(deps));
        };
        f.navigator.pop(f.editor);
        f.editor = new CollageEditorScreen(f.model, hooks);
        f.navigator.push(f.editor);
        // Arranging needs photos in the library. They are added before the document is marked as
        // saved, so that afterwards only the operation itself can leave something unsaved.
        f.model->addPhotos({makePhoto("p1", 300, 200), makePhoto("p2", 200, 300)});
        f.change();
        f.model->markSaved(f.model->revision(), "/tmp/known.tilora");

        switch (c.kind) {
            case Kind::save:
                // The edit gives the save something to write; once written, the document is clean
                // again, so no question follows.
                f.change();
                f.editor->_save(false);
                break;
            case Kind::arrange:
                click(f.editor->findChild<QToolButton*>("arrangeLayoutCommand"));
                break;
            case Kind::exportFile:
                click(f.editor->findChild<QToolButton*>("exportCommand"));
                // The first click opens the dialog, this one starts the rendering, which then
                // waits for the promise.
                click(f.navigator.findChild<QPushButton*>("exportButton"));
                // Delivering the result and finishing the promise lets the dialog go on to its
                // faked save.
                finish = [&] {
                    rendering.addResult(Bytes{'P', 'N', 'G'});
                    rendering.finish();
                };
                break;
            case Kind::print:
                click(f.editor->findChild<QToolButton*>("printCommand"));
                // The printer has the page's paper: the job starts without a further click.
                QTRY_VERIFY(rendering.future().isStarted());
                finish = [&] {
                    rendering.addResult(Bytes{'%', 'P', 'D', 'F'});
                    rendering.finish();
                };
                break;
        }
        // An empty function would mean that the operation never reached its background step, and
        // the checks below would prove nothing.
        ASSERT_TRUE(finish);
        ASSERT_TRUE(f.editor->busyWork().isBusy());
        EXPECT_FALSE(f.editor->isEnabled());

        int answered = 0;
        std::optional<bool> answer;
        AppLifecycle::requestExit([&](bool exit) {
            ++answered;
            answer = exit;
        });
        // Gives queued events a chance to run, so that a wrong early answer would show up.
        QTest::qWait(10);
        EXPECT_EQ(answered, 0) << "answered while the operation runs";
        EXPECT_EQ(f.question(), nullptr);

        finish();
        // Results of a future arrive through the event loop, so the end of the operation is waited
        // for and not expected right after finish.
        QTRY_VERIFY(!f.editor->busyWork().isBusy());
        if (c.unsavedAfter) {
            // Arranging is an edit, so the held request turns into a question once the editor is
            // free; no answer may come before the user has decided.
            QTRY_VERIFY(f.question() != nullptr);
            EXPECT_EQ(answered, 0);
            f.answer("discardButton");
        }
        QTRY_COMPARE(answered, 1);
        EXPECT_EQ(answer, true);
        // Waits a little longer, so that a second answer still in the event queue would be
        // counted.
        QTest::qWait(20);
        EXPECT_EQ(answered, 1) << "answered more than once";
        EXPECT_TRUE(f.editor->isEnabled());
    }
}

// A request to leave the editor while an operation runs is asked again once it has ended.
TEST(CollageEditorScreen, BackDuringArrangeIsAskedAgainWhenItEnds) {
    EditorFixture f;
    std::function<void()> finish;
    f.arrangeInBackground =
        [&](QObject*, std::function<LayoutNodePtr()> work, std::function<void(LayoutNodePtr)> done,
            std::function<void(const QString&)>) { finish = [work, done] { done(work()); }; };
    // The new editor takes the arrange hook; the first one was built without it.
    f.navigator.pop(f.editor);
    f.editor = new CollageEditorScreen(f.model, f.hooks());
    f.navigator.push(f.editor);
    f.model->addPhotos({makePhoto("p1", 300, 200), makePhoto("p2", 200, 300)});
    click(f.editor->findChild<QToolButton*>("arrangeLayoutCommand"));
    ASSERT_TRUE(finish);
    // The request is refused for now but remembered, with no question yet, as the outcome of the
    // arrangement is still open.
    EXPECT_FALSE(f.editor->onBackRequested());
    EXPECT_EQ(f.question(), nullptr);
    finish();
    // Arrange left a change behind: leaving asks first.
    QTRY_VERIFY(f.question() != nullptr);
    f.answer("discardButton");
    // The discarded editor has to leave the stack by itself, without a second press on back.
    QTRY_VERIFY(!f.navigator.contains(f.editor));
}

// Keys go where the application sends them: to the focused widget, shortcuts first.
void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Looked up for every key, since the key before may have moved the focus. With no focused
    // widget the window gets the key.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window, key, modifiers);
}

// Busy work disables the editor for a moment, which takes the keyboard focus away from it;
// clicks on toolbar buttons take none. The editor's keys work afterwards all the same.
TEST(CollageEditorScreen, ShortcutsWorkAfterAToolbarClickAndAfterBusyWork) {
    EditorFixture f;
    std::function<void()> finish;
    f.arrangeInBackground =
        [&](QObject*, std::function<LayoutNodePtr()> work, std::function<void(LayoutNodePtr)> done,
            std::function<void(const QString&)>) { finish = [work, done] { done(work()); }; };
    f.navigator.pop(f.editor);
    f.editor = new CollageEditorScreen(f.model, f.hooks());
    f.navigator.push(f.editor);
    f.navigator.activateWindow();
    // Qt gives keyboard focus only inside an active window, so without this focusWidget could be
    // null and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.navigator));
    f.model->addPhotos(
        {makePhoto("p1", 300, 200), makePhoto("p2", 200, 300), makePhoto("p3", 300, 300)});
    f.model->markSaved(f.model->revision());
    // Undo restores the same node, so this pointer tells later whether a layout has been taken
    // back.
    const auto before = f.model->layout();

    // Arrange runs as busy work; once it has ended, Ctrl+Z takes its layout back.
    click(f.editor->findChild<QToolButton*>("arrangeLayoutCommand"));
    ASSERT_TRUE(finish);
    // Disabling is the moment at which Qt takes the focus away; the shortcut after finish depends
    // on how the editor recovers from it.
    EXPECT_FALSE(f.editor->isEnabled());
    finish();
    ASSERT_TRUE(f.editor->isEnabled());
    ASSERT_NE(f.model->layout(), before);
    pressKey(&f.navigator, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.model->layout(), before) << "Ctrl+Z after Arrange";

    // A toolbar click, then Ctrl+Z and Ctrl+S.
    click(f.editor->findChild<QToolButton*>("randomLayoutCommand"));
    ASSERT_NE(f.model->layout(), before);
    pressKey(&f.navigator, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.model->layout(), before) << "Ctrl+Z after Random layout";
    pressKey(&f.navigator, Qt::Key_S, Qt::ControlModifier);
    // The first save of this test. Undo and save both arrive although the last click was on a
    // toolbar button.
    EXPECT_EQ(f.saves.size(), 1u) << "Ctrl+S";

    // With the focus nowhere at all, the keys still reach the editor.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    // With the focus cleared, pressKey sends this to the navigator window itself, and the shortcut
    // must still find the editor on top.
    pressKey(&f.navigator, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(f.exportModels.size(), 1u) << "Ctrl+E";
    pressKey(&f.navigator, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(f.printModels.size(), 1u) << "Ctrl+P";
}

TEST(CollageEditorScreen, BusyWorkGivesTheFocusBack) {
    EditorFixture f;
    std::function<void()> finish;
    f.arrangeInBackground =
        [&](QObject*, std::function<LayoutNodePtr()> work, std::function<void(LayoutNodePtr)> done,
            std::function<void(const QString&)>) { finish = [work, done] { done(work()); }; };
    f.navigator.pop(f.editor);
    f.editor = new CollageEditorScreen(f.model, f.hooks());
    f.navigator.push(f.editor);
    f.navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.navigator));
    f.model->addPhotos({makePhoto("p1", 300, 200), makePhoto("p2", 200, 300)});
    // A click on the page puts the focus there; Arrange takes it away while it runs.
    click(f.editor->canvas(), QPoint(40, 40));
    // Makes sure that the page really had the focus; otherwise the comparison at the end could not
    // show that it was given back.
    ASSERT_EQ(QApplication::focusWidget(), f.editor->canvas());
    click(f.editor->findChild<QToolButton*>("arrangeLayoutCommand"));
    // The editor is disabled while the work runs, and a disabled widget cannot keep the focus.
    EXPECT_NE(QApplication::focusWidget(), f.editor->canvas());
    finish();
    // The focus returns to the widget that had it, not just to somewhere in the editor.
    EXPECT_EQ(QApplication::focusWidget(), f.editor->canvas()) << "the focus is back";
}

// Return presses the focused button of an in-window question, as Space does.
TEST(CollageEditorScreen, ReturnPressesTheFocusedButtonOfTheQuestion) {
    ButtonKeys::install();
    // The main key and the one on the number pad are different keys in Qt, so both are tried, the
    // second with its keypad modifier.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        EditorFixture f;
        f.navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.navigator));
        f.change();
        std::optional<bool> exit;
        AppLifecycle::requestExit([&](bool answer) { exit = answer; });
        UnsavedChangesDialog* question = f.question();
        ASSERT_NE(question, nullptr);
        auto* discard = question->findChild<QPushButton*>("discardButton");
        // Tab moves through the dialog's buttons in a circle, so Discard is reached after a few
        // presses wherever the focus starts.
        while (QApplication::focusWidget() != discard)
            pressKey(&f.navigator, Qt::Key_Tab);
        pressKey(&f.navigator, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Waits for the answer, as it may come through the event loop and not within the key
        // press.
        ASSERT_TRUE(waitUntil([&] { return exit.has_value(); }));
        EXPECT_TRUE(*exit) << "Discard lets the application end";
    }
}

// Escape and Alt+Left leave a screen opened over another, as its back control does.
TEST(Navigator, EscapeAndAltLeftGoBack) {
    for (const auto& [key, modifiers] :
         std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Left, Qt::AltModifier}}) {
        Navigator navigator;
        auto* bottom = new Screen;
        navigator.push(bottom);
        auto* library = new Screen;
        // A text field uses keys of its own, Left among them, so it is a hard case for a shortcut
        // that has to work from anywhere on the screen.
        auto* field = new QLineEdit(library);  // the focus may be anywhere on the screen
        navigator.push(library);
        showWindow(&navigator, QSize(400, 300));
        navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
        field->setFocus();
        pressKey(&navigator, key, modifiers);
        EXPECT_EQ(navigator.top(), bottom);
        // The bottom screen stays.
        pressKey(&navigator, key, modifiers);
        EXPECT_EQ(navigator.top(), bottom);
        // The last screen is not removed by a further press, so the stack cannot become empty this
        // way.
        EXPECT_EQ(navigator.depth(), 1);
    }
}

// In the editor, Escape clears the selection and never leaves the document; Alt+Left goes back
// through the unsaved-changes question.
TEST(CollageEditorScreen, EscapeClearsTheSelectionAltLeftGoesBack) {
    EditorFixture f;
    f.navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.navigator));
    auto only = std::static_pointer_cast<TileNode>(f.model->layout());
    f.model->selectTile(only);
    pressKey(&f.navigator, Qt::Key_Escape);
    EXPECT_EQ(f.model->selectedTile(), nullptr);
    // Now nothing is selected. The second Escape must not fall through to the navigator, which
    // would leave the document.
    pressKey(&f.navigator, Qt::Key_Escape);
    EXPECT_TRUE(f.editorShown());
    // An edit is needed here, since without unsaved changes Alt+Left would leave at once.
    f.change();
    pressKey(&f.navigator, Qt::Key_Left, Qt::AltModifier);
    ASSERT_NE(f.question(), nullptr);
    f.answer("discardButton");
    QTRY_VERIFY(!f.navigator.contains(f.editor));
}

TEST(CollageEditorScreen, KeyboardStaysInsideTheUnsavedChangesQuestion) {
    EditorFixture f;
    f.navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.navigator));
    // Insert a tile and select it, then close the window: the question appears over the editor.
    f.model->insertTile(f.model->layout()->tiles().front(), TileEdge::right);
    // The nodes are kept from before the question opens, for comparison with the selection once
    // the keys have been tried.
    const auto tiles = f.model->layout()->tiles();
    ASSERT_EQ(tiles.size(), 2u);
    f.model->selectTile(tiles.back());
    std::optional<bool> exit;
    AppLifecycle::requestExit([&](bool answer) { exit = answer; });
    UnsavedChangesDialog* question = f.question();
    ASSERT_NE(question, nullptr);

    // Listed in the order in which Tab visits them, starting with the button that has the focus
    // when the question opens.
    const std::vector<QWidget*> cycle = {question->findChild<QPushButton*>("cancelButton"),
                                         question->findChild<QPushButton*>("discardButton"),
                                         question->findChild<QPushButton*>("saveButton")};
    EXPECT_EQ(QApplication::focusWidget(), cycle[0]);
    // The index is the number of presses modulo 3: the first Tab leads to cycle[1], the third back
    // to cycle[0], and the seventh ends at cycle[1]. Going round twice shows that the focus does
    // not slip out at either end.
    for (int i = 1; i <= 7; ++i) {
        pressKey(&f.navigator, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), cycle[i % 3]) << "Tab " << i;
    }
    // Counts down from the seventh position: (7 - 1) % 3 = 0, then 2, 1 and 0 again. Qt reports
    // Shift+Tab as the key Backtab with the Shift modifier.
    for (int i = 1; i <= 4; ++i) {
        pressKey(&f.navigator, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), cycle[(7 - i) % 3]) << "Shift+Tab " << i;
    }
    // Editor keys do nothing behind the question: Delete, undo, save.
    pressKey(&f.navigator, Qt::Key_Delete);
    // These keys go to the focused widget, as in real use, which is a button of the question and
    // not the editor.
    pressKey(&f.navigator, Qt::Key_Z, Qt::ControlModifier);
    pressKey(&f.navigator, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(f.model->layout()->tiles().size(), 2u) << "the selected tile is still there";
    EXPECT_EQ(f.model->selectedTile(), tiles.back());
    EXPECT_TRUE(f.saves.empty());
    EXPECT_EQ(f.question(), question);
    // None of the keys answered the question either; it is still open and the request still waits.
    EXPECT_FALSE(exit);

    // Focus pushed behind the dialog by other means comes back to it.
    f.editor->findChild<QToolButton*>("saveCommand")->setFocus(Qt::OtherFocusReason);
    // Any widget inside the dialog is accepted; what counts is that the focus did not stay on the
    // toolbar behind it.
    EXPECT_TRUE(question->isAncestorOf(QApplication::focusWidget()));

    // Space presses the focused button; Cancel keeps the editor and its tiles.
    while (QApplication::focusWidget() != cycle[0])
        pressKey(&f.navigator, Qt::Key_Tab);
    pressKey(&f.navigator, Qt::Key_Space);
    ASSERT_TRUE(exit);
    EXPECT_FALSE(*exit);
    EXPECT_EQ(f.model->layout()->tiles().size(), 2u);
}

TEST(CollageEditorScreen, TheFocusedButtonOfAQuestionIsMarked) {
    EditorFixture f;
    f.navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.navigator));
    f.change();
    // The application's own style sheet draws the mark.
    QFile sheet(QStringLiteral(TILORA_STYLE_SHEET));
    // Without the style sheet no ring would be drawn and the colours below could not be compared,
    // so a missing file ends the test here.
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    f.navigator.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    AppLifecycle::requestExit([](bool) {});
    UnsavedChangesDialog* question = f.question();
    ASSERT_NE(question, nullptr);
    // The middle of a button's left edge: the ring when focused, else the card or the fill.
    const auto edge = [](QPushButton* button) {
        // grab draws the widget into an image, so the test sees the styled pixels and not just the
        // focus property. Column 1 at half height lies on the straight part of the edge, away from
        // the corners.
        const QImage shot = button->grab().toImage();
        return shot.pixelColor(1, shot.height() / 2);
    };
    for (const char* name : {"discardButton", "saveButton"}) {
        SCOPED_TRACE(name);
        auto* button = question->findChild<QPushButton*>(name);
        auto* other = question->findChild<QPushButton*>("cancelButton");
        // The focus goes to another button first, so that the plain colour is taken without the
        // ring.
        other->setFocus(Qt::TabFocusReason);
        const QColor plain = edge(button);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        const QColor marked = edge(button);
        EXPECT_NE(marked, plain);
        // Filled buttons get a darker ring than the others, as one colour would not stand out on
        // both backgrounds.
        const QColor ring =
            button->property("variant") == "filled" ? QColor(0xFF00201C) : QColor(0xFF006A60);
        // Adds up the differences of the three channels and allows 60 in all for smoothing at the
        // edge. The two ring colours are 74 + 68 = 142 apart, so one cannot pass for the other.
        EXPECT_LE(std::abs(marked.red() - ring.red()) + std::abs(marked.green() - ring.green()) +
                      std::abs(marked.blue() - ring.blue()),
                  60)
            << marked.name().toStdString();
    }
}

TEST(CollageEditorScreen, DpiSelectorShowsThreeHundredForOtherValuesAndAlwaysSets) {
    auto model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4]);
    // 200 is not among the box's entries, so the document holds a value that the selector cannot
    // show.
    tilora::testing::setDocument(*model, [](ProjectData& d) { d.targetPrintDpi = 200; });
    EditorFixture f(model);
    auto* box = f.editor->findChild<QComboBox*>("dpiBox");
    EXPECT_EQ(box->currentText(), "300");
    // Showing 300 is display only: building the editor must not write the shown value into the
    // document.
    EXPECT_DOUBLE_EQ(model->targetPrintDpi(), 200);
    // Row 1 is 300, the entry already shown. activated reports the user's choice even if the row
    // stays the same, unlike a signal for a changed index, so picking 300 still replaces the 200.
    emit box->activated(1);
    EXPECT_DOUBLE_EQ(model->targetPrintDpi(), 300);
    EXPECT_TRUE(model->hasUnsavedChanges());
    model->setTargetPrintDpi(600);
    // A change made in the model, not through the box, shows up in the box as well.
    EXPECT_EQ(box->currentText(), "600");
}

TEST(CollageEditorScreen, GuidesMenuStaysOpenAndHighlightsTheButton) {
    EditorFixture f;
    QToolButton* button = f.editor->guidesButton();
    QMenu* menu = button->menu();
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Cross");
    EXPECT_EQ(actions[2]->text(), "Thirds");
    // popup returns at once, whereas exec would block the test until the menu is closed.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    // Clicks the place where the entry is drawn, because triggering the action directly would
    // bypass what keeps the menu open.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[0]).center());
    EXPECT_TRUE(menu->isVisible()) << "the menu stays open for the next entry";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[2]).center());
    EXPECT_EQ(f.editor->activeGuides(),
              (std::vector<GuideType>{GuideType::cross, GuideType::thirds}));
    EXPECT_TRUE(button->property("highlighted").toBool());
    // The overlay draws exactly the guides that are switched on.
    EXPECT_EQ(f.editor->guidesOverlay()->guides().size(), 2u);
    EXPECT_EQ(f.editor->guidesOverlay()->geometry(), f.editor->canvas()->geometry())
        << "the guides cover exactly the page";
    // A second click switches each guide off again; with none left the button loses its highlight.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[0]).center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[2]).center());
    EXPECT_TRUE(f.editor->activeGuides().empty());
    EXPECT_FALSE(button->property("highlighted").toBool());
    // The menu does not close by itself after a click, so the test has to close it.
    menu->close();
}

TEST(CollageEditorScreen, PageIsCentredWithMarginsAndSurroundTapsClearTheSelection) {
    EditorFixture f;
    CollageCanvas* canvas = f.editor->canvas();
    QWidget* body = canvas->parentWidget();
    const QRect page = canvas->geometry();
    EXPECT_EQ(page.top(), 24);
    // QRect counts its last row as part of the rectangle, so bottom is one less than top plus
    // height; hence the extra 1 beside the margin of 24.
    EXPECT_EQ(page.bottom(), body->height() - 24 - 1);
    // One pixel of difference is allowed, as halving an odd width rounds.
    EXPECT_NEAR(page.center().x(), body->width() / 2, 1);
    // The page keeps the paper's shape, 210 / 297 = 0.707, within what whole pixels permit.
    EXPECT_NEAR(double(page.width()) / page.height(), 210.0 / 297.0, 0.005);

    // A tile tap selects; a tap on the surround and on the outer frame clears.
    auto tile = std::static_pointer_cast<TileNode>(f.model->layout());
    click(canvas->tileWidget(tile.get()), QPoint(50, 50));
    EXPECT_EQ(f.model->selectedTile(), tile);
    // At height 5 the tap lies above the page, which starts at 24, so it hits the surround
    // whatever the window's width.
    click(body, QPoint(5, 5));
    EXPECT_EQ(f.model->selectedTile(), nullptr);
    click(canvas->tileWidget(tile.get()), QPoint(50, 50));
    // Two pixels below the page's top edge is still the outer frame and not yet the tile.
    click(canvas, QPoint(canvas->width() / 2, 2));
    EXPECT_EQ(f.model->selectedTile(), nullptr);
    EXPECT_FALSE(f.model->hasUnsavedChanges()) << "selection is no document change";
}

TEST(CollageEditorScreen, DividerSelectionShowsTheToolbarAsBottomBar) {
    EditorFixture f;
    auto only = std::static_pointer_cast<TileNode>(f.model->layout());
    f.model->insertTile(only, TileEdge::right);
    // Lets pending layout events run, so that the canvas has placed the new divider before it is
    // clicked.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.editor->dividerToolbar(), nullptr);
    auto dividers = f.editor->canvas()->dividers();
    // One split between two tiles gives one gap to click.
    ASSERT_EQ(dividers.size(), 1u);
    click(dividers[0], QPoint(9, 40));
    ASSERT_NE(f.editor->dividerToolbar(), nullptr);
    EXPECT_TRUE(f.editor->dividerToolbar()->isVisible());
    // Flush with the bottom of the editor, in the same counting of last rows as QRect uses.
    EXPECT_EQ(f.editor->dividerToolbar()->geometry().bottom(), f.editor->height() - 1);
    click(f.editor->canvas()->tileWidget(only.get()), QPoint(30, 30));
    EXPECT_EQ(f.editor->dividerToolbar(), nullptr);
    // Asks the canvas for its dividers again instead of using the list from before, as selecting
    // may have rebuilt them.
    click(f.editor->canvas()->dividers()[0], QPoint(9, 40));
    EXPECT_NE(f.editor->dividerToolbar(), nullptr) << "tapping the gap again brings it back";
}

TEST(CollageEditorScreen, RandomLayoutNeedsALibrary) {
    EditorFixture f;
    auto* shuffle = f.editor->findChild<QToolButton*>("randomLayoutCommand");
    const auto before = f.model->layout();
    click(shuffle);
    EXPECT_EQ(SnackBar::currentText(f.editor), "Import photos into the library first.");
    // With an empty library the command explains itself and leaves the layout alone, so there is
    // no undo step and nothing unsaved.
    EXPECT_EQ(f.model->layout(), before);
    EXPECT_FALSE(f.model->hasUnsavedChanges());
    f.model->addPhotos({makePhoto("p1", 300, 200), makePhoto("p2", 300, 200)});
    click(shuffle);
    EXPECT_NE(f.model->layout(), before);
    // One tile for each photo in the library.
    EXPECT_EQ(f.model->layout()->tiles().size(), 2u);
    EXPECT_TRUE(f.dotShown());
}

TEST(CollageEditorScreen, ArrangeFitsTheLibraryInOneUndoableStep) {
    EditorFixture f;
    auto* arrange = f.editor->findChild<QToolButton*>("arrangeLayoutCommand");
    ASSERT_NE(arrange, nullptr);
    EXPECT_EQ(arrange->toolTip(), "Arrange photos to fit");
    // The layout before any photo exists; the refused command must leave this very node in place.
    const auto empty = f.model->layout();
    click(arrange);
    EXPECT_EQ(SnackBar::currentText(f.editor), "Import photos into the library first.");
    EXPECT_EQ(f.model->layout(), empty);

    std::vector<PhotoPtr> photos;
    for (int i = 0; i < 7; ++i) {
        // Photos 0, 3 and 6 are upright and the other four lie across, so a uniform grid could not
        // suit them all.
        photos.push_back(i % 3 ? makePhoto("p" + std::to_string(i), 300, 200)
                               : makePhoto("p" + std::to_string(i), 200, 300));
    }
    f.model->addPhotos(photos);
    const auto before = f.model->layout();
    // Kept to compare with the revision after both arrangements have been undone.
    const auto steps = f.model->revision();
    click(arrange);
    ASSERT_NE(f.model->layout(), before);
    // A multiset, so that a photo placed twice shows just as one left out does; a plain set would
    // hide the repetition.
    std::multiset<PhotoPtr> placed;
    double crop = 0;
    for (const auto& [tile, rect] :
         LayoutGeometry::computeTileRects(f.model->layout(), f.model->format().widthMm(),
                                          f.model->format().heightMm(), f.model->borderClasses())) {
        placed.insert(tile->photo);
        // The share of the photo lost when it fills its tile. The tile is measured in millimetres,
        // but only the proportions matter here.
        crop += ResolutionAdvisor::cropFraction(*tile->photo, rect.width(), rect.height());
    }
    EXPECT_EQ(placed, std::multiset<PhotoPtr>(photos.begin(), photos.end()));
    // An average over the seven photos: less than a twentieth of a picture may be cut away.
    EXPECT_LT(crop / 7, 0.05) << "the tiles take the photos' shapes";
    EXPECT_TRUE(f.dotShown());
    // Cuts the tooltip at " (", so the shortcut in brackets does not matter: "Undo Arrange layout
    // (Ctrl+Z)" becomes "Undo Arrange layout".
    EXPECT_EQ(f.editor->findChild<QToolButton*>("undoCommand")->toolTip().section(" (", 0, 0),
              "Undo Arrange layout");

    const auto arranged = f.model->layout();
    click(arrange);
    EXPECT_NE(f.model->layout(), arranged) << "pressing again arranges anew";
    f.model->undo();
    EXPECT_EQ(f.model->layout(), arranged);
    f.model->undo();
    EXPECT_EQ(f.model->layout(), before) << "each press was one step";
    // Undoing both presses also brings back the old revision number. It names a state of the
    // document and is not a mere counter of changes, which is what lets an undone edit count as
    // saved.
    EXPECT_EQ(f.model->revision(), steps);
}

// The arrangement runs off the UI thread with the editor blocked; its result becomes one step only
// when the collage is still the one it was made for.
TEST(CollageEditorScreen, ArrangeWorksInTheBackgroundAndDropsAnOutdatedResult) {
    struct Case {
        const char* name;
        // Runs between the start of the work and its result, the time in which the collage can
        // change underneath it.
        std::function<void(EditorFixture&)> meanwhile;
        bool fails;
        const char* snack;  // null: the layout is applied
    };
    const Case cases[] = {
        {"nothing changes", [](EditorFixture&) {}, false, nullptr},
        {"an edit lands", [](EditorFixture& f) { f.change(); }, false,
         "The collage changed while the photos were being arranged; arrange them again."},
        {"an import lands",
         [](EditorFixture& f) { f.model->addPhotos({makePhoto("late", 300, 200)}); }, false,
         "The collage changed while the photos were being arranged; arrange them again."},
        {"the work fails", [](EditorFixture&) {}, true, "Arranging failed: out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        std::function<LayoutNodePtr()> pending;
        std::function<void(LayoutNodePtr)> finished;
        std::function<void(const QString&)> failed;
        f.arrangeInBackground = [&](QObject*, std::function<LayoutNodePtr()> work,
                                    std::function<void(LayoutNodePtr)> done,
                                    std::function<void(const QString&)> fail) {
            pending = std::move(work);
            finished = std::move(done);
            failed = std::move(fail);
        };
        f.navigator.pop(f.editor);
        // Takes the hook set above, which the first editor was built without.
        f.editor = new CollageEditorScreen(f.model, f.hooks());
        f.navigator.push(f.editor);
        QTest::qWait(20);

        std::vector<PhotoPtr> photos;
        for (int i = 0; i < 5; ++i)
            photos.push_back(makePhoto("p" + std::to_string(i), i % 2 ? 200 : 300, 200));
        f.model->addPhotos(photos);
        const auto before = f.model->layout();
        click(f.editor->findChild<QToolButton*>("arrangeLayoutCommand"));
        ASSERT_TRUE(pending) << "the arrangement went to the background";
        // The click has only started the work, so the old layout has to stay until the result is
        // delivered.
        EXPECT_EQ(f.model->layout(), before) << "nothing is applied before the result is there";
        EXPECT_FALSE(f.editor->isEnabled());
        EXPECT_TRUE(f.editor->findChild<QWidget*>("savingOverlay")->isVisible());

        c.meanwhile(f);
        // Both values are taken after the change in between, so the checks below look at the late
        // result alone and not at that edit. An import leaves the layout as it is, yet it makes
        // the result outdated too.
        const auto layoutMeanwhile = f.model->layout();
        const auto revisionMeanwhile = f.model->revision();
        // Either the failure is reported or the work runs here and its tree is handed over; the
        // tree is computed before finished is entered.
        if (c.fails)
            failed("out of memory");
        else
            finished(pending());

        // The editor is given back in all four cases, also when the result is dropped.
        EXPECT_TRUE(f.editor->isEnabled());
        EXPECT_FALSE(f.editor->findChild<QWidget*>("savingOverlay")->isVisible());
        if (c.snack) {
            EXPECT_EQ(SnackBar::currentText(f.editor), c.snack);
            EXPECT_EQ(f.model->layout(), layoutMeanwhile);
            EXPECT_EQ(f.model->revision(), revisionMeanwhile) << "no step was added";
        } else {
            EXPECT_NE(f.model->layout(), before);
            EXPECT_EQ(f.model->layout()->tiles().size(), photos.size());
            EXPECT_EQ(
                f.editor->findChild<QToolButton*>("undoCommand")->toolTip().section(" (", 0, 0),
                "Undo Arrange layout");
            // A single undo has to be enough, however many tiles the new layout put in place.
            f.model->undo();
            EXPECT_EQ(f.model->layout(), before) << "the arrangement was one step";
        }
    }
}

// The application's own hook: the work runs on a pool thread, the answer comes on the UI thread.
TEST(CollageEditorScreen, ArrangeHookWorksOffTheUiThread) {
    // The hook that the application uses, taken without an editor, so only its threads and
    // callbacks are tested.
    const auto hook = CollageEditorScreen::Hooks::real().arrangeInBackground;
    ASSERT_TRUE(hook);
    // Lives on this thread, and the answers are expected to be delivered on it.
    QObject context;
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "returns");
        QThread* workThread = nullptr;
        QThread* answerThread = nullptr;
        LayoutNodePtr result;
        QString error;
        bool answered = false;
        // A tree made here, so that the result can be checked for being the same object after its
        // way through the worker.
        const auto tree = std::make_shared<TileNode>("t1");
        hook(
            &context,
            [&]() -> LayoutNodePtr {
                // Written on the pool thread and read here only after the answer has arrived. The
                // flag itself is set by the callbacks, which are expected on this thread.
                workThread = QThread::currentThread();
                if (throws)
                    throw std::runtime_error("out of memory");
                return tree;
            },
            [&](LayoutNodePtr layout) {
                answerThread = QThread::currentThread();
                result = std::move(layout);
                answered = true;
            },
            [&](const QString& message) {
                answerThread = QThread::currentThread();
                error = message;
                answered = true;
            });
        // Keeps the event loop going, without which an answer sent to this thread could not
        // arrive. It also keeps the locals that the lambdas refer to alive until then.
        ASSERT_TRUE(waitUntil([&] { return answered; }, 10000));
        EXPECT_NE(workThread, nullptr);
        EXPECT_NE(workThread, QThread::currentThread());
        EXPECT_EQ(answerThread, QThread::currentThread());
        if (throws) {
            // An exception must not be lost on the pool thread: its text comes through the error
            // callback, and the result stays empty.
            EXPECT_EQ(error, "out of memory");
            EXPECT_EQ(result, nullptr);
        } else {
            EXPECT_EQ(result, tree);
        }
    }
}

// Ctrl+S right after a large import: the library's thumbnails still waiting to be decoded step
// aside, so the save's work starts as soon as a pool thread is free, not after all of them.
TEST(CollageEditorScreen, SaveWorkGoesBeforeWaitingThumbnails) {
    // Twelve million pixels make each decoding slow enough that most of the queue is still waiting
    // when the save's work comes in.
    QImage picture(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        // Writes straight into the image row, four bytes a pixel in this format, as setting single
        // pixels by function would be slow at this size.
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 255, (x ^ y) & 255, (y * 3) & 255);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 90));
    constexpr int kPhotos = 60;
    std::vector<PhotoPtr> photos;
    for (int i = 0; i < kPhotos; ++i) {
        auto photo = std::make_shared<CollagePhoto>();
        // Each photo has its own id, so that a cache cannot answer several requests with one
        // decoded picture.
        photo->id = "waiting" + std::to_string(i);
        photo->extension = "jpg";
        photo->bytes = Bytes(jpeg.begin(), jpeg.end());
        photos.push_back(std::move(photo));
    }

    QObject context;
    int thumbnails = 0;
    for (const PhotoPtr& photo : photos)
        ThumbnailCache::instance().request(photo, &context, [&](QImage) { ++thumbnails; });
    // -1 means that the work has not been reported as done yet; 0 would be a valid count of
    // finished thumbnails.
    int thumbnailsWhenSaved = -1;
    // The work is empty, so all the time measured is spent waiting for a free thread. The count is
    // taken when its end is reported.
    CollageEditorScreen::Hooks::real().runInBackground(
        &context, [] {}, [&] { thumbnailsWhenSaved = thumbnails; },
        [](const QString& error) { ADD_FAILURE() << error.toStdString(); });
    ASSERT_TRUE(waitUntil([&] { return thumbnailsWhenSaved >= 0; }, 60000));
    // Fewer than 15 of the 60 may have been delivered by then. Behind the whole queue the save
    // would see nearly all of them.
    EXPECT_LT(thumbnailsWhenSaved, kPhotos / 4);
    // The waiting thumbnails were put back, not dropped, so all of them still arrive. Waiting for
    // them also keeps the counter alive until the last callback has used it.
    EXPECT_TRUE(waitUntil([&] { return thumbnails == kPhotos; }, 60000));
}

TEST(CollageEditorScreen, CommandsCarryTheirTextsShortcutsAndTheSameModel) {
    EditorFixture f;
    const auto tip = [&](const char* name) {
        return f.editor->findChild<QToolButton*>(name)->toolTip();
    };
    EXPECT_EQ(tip("saveCommand"), "Save (Ctrl+S)");
    EXPECT_EQ(tip("saveAsCommand"), QString::fromUtf8("Save as… (Ctrl+Shift+S)"));
    EXPECT_EQ(tip("exportCommand"), "Export (PNG/JPEG/PDF) (Ctrl+E)");
    EXPECT_EQ(tip("printCommand"), QString::fromUtf8("Print… (Ctrl+P)"));
    EXPECT_EQ(tip("guidesCommand"), "Guides");
    EXPECT_EQ(tip("borderClassesCommand"), "Manage border classes");
    EXPECT_EQ(tip("photoLibraryCommand"), "Photo library");
    EXPECT_EQ(tip("aboutCommand"), "About Tilora");
    click(f.editor->findChild<QToolButton*>("exportCommand"));
    click(f.editor->findChild<QToolButton*>("photoLibraryCommand"));
    click(f.editor->findChild<QToolButton*>("aboutCommand"));
    // Exactly one call, with the address of the fixture's own model: the dialog works on the open
    // document and not on a copy.
    EXPECT_EQ(f.exportModels, std::vector<CollageModel*>{f.model.get()});
    EXPECT_EQ(f.libraryModels, std::vector<CollageModel*>{f.model.get()});
    EXPECT_EQ(f.aboutOpened, 1);

    // Keyboard: Ctrl+E exports, Delete removes the selected tile, Escape clears the selection.
    f.editor->setFocus();
    QTest::keyClick(f.editor, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(f.exportModels.size(), 2u);
    QTest::keyClick(f.editor, Qt::Key_P, Qt::ControlModifier);
    click(f.editor->findChild<QToolButton*>("printCommand"));
    // The shortcut and the button lead to the same command, so there are two equal calls.
    EXPECT_EQ(f.printModels, (std::vector<CollageModel*>{f.model.get(), f.model.get()}));
    auto only = std::static_pointer_cast<TileNode>(f.model->layout());
    f.model->insertTile(only, TileEdge::bottom);
    // Escape runs before the tile is selected for Delete, as it would clear that selection.
    QTest::keyClick(f.editor, Qt::Key_Escape);
    EXPECT_EQ(f.model->selectedTile(), nullptr);
    f.model->selectTile(only);
    QTest::keyClick(f.editor, Qt::Key_Delete);
    // Removing one of two tiles dissolves the split, so the other tile becomes the whole layout.
    // It is the inserted one, as the next line confirms.
    EXPECT_TRUE(f.model->layout()->isTile());
    EXPECT_NE(f.model->layout(), only);
}

TEST(CollageEditorScreen, GermanFrame) {
    // Has to come before the fixture, whose editor takes its texts from the current language.
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
    {
        EditorFixture f;
        EXPECT_EQ(f.fileLabel(), "Unbenannt");
        // Ten characters cover the word and the blank after it, so the check does not depend on
        // how the shortcut is written.
        EXPECT_EQ(f.editor->findChild<QToolButton*>("saveCommand")->toolTip().left(10),
                  "Speichern ");
        f.change();
        f.pressBack();
        ASSERT_NE(f.question(), nullptr);
        EXPECT_EQ(f.question()->findChild<QPushButton*>("discardButton")->text(), "Verwerfen");
        f.answer("cancelButton");
    }
    // Back to English once the German editor is gone, for the tests that follow in the same
    // process.
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
}

}  // namespace
}  // namespace tilora
