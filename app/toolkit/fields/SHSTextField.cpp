/*
 * Ties a text field to a formatter and to the logic that carries out its edits. The field hands
 * the logic to its base class as delegate, the logic takes the formatted text from the formatter,
 * and an owner's delegate is stored in the logic instead of in the base class.
 */
#include "SHSTextField.h"

SHSTextField::SHSTextField(QWidget* parent)
    : ui::TextField(parent),
      formatter_(std::make_shared<SHSTextFormatter>()),
      logic_(std::make_shared<SHSTextLogic>()) {
    formatter_->setTextField(this);
    // Must be the qualified call: this class's own setDelegate would hand the logic to itself as
    // its owner.
    ui::TextField::setDelegate(logic_);
    setKeyboardType(ui::KeyboardType::NumberPad);
}

SHSTextField::~SHSTextField() = default;

void SHSTextField::setDelegate(std::weak_ptr<ui::TextFieldDelegate> delegate) {
    logic_->setDelegate(std::move(delegate));
}

std::shared_ptr<ui::TextFieldDelegate> SHSTextField::delegate() const {
    return logic_->delegate();
}

void SHSTextField::setFormattedText(const std::string& text) {
    SHSTextLogic::applyFormat(*this, text);
}

std::string SHSTextField::textWithoutFormat() const {
    return SHSTextFormatter::digitOnlyString(textValue());
}

std::string SHSTextField::textWithoutPrefix() const {
    QString value = text();
    const QString prefix = QString::fromStdString(formatter_->prefix());
    if (!prefix.isEmpty()) value.remove(prefix);
    return SHSTextFormatter::digitOnlyString(value.toStdString());
}
