/*
 * Checks how a row's caption and right-hand part share its width, and how an editable row limits
 * its text. The width tests read child geometry after a layout pass, for a read-only row, an
 * editable row and a table cell. The limit test edits through the harness by typing and pasting,
 * so the row must be on a shown screen and its field tapped first.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <string>

#include "PlainCells.h"
#include "ProfileImageView.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXTextFieldCell.h"
#include "QXUIUtil.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

TEST(LabeledFieldTest, CaptionTakesWhatTheRightPartLeavesAtEveryWidth) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    auto* text = QXLabeledText::viewWithFrame(QRect(10, 100, 300, 30), 120, "Saldo");
    auto* field = QXLabeledTextField::viewWithFrame(QRect(10, 140, 300, 30), 120, "PIN");
    ui::addSubview(screen->view(), text);
    ui::addSubview(screen->view(), field);
    ui.settle();
    // Plain QWidget pointers let one loop check both kinds of row. The right part keeps its 120
    // points and the caption gets the rest: 300 - 120 = 180, then 320 - 120 = 200.
    const struct {
        QWidget* row;
        QWidget* caption;
        QWidget* right;
    } rows[] = {{text, text->label(), text->text()}, {field, field->label(), field->textField()}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.caption->geometry(), QRect(0, 0, 180, 30));
        EXPECT_EQ(r.right->geometry(), QRect(180, 0, 120, 30));
        r.row->resize(320, 36);
        ui.settle();
        EXPECT_EQ(r.caption->geometry(), QRect(0, 0, 200, 36));
        EXPECT_EQ(r.right->geometry(), QRect(200, 0, 120, 36));
    }
    EXPECT_EQ(text->label()->text(), "Saldo");
    EXPECT_EQ(text->label()->font().pixelSize(), 17);
    EXPECT_EQ(text->text()->text(), "");
    EXPECT_EQ(text->fontSize(), 17.0);
    EXPECT_EQ(field->textField()->borderStyle(), ui::TextField::BorderStyle::RoundedRect);
    EXPECT_EQ(field->textField()->keyboardType(), ui::KeyboardType::NumberPad);
    // 0 stands for no limit: the next test pastes twelve characters into a fresh row.
    EXPECT_EQ(field->textLength(), 0);
}

TEST(LabeledFieldTest, TheLengthLimitTestsTheTextAfterTheEdit) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    auto* row = QXLabeledTextField::viewWithFrame(QRect(10, 100, 300, 30), 120, "PIN");
    row->textField()->setObjectName("pin");
    ui::addSubview(screen->view(), row);
    ui.settle();
    ASSERT_TRUE(ui.tap("pin"));
    ui::TextField* field = row->textField();

    // No limit: anything goes.
    ASSERT_TRUE(ui.paste("123456789012"));
    EXPECT_EQ(field->text(), "123456789012");
    field->setTextValue("");

    row->setTextLength(4);
    ui.type("12345");
    EXPECT_EQ(field->text(), "1234") << "the fifth character is refused";
    // The selection starts at 1 and spans one character, so the edit leaves 4 - 1 + 1 = 4
    // characters, within the limit.
    field->setSelection(1, 1);
    ui.type("9");
    EXPECT_EQ(field->text(), "1934") << "a selected character in a full field can be replaced";
    field->setTextValue("12");
    field->setCursorPosition(2);
    // 2 + 3 = 5 passes the limit of 4, and the paste is not cut to fit. The next one gives 2 + 2 =
    // 4 and goes in.
    ui.paste("345");
    EXPECT_EQ(field->text(), "12") << "a paste that would pass the limit is refused whole";
    ui.paste("34");
    EXPECT_EQ(field->text(), "1234");
    field->setSelection(0, 4);
    ui.paste("5678");
    EXPECT_EQ(field->text(), "5678");
}

TEST(LabeledFieldTest, TheTextFieldCellPlacesTitleAndFieldByTheTableSize) {
    UiHarness ui;
    std::unique_ptr<QXTextFieldCell> cell = std::make_unique<QXTextFieldCell>("row", 100);
    // With two arguments the second is the field's width. The title gets 280 - 100 = 180 points
    // from x 10, and the field starts where it ends, at 190.
    cell->resize(320, 44);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->tableSize(), 280);
    EXPECT_EQ(cell->titleLabel()->geometry(), QRect(10, 8, 180, 25));
    EXPECT_EQ(cell->tField()->geometry(), QRect(190, 10, 100, 25));
    EXPECT_EQ(cell->tField()->keyboardType(), ui::KeyboardType::NumberPad);
    EXPECT_EQ(cell->tField()->returnKeyType(), ui::ReturnKeyType::Done);
    EXPECT_EQ(cell->selectionStyle(), ui::TableViewCell::SelectionStyle::None);
    EXPECT_EQ(ui::backgroundColor(cell.get()), QXUIUtil::profileColorMain15());
    cell->setTitle("Beløp");
    EXPECT_EQ(cell->titleLabel()->text(), "Beløp");
    cell->tField()->setTextValue("250");
    EXPECT_EQ(cell->getText(), "250");

    // With three arguments the table size comes second and the field's width third: 400 - 150 =
    // 250 for the title.
    QXTextFieldCell wide("row", 400, 150);
    wide.resize(420, 44);
    wide.setNeedsLayout();
    wide.layoutIfNeeded();
    EXPECT_EQ(wide.titleLabel()->geometry(), QRect(10, 8, 250, 25));
    EXPECT_EQ(wide.tField()->geometry(), QRect(260, 10, 150, 25));
}
