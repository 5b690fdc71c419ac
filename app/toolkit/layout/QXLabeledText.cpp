#include "QXLabeledText.h"

#include "QXUIUtil.h"

QXLabeledText::QXLabeledText(const QRect& frame, std::int64_t textFieldWidth,
                             const std::string& labelText, QWidget* parent)
    : ui::View(parent), textFieldWidth_(textFieldWidth) {
    setGeometry(frame);
    const int width = static_cast<int>(textFieldWidth_);
    label_ = QXUIUtil::qxLabelWithText(labelText, 17.0);
    label_->setGeometry(0, 0, frame.width() - width, frame.height());
    ui::setAutoresizingMask(label_, ui::FlexibleWidth);
    ui::addSubview(this, label_);
    text_ = QXUIUtil::qxValueLabelWithText("", fontSize_);
    text_->setGeometry(label_->width(), 0, width, frame.height());
    ui::addSubview(this, text_);
    ui::setBackgroundColor(this, QColor());
}

QXLabeledText* QXLabeledText::viewWithFrame(const QRect& frame, std::int64_t textFieldWidth,
                                            const std::string& labelText) {
    return ui::make<QXLabeledText>(nullptr, frame, textFieldWidth, labelText);
}

void QXLabeledText::layoutSubviews() {
    const int width = static_cast<int>(textFieldWidth_);
    if (label_) label_->setGeometry(0, 0, this->width() - width, height());
    if (text_) text_->setGeometry(this->width() - width, 0, width, height());
}
