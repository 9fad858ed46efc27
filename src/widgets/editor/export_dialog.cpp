/*
 * Collects format, resolution, colour space and rendering intent, then runs the export in the
 * background and hands the bytes to a save function. Each choice updates a member and calls
 * _rebuild, which sets the controls from the members. _export marks the dialog busy, starts
 * deps_.run and follows its future with a watcher; on success deps_.save takes over, and its
 * callbacks close the dialog and report. That chain holds its own copies and guarded pointers, so
 * it does not need the dialog to stay open. A ticket from BusyWork is held from start to end.
 */
#include "widgets/editor/export_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "l10n/app_localizations.h"
#include "layout/resolution_advisor.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/failure_text.h"
#include "widgets/controls/segmented_button.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/controls/theme.h"

namespace tilora {

namespace {

// The save dialog's type: a JPEG may end in either of its usual extensions without a question.
QStringList exportTypeExtensions(const QString& extension) {
    // The preferred extension stays first in the list.
    if (extension == QLatin1String("jpg"))
        return {extension, QStringLiteral("jpeg")};
    return {extension};
}

}  // namespace

// The constructor reads the model at once, so it must not be null.
ExportDialog* ExportDialog::show(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps) {
    auto* dialog = new ExportDialog(context, std::move(model), std::move(deps));
    dialog->open();
    return dialog;
}

// Millimetres become inches, then pixels, rounded to the nearest. A4 at 300 DPI: 210 mm gives
// 2480.3 and so 2480, 297 mm gives 3507.9 and so 3508.
QSize ExportDialog::pixels(double widthMm, double heightMm, double dpi) {
    return QSize(int(std::llround(widthMm / 25.4 * dpi)), int(std::llround(heightMm / 25.4 * dpi)));
}

// There is no default case, so a compiler can warn when a new format is not handled; PDF leaves
// the switch for the final return.
QString ExportDialog::extension(ExportFormat format) {
    switch (format) {
        case ExportFormat::png:
            return "png";
        case ExportFormat::jpeg:
            return "jpg";
        case ExportFormat::pdf:
            break;
    }
    return "pdf";
}

// The resolution starts from the document's target, but a choice made here changes only dpi_ and
// not the document.
ExportDialog::ExportDialog(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps)
    : OverlayDialog(context),
      model_(std::move(model)),
      deps_(std::move(deps)),
      dpi_(model_->targetPrintDpi()),
      busyWork_(BusyWork::of(context)) {
    setObjectName("exportDialog");
    const auto& texts = AppLocalizations::of(this);
    setTitle(texts.exportTitle());

    auto* content = new QWidget(this);
    content->setMinimumWidth(360);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new QLabel(texts.formatLabel(), content));
    formats_ = new SegmentedButton({"PNG", "JPEG", "PDF"}, content);
    column->addWidget(formats_);
    connect(formats_, &SegmentedButton::picked, this, [this](int index) {
        // _rebuild selects the segment with int(format_), so the button labels, this mapping and
        // the order of the enum have to agree.
        format_ = index == 0   ? ExportFormat::png
                  : index == 1 ? ExportFormat::jpeg
                               : ExportFormat::pdf;
        _rebuild();
    });

    auto* dpiRow = new QHBoxLayout;
    dpiRow->setSpacing(12);
    dpiRow->addWidget(new QLabel(texts.targetDpi(), content));
    dpiBox_ = new QComboBox(content);
    dpiBox_->setObjectName("exportDpi");
    for (double value : kPrintDpiChoices)
        dpiBox_->addItem(QString::number(value), value);
    connect(dpiBox_, &QComboBox::activated, this, [this](int index) {
        dpi_ = dpiBox_->itemData(index).toDouble();
        _rebuild();
    });
    dpiRow->addWidget(dpiBox_);
    dpiRow->addStretch(1);
    column->addLayout(dpiRow);

    // The working space: sRGB suits screens and most print shops; the wider two keep more of
    // the photos' colours for photo printers. The file is tagged with the space either way.
    auto* spaceRow = new QHBoxLayout;
    spaceRow->setSpacing(12);
    spaceRow->addWidget(new QLabel(texts.colorSpaceLabel(), content));
    spaceBox_ = new QComboBox(content);
    spaceBox_->setObjectName("exportColorSpace");
    // The enum value is stored with the entry and looked up again by findData, so the entries can
    // be reordered freely.
    spaceBox_->addItem(texts.colorSrgb(), int(WorkingSpace::srgb));
    spaceBox_->addItem(texts.colorDisplayP3(), int(WorkingSpace::displayP3));
    spaceBox_->addItem(texts.colorAdobeRgb(), int(WorkingSpace::adobeRgb));
    connect(spaceBox_, &QComboBox::activated, this, [this](int index) {
        space_ = WorkingSpace(spaceBox_->itemData(index).toInt());
        _rebuild();
    });
    spaceRow->addWidget(spaceBox_);
    spaceRow->addStretch(1);
    column->addLayout(spaceRow);

    auto* intentRow = new QHBoxLayout;
    intentRow->setSpacing(12);
    intentRow->addWidget(new QLabel(texts.intentLabel(), content));
    intentBox_ = new QComboBox(content);
    intentBox_->setObjectName("exportIntent");
    intentBox_->addItem(texts.intentRelative(), int(RenderingIntent::relativeColorimetric));
    intentBox_->addItem(texts.intentPerceptual(), int(RenderingIntent::perceptual));
    connect(intentBox_, &QComboBox::activated, this, [this](int index) {
        intent_ = RenderingIntent(intentBox_->itemData(index).toInt());
        _rebuild();
    });
    intentRow->addWidget(intentBox_);
    intentRow->addStretch(1);
    column->addLayout(intentRow);

    info_ = new QLabel(content);
    info_->setObjectName("exportInfo");
    QFont small = info_->font();
    small.setPixelSize(12);
    info_->setFont(small);
    QPalette palette = info_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF757575));
    info_->setPalette(palette);
    column->addWidget(info_);
    body()->addWidget(content);

    cancel_ = addAction(texts.cancel(), false, [this] { dismiss(); });
    cancel_->setObjectName("cancelButton");
    export_ = addAction(texts.exportTitle(), true, [this] { _export(); });
    export_->setObjectName("exportButton");
    // Fixed while the button still has its text; otherwise it could shrink when the text gives way
    // to the spinner.
    export_->setMinimumWidth(export_->sizeHint().width());
    // A child of the button, drawn on top of it in the colour for content on the primary
    // background.
    spinner_ = new BusySpinner(theme::onPrimary, export_);
    spinner_->hide();
    _rebuild();
}

QString ExportDialog::infoText() const {
    return info_->text();
}

// Sets the controls from the members and is called after each change to them. The drop-downs
// report through activated, which only a user's choice raises, so setting their index here does
// not call back into this method.
void ExportDialog::_rebuild() {
    const auto& texts = AppLocalizations::of(this);
    formats_->setSelected(int(format_));
    formats_->setEnabled(!busy_);
    // A stored value outside the choices shows 300 but keeps its own value until one is picked.
    int shown = 1;
    for (int i = 0; i < 3; ++i) {
        if (kPrintDpiChoices[i] == dpi_)
            shown = i;
    }
    dpiBox_->setCurrentIndex(shown);
    // A PDF's size is given in millimetres, so the resolution is locked for it. dpi_ keeps its
    // value and is shown again as before when PNG or JPEG is picked.
    dpiBox_->setEnabled(format_ != ExportFormat::pdf && !busy_);
    spaceBox_->setCurrentIndex(spaceBox_->findData(int(space_)));
    spaceBox_->setEnabled(!busy_);
    intentBox_->setCurrentIndex(intentBox_->findData(int(intent_)));
    intentBox_->setEnabled(!busy_);

    const double widthMm = model_->format().widthMm();
    const double heightMm = model_->format().heightMm();
    if (format_ == ExportFormat::pdf) {
        // Rounds to whole millimetres with halves going up: 297.5 becomes 298.
        info_->setText(texts.pdfSize(static_cast<long long>(std::floor(widthMm + 0.5)),
                                     static_cast<long long>(std::floor(heightMm + 0.5))));
    } else {
        const QSize size = pixels(widthMm, heightMm, dpi_);
        info_->setText(texts.outputSize(size.width(), size.height()));
    }

    cancel_->setEnabled(!busy_);
    export_->setEnabled(!busy_);
    export_->setText(busy_ ? QString() : texts.exportTitle());
    // No layout places the spinner, so it is centred by hand from the button's current size.
    spinner_->move((export_->width() - spinner_->width()) / 2,
                   (export_->height() - spinner_->height()) / 2);
    spinner_->setVisible(busy_);
}

void ExportDialog::_export() {
    // A second start during an export is ignored, as is a dialog without the functions to run or
    // save.
    if (busy_ || !deps_.run || !deps_.save)
        return;
    // The screen behind waits for the export too, up to the end of its save dialog.
    std::shared_ptr<BusyWork::Ticket> ticket;
    if (busyWork_) {
        // No ticket means the work may not begin now. Returning before busy_ is set leaves the
        // dialog usable.
        ticket = busyWork_->begin(BusyWork::Operation::exportFile);
        if (!ticket)
            return;
    }
    busy_ = true;
    _rebuild();

    // Everything the rest needs is taken now: the dialog may be closed before the export ends,
    // and the export still finishes, saves and reports in the window.
    const AppLocalizations& texts = AppLocalizations::of(this);
    const QString created = texts.exportCreated();
    const QString showInFolderText = texts.showInFolder();
    // The message names the file and offers to show it: a name typed in the save dialog may have
    // been completed there, and the folder it went to is the dialog's choice.
    const auto reported = [](const QString& path) {
        return AppLocalizations::of().exportCreatedAs(QFileInfo(path).fileName());
    };
    const QString failedPrefix = texts.exportFailed(QString());
    // Guarded pointers: both become null when their widget is destroyed, and the callbacks test
    // them before use.
    QPointer<QWidget> window = parentWidget();
    QPointer<ExportDialog> self(this);
    const QString ext = extension(format_);
    auto save = deps_.save;
    auto showInFolder = deps_.showInFolder;

    // The common end for a failed start, a failed export and a failed save. A dialog that is still
    // open becomes usable again for another try, the message appears in the window even if the
    // dialog is closed, and the ticket is given back last.
    const auto fail = [failedPrefix, window, self, ticket](const QString& message) {
        if (self && !self->isClosed()) {
            self->busy_ = false;
            self->_rebuild();
        }
        if (window)
            SnackBar::show(window, failedPrefix + message);
        if (ticket)
            ticket->end();
    };

    QFuture<Bytes> future;
    // run can throw before there is any future to watch; the failure is then reported right here.
    try {
        future = deps_.run(*model_, format_, dpi_, ColorTarget::working(space_, intent_));
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    // Owned by the window and not by the dialog, and the watcher is its own receiver: closing the
    // dialog does not cut the connection.
    auto* watcher = new QFutureWatcher<Bytes>(window.data());
    connect(watcher, &QFutureWatcher<Bytes>::finished, watcher,
            [watcher, fail, save, ext, window, self, created, ticket, showInFolder,
             showInFolderText, reported] {
                // Deferred, because the watcher is still sending the signal that runs this code.
                watcher->deleteLater();
                Bytes bytes;
                // An exception thrown in the background work comes out of takeResult here, on the
                // thread of the user interface.
                try {
                    // Taken, not copied: an A0 poster at 600 DPI is gigabytes.
                    bytes = watcher->future().takeResult();
                } catch (...) {
                    fail(failureText(std::current_exception()));
                    return;
                }
                try {
                    // The suggested name is "collage." plus the extension, such as collage.jpg.
                    // The dialog stays busy until one of the two callbacks is called.
                    save(
                        std::move(bytes), exportTypeExtensions(ext), "collage." + ext, std::nullopt,
                        [window, self, created, ticket, showInFolder, showInFolderText,
                         reported](SaveResult result) {
                            // The dialog closes whether or not a file was saved; without one, no
                            // message follows.
                            if (self && !self->isClosed())
                                self->closeDialog();
                            if (result.saved && window) {
                                // Only a known path together with a way to show it gives the
                                // message with the file's name and the folder action; otherwise
                                // the plain one appears.
                                if (result.path && showInFolder) {
                                    const QString path = *result.path;
                                    SnackBar::show(window, reported(path), showInFolderText,
                                                   [showInFolder, path] { showInFolder(path); });
                                } else {
                                    SnackBar::show(window, created);
                                }
                            }
                            // Ended last, so the screen behind stays blocked until the save dialog
                            // is done.
                            if (ticket)
                                ticket->end();
                        },
                        [fail](const QString& message) { fail(message); });
                } catch (const std::exception& e) {
                    // Covers a save that throws instead of calling its error callback.
                    fail(QString::fromUtf8(e.what()));
                }
            });
    // Set after connecting, so that a future which finishes at once is not missed.
    watcher->setFuture(future);
}

}  // namespace tilora
