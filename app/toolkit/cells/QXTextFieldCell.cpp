/*
 * Builds a table row in code, with a title and a rounded number field, and places both by the
 * sizes given to the constructor, not by the cell's present width. Both widgets are held weakly:
 * once one is gone, setting the title does nothing and reading the text gives an empty string.
 */
#include "QXTextFieldCell.h"

#include "QXUIUtil.h"

// The cell keeps a shared reference to this object, so it lives at least as long as the cell does.
class QXTextFieldCell::FieldDelegate : public ui::TextFieldDelegate {
  public:
    void didEndEditing(ui::TextField& field) override { field.resignFirstResponder(); }
};

QXTextFieldCell::QXTextFieldCell(const std::string& reuseIdentifier, std::int64_t textFieldSize)
    : QXTextFieldCell(reuseIdentifier, 280, textFieldSize) {}

QXTextFieldCell::QXTextFieldCell(const std::string& reuseIdentifier, std::int64_t tableSize,
                                 std::int64_t textFieldSize)
    : ui::TableViewCell(Style::Default, reuseIdentifier),
      tableSize_(tableSize),
      textFieldSize_(textFieldSize),
      fieldDelegate_(std::make_shared<FieldDelegate>()) {
    tField_ = ui::make<ui::TextField>(nullptr);
    tField_->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
    tField_->setKeyboardType(ui::KeyboardType::NumberPad);
    tField_->setReturnKeyType(ui::ReturnKeyType::Done);
    tField_->setDelegate(fieldDelegate_);
    titleLabel_ = ui::make<QLabel>(nullptr);
    ui::setBackgroundColor(titleLabel_, QColor());
    ui::setBackgroundColor(this, QXUIUtil::profileColorMain15());
    setSelectionStyle(SelectionStyle::None);
    ui::addSubview(contentView(), titleLabel_);
    ui::addSubview(contentView(), tField_);
}

QXTextFieldCell::~QXTextFieldCell() = default;

void QXTextFieldCell::setTitle(const std::string& title) {
    if (titleLabel_) titleLabel_->setText(QString::fromStdString(title));
}

std::string QXTextFieldCell::getText() const {
    return tField_ ? tField_->text().toStdString() : std::string();
}

void QXTextFieldCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // The content view's bounds start at 0 here; the title and field sit from its left.
    const int table = static_cast<int>(tableSize_);
    const int field = static_cast<int>(textFieldSize_);
    // Title and field meet without a gap: with a table of 280 and a field of 100 the title runs
    // from 10 to 190, and the field starts at 280 + 10 - 100 = 190.
    if (titleLabel_) titleLabel_->setGeometry(10, 8, table - field, 25);
    if (tField_) tField_->setGeometry(table + 10 - field, 10, field, 25);
}
