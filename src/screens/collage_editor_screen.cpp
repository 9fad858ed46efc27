#include "screens/collage_editor_screen.h"
#include "screens/drop_import.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <random>
#include <utility>

#include "l10n/app_localizations.h"
#include "screens/unsaved_changes_dialog.h"
#include "services/fit_layout_generator.h"
#include "services/layout_generator.h"
#include "widgets/app_bar.h"
#include "widgets/border_class_editor_dialog.h"
#include "widgets/busy_spinner.h"
#include "widgets/collage_canvas.h"
#include "widgets/divider_context_toolbar.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

namespace tilora {

namespace {

constexpr int kBodyMargin = 24;
const QColor kSurround(0xFF444444);
constexpr double kDpiChoices[] = {150, 300, 600};

QString shortcutText(const QKeySequence& sequence) {
    return sequence.toString(QKeySequence::NativeText);
}

const QKeySequence kUndoKey(Qt::CTRL | Qt::Key_Z);
const QKeySequence kRedoKey(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
const QKeySequence kRedoAltKey(Qt::CTRL | Qt::Key_Y);

}  // namespace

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
    }
    return QString();
}

namespace {

// A menu whose check entries toggle without closing it, so several guides can be switched in one
// visit.
class StayOpenMenu : public QMenu {
  public:
    using QMenu::QMenu;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QAction* action = actionAt(event->position().toPoint());
        if (action && action->isCheckable() && action->isEnabled()) {
            action->trigger();
            return;
        }
        QMenu::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        QAction* action = activeAction();
        const bool activate = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                              event->key() == Qt::Key_Space;
        if (activate && action && action->isCheckable() && action->isEnabled()) {
            action->trigger();
            return;
        }
        QMenu::keyPressEvent(event);
    }
};

// A label that cuts its text with an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        full_ = text;
        _elide();
    }
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height());
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        _elide();
    }

  private:
    void _elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, width())); }
    QString full_;
};

// The 10-px unsaved-changes dot.
class UnsavedDot : public QWidget {
  public:
    explicit UnsavedDot(QWidget* parent) : QWidget(parent) {
        setObjectName("unsavedDot");
        setFixedSize(10, 10);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::primary);
        painter.drawEllipse(QRectF(rect()));
    }
};

}  // namespace

// Two lines: the muted "Tilora — Editor", then the unsaved dot and the file label.
class CollageEditorScreen::EditorTitle : public QWidget {
  public:
    explicit EditorTitle(QWidget* parent) : QWidget(parent) {
        setObjectName("editorTitle");
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        heading = new QLabel(AppLocalizations::of(this).editorTitle(), this);
        heading->setObjectName("editorHeading");
        QFont small = heading->font();
        small.setPixelSize(12);
        heading->setFont(small);
        QPalette muted = heading->palette();
        muted.setColor(QPalette::WindowText, theme::onSurfaceVariant);
        heading->setPalette(muted);
        column->addWidget(heading);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        dot = new UnsavedDot(this);
        row->addWidget(dot, 0, Qt::AlignVCenter);
        dotGap = new QWidget(this);
        dotGap->setFixedWidth(6);
        row->addWidget(dotGap);
        file = new ElidedLabel(this);
        file->setObjectName("fileLabel");
        QFont medium = file->font();
        medium.setPixelSize(16);
        medium.setWeight(QFont::Medium);
        file->setFont(medium);
        row->addWidget(file, 1);
        column->addLayout(row);
    }

    void sync(bool unsaved, const QString& label, const QString& tooltip) {
        dot->setVisible(unsaved);
        dotGap->setVisible(unsaved);
        file->setFullText(label);
        file->setToolTip(tooltip);
    }

    QLabel* heading;
    UnsavedDot* dot;
    QWidget* dotGap;
    ElidedLabel* file;
};

// "Target DPI" and the drop-down of 150, 300 and 600.
class CollageEditorScreen::DpiSelector : public QWidget {
  public:
    DpiSelector(std::shared_ptr<CollageModel> model, QWidget* parent)
        : QWidget(parent), model_(std::move(model)) {
        setObjectName("dpiSelector");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* label = new QLabel(AppLocalizations::of(this).targetDpi(), this);
        label->setObjectName("dpiLabel");
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        row->addWidget(label);
        box = new QComboBox(this);
        box->setObjectName("dpiBox");
        box->setAccessibleName(AppLocalizations::of(this).targetDpi());
        for (double value : kDpiChoices)
            box->addItem(QString::number(value), value);
        row->addWidget(box);
        // Picking an entry always sets it, also the one already shown.
        connect(box, &QComboBox::activated, this, [this](int index) {
            auto model = model_;
            model->setTargetPrintDpi(box->itemData(index).toDouble());
        });
        sync();
    }

    void sync() {
        int shown = 1;  // 300 for values the drop-down does not offer; the document keeps its own
        for (int i = 0; i < 3; ++i) {
            if (kDpiChoices[i] == model_->targetPrintDpi())
                shown = i;
        }
        if (box->currentIndex() != shown) {
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(shown);
        }
    }

    QComboBox* box;

  private:
    std::shared_ptr<CollageModel> model_;
};

// The guides menu button, drawn highlighted while any guide is on.
class CollageEditorScreen::GuidesButton : public QToolButton {
  public:
    using QToolButton::QToolButton;
    void setHighlighted(bool on) {
        if (highlighted_ == on)
            return;
        highlighted_ = on;
        setProperty("highlighted", on);
        update();
    }
    bool highlighted() const { return highlighted_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (highlighted_) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme::secondaryContainer);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        QToolButton::paintEvent(event);
    }

  private:
    bool highlighted_ = false;
};

// The dark surround with the page centred in it; taps that no tile or divider takes clear the
// selection.
class CollageEditorScreen::EditorBody : public QWidget {
  public:
    EditorBody(std::shared_ptr<CollageModel> model, QWidget* parent)
        : QWidget(parent), model_(std::move(model)) {
        setObjectName("editorBody");
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setPage(CollageCanvas* canvas, GuidesOverlay* overlay) {
        canvas_ = canvas;
        overlay_ = overlay;
        _place();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), kSurround);
    }
    void resizeEvent(QResizeEvent*) override { _place(); }
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        pressPosition_ = event->position();
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!pressed_ || event->button() != Qt::LeftButton)
            return;
        pressed_ = false;
        if ((event->position() - pressPosition_).manhattanLength() <
            QApplication::startDragDistance()) {
            auto model = model_;
            model->selectTile(nullptr);
        }
    }

  private:
    void _place() {
        if (!canvas_)
            return;
        const QRectF area =
            QRectF(rect()).adjusted(kBodyMargin, kBodyMargin, -kBodyMargin, -kBodyMargin);
        const QRectF page = CollageCanvas::pageBox(area, model_->format().aspectRatio());
        const QRect snapped(int(std::lround(page.left())), int(std::lround(page.top())),
                            int(std::lround(page.width())), int(std::lround(page.height())));
        canvas_->setGeometry(snapped);
        if (overlay_) {
            overlay_->setGeometry(snapped);
            overlay_->raise();
        }
    }

    std::shared_ptr<CollageModel> model_;
    CollageCanvas* canvas_ = nullptr;
    GuidesOverlay* overlay_ = nullptr;
    bool pressed_ = false;
    QPointF pressPosition_;
};

CollageEditorScreen::CollageEditorScreen(std::shared_ptr<CollageModel> model, Hooks hooks,
                                         QWidget* parent)
    : Screen(parent), model_(std::move(model)), hooks_(std::move(hooks)) {
    setObjectName("collageEditorScreen");
    _buildFrame();
    listener_ = model_->addListener([this](Changes changes) { _syncFrame(changes); });
    _syncFrame(Changes::all());
    // Closing the main window asks this editor first while it lives.
    lifecycle_ = AppLifecycle::addExitHandler(
        [self = QPointer<CollageEditorScreen>(this)](AppLifecycle::Answer answer) {
            if (self)
                self->_onExitRequested(std::move(answer));
            else
                answer(true);
        });
    connect(this, &Screen::closing, this, [this] { _releaseLifecycle(); });
}

CollageEditorScreen::~CollageEditorScreen() {
    // Gone before its save ended: nothing is left here to guard.
    for (auto& answer : std::exchange(exitWaiting_, {}))
        answer(true);
    _releaseLifecycle();
    model_->removeListener(listener_);
}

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

    const QKeySequence saveKey(Qt::CTRL | Qt::Key_S);
    const QKeySequence saveAsKey(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    const QKeySequence exportKey(Qt::CTRL | Qt::Key_E);
    const QKeySequence printKey(Qt::CTRL | Qt::Key_P);
    appBar_
        ->addIconAction(icons::get("save"), texts.withShortcut(texts.save(), shortcutText(saveKey)),
                        [this] { _save(false); })
        ->setObjectName("saveCommand");
    appBar_
        ->addIconAction(icons::get("save_as"),
                        texts.withShortcut(texts.saveAs(), shortcutText(saveAsKey)),
                        [this] { _save(true); })
        ->setObjectName("saveAsCommand");
    appBar_
        ->addIconAction(icons::get("share"),
                        texts.withShortcut(texts.exportCommand(), shortcutText(exportKey)),
                        [this] {
                            if (hooks_.openExport)
                                hooks_.openExport(this, model_);
                        })
        ->setObjectName("exportCommand");
    appBar_
        ->addIconAction(icons::get("print"),
                        texts.withShortcut(texts.print(), shortcutText(printKey)),
                        [this] { _print(); })
        ->setObjectName("printCommand");
    undo_ = appBar_->addIconAction(icons::get("undo"), texts.undo(), [this] { _undo(); });
    undo_->setObjectName("undoCommand");
    redo_ = appBar_->addIconAction(icons::get("redo"), texts.redo(), [this] { _redo(); });
    redo_->setObjectName("redoCommand");
    appBar_->addSpacing(8);
    dpi_ = new DpiSelector(model_, appBar_);
    appBar_->addActionWidget(dpi_);

    guides_ = new GuidesButton(appBar_);
    guides_->setObjectName("guidesCommand");
    guides_->setIcon(icons::get("grid"));
    guides_->setIconSize(QSize(24, 24));
    guides_->setAutoRaise(true);
    guides_->setToolTip(texts.guides());
    guides_->setAccessibleName(texts.guides());
    guides_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new StayOpenMenu(guides_);
    menu->setObjectName("guidesMenu");
    const std::pair<QString, GuideType> entries[] = {
        {texts.guideCross(), GuideType::cross},
        {texts.guideCrosshair(), GuideType::crosshair},
        {texts.guideThirds(), GuideType::thirds},
    };
    for (const auto& [label, type] : entries) {
        QAction* action = menu->addAction(label);
        action->setCheckable(true);
        const GuideType kind = type;
        connect(action, &QAction::toggled, this, [this, kind](bool on) { setGuide(kind, on); });
    }
    guides_->setMenu(menu);
    appBar_->addActionWidget(guides_);

    appBar_
        ->addIconAction(icons::get("border_style"), texts.manageBorderClasses(),
                        [this] { BorderClassEditorDialog::show(this, model_); })
        ->setObjectName("borderClassesCommand");
    appBar_->addIconAction(icons::get("shuffle"), texts.randomLayout(), [this] { _randomLayout(); })
        ->setObjectName("randomLayoutCommand");
    appBar_
        ->addIconAction(icons::get("arrange"), texts.arrangeLayout(), [this] { _arrangeLayout(); })
        ->setObjectName("arrangeLayoutCommand");
    appBar_
        ->addIconAction(icons::get("photo_library"), texts.photoLibrary(),
                        [this] { _openLibrary(); })
        ->setObjectName("photoLibraryCommand");
    appBar_
        ->addIconAction(icons::get("info"), texts.aboutTilora(),
                        [this] {
                            if (hooks_.openAbout)
                                hooks_.openAbout(this);
                        })
        ->setObjectName("aboutCommand");
    column_->addWidget(appBar_);

    body_ = new EditorBody(model_, this);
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

    const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        // Nothing of the editor acts behind a question or a dialog.
        connect(s, &QShortcut::activated, this, [this, action = std::move(action)] {
            if (!_modalOpen())
                action();
        });
    };
    shortcut(kUndoKey, [this] { _undo(); });
    shortcut(kRedoKey, [this] { _redo(); });
    shortcut(kRedoAltKey, [this] { _redo(); });
    shortcut(saveKey, [this] { _save(false); });
    shortcut(saveAsKey, [this] { _save(true); });
    shortcut(printKey, [this] { _print(); });
    shortcut(exportKey, [this] {
        if (hooks_.openExport)
            hooks_.openExport(this, model_);
    });
    shortcut(QKeySequence(Qt::Key_Delete), [this] {
        if (auto tile = model_->selectedTile()) {
            auto model = model_;
            model->removeTile(tile);
        }
    });
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        auto model = model_;
        model->selectTile(nullptr);
    });
}

QToolButton* CollageEditorScreen::guidesButton() const {
    return guides_;
}

QString CollageEditorScreen::_fileLabel() const {
    if (!model_->filePath())
        return AppLocalizations::of(this).untitled();
    const QString path = QString::fromStdString(*model_->filePath());
    return path.split(QRegularExpression("[\\\\/]")).last();
}

bool CollageEditorScreen::_modalOpen() const {
    return OverlayDialog::topmost(this) != nullptr || QApplication::activeModalWidget() != nullptr;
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
    if (changes.has(Change::savedState | Change::history)) {
        const QString label = _fileLabel();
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
    const bool same = toolbar_ && selected && toolbar_->divider() == *selected;
    if (!same) {
        if (toolbar_) {
            // The notification may come from inside the toolbar itself.
            toolbar_->hide();
            toolbar_->deleteLater();
            toolbar_ = nullptr;
        }
        if (selected) {
            toolbar_ = new DividerContextToolbar(model_, *selected, this);
            column_->addWidget(toolbar_);
        }
    }
}

void CollageEditorScreen::setGuide(GuideType type, bool on) {
    const auto it = std::find(activeGuides_.begin(), activeGuides_.end(), type);
    if (on && it == activeGuides_.end())
        activeGuides_.push_back(type);
    else if (!on && it != activeGuides_.end())
        activeGuides_.erase(it);
    else
        return;
    // Keep the menu's ticks in step when the set is changed from elsewhere.
    if (auto* menu = guides_->menu()) {
        const auto actions = menu->actions();
        const GuideType order[] = {GuideType::cross, GuideType::crosshair, GuideType::thirds};
        for (int i = 0; i < actions.size() && i < 3; ++i) {
            const bool active = std::find(activeGuides_.begin(), activeGuides_.end(), order[i]) !=
                                activeGuides_.end();
            if (actions[i]->isChecked() != active) {
                const QSignalBlocker blocker(actions[i]);
                actions[i]->setChecked(active);
            }
        }
    }
    overlay_->setGuides(activeGuides_);
    guides_->setHighlighted(!activeGuides_.empty());
}

void CollageEditorScreen::_randomLayout() {
    if (model_->photos().empty()) {
        SnackBar::show(this, AppLocalizations::of(this).importPhotosFirst());
        return;
    }
    auto model = model_;
    model->replaceLayout(LayoutGenerator::generate(model->photos()), StepKind::randomLayout);
}

// Each press takes a new seed, so pressing again offers another layout that fits. The layout is
// worked out on the pool, the editor blocked meanwhile, and applied as one step only to the
// document it was made for: should the collage change in between (an import finishing, say), the
// result is dropped.
void CollageEditorScreen::_arrangeLayout() {
    const AppLocalizations& texts = AppLocalizations::of(this);
    if (model_->photos().empty()) {
        SnackBar::show(this, texts.importPhotosFirst());
        return;
    }
    if (saving_)
        return;
    std::random_device entropy;
    const std::uint64_t seed = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    const std::vector<PhotoPtr> photos = model_->photos();
    std::function<LayoutNodePtr()> work =
        [photos, page = FitLayoutGenerator::pageOf(model_->format(), model_->borderClasses()),
         dpi = model_->targetPrintDpi(),
         seed] { return FitLayoutGenerator::generate(photos, page, dpi, seed); };
    // The library is no part of the undo history, so an import that lands meanwhile shows in the
    // photos, every other change in the revision.
    const CollageModel::Revision revision = model_->revision();
    const QString outdatedText = texts.arrangeOutdated();
    const QString failedPrefix = texts.arrangeFailed(QString());
    QPointer<CollageEditorScreen> self(this);
    QPointer<QWidget> window = this->window();
    std::weak_ptr<CollageModel> weakModel = model_;
    auto done = [self, window, weakModel, revision, photos, outdatedText](LayoutNodePtr layout) {
        if (self)
            self->_setSaving(false);
        auto model = weakModel.lock();
        if (!model || !layout)
            return;
        if (model->revision() != revision || model->photos() != photos) {
            if (window)
                SnackBar::show(window, outdatedText);
            return;
        }
        model->replaceLayout(std::move(layout), StepKind::arrangeLayout);
    };
    auto failed = [self, window, failedPrefix](const QString& message) {
        if (self)
            self->_setSaving(false);
        if (window)
            SnackBar::show(window, failedPrefix + message);
    };
    if (!hooks_.arrangeInBackground) {
        try {
            done(work());
        } catch (const std::exception& e) {
            failed(QString::fromUtf8(e.what()));
        }
        return;
    }
    // The same blocked editor and spinner as while saving.
    _setSaving(true);
    hooks_.arrangeInBackground(this, std::move(work), std::move(done), std::move(failed));
}

void CollageEditorScreen::_openLibrary() {
    if (hooks_.openLibrary)
        hooks_.openLibrary(this, model_);
}

void CollageEditorScreen::_save(bool saveAs, std::function<void(bool)> done) {
    // Texts and the message area are taken before anything is awaited.
    const AppLocalizations& texts = AppLocalizations::of(this);
    const QString savedText = texts.projectSaved();
    const QString failedPrefix = texts.savingFailed(QString());
    QPointer<QWidget> window = this->window();
    QPointer<CollageEditorScreen> self(this);
    std::weak_ptr<CollageModel> weakModel = model_;
    if (saving_) {
        if (done)
            done(false);
        return;
    }
    auto finish = [done, self](bool saved) {
        if (done)
            done(saved);
        if (self)
            self->_saveEnded();
    };
    // Input comes back however the save ends.
    auto settle = [self] {
        if (self)
            self->_setSaving(false);
    };
    auto fail = [window, failedPrefix, finish, settle](const QString& message) {
        settle();
        if (window)
            SnackBar::show(window, failedPrefix + message);
        finish(false);
    };
    try {
        if (!hooks_.serialize || !hooks_.saveBytes)
            throw std::runtime_error("saving is not available");
        // The state written; edits made while the file is being written stay unsaved.
        const CollageModel::Revision revision = model_->revision();
        std::function<Bytes()> pack = hooks_.serialize(*model_);
        std::optional<QString> existing;
        if (!saveAs && model_->filePath())
            existing = QString::fromStdString(*model_->filePath());
        auto write = [saveBytes = hooks_.saveBytes, existing, weakModel, window, revision,
                      savedText, finish, fail, settle](Bytes bytes) {
            try {
                saveBytes(
                    std::move(bytes), QStringList{"tilora"}, "collage.tilora", existing,
                    [weakModel, window, revision, savedText, finish, fail,
                     settle](SaveResult result) {
                        settle();
                        if (!result.saved) {
                            finish(false);
                            return;
                        }
                        try {
                            if (auto model = weakModel.lock()) {
                                std::optional<std::string> path;
                                if (result.path)
                                    path = result.path->toStdString();
                                model->markSaved(revision, std::move(path));
                            }
                            if (window)
                                SnackBar::show(window, savedText);
                        } catch (const std::exception& e) {
                            fail(QString::fromUtf8(e.what()));
                            return;
                        }
                        finish(true);
                    },
                    fail);
            } catch (const std::exception& e) {
                fail(QString::fromUtf8(e.what()));
            }
        };
        _setSaving(true);
        if (hooks_.runInBackground) {
            // Deflating the photos and writing the file run on the pool; the file dialog (when
            // asked) comes once the bytes are ready.
            hooks_.runInBackground(this, std::move(pack), std::move(write), fail);
        } else {
            write(pack());
        }
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

void CollageEditorScreen::_setSaving(bool saving) {
    if (saving_ == saving)
        return;
    saving_ = saving;
    // A disabled editor takes neither clicks nor keys, and the shortcuts it owns stay silent; the
    // spinner above its page says why.
    setEnabled(!saving);
    if (saving) {
        if (!savingOverlay_) {
            savingOverlay_ = new QWidget(this);
            savingOverlay_->setObjectName("savingOverlay");
            auto* spinner = new BusySpinner(theme::primary, savingOverlay_);
            spinner->move(0, 0);
            savingOverlay_->resize(spinner->size());
        }
        savingOverlay_->move((width() - savingOverlay_->width()) / 2,
                             (height() - savingOverlay_->height()) / 2);
        savingOverlay_->raise();
        savingOverlay_->show();
    } else if (savingOverlay_) {
        savingOverlay_->hide();
    }
}

void CollageEditorScreen::_saveEnded() {
    // Asking again may start another save, which collects its own waiters.
    auto waiting = std::move(exitWaiting_);
    exitWaiting_.clear();
    for (auto& answer : waiting)
        _onExitRequested(std::move(answer));
}

void CollageEditorScreen::_confirmUnsaved(std::function<void(std::optional<UnsavedChoice>)> done) {
    UnsavedChangesDialog::ask(this, std::move(done));
}

bool CollageEditorScreen::onBackRequested() {
    if (saving_)
        return false;  // the save ends first; the editor takes no input meanwhile
    if (!model_->hasUnsavedChanges())
        return true;
    _handleBack();
    return false;
}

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
        self->_save(false, [self](bool saved) {
            if (saved && self)
                self->_leave();
        });
    });
}

void CollageEditorScreen::_onExitRequested(AppLifecycle::Answer answer) {
    if (saving_) {
        // The file being written decides: once it is saved the window closes without a question;
        // a failed save leaves the changes unsaved, and the question comes after its message.
        exitWaiting_.push_back(std::move(answer));
        return;
    }
    if (!model_->hasUnsavedChanges()) {
        answer(true);
        return;
    }
    QPointer<CollageEditorScreen> self(this);
    _confirmUnsaved([self, answer](std::optional<UnsavedChoice> choice) {
        if (!choice || *choice == UnsavedChoice::cancel) {
            answer(false);
            return;
        }
        if (*choice == UnsavedChoice::discard || !self) {
            answer(true);
            return;
        }
        self->_save(false, [answer](bool saved) { answer(saved); });
    });
}

}  // namespace tilora
