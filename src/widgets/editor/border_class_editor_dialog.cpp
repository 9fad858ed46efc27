/*
 * Builds one row of controls per border class and keeps the rows in step with the model. A control
 * in a row does no more than call the model; the notification that follows runs _rebuild, which
 * matches rows to classes by pointer, syncs them, adds and drops rows and lays them out again.
 * That can happen while a row's own handler is still running, so rows are released with
 * deleteLater and handlers work on a local reference to the model.
 */
#include "widgets/editor/border_class_editor_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "l10n/app_localizations.h"
#include "widgets/controls/color_swatch.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/number_text.h"
#include "widgets/controls/theme.h"
#include "widgets/editor/border_class_name.h"
#include "widgets/editor/color_palette_dialog.h"

namespace tilora {

namespace {

constexpr int kClassSwatchDiameter = 28;
constexpr int kWidthFieldWidth = 90;

// A caption over a field, like the floating label of a text field.
QWidget* labelled(const QString& caption, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* label = new QLabel(caption, box);
    label->setObjectName("fieldLabel");
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::onSurfaceVariant);
    label->setPalette(palette);
    column->addWidget(label);
    // Adding the field to this layout also makes box its parent, whatever parent it was created
    // with.
    column->addWidget(field);
    return box;
}

// The thin line between two rows.
class Separator : public QWidget {
  public:
    explicit Separator(QWidget* parent) : QWidget(parent) {
        setObjectName("rowSeparator");
        setFixedHeight(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::outlineVariant);
    }
};

}  // namespace

// One class: colour swatch, name, width in millimetres, delete.
class BorderClassEditorDialog::ClassRow : public QWidget {
  public:
    ClassRow(std::shared_ptr<CollageModel> model, BorderClassPtr cls, QWidget* parent)
        : QWidget(parent), model_(std::move(model)), cls_(std::move(cls)) {
        setObjectName("classRow");
        const auto& texts = AppLocalizations::of(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(12);

        // fromRgba keeps the alpha of the stored value, which QColor's constructor for a plain RGB
        // number would drop.
        swatch_ = new ColorSwatch(QColor::fromRgba(cls_->color), kClassSwatchDiameter, this);
        swatch_->setObjectName("classColor");
        swatch_->setAccessibleName(texts.chooseColor());
        connect(swatch_, &QAbstractButton::clicked, this, [this] {
            // The answer may come after the model has gone or the class has been deleted, so the
            // callback holds a weak model and an id and checks both. An empty colour changes
            // nothing.
            std::weak_ptr<CollageModel> weakModel = model_;
            const std::string id = cls_->id;
            ColorPaletteDialog::choose(this, [weakModel, id](std::optional<Argb> color) {
                auto model = weakModel.lock();
                if (color && model && model->borderClasses().find(id))
                    model->updateBorderClass(id, std::nullopt, std::nullopt, *color);
            });
        });
        row->addWidget(swatch_);

        name_ = new QLineEdit(BorderClassName::of(*cls_), this);
        name_->setObjectName("className");
        name_->setAccessibleName(texts.name());
        // textEdited fires for the user's typing but not for setText, so sync can fill the field
        // without sending the value back to the model.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
            auto model = model_;
            model->updateBorderClass(cls_->id, text.toStdString());
        });
        // Typing merges into one step until the field is left.
        connect(name_, &QLineEdit::editingFinished, this, [this] { model_->sealStep(); });
        row->addWidget(labelled(texts.name(), name_, this), 1);

        width_ = new QLineEdit(shortestNumberText(cls_->width), this);
        width_->setObjectName("classWidth");
        width_->setAccessibleName(texts.width());
        width_->setFixedWidth(kWidthFieldWidth);
        // The right margin keeps the digits from running under the unit, which is a label inside
        // the field and not part of its text.
        width_->setTextMargins(0, 0, 26, 0);
        auto* suffix = new QLabel("mm", width_);
        suffix->setObjectName("fieldSuffix");
        // A click on the unit reaches the field below it and puts the cursor there.
        suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
        suffix->setPalette(width_->palette());
        // The label needs its final width before it is placed: one 20 pixels wide goes to 90 - 20
        // - 8 = 62 and ends 8 pixels before the field's right edge.
        suffix->adjustSize();
        suffix->move(kWidthFieldWidth - suffix->width() - 8, 0);
        suffix->setFixedHeight(width_->sizeHint().height());
        suffix->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
        // A comma counts as the decimal sign, so 2,5 is read as 2.5, while 1.000,5 turns into
        // 1.000.5 and is refused. Text that gives no finite number of at least 0, such as an empty
        // field or a lone minus, leaves the model's width as it was.
        connect(width_, &QLineEdit::textEdited, this, [this](const QString& text) {
            QString normal = text;
            normal.replace(',', '.');
            bool ok = false;
            const double value = normal.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(value) || value < 0)
                return;
            auto model = model_;
            model->updateBorderClass(cls_->id, std::nullopt, value);
        });
        // Typing 25 sends 2 and then 25; Enter or leaving the field ends that step.
        connect(width_, &QLineEdit::editingFinished, this, [this] { model_->sealStep(); });
        row->addWidget(labelled(texts.width(), width_, this));

        // A disabled button shows no tooltip of its own; the holder around it does.
        deleteHolder_ = new QWidget(this);
        auto* holderLayout = new QHBoxLayout(deleteHolder_);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        delete_ = new QToolButton(deleteHolder_);
        delete_->setObjectName("deleteClass");
        delete_->setIcon(icons::get("delete"));
        delete_->setIconSize(QSize(24, 24));
        delete_->setAutoRaise(true);
        delete_->setProperty("variant", "text");
        holderLayout->addWidget(delete_);
        connect(delete_, &QToolButton::clicked, this, [this] {
            // The removal comes back as a _rebuild that drops this very row, so the call works on
            // copies and not on the row's members.
            auto model = model_;
            const std::string id = cls_->id;
            model->removeBorderClass(id);
        });
        row->addWidget(deleteHolder_);
        // Sets what the code above left open: the enabled states and the tooltips.
        sync();
    }

    const BorderClassPtr& borderClass() const { return cls_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* widthField() const { return width_; }
    QToolButton* deleteButton() const { return delete_; }
    ColorSwatch* swatch() const { return swatch_; }

    // Brings the controls in line with cls_. Texts are compared before they are set, because
    // setText also clears the selection and the field's undo history.
    void sync() {
        const auto& texts = AppLocalizations::of(this);
        swatch_->setColor(QColor::fromRgba(cls_->color));
        // Never rewrite a field while the user types in it: the text would jump and the cursor
        // would go to the end. The model already holds what was typed.
        const QString name = BorderClassName::of(*cls_);
        if (!name_->hasFocus() && name_->text() != name)
            name_->setText(name);
        // A class that cannot be deleted cannot be renamed here either; its width and colour stay
        // editable.
        name_->setEnabled(cls_->deletable);
        const QString width = shortestNumberText(cls_->width);
        if (!width_->hasFocus() && width_->text() != width)
            width_->setText(width);
        delete_->setEnabled(cls_->deletable);
        const QString tip = cls_->deletable ? texts.deleteClass() : texts.defaultNotDeletable();
        delete_->setToolTip(tip);
        delete_->setAccessibleName(tip);
        deleteHolder_->setToolTip(tip);
    }

  private:
    std::shared_ptr<CollageModel> model_;
    BorderClassPtr cls_;
    // These widgets are owned by their Qt parents; the plain pointers serve sync and the
    // accessors.
    ColorSwatch* swatch_;
    QLineEdit* name_;
    QLineEdit* width_;
    QToolButton* delete_;
    QWidget* deleteHolder_;
};

BorderClassEditorDialog* BorderClassEditorDialog::show(QWidget* context,
                                                       std::shared_ptr<CollageModel> model) {
    auto* dialog = new BorderClassEditorDialog(context, std::move(model));
    dialog->open();
    return dialog;
}

BorderClassEditorDialog::BorderClassEditorDialog(QWidget* context,
                                                 std::shared_ptr<CollageModel> model)
    : OverlayDialog(context), model_(std::move(model)) {
    setObjectName("borderClassEditorDialog");
    const auto& texts = AppLocalizations::of(this);
    setTitle(texts.borderClasses());

    content_ = new QWidget(this);
    content_->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // _rebuild empties and refills this inner layout alone, so the add button below it stays where
    // it is.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    column->addLayout(rowsLayout_);

    auto* add = new QToolButton(content_);
    add->setObjectName("addClass");
    add->setText(texts.addClass());
    add->setIcon(icons::get("add"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    add->setProperty("variant", "text");
    connect(add, &QToolButton::clicked, this, [this] {
        auto model = model_;
        // A colour no class has yet, so the new gaps stand out from the others at once.
        model->addBorderClass(AppLocalizations::of(this).newClassName().toStdString(),
                              ColorPaletteDialog::unusedColor(model->borderClasses()));
    });
    column->addWidget(add, 0, Qt::AlignLeft);
    body()->addWidget(content_);

    addAction(texts.close(), false, [this] { closeDialog(); })->setObjectName("closeButton");

    // Registered once content_ and rowsLayout_ exist, since _rebuild uses both. The direct call
    // after it fills the dialog for the first time.
    listener_ = model_->addListener([this](Changes changes) {
        if (changes.has(Change::borderClasses))
            _rebuild();
    });
    _rebuild();
}

BorderClassEditorDialog::~BorderClassEditorDialog() {
    // The listener captures this dialog, so it has to go first. model_ is still valid here, as
    // members are destroyed after the destructor's body.
    model_->removeListener(listener_);
}

// Keeps the row of each class that is still in the registry. With rows A, B, C and classes A, C,
// D, the rows A and C stay, D gets a new one and B is dropped.
void BorderClassEditorDialog::_rebuild() {
    std::vector<ClassRow*> order;
    for (const auto& cls : model_->borderClasses().classes) {
        auto it = std::find_if(rows_.begin(), rows_.end(),
                               [&](ClassRow* row) { return row->borderClass() == cls; });
        ClassRow* row = it != rows_.end() ? *it : new ClassRow(model_, cls, content_);
        row->sync();
        order.push_back(row);
    }
    for (ClassRow* row : rows_) {
        if (std::find(order.begin(), order.end(), row) == order.end()) {
            // Hidden at once, because deleteLater acts only when control is back in the event
            // loop. Deleting the row here could destroy it under its own click handler.
            row->hide();
            row->deleteLater();
        }
    }
    rows_ = std::move(order);

    // Lay the rows out again in registry order; moving widgets between layout slots keeps focus.
    while (rowsLayout_->count() > 0)
        delete rowsLayout_->takeAt(0);  // the item only; the widget stays
    // Makes one separator fewer than there are rows: for three rows the loop stops at two. The
    // addition and the max keep the unsigned sizes from wrapping below zero when there are no
    // rows.
    while (separators_.size() + 1 < std::max<std::size_t>(rows_.size(), 1)) {
        separators_.push_back(new Separator(content_));
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0) {
            rowsLayout_->addWidget(separators_[i - 1]);
            // A separator hidden by an earlier pass stays hidden in the layout until it is shown
            // explicitly.
            separators_[i - 1]->show();
        }
        rowsLayout_->addWidget(rows_[i]);
        rows_[i]->show();
    }
    // Spare separators are kept for later rows but must be hidden, as they are still children of
    // content_. Going from four rows to two leaves separator 0 in use and hides 1 and 2.
    for (std::size_t i = rows_.empty() ? 0 : rows_.size() - 1; i < separators_.size(); ++i)
        separators_[i]->hide();
}

}  // namespace tilora
