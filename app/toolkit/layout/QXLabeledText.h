#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <string>

#include "View.h"

// The rule both form rows (this one and QXLabeledTextField) lay out by: the value keeps
// `valueWidth` points at the right of `row`, the caption takes the rest. The caption is made
// in the forms' label style and added to `row`.
QLabel* addRowCaption(QWidget* row, const std::string& text, int valueWidth);
void layOutRow(const QWidget& row, QWidget* caption, QWidget* value, int valueWidth);

// A form row: a caption on the left and a read-only value on the right. The value keeps the
// width given at creation, or more where its text needs it (up to the whole row); the
// caption takes the rest, on every layout pass. A caller that sets the value's text after
// the row is laid out asks for a layout (setNeedsLayout).
class QXLabeledText : public ui::View {
    Q_OBJECT

  public:
    QXLabeledText(const QRect& frame, std::int64_t textFieldWidth, const std::string& labelText,
                  QWidget* parent = nullptr);
    // The same; the caller takes the row.
    static QXLabeledText* viewWithFrame(const QRect& frame, std::int64_t textFieldWidth,
                                        const std::string& labelText);

    QLabel* label() const { return label_; }
    QLabel* text() const { return text_; }
    // The value's font size at creation (17). Setting it later only records it.
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }
    std::int64_t textFieldWidth() const { return textFieldWidth_; }

  protected:
    void layoutSubviews() override;

  private:
    const std::int64_t textFieldWidth_;
    double fontSize_ = 17.0;
    QPointer<QLabel> label_;
    QPointer<QLabel> text_;
};
