/*
 * Builds a form row from two labels and splits its width between them. The constructor places the
 * caption and an empty value; each layout pass then measures the value's text again and hands the
 * resulting width to layOutRow. The text field row calls addRowCaption and layOutRow too, so a
 * change to either moves both kinds of row.
 */
#include "QXLabeledText.h"

#include <algorithm>

#include "QXUIUtil.h"

QLabel* addRowCaption(QWidget* row, const std::string& text, int valueWidth) {
    QLabel* caption = QXUIUtil::qxLabelWithText(text, 17.0);
    caption->setGeometry(0, 0, row->width() - valueWidth, row->height());
    ui::setAutoresizingMask(caption, ui::FlexibleWidth);
    ui::addSubview(row, caption);
    return caption;
}

// In a row 300 wide with a valueWidth of 100, the caption covers x 0 to 200 and the value 200 to
// 300. A null caption or value is skipped.
void layOutRow(const QWidget& row, QWidget* caption, QWidget* value, int valueWidth) {
    if (caption) caption->setGeometry(0, 0, row.width() - valueWidth, row.height());
    if (value) value->setGeometry(row.width() - valueWidth, 0, valueWidth, row.height());
}

QXLabeledText::QXLabeledText(const QRect& frame, std::int64_t textFieldWidth,
                             const std::string& labelText, QWidget* parent)
    : ui::View(parent), textFieldWidth_(textFieldWidth) {
    setGeometry(frame);
    const int width = static_cast<int>(textFieldWidth_);
    label_ = addRowCaption(this, labelText, width);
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
    // A value is shown whole (an amount a person approves must not lose its currency's
    // first letters): it takes more than its width when its text needs it, up to the row.
    int width = static_cast<int>(textFieldWidth_);
    if (text_ && !text_->text().isEmpty()) {
        const int needed = text_->fontMetrics().horizontalAdvance(text_->text()) +
                           2 * text_->margin() + text_->contentsMargins().left() +
                           text_->contentsMargins().right() + 2;
        // With a creation width of 100 in a row 300 wide, text that needs 140 gets 140 and leaves
        // the caption 160; text that needs 350 gets the whole 300 and the caption none.
        width = std::min(std::max(width, needed), this->width());
    }
    layOutRow(*this, label_, text_, width);
}
