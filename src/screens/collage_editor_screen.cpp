#include "screens/collage_editor_screen.h"

#include <QPainter>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "models/collage_model.h"
#include "widgets/app_bar.h"

namespace tilora {

CollageEditorScreen::CollageEditorScreen(std::shared_ptr<CollageModel> model, QWidget* parent)
    : Screen(parent), model_(std::move(model)) {
    setObjectName("collageEditorScreen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new AppBar(this, true);
    bar->setTitle(AppLocalizations::of(this).editorTitle());
    layout->addWidget(bar);
    layout->addStretch(1);
}

void CollageEditorScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(24, 88, -24, -24);
    const double ratio = model_->format.aspectRatio();
    double w = area.width(), h = w / ratio;
    if (h > area.height()) {
        h = area.height();
        w = h * ratio;
    }
    painter.fillRect(QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h), Qt::white);
}

}  // namespace tilora
