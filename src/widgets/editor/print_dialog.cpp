#include "widgets/editor/print_dialog.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

#include "l10n/app_localizations.h"
#include "layout/layout_geometry.h"
#include "platform/background_pool.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/failure_text.h"
#include "widgets/controls/segmented_button.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/controls/theme.h"
#include "widgets/editor/print_placement_preview.h"

namespace tilora {

namespace {

long long wholeMm(double mm) {
    return static_cast<long long>(std::floor(mm + 0.5));
}

QString documentTitle(const CollageModel& model) {
    if (!model.filePath())
        return QStringLiteral("collage");
    const QString path = QString::fromStdString(*model.filePath());
    return path.section(QRegularExpression("[\\\\/]"), -1);
}

// Runs work on the background pool and hands its result (or its failure) to the UI thread, as
// long as the dialog is still there.
template <typename T, typename Work, typename Done, typename Failed>
void offUiThread(QObject* owner, Work work, Done done, Failed failed) {
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, owner, [watcher, done, failed] {
        watcher->deleteLater();
        try {
            done(watcher->future().result());
        } catch (...) {
            failed(failureText(std::current_exception()));
        }
    });
    watcher->setFuture(QtConcurrent::run(&backgroundPool(), std::move(work)));
}

}  // namespace

void PrintDialog::start(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps) {
    if (!deps.choose || !model)
        return;
    if (!deps.readiness || !context) {
        _choose(context, std::move(model), std::move(deps));
        return;
    }
    // One question to the print system at a time: Ctrl+P held down asks once.
    static const char* const kAsking = "tiloraAskingPrintSystem";
    if (context->property(kAsking).toBool())
        return;
    context->setProperty(kAsking, true);
    QPointer<QWidget> where(context);
    offUiThread<PrintReadiness>(
        context, deps.readiness,
        [where, model, deps](PrintReadiness readiness) {
            if (!where)
                return;
            where->setProperty(kAsking, false);
            const auto& texts = AppLocalizations::of(where);
            // Without a printer the system's dialog would offer nothing that prints.
            if (readiness == PrintReadiness::noPrintSystem)
                SnackBar::show(where, texts.noPrintSystem());
            else if (readiness == PrintReadiness::noPrinter)
                SnackBar::show(where, texts.noPrinter());
            else
                _choose(where, model, deps);
        },
        [where](const QString& message) {
            if (!where)
                return;
            where->setProperty(kAsking, false);
            SnackBar::show(where, AppLocalizations::of(where).printFailed(message));
        });
}

void PrintDialog::_choose(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps) {
    const PrintRequest request{documentTitle(*model), model->format().widthMm(),
                               model->format().heightMm()};
    const std::optional<PrintChoice> choice = deps.choose(context, request);
    if (!choice)
        return;
    auto* dialog = new PrintDialog(context, std::move(model), std::move(deps), *choice);
    dialog->open();
}

PrintDialog::PrintDialog(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps,
                         PrintChoice choice)
    : OverlayDialog(context),
      model_(std::move(model)),
      deps_(std::move(deps)),
      choice_(std::move(choice)),
      busyWork_(BusyWork::of(context)) {
    setObjectName("printDialog");
    const auto& texts = AppLocalizations::of(this);
    setTitle(texts.printAction());

    auto* content = new QWidget(this);
    content->setMinimumWidth(380);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    printer_ =
        new QLabel(texts.printTo(QString::fromStdString(choice_.printer), choice_.copies), content);
    printer_->setObjectName("printPrinter");
    column->addWidget(printer_);
    paper_ = new QLabel(content);
    paper_->setObjectName("printPaper");
    paper_->setWordWrap(true);
    column->addWidget(paper_);
    scaling_ = new SegmentedButton({texts.printFit(), texts.printActualSize()}, content);
    scaling_->setObjectName("printScaling");
    connect(scaling_, &SegmentedButton::picked, this, [this](int index) {
        fit_ = index == 0;
        _rebuild();
    });
    column->addWidget(scaling_);
    preview_ = new PrintPlacementPreview(content);
    column->addWidget(preview_, 0, Qt::AlignHCenter);
    warning_ = new QLabel(content);
    warning_->setObjectName("printWarning");
    warning_->setWordWrap(true);
    QPalette palette = warning_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFFB3261E));
    warning_->setPalette(palette);
    column->addWidget(warning_);

    // A printer profile converts the colours here, for one printer and paper; without one the
    // printer's driver manages them. The intent only means something with a profile. The rows
    // stay hidden until the profiles are found.
    auto* profileRow = new QHBoxLayout;
    profileRow->setSpacing(12);
    profileLabel_ = new QLabel(texts.printProfileLabel(), content);
    profileRow->addWidget(profileLabel_);
    profileBox_ = new QComboBox(content);
    profileBox_->setObjectName("printProfile");
    profileBox_->addItem(texts.printProfileNone(), QString());
    connect(profileBox_, &QComboBox::activated, this, [this](int index) {
        color_.profilePath = profileBox_->itemData(index).toString().toStdString();
        _rebuild();
    });
    profileRow->addWidget(profileBox_, 1);
    auto* intentRow = new QHBoxLayout;
    intentRow->setSpacing(12);
    intentLabel_ = new QLabel(texts.intentLabel(), content);
    intentRow->addWidget(intentLabel_);
    intentBox_ = new QComboBox(content);
    intentBox_->setObjectName("printIntent");
    intentBox_->addItem(texts.intentRelative(), int(RenderingIntent::relativeColorimetric));
    intentBox_->addItem(texts.intentPerceptual(), int(RenderingIntent::perceptual));
    connect(intentBox_, &QComboBox::activated, this, [this](int index) {
        color_.intent = RenderingIntent(intentBox_->itemData(index).toInt());
        _rebuild();
    });
    intentRow->addWidget(intentBox_, 1);
    column->addLayout(profileRow);
    column->addLayout(intentRow);
    body()->addWidget(content);

    cancel_ = addAction(texts.cancel(), false, [this] { dismiss(); });
    cancel_->setObjectName("cancelButton");
    print_ = addAction(texts.printAction(), true, [this] { _print(); });
    print_->setObjectName("printButton");
    print_->setMinimumWidth(print_->sizeHint().width());
    spinner_ = new BusySpinner(theme::onPrimary, print_);

    // Asking the printer for its papers may take a moment (a network printer): busy until then.
    busy_ = true;
    profilesLoaded_ = !deps_.profiles;
    _rebuild();
    QPointer<PrintDialog> self(this);
    offUiThread<std::vector<PrinterPaper>>(
        this, [papers = deps_.papers, printer = choice_.printer] { return papers(printer); },
        [self](std::vector<PrinterPaper> papers) {
            if (self)
                self->_planned(std::move(papers));
        },
        [self](const QString& message) {
            if (self)
                self->_failed(message);
        });
    // Every profile file is read and parsed to learn whether it is a printer's (up to 32 MB
    // each, perhaps from a slow disk): never on the window's thread. Queued after the papers,
    // which the dialog cannot do without.
    if (deps_.profiles) {
        offUiThread<std::vector<PrinterProfile>>(
            this, deps_.profiles,
            [self](std::vector<PrinterProfile> profiles) {
                if (self)
                    self->_profilesLoaded(std::move(profiles));
            },
            // Without the profiles the printer still manages the colours: no reason not to print.
            [self](const QString&) {
                if (self)
                    self->_profilesLoaded({});
            });
    }
}

PrintDialog::~PrintDialog() {
    if (printing_)
        printing_->end();
}

void PrintDialog::_planned(std::vector<PrinterPaper> papers) {
    busy_ = false;
    const double frame = model_->borderClasses().defaultClass().width;
    const double w = model_->format().widthMm();
    const double h = model_->format().heightMm();
    plan_ = planPrint(w, h, frame, papers);
    // Another paper chosen in the system's dialog than the collage's: the page goes onto that one,
    // fitted or at actual size, whatever paper of the page's size the printer has.
    if (choice_.paperWidthMm > 0 && choice_.paperHeightMm > 0 &&
        !sameSize(w, h, choice_.paperWidthMm, choice_.paperHeightMm)) {
        PrinterPaper chosen =
            paperOfSize(choice_.paperWidthMm, choice_.paperHeightMm, papers)
                .value_or(PrinterPaper{std::string(), choice_.paperWidthMm, choice_.paperHeightMm});
        // As the user laid it in the dialog.
        chosen.widthMm = choice_.paperWidthMm;
        chosen.heightMm = choice_.paperHeightMm;
        otherPaper_ = chosen;
        plan_ = PrintPlan{};
    }
    _rebuild();
    _printIfNothingToDecide();
}

void PrintDialog::_profilesLoaded(std::vector<PrinterProfile> profiles) {
    profiles_ = std::move(profiles);
    profilesLoaded_ = true;
    for (const PrinterProfile& p : profiles_)
        profileBox_->addItem(QString::fromStdString(p.name), QString::fromStdString(p.path));
    _rebuild();
    _printIfNothingToDecide();
}

void PrintDialog::_printIfNothingToDecide() {
    // Decided once both the papers and the profiles are known, whichever came last; never for a
    // dialog the user has closed meanwhile.
    if (printDecided_ || !plan_ || !profilesLoaded_ || isClosed())
        return;
    printDecided_ = true;
    // Nothing to decide: the printer has the paper, prints all of the collage, and there is no
    // printer profile to choose.
    if (plan_->paper && !plan_->marginsCutIn && profiles_.empty())
        _print();
}

void PrintDialog::_rebuild() {
    const auto& texts = AppLocalizations::of(this);
    const long long w = wholeMm(model_->format().widthMm());
    const long long h = wholeMm(model_->format().heightMm());
    if (!plan_) {
        paper_->clear();
    } else if (otherPaper_) {
        const QString name = !choice_.paperName.empty()
                                 ? QString::fromStdString(choice_.paperName)
                                 : QString::fromStdString(otherPaper_->media);
        paper_->setText(texts.printOtherPaper(name, wholeMm(otherPaper_->widthMm),
                                              wholeMm(otherPaper_->heightMm), w, h));
    } else if (plan_->paper) {
        paper_->setText(texts.printPaper(QString::fromStdString(plan_->paper->media), w, h));
    } else {
        paper_->setText(texts.printNoPaper(w, h));
    }
    scaling_->setVisible(plan_ && !plan_->paper);
    // Where the page lands: on the paper the user chose, else on the printer's own.
    preview_->setVisible(plan_ && !plan_->paper && otherPaper_.has_value());
    if (otherPaper_) {
        preview_->setPaper(otherPaper_->widthMm, otherPaper_->heightMm);
        std::vector<QRectF> tiles;
        if (model_->layout()) {
            for (const auto& [tile, r] : LayoutGeometry::computeTileRects(
                     model_->layout(), model_->format().widthMm(), model_->format().heightMm(),
                     model_->borderClasses()))
                tiles.emplace_back(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
        }
        preview_->setPage(model_->format().widthMm(), model_->format().heightMm(), tiles,
                          QColor::fromRgba(model_->borderClasses().defaultClass().color));
        preview_->setFit(fit_);
    }
    scaling_->setSelected(fit_ ? 0 : 1);
    scaling_->setEnabled(!busy_);
    if (plan_ && plan_->marginsCutIn) {
        const PrinterPaper& p = *plan_->paper;
        const double widest = std::max({p.leftMm, p.rightMm, p.topMm, p.bottomMm});
        warning_->setText(texts.printMargins(QString::number(widest, 'f', 1)));
        warning_->show();
    } else {
        warning_->hide();
    }
    const bool offerProfiles = !profiles_.empty();
    for (QWidget* w : {static_cast<QWidget*>(profileLabel_), static_cast<QWidget*>(profileBox_),
                       static_cast<QWidget*>(intentLabel_), static_cast<QWidget*>(intentBox_)})
        w->setVisible(offerProfiles);
    profileBox_->setCurrentIndex(
        std::max(0, profileBox_->findData(QString::fromStdString(color_.profilePath))));
    profileBox_->setEnabled(!busy_);
    intentBox_->setCurrentIndex(intentBox_->findData(int(color_.intent)));
    intentBox_->setEnabled(!busy_ && !color_.profilePath.empty());
    // Cancel stays possible while only the profiles are still sought; Print waits for them, so
    // that no click goes out before the colour choice could be seen.
    cancel_->setEnabled(!busy_);
    print_->setEnabled(!isBusy() && plan_.has_value());
    print_->setText(isBusy() ? QString() : AppLocalizations::of(this).printAction());
    spinner_->move((print_->width() - spinner_->width()) / 2,
                   (print_->height() - spinner_->height()) / 2);
    spinner_->setVisible(isBusy());
}

void PrintDialog::_print() {
    if (isBusy() || !plan_ || !deps_.render || !deps_.submit)
        return;
    printDecided_ = true;
    if (busyWork_) {
        printing_ = busyWork_->begin(BusyWork::Operation::print);
        if (!printing_)
            return;
    }
    busy_ = true;
    _rebuild();

    PrintJob job;
    job.printer = choice_.printer;
    job.title = documentTitle(*model_).toStdString();
    job.copies = choice_.copies;
    job.options = choice_.options;
    if (otherPaper_) {
        job.media = otherPaper_->media;
        job.paper = otherPaper_;
        job.fitToPage = fit_;
    } else if (plan_->paper) {
        job.media = plan_->paper->media;
        job.paper = plan_->paper;
    } else {
        job.fitToPage = fit_;
    }

    QPointer<PrintDialog> self(this);
    QPointer<QWidget> window = parentWidget();
    const QString sent = AppLocalizations::of(this).printSent(QString::fromStdString(job.printer));
    const auto failed = [self](const QString& message) {
        if (self)
            self->_failed(message);
    };
    QFuture<Bytes> rendering;
    try {
        rendering = deps_.render(*model_, color_);
    } catch (const std::exception& e) {
        _failed(QString::fromUtf8(e.what()));
        return;
    }
    auto* watcher = new QFutureWatcher<Bytes>(this);
    connect(watcher, &QFutureWatcher<Bytes>::finished, this,
            [this, watcher, job, failed, self, window, sent]() mutable {
                watcher->deleteLater();
                try {
                    job.pdf = watcher->future().takeResult();
                } catch (...) {
                    failed(failureText(std::current_exception()));
                    return;
                }
                offUiThread<int>(
                    this, [submit = deps_.submit, job = std::move(job)] { return submit(job); },
                    [self, window, sent](int) {
                        if (self)
                            self->closeDialog();
                        if (window)
                            SnackBar::show(window, sent);
                        if (self && self->printing_)
                            std::exchange(self->printing_, nullptr)->end();
                    },
                    failed);
            });
    watcher->setFuture(rendering);
}

void PrintDialog::_failed(const QString& message) {
    busy_ = false;
    auto printing = std::exchange(printing_, nullptr);
    const QString text = AppLocalizations::of(this).printFailed(message);
    QPointer<QWidget> window = parentWidget();
    if (!plan_) {
        // Without the printer's papers there is nothing to offer: the window says why.
        closeDialog();
    } else {
        _rebuild();
    }
    if (window)
        SnackBar::show(window, text);
    if (printing)
        printing->end();
}

}  // namespace tilora
