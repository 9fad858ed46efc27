#include "screens/arrange_flow.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <random>
#include <utility>
#include <vector>

#include "l10n/app_localizations.h"
#include "layout/fit_layout_generator.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/snack_bar.h"

namespace tilora {

// Each press takes a new seed, so pressing again offers another layout that fits. Should the
// collage change while the layout is worked out (an import finishing, say), the result is dropped.
void ArrangeFlow::run(QWidget* screen, BusyWork& busy, const std::shared_ptr<CollageModel>& model,
                      const InBackground& inBackground) {
    const AppLocalizations& texts = AppLocalizations::of(screen);
    if (model->photos().empty()) {
        SnackBar::show(screen, texts.importPhotosFirst());
        return;
    }
    if (busy.isBusy())
        return;
    std::random_device entropy;
    const std::uint64_t seed = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    const std::vector<PhotoPtr> photos = model->photos();
    std::function<LayoutNodePtr()> work =
        [photos, page = FitLayoutGenerator::pageOf(model->format(), model->borderClasses()),
         dpi = model->targetPrintDpi(),
         seed] { return FitLayoutGenerator::generate(photos, page, dpi, seed); };
    // The library is no part of the undo history, so an import that lands meanwhile shows in the
    // photos, every other change in the revision.
    const CollageModel::Revision revision = model->revision();
    const QString outdatedText = texts.arrangeOutdated();
    const QString failedPrefix = texts.arrangeFailed(QString());
    QPointer<QWidget> window = screen->window();
    std::weak_ptr<CollageModel> weakModel = model;
    if (!inBackground) {
        try {
            model->replaceLayout(work(), StepKind::arrangeLayout);
        } catch (const std::exception& e) {
            SnackBar::show(window, failedPrefix + QString::fromUtf8(e.what()));
        }
        return;
    }
    std::shared_ptr<BusyWork::Ticket> ticket = busy.begin(BusyWork::Operation::arrange);
    auto done = [ticket, window, weakModel, revision, photos, outdatedText](LayoutNodePtr layout) {
        auto model = weakModel.lock();
        if (model && layout) {
            if (model->revision() != revision || model->photos() != photos) {
                if (window)
                    SnackBar::show(window, outdatedText);
            } else {
                model->replaceLayout(std::move(layout), StepKind::arrangeLayout);
            }
        }
        ticket->end();
    };
    auto failed = [ticket, window, failedPrefix](const QString& message) {
        if (window)
            SnackBar::show(window, failedPrefix + message);
        ticket->end();
    };
    inBackground(screen, std::move(work), std::move(done), std::move(failed));
}

}  // namespace tilora
