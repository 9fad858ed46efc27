/*
 * Builds the photo library page and keeps its grid in step with the model. Files, web addresses,
 * drops and pastes are handed to the model or to photo_drops; the thumbnails follow when the model
 * reports a change of photos and _syncPhotos runs. In select mode the page also owes its caller
 * one answer, held in done_: _select gives the tapped photo, _answer gives null when the page
 * closes or is destroyed. Both empty done_ before calling it, so the caller hears back once.
 */
#include "screens/photo_import_screen.h"

#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

#include "l10n/app_localizations.h"
#include "screens/drop_import.h"
#include "screens/photo_thumb.h"
#include "widgets/controls/app_bar.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/controls/square_grid.h"
#include "widgets/controls/theme.h"

namespace tilora {

PhotoImportScreen::PhotoImportScreen(std::shared_ptr<CollageModel> model, bool selectMode,
                                     QWidget* parent)
    : Screen(parent), model_(std::move(model)), selectMode_(selectMode) {
    setObjectName("photoImportScreen");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    appBar_ = new AppBar(this, true);
    page->addWidget(appBar_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->setSpacing(12);
    fromDevice_ = new QPushButton(this);
    fromDevice_->setObjectName("addFromDeviceButton");
    fromDevice_->setProperty("variant", "filled");
    fromDevice_->setIcon(icons::get("folder", theme::onPrimary));
    fromDevice_->setCursor(Qt::PointingHandCursor);
    fromUrl_ = new QPushButton(this);
    fromUrl_->setObjectName("addFromUrlButton");
    fromUrl_->setProperty("variant", "outlined");
    fromUrl_->setIcon(icons::get("link", theme::primary));
    fromUrl_->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(fromDevice_);
    buttons->addWidget(fromUrl_);
    buttons->addStretch(1);
    page->addLayout(buttons);
    connect(fromDevice_, &QPushButton::clicked, this, [this] { _addFromFiles(); });
    connect(fromUrl_, &QPushButton::clicked, this, [this] { _addFromUrl(); });

    hint_ = new QLabel(this);
    hint_->setObjectName("hintText");
    hint_->setContentsMargins(12, 0, 12, 8);
    page->addWidget(hint_);

    // Two pages in one place: the text for an empty library and the scrolling grid. _syncPhotos
    // chooses between them.
    content_ = new QStackedWidget(this);
    empty_ = new QLabel(content_);
    empty_->setObjectName("emptyText");
    empty_->setAlignment(Qt::AlignCenter);
    content_->addWidget(empty_);
    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName("photoScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* gridPage = new QWidget;
    gridPage->setObjectName("scrollPage");
    auto* gridColumn = new QVBoxLayout(gridPage);
    gridColumn->setContentsMargins(12, 0, 12, 12);
    grid_ = new SquareGrid;
    grid_->setObjectName("photoGrid");
    grid_->setMaxCellWidth(160);
    grid_->setSpacing(8);
    gridColumn->addWidget(grid_);
    // The stretch takes the spare height, so a few photos stay at the top instead of being spread
    // over the page.
    gridColumn->addStretch(1);
    scroll_->setWidget(gridPage);
    content_->addWidget(scroll_);
    page->addWidget(content_, 1);

    // The callback captures this, while the model is shared and can outlive the page. The id is
    // kept so that the destructor can take the listener off.
    listener_ = model_->addListener([this](Changes changes) {
        if (changes.has(Change::photos))
            _syncPhotos();
    });
    // Leaving without a choice answers null. After a tap done_ is already empty and this does
    // nothing.
    connect(this, &Screen::closing, this, [this] { _answer(nullptr); });
    // Files from a file manager and links from a browser, dropped or pasted.
    DropTarget::install(
        this,
        [](const DroppedItems& items) {
            return !items.photoFiles.isEmpty() || !items.webAddresses.isEmpty();
        },
        [this](const DroppedItems& items, QPoint) {
            photo_drops::addToLibrary(this, model_, items);
        });
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    // Active only while the focus is in this page or its child widgets. The address dialog is a
    // window of its own, so pasting there goes to its text field.
    paste->setContext(Qt::WidgetWithChildrenShortcut);
    connect(paste, &QShortcut::activated, this, [this] {
        photo_drops::pasteIntoLibrary(this, model_, QGuiApplication::clipboard()->mimeData());
    });
    // Both run once by hand, because the first texts and the photos already in the library come
    // with no event or notification.
    _retranslate();
    _syncPhotos();
}

PhotoImportScreen::~PhotoImportScreen() {
    model_->removeListener(listener_);
    // Covers a page destroyed without having closed; the caller would otherwise wait for an answer
    // forever.
    _answer(nullptr);
}

void PhotoImportScreen::openLibrary(QWidget* context, std::shared_ptr<CollageModel> model) {
    if (auto* navigator = Navigator::of(context))
        navigator->push(new PhotoImportScreen(std::move(model), false));
}

void PhotoImportScreen::pickPhoto(QWidget* context, std::shared_ptr<CollageModel> model,
                                  std::function<void(PhotoPtr)> done) {
    auto* navigator = Navigator::of(context);
    if (!navigator) {
        // With no navigator there is no page to show, so the caller gets its null at once rather
        // than no answer.
        if (done)
            done(nullptr);
        return;
    }
    auto* screen = new PhotoImportScreen(std::move(model), true);
    // Set before the push, so the page can answer from the moment it is on the navigator.
    screen->done_ = std::move(done);
    navigator->push(screen);
}

void PhotoImportScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        _retranslate();
    Screen::changeEvent(event);
}

// Sets every text that depends on the language, and runs again on each LanguageChange. Texts of
// the address dialog are not among them: they are read when it opens.
void PhotoImportScreen::_retranslate() {
    const AppLocalizations& texts = AppLocalizations::of(this);
    appBar_->setTitle(selectMode_ ? texts.selectPhoto() : texts.photoLibrary());
    fromDevice_->setText(icons::withIconGap(texts.addFromDevice()));
    fromDevice_->setAccessibleName(texts.addFromDevice());
    fromUrl_->setText(icons::withIconGap(texts.addFromUrl()));
    fromUrl_->setAccessibleName(texts.addFromUrl());
    hint_->setText(texts.clickPhotoToFill());
    empty_->setText(texts.noPhotosYet());
}

// Brings the grid to the state of the library, using shown_ as the record of what the grid holds,
// in the same order. New photos at the end are only appended, which keeps the existing thumbnails;
// any other difference rebuilds the grid.
void PhotoImportScreen::_syncPhotos() {
    const bool empty = model_->photos().empty();
    // Done before the early return below: on the first call with an empty library shown_ is equal
    // to it, yet the empty text still has to be chosen.
    hint_->setVisible(selectMode_ && !empty);
    content_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : scroll_);
    // The model notifies for every change; the grid only cares about the library.
    if (model_->photos() == shown_)
        return;
    // The size is compared first because std::equal reads as many photos from the library as
    // shown_ has. With a, b shown, a library of a, b, c adds only c; a library of a, c is shorter
    // than needed for an append and is rebuilt.
    const bool appended = model_->photos().size() > shown_.size() &&
                          std::equal(shown_.begin(), shown_.end(), model_->photos().begin());
    if (!appended) {
        grid_->clear();
        shown_.clear();
    }
    // Starts at the first photo without a thumbnail: the old count after an append, zero after a
    // clear.
    for (std::size_t i = shown_.size(); i < model_->photos().size(); ++i) {
        // A copy, as the click handler keeps it beyond this loop and beyond later changes to the
        // library's list.
        const PhotoPtr photo = model_->photos()[i];
        auto* thumb = new PhotoThumb(photo, selectMode_);
        if (selectMode_)
            connect(thumb, &PhotoThumb::clicked, this, [this, photo] { _select(photo); });
        grid_->addItem(thumb);
        shown_.push_back(photo);
    }
}

// Takes done out of the page before popping it: the pop may close the page, and the closing
// handler would otherwise answer null ahead of the photo. The caller is called last, from a local,
// so it can open another page or change the model with this one already popped.
void PhotoImportScreen::_select(const PhotoPtr& photo) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (auto* navigator = Navigator::of(this))
        navigator->pop(this);
    if (done)
        done(photo);
}

void PhotoImportScreen::_answer(PhotoPtr photo) {
    if (!done_)
        return;
    auto done = std::move(done_);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly; the test
    // above relies on that.
    done_ = nullptr;
    done(std::move(photo));
}

void PhotoImportScreen::_addFromFiles() {
    // The results can arrive after the page has gone. The callbacks hold this guarded pointer,
    // which is then null, and stay silent.
    QPointer<PhotoImportScreen> self(this);
    auto failed = [self](const std::string& message) {
        if (self)
            SnackBar::show(
                self, AppLocalizations::of(self).importFailed(QString::fromStdString(message)));
    };
    try {
        model_->addPhotosFromFiles(
            [self](std::vector<PhotoPtr> added) {
                // An empty result shows no message. The grid needs nothing here either, since it
                // follows the model's listener.
                if (self && !added.empty())
                    SnackBar::show(self, AppLocalizations::of(self).photosAdded(int(added.size())));
            },
            failed);
    } catch (const std::exception& e) {
        // No dialog provider (its registration failed at start): say so instead of ending.
        failed(e.what());
    }
}

// Asks for an address in a dialog and lets the model load it. The dialog is opened without
// waiting, so the work continues in the accepted handler, after this method has returned.
void PhotoImportScreen::_addFromUrl() {
    const AppLocalizations& texts = AppLocalizations::of(this);
    auto* dialog = new QDialog(this);
    dialog->setObjectName("urlDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(texts.photoFromUrl());
    dialog->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(texts.photoFromUrl(), dialog);
    title->setObjectName("dialogTitle");
    layout->addWidget(title);
    auto* field = new QLineEdit(dialog);
    field->setObjectName("urlField");
    field->setPlaceholderText(QString::fromUtf8("https://…"));
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    layout->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(texts.cancel(), dialog);
    cancel->setProperty("variant", "text");
    // Without this, focus on the cancel button would make it the default one and Enter would
    // cancel instead of load.
    cancel->setAutoDefault(false);
    auto* load = new QPushButton(texts.load(), dialog);
    load->setObjectName("loadButton");
    load->setProperty("variant", "text");
    load->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(load);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(load, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);

    QPointer<PhotoImportScreen> self(this);
    // The plain field pointer is still valid here: WA_DeleteOnClose deletes the dialog through the
    // event loop, after accepted has been delivered.
    connect(dialog, &QDialog::accepted, this, [self, field] {
        // Spaces around a pasted address are dropped. If nothing is left, the dialog just closes,
        // with no load and no message.
        const QString url = field->text().trimmed();
        if (!self || url.isEmpty())
            return;
        auto failed = [self](const std::string& message) {
            if (self)
                SnackBar::show(self, AppLocalizations::of(self).loadingFailed(
                                         QString::fromStdString(message)));
        };
        try {
            self->model_->addPhotoFromUrl(
                url.toStdString(),
                [self](PhotoPtr photo) {
                    if (!self)
                        return;
                    // Looked up again rather than captured, as the language may have changed
                    // during the load.
                    const AppLocalizations& texts = AppLocalizations::of(self);
                    // A null photo means the data came but was no readable image, which has its
                    // own message; other failures go through failed.
                    SnackBar::show(self, photo ? texts.photoAdded() : texts.imageNotDecoded());
                },
                failed);
        } catch (const std::exception& e) {
            // An exception thrown while starting the load is reported just like a failure that
            // comes later.
            failed(e.what());
        }
    });
    dialog->open();
    field->setFocus();
}

}  // namespace tilora
