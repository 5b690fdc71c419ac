#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

#include "TextField.h"
#include "View.h"

// A form row: a caption on the left and a text field on the right with an optional length
// limit. The field keeps the width given at creation; the caption takes the rest, on every
// layout pass. The row is its field's delegate until a screen sets another; the limit
// holds only while it is.
class QXLabeledTextField : public ui::View {
    Q_OBJECT

  public:
    QXLabeledTextField(const QRect& frame, std::int64_t textFieldWidth,
                       const std::string& labelText, ui::TextField::BorderStyle borderStyle,
                       QWidget* parent = nullptr);
    ~QXLabeledTextField() override;
    // A row with a rounded-rectangle field, or with `borderStyle`; the caller takes it.
    static QXLabeledTextField* viewWithFrame(const QRect& frame, std::int64_t textFieldWidth,
                                             const std::string& labelText);
    static QXLabeledTextField* viewWithFrame(const QRect& frame, std::int64_t textFieldWidth,
                                             const std::string& labelText,
                                             ui::TextField::BorderStyle borderStyle);

    ui::TextField* textField() const { return textField_; }
    QLabel* label() const { return label_; }
    std::int64_t textFieldWidth() const { return textFieldWidth_; }

    // The most characters (UTF-16 units, as the field counts them) the field may hold
    // after an edit; 0, the default, sets no limit.
    std::int64_t textLength() const { return textLength_; }
    void setTextLength(std::int64_t length) { textLength_ = length; }

    // The field's question before an edit: allowed when the text after it stays within
    // the limit. A paste that would pass the limit is refused whole.
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) const;

  protected:
    void layoutSubviews() override;

  private:
    class FieldDelegate;

    const std::int64_t textFieldWidth_;
    std::int64_t textLength_ = 0;
    QPointer<QLabel> label_;
    QPointer<ui::TextField> textField_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
};
