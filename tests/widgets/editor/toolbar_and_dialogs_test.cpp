/*
 * Drives the divider toolbar, the border class dialog and the colour palette with synthetic
 * clicks, keys and signals, then checks both what the widgets show and what the shared
 * CollageModel holds. Widget tests start from a small two-tile model, and children are mostly
 * found by object name, so renaming a widget breaks them. The model ties the widgets together: an
 * edit made through one is expected to show in the others. Number formatting and hex parsing are
 * checked from tables of cases. The interface language is global, so a test that switches it has
 * to put English back before it ends.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "support/model_setup.h"
#include "support/ui_test_support.h"
#include "widgets/controls/color_swatch.h"
#include "widgets/controls/number_text.h"
#include "widgets/editor/border_class_editor_dialog.h"
#include "widgets/editor/color_palette_dialog.h"
#include "widgets/editor/divider_context_toolbar.h"

namespace tilora {
namespace {

using namespace tilora::testing;

// Two children leave one gap between them, so the id list has a single entry and the tests address
// that divider as index 0. Passing an id that no class has lets a test start from a dangling
// reference.
std::shared_ptr<CollageModel> twoTileModel(const std::string& gapId = "default") {
    auto model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4]);
    setLayout(*model, std::make_shared<LinearNode>(
                          Axis::horizontal,
                          std::vector<LayoutNodePtr>{std::make_shared<TileNode>("a"),
                                                     std::make_shared<TileNode>("b")},
                          std::vector<double>{1, 1}, std::vector<std::string>{gapId}));
    return model;
}

// The cast is unchecked and holds only while the root is a LinearNode, as twoTileModel sets it.
// Call this again after an edit instead of keeping the pointer, so the check reads the layout the
// model has now.
LinearNodePtr rootOf(const CollageModel& model) {
    return std::static_pointer_cast<LinearNode>(model.layout());
}

TEST(NumberText, ShortestDecimalThatReadsBack) {
    // 0.1 and 12.3 have no exact binary form, so printing every digit would give a long tail.
    // Whole numbers must lose the point as well: 3.0 becomes "3".
    const std::pair<double, const char*> cases[] = {
        {3.0, "3"},   {0.5, "0.5"}, {1.25, "1.25"}, {2.0, "2"},
        {0.1, "0.1"}, {0, "0"},     {12.3, "12.3"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(shortestNumberText(value), QString(text)) << value;
}

TEST(DividerContextToolbar, ShowsTheResolvedClassAndAssignsOnEveryChoice) {
    auto model = twoTileModel("gone");  // an id that names no class
    model->addBorderClass("Thin");
    // Index 0 holds the default class, so the first class added is at index 1.
    const std::string thinId = model->borderClasses().classes[1]->id;
    // nullopt leaves the name as it is; only the width changes, to 0.5.
    model->updateBorderClass(thinId, std::nullopt, 0.5);
    // The setup edits count as changes too. Marking the current revision as saved means that
    // unsaved changes seen below come from the choice in the box.
    model->markSaved(model->revision());
    QWidget window;
    auto* toolbar = new DividerContextToolbar(model, DividerRef{rootOf(*model), 0}, &window);
    toolbar->setGeometry(0, 0, 600, 60);
    showWindow(&window, QSize(600, 60));
    QComboBox* box = toolbar->classBox();
    ASSERT_EQ(box->count(), 2);
    // The divider's id "gone" matches no class, so the box falls back to showing the default one.
    EXPECT_EQ(box->currentText(), "Default (3 mm)");
    EXPECT_EQ(box->itemText(1), "Thin (0.5 mm)");
    EXPECT_EQ(box->itemData(1).toString().toStdString(), thinId);

    // Choosing the entry already shown still assigns it (and marks the document changed).
    emit box->activated(0);
    // Qt emits activated even when the index stays the same, unlike currentIndexChanged. That lets
    // a choice of the entry already shown replace the dangling "gone" with a real "default".
    EXPECT_EQ(rootOf(*model)->dividerClassIds[0], "default");
    EXPECT_TRUE(model->hasUnsavedChanges());
    emit box->activated(1);
    EXPECT_EQ(rootOf(*model)->dividerClassIds[0], thinId);
    // Emitting the signal by hand does not move the selection, so index 1 has to come from the
    // toolbar's own update after the assignment.
    EXPECT_EQ(box->currentIndex(), 1);

    // Renaming elsewhere shows at once.
    model->updateBorderClass(thinId, std::string("Hairline"), 2.0);
    EXPECT_EQ(box->itemText(1), "Hairline (2 mm)");
}

TEST(BorderClassEditorDialog, FreshDocumentShowsTheDefaultRowLocked) {
    auto model = twoTileModel();
    QWidget window;
    showWindow(&window, QSize(800, 600));
    auto* dialog = BorderClassEditorDialog::show(&window, model);
    QCoreApplication::processEvents();
    ASSERT_EQ(dialog->rows().size(), 1u);
    // With a single row each object name is unique, so findChild is enough here. Tests with more
    // rows must pick the right field by its content.
    auto* name = dialog->findChild<QLineEdit*>("className");
    auto* width = dialog->findChild<QLineEdit*>("classWidth");
    auto* remove = dialog->findChild<QToolButton*>("deleteClass");
    EXPECT_EQ(name->text(), "Default");
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(width->text(), "3");
    EXPECT_TRUE(width->isEnabled());
    EXPECT_EQ(width->width(), 90);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(), "Default cannot be deleted");
    EXPECT_EQ(remove->parentWidget()->toolTip(), "Default cannot be deleted")
        << "a disabled button shows no tooltip, its holder does";
    EXPECT_EQ(dialog->findChild<ColorSwatch*>("classColor")->color(), QColor(0xFF1A1A1A));
}

TEST(BorderClassEditorDialog, TypingKeepsFocusAndCursorWhileTheModelChanges) {
    auto model = twoTileModel();
    QWidget window;
    showWindow(&window, QSize(800, 600));
    auto* dialog = BorderClassEditorDialog::show(&window, model);
    click(dialog->findChild<QToolButton*>("addClass"));
    ASSERT_EQ(model->borderClasses().classes.size(), 2u);
    // A reference, not a copy, so the checks below see each edit. This relies on the model
    // changing the class object in place.
    const auto& added = *model->borderClasses().classes[1];
    EXPECT_EQ(added.name, "New class");
    ASSERT_EQ(dialog->rows().size(), 2u);
    auto names = dialog->findChildren<QLineEdit*>("className");
    QLineEdit* name = nullptr;
    for (auto* field : names) {
        if (field->text() == "New class")
            name = field;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isEnabled());
    name->setFocus();
    name->setCursorPosition(3);  // "New| class"
    // Two letters typed at position 3 leave the cursor at 5. Refilling the field with setText on
    // each model change would throw it to the end, at 11.
    QTest::keyClicks(name, "er");
    EXPECT_EQ(added.name, "Newer class");
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->cursorPosition(), 5) << "the cursor stays where the user typed";

    // Width: a decimal comma counts; letters and negative numbers leave the class alone.
    QLineEdit* width = nullptr;
    // The new class starts at width 2 and the default one at 3, so the text tells the two rows
    // apart.
    for (auto* field : dialog->findChildren<QLineEdit*>("classWidth")) {
        if (field->text() == "2")
            width = field;
    }
    ASSERT_NE(width, nullptr);
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, "1,5");
    EXPECT_DOUBLE_EQ(added.width, 1.5);
    EXPECT_EQ(width->text(), "1,5") << "what the user typed stays in the field";
    width->selectAll();
    // Keys arrive one at a time. If the field swallowed the minus, the 2 alone would set the width
    // to 2, so this also checks that unusable text stays in the field without reaching the model.
    QTest::keyClicks(width, "-2");
    EXPECT_DOUBLE_EQ(added.width, 1.5);
    width->selectAll();
    QTest::keyClicks(width, "abc");
    EXPECT_DOUBLE_EQ(added.width, 1.5);
    width->selectAll();
    // Zero is still accepted, so the lower limit excludes negative numbers only.
    QTest::keyClicks(width, "0");
    EXPECT_DOUBLE_EQ(added.width, 0.0);
}

TEST(BorderClassEditorDialog, DeletingAClassFallsBackAndThePaletteRecolours) {
    auto model = twoTileModel();
    model->addBorderClass("Blue");
    const std::string blueId = model->borderClasses().classes[1]->id;
    model->setDividerBorderClass(rootOf(*model), 0, blueId);
    QWidget window;
    showWindow(&window, QSize(800, 600));
    // The dialog deletes itself once closed.
    QPointer<BorderClassEditorDialog> dialog = BorderClassEditorDialog::show(&window, model);
    QToolButton* deleteBlue = nullptr;
    // The default class's delete button is disabled, so the enabled one belongs to Blue.
    for (auto* button : dialog->findChildren<QToolButton*>("deleteClass")) {
        if (button->isEnabled())
            deleteBlue = button;
    }
    ASSERT_NE(deleteBlue, nullptr);
    EXPECT_EQ(deleteBlue->toolTip(), "Delete");
    click(deleteBlue);
    EXPECT_EQ(model->borderClasses().classes.size(), 1u);
    // The divider was using Blue; deleting the class must move it to the default and not leave an
    // id that names nothing.
    EXPECT_EQ(rootOf(*model)->dividerClassIds[0], "default");
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->rows().size(), 1u);

    // White from the palette for the default class.
    QTest::mouseClick(dialog->findChild<ColorSwatch*>("classColor"), Qt::LeftButton);
    auto* palette = window.findChild<ColorPaletteDialog*>();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(ColorPaletteDialog::colors().size(), 12u);
    EXPECT_EQ(ColorPaletteDialog::colors()[6], 0xFF1565C0u);
    click(palette->findChild<ColorSwatch*>("swatch1"));
    EXPECT_EQ(model->borderClasses().defaultClass().color, 0xFFFFFFFFu);
    EXPECT_EQ(dialog->findChild<ColorSwatch*>("classColor")->color(), QColor(Qt::white));

    // Escape on the palette chooses nothing.
    QTest::mouseClick(dialog->findChild<ColorSwatch*>("classColor"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The palette closed earlier may still exist as a child of the window, and findChild could
    // return that one. Only a palette that is not closed is the one just opened.
    palette = nullptr;
    for (auto* p : window.findChildren<ColorPaletteDialog*>()) {
        if (!p->isClosed())
            palette = p;
    }
    ASSERT_NE(palette, nullptr);
    QTest::keyClick(palette, Qt::Key_Escape);
    EXPECT_TRUE(palette->isClosed());
    EXPECT_EQ(model->borderClasses().defaultClass().color, 0xFFFFFFFFu);

    // A click beside the dialog closes it like Close.
    click(dialog, QPoint(3, 3));
    // The null test comes first: QPointer turns null once the dialog is deleted, and isClosed may
    // only be called while it exists.
    EXPECT_TRUE(!dialog || dialog->isClosed());
}

TEST(BorderClassEditorDialog, GermanTexts) {
    // Set before the dialog is built and the class is added, so that both the button texts and the
    // new class's stored name come out in German.
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
    auto model = twoTileModel();
    QWidget window;
    showWindow(&window, QSize(800, 600));
    auto* dialog = BorderClassEditorDialog::show(&window, model);
    click(dialog->findChild<QToolButton*>("addClass"));
    EXPECT_EQ(model->borderClasses().classes[1]->name, "Neue Klasse");
    EXPECT_EQ(dialog->findChild<QToolButton*>("addClass")->text(),
              QString::fromUtf8("Klasse hinzufügen"));
    EXPECT_EQ(dialog->findChild<QPushButton*>("closeButton")->text(),
              QString::fromUtf8("Schließen"));
    // A failed EXPECT still reaches this line, but a failed ASSERT returns early and would leave
    // German on for the tests that follow.
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
}

TEST(ColorPaletteDialog, ReadsHexadecimalColours) {
    // Six digits get full opacity, so "00897b" gives 0xFF00897B; eight digits carry their own
    // alpha in front, as in 0x80FF0000. The hash is optional, letter case does not matter and
    // outer spaces are dropped. Five or seven digits, colour names and empty text give no value.
    const std::pair<const char*, std::optional<Argb>> cases[] = {
        {"#00897B", 0xFF00897Bu},  {"00897b", 0xFF00897Bu},  {" #80FF0000 ", 0x80FF0000u},
        {"#1A1A1A", 0xFF1A1A1Au},  {"#12345", std::nullopt}, {"#1234567", std::nullopt},
        {"#GG0000", std::nullopt}, {"red", std::nullopt},    {"", std::nullopt},
    };
    for (const auto& [text, color] : cases)
        EXPECT_EQ(ColorPaletteDialog::parseHex(text), color) << text;
}

// Beyond the twelve swatches: any colour typed as hex, with its swatch shown as it is typed.
TEST(ColorPaletteDialog, ACustomColourIsTypedAndUsed) {
    auto model = twoTileModel();
    QWidget window;
    showWindow(&window, QSize(800, 600));
    auto* dialog = BorderClassEditorDialog::show(&window, model);
    QTest::mouseClick(dialog->findChild<ColorSwatch*>("classColor"), Qt::LeftButton);
    auto* palette = window.findChild<ColorPaletteDialog*>();
    ASSERT_NE(palette, nullptr);
    auto* field = palette->findChild<QLineEdit*>("customColor");
    auto* use = palette->findChild<QPushButton*>("useCustomColor");
    ASSERT_TRUE(field && use);
    EXPECT_EQ(use->text(), "Use");
    EXPECT_FALSE(use->isEnabled());
    field->setFocus();
    QTest::keyClicks(field, "#00897");
    EXPECT_FALSE(use->isEnabled()) << "five digits name no colour";
    // Return must obey the same condition as the button: with an incomplete colour it leaves the
    // palette open.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(palette->isClosed());
    // The text is now "#00897B", six digits, which enables the button and fills the preview
    // swatch.
    QTest::keyClicks(field, "B");
    EXPECT_TRUE(use->isEnabled());
    EXPECT_EQ(palette->findChild<ColorSwatch*>("customSwatch")->color(), QColor(0xFF00897B));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(palette->isClosed());
    EXPECT_EQ(model->borderClasses().defaultClass().color, 0xFF00897Bu);
}

TEST(BorderClassEditorDialog, NewClassesGetColoursNoClassHasYet) {
    auto model = twoTileModel();
    QWidget window;
    showWindow(&window, QSize(800, 600));
    auto* dialog = BorderClassEditorDialog::show(&window, model);
    for (int i = 0; i < 3; ++i)
        click(dialog->findChild<QToolButton*>("addClass"));
    const auto& classes = model->borderClasses().classes;
    ASSERT_EQ(classes.size(), 4u);
    EXPECT_EQ(classes[1]->color, 0xFF1565C0u) << "blue first";
    EXPECT_EQ(classes[2]->color, 0xFFC62828u);
    EXPECT_EQ(classes[3]->color, 0xFF2E7D32u);
    // A colour given back by a deleted class is offered again.
    model->removeBorderClass(classes[2]->id);
    click(dialog->findChild<QToolButton*>("addClass"));
    EXPECT_EQ(model->borderClasses().classes.back()->color, 0xFFC62828u);
}

// The document keeps the default class's name in English; shown, it follows the language.
TEST(BorderClassEditorDialog, TheDefaultClassIsNamedInTheInterfacesLanguage) {
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
    auto model = twoTileModel();
    model->addBorderClass("Default");  // a class of the user's that happens to be called so
    QWidget window;
    auto* toolbar = new DividerContextToolbar(model, DividerRef{rootOf(*model), 0}, &window);
    toolbar->setGeometry(0, 0, 600, 60);
    showWindow(&window, QSize(800, 600));
    EXPECT_EQ(toolbar->classBox()->itemText(0), "Standard (3 mm)");
    // Only the default class itself is translated. Matching on the name "Default" would wrongly
    // turn this entry into "Standard" too.
    EXPECT_EQ(toolbar->classBox()->itemText(1), "Default (2 mm)");
    auto* dialog = BorderClassEditorDialog::show(&window, model);
    QCoreApplication::processEvents();
    // The default class's row comes first, so front() is its name field.
    EXPECT_EQ(dialog->findChildren<QLineEdit*>("className").front()->text(), "Standard");
    EXPECT_EQ(model->borderClasses().defaultClass().name, "Default") << "the file keeps its name";
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
}

}  // namespace
}  // namespace tilora
