/*
 * Lays out the editor around one shared CollageModel: app bar, page area and, while a divider is
 * selected, a toolbar below. Commands and shortcuts change the model or call a hook, and the
 * model's listener brings changes back through _syncFrame(), which updates the widgets they
 * affect. Leaving comes in two forms, back navigation and an exit of the application; both ask
 * about unsaved changes and may have to wait for a save. The callbacks of those questions hold a
 * QPointer, because the screen can be gone by the time they run.
 */
#include "screens/collage_editor_screen.h"
#include "screens/drop_import.h"

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "l10n/app_localizations.h"
#include "layout/layout_generator.h"
#include "screens/arrange_flow.h"
#include "screens/opened_file_watch.h"
#include "screens/save_flow.h"
#include "screens/unsaved_changes_dialog.h"
#include "widgets/controls/app_bar.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/overlay_dialog.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/editor/border_class_editor_dialog.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/divider_context_toolbar.h"
#include "widgets/editor/dpi_selector.h"
#include "widgets/editor/editor_body.h"
#include "widgets/editor/editor_title.h"
#include "widgets/editor/guides_button.h"

namespace tilora {

namespace {

QString shortcutText(const QKeySequence& sequence) {
    return sequence.toString(QKeySequence::NativeText);
}

// Shortcuts and tooltips share these sequences, so the key shown is the key bound. kRedoAltKey is
// bound as well but appears in no tooltip.
const QKeySequence kUndoKey(Qt::CTRL | Qt::Key_Z);
const QKeySequence kSaveKey(Qt::CTRL | Qt::Key_S);
const QKeySequence kSaveAsKey(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
const QKeySequence kExportKey(Qt::CTRL | Qt::Key_E);
const QKeySequence kPrintKey(Qt::CTRL | Qt::Key_P);
const QKeySequence kRedoKey(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
const QKeySequence kRedoAltKey(Qt::CTRL | Qt::Key_Y);

}  // namespace

// Names a step for the undo and redo tooltips. There is no default branch, so a compiler that
// checks enum switches can report a StepKind without a text; a value outside the listed ones gives
// an empty string.
QString CollageEditorScreen::stepText(const AppLocalizations& texts, StepKind kind) {
    switch (kind) {
        case StepKind::insertTile:
            return texts.stepInsertTile();
        case StepKind::removeTile:
            return texts.removeTile();
        case StepKind::moveDivider:
            return texts.stepMoveGap();
        case StepKind::swapPhotos:
            return texts.stepSwapPhotos();
        case StepKind::placePhoto:
            return texts.stepPlacePhoto();
        case StepKind::cropPhoto:
            return texts.stepCropPhoto();
        case StepKind::zoomPhoto:
            return texts.stepZoomPhoto();
        case StepKind::resetCrop:
            return texts.stepResetCrop();
        case StepKind::randomLayout:
            return texts.stepRandomLayout();
        case StepKind::arrangeLayout:
            return texts.stepArrangeLayout();
        case StepKind::addBorderClass:
            return texts.stepAddClass();
        case StepKind::removeBorderClass:
            return texts.stepDeleteClass();
        case StepKind::renameBorderClass:
            return texts.stepRenameClass();
        case StepKind::borderClassColor:
            return texts.stepClassColor();
        case StepKind::borderClassWidth:
            return texts.stepClassWidth();
        case StepKind::assignBorderClass:
            return texts.stepAssignClass();
        case StepKind::targetDpi:
            return texts.targetDpi();
        case StepKind::leaveOutPhotos:
            return texts.stepLeaveOutPhotos();
    }
    return QString();
}

CollageEditorScreen::CollageEditorScreen(std::shared_ptr<CollageModel> model, Hooks hooks,
                                         QWidget* parent)
    : Screen(parent), model_(std::move(model)), hooks_(std::move(hooks)), busy_(this) {
    setObjectName("collageEditorScreen");
    _buildFrame();
    // Without a way to identify files there is no watch: fileWatch_ stays null and _syncFrame()
    // skips it.
    if (hooks_.identityOf)
        fileWatch_ = new OpenedFileWatch(this, busy_, model_, hooks_.identityOf);
    // _syncFrame() uses the frame's widgets without checking them, so _buildFrame() has to come
    // before the listener. The call with Changes::all() then brings the frame to the model's
    // present state instead of waiting for a first change.
    listener_ = model_->addListener([this](Changes changes) { _syncFrame(changes); });
    _syncFrame(Changes::all());
    // Closing the main window asks this editor first while it lives.
    lifecycle_ = AppLifecycle::addExitHandler(
        [self = QPointer<CollageEditorScreen>(this)](AppLifecycle::Answer answer) {
            // A handler called after the editor is gone lets the exit go on; otherwise the request
            // would stay unanswered.
            if (self)
                self->_onExitRequested(std::move(answer));
            else
                answer(true);
        });
    connect(this, &Screen::closing, this, [this] { _releaseLifecycle(); });
}

CollageEditorScreen::~CollageEditorScreen() {
    _releaseLifecycle();
    // The model is shared and can outlive the editor; a listener left behind would call into a
    // destroyed screen.
    model_->removeListener(listener_);
}

// Runs on closing and again in the destructor, where the reset optional makes the second call do
// nothing. Releasing on closing already matters because the object can live on for a while, and it
// should not be asked about an exit then.
void CollageEditorScreen::_releaseLifecycle() {
    if (lifecycle_) {
        AppLifecycle::removeExitHandler(*lifecycle_);
        lifecycle_.reset();
    }
}

void CollageEditorScreen::_buildFrame() {
    const auto& texts = AppLocalizations::of(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    appBar_ = new AppBar(this, true);
    title_ = new EditorTitle(appBar_);
    appBar_->setTitleWidget(title_);

    const auto command = [this](const char* icon, const QString& text, const char* name,
                                std::function<void()> action) {
        QToolButton* button = appBar_->addIconAction(icons::get(icon), text, std::move(action));
        button->setObjectName(name);
        return button;
    };
    command("save", texts.withShortcut(texts.save(), shortcutText(kSaveKey)), "saveCommand",
            [this] { _save(false); });
    command("save_as", texts.withShortcut(texts.saveAs(), shortcutText(kSaveAsKey)),
            "saveAsCommand", [this] { _save(true); });
    command("share", texts.withShortcut(texts.exportCommand(), shortcutText(kExportKey)),
            "exportCommand", [this] { _export(); });
    command("print", texts.withShortcut(texts.print(), shortcutText(kPrintKey)), "printCommand",
            [this] { _print(); });
    undo_ = command("undo", texts.undo(), "undoCommand", [this] { _undo(); });
    redo_ = command("redo", texts.redo(), "redoCommand", [this] { _redo(); });
    appBar_->addSpacing(8);
    dpi_ = new DpiSelector(model_, appBar_);
    appBar_->addActionWidget(dpi_);
    guides_ = new GuidesButton([this](GuideType type, bool on) { setGuide(type, on); }, appBar_);
    appBar_->addActionWidget(guides_);
    command("border_style", texts.manageBorderClasses(), "borderClassesCommand",
            [this] { BorderClassEditorDialog::show(this, model_); });
    command("shuffle", texts.randomLayout(), "randomLayoutCommand", [this] { _randomLayout(); });
    command("arrange", texts.arrangeLayout(), "arrangeLayoutCommand", [this] { _arrangeLayout(); });
    command("photo_library", texts.photoLibrary(), "photoLibraryCommand",
            [this] { _openLibrary(); });
    command("info", texts.aboutTilora(), "aboutCommand", [this] {
        if (hooks_.openAbout)
            hooks_.openAbout(this);
    });
    column_->addWidget(appBar_);

    body_ = new EditorBody(model_, this);
    // Without a hook the picker answers at once with no photo, so the canvas is not left waiting
    // for a reply.
    PhotoPicker picker = [this](QWidget* context, std::function<void(PhotoPtr)> done) {
        if (hooks_.pickPhoto)
            hooks_.pickPhoto(context, model_, std::move(done));
        else if (done)
            done(nullptr);
    };
    canvas_ = new CollageCanvas(model_, &registry_, std::move(picker), body_);
    photo_drops::installTileDrop(canvas_, model_);
    overlay_ = new GuidesOverlay(body_);
    body_->setPage(canvas_, overlay_);
    column_->addWidget(body_, 1);
    _buildShortcuts();
}

void CollageEditorScreen::_buildShortcuts() {
    const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        // Window-wide: the keys work whatever has the focus, also when nothing has (a toolbar
        // click or busy work can leave it there). Hidden under another screen, the editor's
        // shortcuts are silent, so the keys reach the screen on top.
        s->setContext(Qt::WindowShortcut);
        // Nothing of the editor acts behind a question or a dialog.
        connect(s, &QShortcut::activated, this, [this, action = std::move(action)] {
            if (!_modalOpen())
                action();
        });
    };
    shortcut(kUndoKey, [this] { _undo(); });
    shortcut(kRedoKey, [this] { _redo(); });
    shortcut(kRedoAltKey, [this] { _redo(); });
    shortcut(kSaveKey, [this] { _save(false); });
    shortcut(kSaveAsKey, [this] { _save(true); });
    shortcut(kPrintKey, [this] { _print(); });
    shortcut(kExportKey, [this] { _export(); });
    // The page's zoom: Ctrl+plus (also Ctrl+=, where plus needs Shift), Ctrl+minus, Ctrl+0 fits
    // the page, Ctrl+1 shows the print at its real size.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { body_->zoomBy(PageViewport::kStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal),
             [this] { body_->zoomBy(PageViewport::kStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus),
             [this] { body_->zoomBy(1 / PageViewport::kStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { body_->fitPage(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { body_->showActualSize(); });
    shortcut(QKeySequence(Qt::Key_Delete), [this] {
        if (auto tile = model_->selectedTile()) {
            // The local copy keeps the model alive for the whole call. Its listeners can run
            // inside that call, and if one of them brought this editor to an end, model_ would go
            // with it. The other methods that copy model_ before changing the model rely on the
            // same.
            auto model = model_;
            model->removeTile(tile);
        }
    });
}

// Clearing the tile selection serves for a selected divider too. With nothing selected the model
// is left alone, and the result is true in both cases.
bool CollageEditorScreen::handleEscape() {
    // Escape clears the selection; it never leaves the document behind by itself.
    if (model_->selectedTile() || model_->selectedDivider()) {
        auto model = model_;
        model->selectTile(nullptr);
    }
    return true;
}

QToolButton* CollageEditorScreen::guidesButton() const {
    return guides_;
}

QString CollageEditorScreen::_fileLabel() const {
    if (!model_->filePath())
        return AppLocalizations::of(this).untitled();
    const QString path = QString::fromStdString(*model_->filePath());
    // Splits at both kinds of separator, so the bare name comes out whichever platform's style the
    // path has: "C:\Photos\trip.zip" and "/photos/trip.zip" both give "trip.zip". A path without a
    // separator is returned whole.
    return path.split(QRegularExpression("[\\\\/]")).last();
}

bool CollageEditorScreen::_modalOpen() const {
    // Overlay dialogs and Qt's modal windows are tracked separately, so both have to be asked.
    return OverlayDialog::topmost(this) != nullptr || QApplication::activeModalWidget() != nullptr;
}

void CollageEditorScreen::_export() {
    if (hooks_.openExport)
        hooks_.openExport(this, model_);
}

void CollageEditorScreen::_print() {
    if (hooks_.openPrint)
        hooks_.openPrint(this, model_);
}

void CollageEditorScreen::_undo() {
    auto model = model_;
    model->undo();
}

void CollageEditorScreen::_redo() {
    auto model = model_;
    model->redo();
}

// The history gives the kind of the next step in each direction, or nothing when there is none. In
// that case the button is disabled and its tooltip falls back to the plain command without a step
// name.
void CollageEditorScreen::_syncHistory() {
    const auto& texts = AppLocalizations::of(this);
    const EditHistory& history = model_->history();
    const auto undoKind = history.undoKind();
    const auto redoKind = history.redoKind();
    const QString undoText = undoKind ? texts.undoStep(stepText(texts, *undoKind)) : texts.undo();
    const QString redoText = redoKind ? texts.redoStep(stepText(texts, *redoKind)) : texts.redo();
    undo_->setEnabled(undoKind.has_value());
    undo_->setToolTip(texts.withShortcut(undoText, shortcutText(kUndoKey)));
    undo_->setAccessibleName(undoText);
    redo_->setEnabled(redoKind.has_value());
    redo_->setToolTip(texts.withShortcut(redoText, shortcutText(kRedoKey)));
    redo_->setAccessibleName(redoText);
}

void CollageEditorScreen::_syncFrame(Changes changes) {
    if (changes.has(Change::savedState) && fileWatch_)
        fileWatch_->rearm();
    if (changes.has(Change::savedState | Change::history)) {
        const QString label = _fileLabel();
        // The title shows the file name alone and the tooltip the whole path; a document without a
        // file uses the untitled label for both.
        const QString tooltip =
            model_->filePath() ? QString::fromStdString(*model_->filePath()) : label;
        title_->sync(model_->hasUnsavedChanges(), label, tooltip);
    }
    if (changes.has(Change::history))
        _syncHistory();
    if (changes.has(Change::format))
        dpi_->sync();
    if (!changes.has(Change::selection | Change::layoutStructure))
        return;

    const auto& selected = model_->selectedDivider();
    // A toolbar belongs to one divider, so selecting another means a new toolbar. With neither
    // toolbar nor selection same is false as well, but then both branches below do nothing.
    const bool same = toolbar_ && selected && toolbar_->divider() == *selected;
    if (!same) {
        if (toolbar_) {
            // The notification may come from inside the toolbar itself.
            toolbar_->hide();
            // The deletion waits for the event loop, so a handler of the toolbar that is still
            // running can finish. Hiding makes it vanish at once, and clearing toolbar_ keeps
            // later notifications from touching the old one.
            toolbar_->deleteLater();
            toolbar_ = nullptr;
        }
        if (selected) {
            toolbar_ = new DividerContextToolbar(model_, *selected, this);
            column_->addWidget(toolbar_);
        }
    }
}

// Keeps each type in activeGuides_ at most once. A call that changes nothing returns early, which
// would also end the round trip if the button reported back a tick that showActive() had just set.
void CollageEditorScreen::setGuide(GuideType type, bool on) {
    const auto it = std::find(activeGuides_.begin(), activeGuides_.end(), type);
    if (on && it == activeGuides_.end())
        activeGuides_.push_back(type);
    else if (!on && it != activeGuides_.end())
        activeGuides_.erase(it);
    else
        return;
    // Keep the menu's ticks in step when the set is changed from elsewhere.
    guides_->showActive(activeGuides_);
    overlay_->setGuides(activeGuides_);
}

void CollageEditorScreen::_randomLayout() {
    if (model_->photos().empty()) {
        SnackBar::show(this, AppLocalizations::of(this).importPhotosFirst());
        return;
    }
    auto model = model_;
    model->replaceLayout(LayoutGenerator::generate(model->photos()), StepKind::randomLayout);
}

void CollageEditorScreen::_arrangeLayout() {
    // ArrangeFlow checks for an empty library and for running work itself. With the hook left
    // empty the layout is worked out in place, and the UI stands still meanwhile.
    ArrangeFlow::run(this, busy_, model_, hooks_.arrangeInBackground);
}

void CollageEditorScreen::_openLibrary() {
    if (hooks_.openLibrary)
        hooks_.openLibrary(this, model_);
}

// done hears whether the save succeeded, and callers that close afterwards depend on it; the
// toolbar and the shortcuts pass none. The braces hand the hooks over by position, so their order
// has to match the one SaveFlow expects.
void CollageEditorScreen::_save(bool saveAs, std::function<void(bool)> done) {
    SaveFlow::run(this, busy_, model_,
                  {hooks_.serialize, hooks_.runInBackground, hooks_.choosePath, hooks_.writeFile,
                   hooks_.identityOf},
                  saveAs, std::move(done));
}

void CollageEditorScreen::_confirmUnsaved(std::function<void(std::optional<UnsavedChoice>)> done) {
    UnsavedChangesDialog::ask(this, std::move(done));
}

// Returns true when the screen may be left straight away, which takes idle work and no unsaved
// changes. On false the editor has taken the request over and calls _leave() itself if it comes to
// that.
bool CollageEditorScreen::onBackRequested() {
    if (busy_.isBusy()) {
        // Asked again once the running operation has ended.
        QPointer<CollageEditorScreen> self(this);
        busy_.whenIdle([self] {
            // _handleBack() looks at the model again, because the operation waited for may have
            // been a save: if that left nothing unsaved, the page closes without a question.
            if (self)
                self->_handleBack();
        });
        return false;
    }
    if (!model_->hasUnsavedChanges())
        return true;
    _handleBack();
    return false;
}

// Answers can arrive late, when the editor has already been taken off the navigator, so its
// presence is checked before the pop.
void CollageEditorScreen::_leave() {
    if (auto* navigator = Navigator::of(this)) {
        if (navigator->contains(this))
            navigator->pop(this);
    }
}

void CollageEditorScreen::_handleBack() {
    if (!model_->hasUnsavedChanges()) {
        _leave();
        return;
    }
    QPointer<CollageEditorScreen> self(this);
    _confirmUnsaved([self](std::optional<UnsavedChoice> choice) {
        // The editor may have been closed while the question was open.
        if (!self)
            return;
        auto* navigator = Navigator::of(self);
        if (!navigator || !navigator->contains(self))
            return;
        if (!choice || *choice == UnsavedChoice::cancel)
            return;
        if (*choice == UnsavedChoice::discard) {
            self->_leave();
            return;
        }
        // Leaving hangs on the save's result: false keeps the editor open with its changes. self
        // is tested again because the save may end long after the question was answered.
        self->_save(false, [self](bool saved) {
            if (saved && self)
                self->_leave();
        });
    });
}

// While an operation runs, its owner holds the request and asks again once it has ended: a save
// that wrote the file then closes the window without a question, a failed one asks after its
// message.
void CollageEditorScreen::_onExitRequested(AppLifecycle::Answer answer) {
    if (!model_->hasUnsavedChanges()) {
        answer(true);
        return;
    }
    QPointer<CollageEditorScreen> self(this);
    // Each branch gives an answer or hands it on to the save, since the exit request stays pending
    // until one arrives.
    _confirmUnsaved([self, answer](std::optional<UnsavedChoice> choice) {
        if (!choice || *choice == UnsavedChoice::cancel) {
            answer(false);
            return;
        }
        // Cancel is tested first, so it stops the exit even when the editor has gone. With the
        // choice to save but no editor left to save from, the exit goes ahead.
        if (*choice == UnsavedChoice::discard || !self) {
            answer(true);
            return;
        }
        self->_save(false, [answer](bool saved) { answer(saved); });
    });
}

}  // namespace tilora
