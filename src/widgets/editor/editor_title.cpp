/*
 * Stacks a small fixed heading above a row with an unsaved-changes dot and the file name. The
 * constructor builds the widgets and leaves the file label empty; the owner fills in the state
 * through sync, which can be called as often as needed.
 */
#include "widgets/editor/editor_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/theme.h"

namespace tilora {

namespace {

// The 10-px unsaved-changes dot.
class UnsavedDot : public QWidget {
  public:
    // The fixed size keeps the layout from stretching the dot into an ellipse.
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

EditorTitle::EditorTitle(QWidget* parent) : QWidget(parent) {
    setObjectName("editorTitle");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    heading_ = new QLabel(AppLocalizations::of(this).editorTitle(), this);
    heading_->setObjectName("editorHeading");
    QFont small = heading_->font();
    small.setPixelSize(12);
    heading_->setFont(small);
    // The palette is copied, changed and set back, so the muted colour applies to this label and
    // not to its siblings.
    QPalette muted = heading_->palette();
    muted.setColor(QPalette::WindowText, theme::onSurfaceVariant);
    heading_->setPalette(muted);
    column->addWidget(heading_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    dot_ = new UnsavedDot(this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    // The gap is a widget of its own, as the row has no spacing: hidden together with the dot, it
    // lets the file name move flush left.
    dotGap_ = new QWidget(this);
    dotGap_->setFixedWidth(6);
    row->addWidget(dotGap_);
    file_ = new ElidedLabel(this);
    file_->setObjectName("fileLabel");
    QFont medium = file_->font();
    medium.setPixelSize(16);
    medium.setWeight(QFont::Medium);
    file_->setFont(medium);
    // The stretch gives the label all the remaining width, so its text is shortened as late as
    // possible.
    row->addWidget(file_, 1);
    column->addLayout(row);
}

void EditorTitle::sync(bool unsaved, const QString& label, const QString& tooltip) {
    dot_->setVisible(unsaved);
    dotGap_->setVisible(unsaved);
    file_->setFullText(label);
    file_->setToolTip(tooltip);
}

}  // namespace tilora
