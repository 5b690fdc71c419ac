/*
 * Builds a form row with an editable field and enforces its length limit. The constructor attaches
 * a small delegate object to the field; the field's question before an edit passes through it to
 * the row's shouldChangeCharacters, which compares the resulting length with textLength_. Layout
 * uses the same split as the read-only row, but with the fixed creation width.
 */
#include "QXLabeledTextField.h"

#include <QString>

#include "QXLabeledText.h"
#include "QXUIUtil.h"

// Hands the field's questions to the row while the row is alive.
class QXLabeledTextField::FieldDelegate : public ui::TextFieldDelegate {
  public:
    explicit FieldDelegate(QXLabeledTextField* row) : row_(row) {}
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override {
        // Once the row is gone the QPointer is null and the edit is allowed, so a delegate that
        // outlives its row never follows a dangling pointer.
        return !row_ || row_->shouldChangeCharacters(field, range, replacement);
    }

  private:
    QPointer<QXLabeledTextField> row_;
};

QXLabeledTextField::QXLabeledTextField(const QRect& frame, std::int64_t textFieldWidth,
                                       const std::string& labelText,
                                       ui::TextField::BorderStyle borderStyle, QWidget* parent)
    : ui::View(parent),
      textFieldWidth_(textFieldWidth),
      fieldDelegate_(std::make_shared<FieldDelegate>(this)) {
    setGeometry(frame);
    const int width = static_cast<int>(textFieldWidth_);
    label_ = addRowCaption(this, labelText, width);
    textField_ = QXUIUtil::qxTextFieldWithPlaceholder("", borderStyle, {});
    // The caption must exist by now, because its width is the field's x.
    textField_->setGeometry(label_->width(), 0, width, frame.height());
    textField_->setDelegate(fieldDelegate_);
    ui::addSubview(this, textField_);
    ui::setBackgroundColor(this, QColor());
}

QXLabeledTextField::~QXLabeledTextField() = default;

QXLabeledTextField* QXLabeledTextField::viewWithFrame(const QRect& frame,
                                                      std::int64_t textFieldWidth,
                                                      const std::string& labelText) {
    return viewWithFrame(frame, textFieldWidth, labelText, ui::TextField::BorderStyle::RoundedRect);
}

QXLabeledTextField* QXLabeledTextField::viewWithFrame(const QRect& frame,
                                                      std::int64_t textFieldWidth,
                                                      const std::string& labelText,
                                                      ui::TextField::BorderStyle borderStyle) {
    return ui::make<QXLabeledTextField>(nullptr, frame, textFieldWidth, labelText, borderStyle);
}

bool QXLabeledTextField::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                const std::string& replacement) const {
    if (textLength_ == 0) return true;
    // The replaced range leaves and the replacement enters: with 10 units in the field, 2 selected
    // and 4 pasted, the result is 12, which a limit of 11 refuses. The replacement is counted as a
    // QString because its UTF-8 byte count would be too high for letters such as "ø".
    const std::int64_t after = static_cast<std::int64_t>(field.text().length()) - range.length +
                               QString::fromStdString(replacement).length();
    return after <= textLength_;
}

void QXLabeledTextField::layoutSubviews() {
    layOutRow(*this, label_, textField_, static_cast<int>(textFieldWidth_));
}
