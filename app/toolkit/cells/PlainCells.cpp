/*
 * Connects the subviews of each cell to the cell's pointers by name, and styles or resizes a few
 * of them. The names passed to outlet must match those the nib uses. Cells built on
 * QXTableViewCell also take part in its wake-up, which runs one set-up hook, and in its layout by
 * constraints; those built straight on ui::TableViewCell do neither.
 */
#include "PlainCells.h"

#include "Font.h"
#include "QXColors.h"
#include "QXTypography.h"

void PinCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("labelConfirm", labelConfirm);
    outlets.outlet("pinView", pinView);
    outlets.outlet("btTouchId", btTouchId);
}

void TextViewTableViewCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("textView", textView);
}

void ActivationFooterCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("footerLabel", footerLabel);
    outlets.outlet("iconImageView", iconImageView);
}

void ActivationHeaderCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("titleLabel", titleLabel);
}

void ActivationHeaderCell::awakeFromNib() {
    // The base call already runs setup or setupForIPhone4, so the font is chosen before the colour
    // is set here.
    QXTableViewCell::awakeFromNib();
    if (!titleLabel) return;
    QPalette palette = titleLabel->palette();
    palette.setColor(QPalette::WindowText, QXColors::qxBlueColor());
    titleLabel->setPalette(palette);
}

void ActivationHeaderCell::setup() {
    QXTableViewCell::setup();
    if (titleLabel) titleLabel->setFont(QXTypography::qxHeadline());
}

// Runs instead of setup, not after it, so each of the two hooks has to set the font itself.
void ActivationHeaderCell::setupForIPhone4() {
    QXTableViewCell::setupForIPhone4();
    if (titleLabel) titleLabel->setFont(ui::Font::withName("Roboto-Regular", 20));
}

void RoundButtonCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("button", button);
}

// After the base layout the button's left inset is mirrored on the right: with x 15 and a content
// width of 320 the button becomes 320 - 30 = 290 wide. The check keeps the width above zero, so a
// button at x 160 there stays as it was.
void RoundButtonCell::layoutSubviews() {
    QXTableViewCell::layoutSubviews();
    // As the field rows do: from the content's width, which a row made for a table's new
    // rows has before its views have heard of it.
    if (button && button->x() * 2 < contentView()->width())
        button->setGeometry(button->x(), button->y(), contentView()->width() - 2 * button->x(),
                            button->height());
}

void ButtonCell::declareOutlets(ui::Outlets& outlets) {
    ui::TableViewCell::declareOutlets(outlets);
    outlets.outlet("button", button);
}

void LabelFieldCell::declareOutlets(ui::Outlets& outlets) {
    ui::TableViewCell::declareOutlets(outlets);
    outlets.outlet("label", label);
    outlets.outlet("textField", textField);
}

void PasscodeCell::declareOutlets(ui::Outlets& outlets) {
    ui::TableViewCell::declareOutlets(outlets);
    outlets.outlet("passCodeField", passCodeField);
}

void TextCellCenter::declareOutlets(ui::Outlets& outlets) {
    ui::TableViewCell::declareOutlets(outlets);
    outlets.outlet("label", label);
}

void IdCellProfile::declareOutlets(ui::Outlets& outlets) {
    ui::TableViewCell::declareOutlets(outlets);
    outlets.outlet("profileImageView", profileImageView);
}
