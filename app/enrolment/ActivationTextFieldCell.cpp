/*
 * Draws one row of an enrolment form and restyles it for the state a screen sets. awakeFromNib
 * gives the field its insets and corner and then forces the first state through setFieldState,
 * which resets the help, the border width and the enabling before commonLook or errorLook puts on
 * the colours. fieldText and isFilled read the content back for the screen's checks, and
 * layoutSubviews fits the field, the help and the counter to the width at hand. Outlets may be
 * unset, so the methods test them before use.
 */
#include "ActivationTextFieldCell.h"

#include <QString>
#include <algorithm>

#include "Layer.h"
#include "QXColors.h"
#include "QXTypography.h"
#include "SHSTextField.h"
#include "View.h"

namespace {

constexpr double kBorderWidth = 2.0;
constexpr double kEditingBorderWidth = 2.5;
constexpr double kFieldInset = 14;
constexpr double kCornerRadius = 7;

// Sets WindowText, which a QLabel draws with, and Text, which Qt's input widgets draw with, so one
// call serves both kinds. A null view is skipped, so the callers can pass an outlet unchecked.
void setTextColour(QWidget* view, const QColor& colour) {
    if (!view) return;
    QPalette palette = view->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    view->setPalette(palette);
}

QColor errorBorderColour() {
    QColor colour(0xf3, 0x78, 0x57);
    colour.setAlphaF(0.8);
    return colour;
}

}  // namespace

ActivationTextFieldCell::ActivationTextFieldCell(Style style, std::string reuseIdentifier)
    : QXTableViewCell(style, std::move(reuseIdentifier)) {}

void ActivationTextFieldCell::declareOutlets(ui::Outlets& outlets) {
    QXTableViewCell::declareOutlets(outlets);
    outlets.outlet("titleLabel", titleLabel);
    outlets.outlet("textField", textField);
    outlets.outlet("helperLabel", helperLabel);
    outlets.outlet("counterLabel", counterLabel);
}

void ActivationTextFieldCell::awakeFromNib() {
    QXTableViewCell::awakeFromNib();
    if (textField) {
        // An empty spacer 14 wide; as the field's left view it pushes the start of the text in by
        // that much.
        auto* left = ui::make<QWidget>(nullptr);
        left->resize(static_cast<int>(kFieldInset), 1);
        textField->setLeftView(left, ui::TextField::ViewMode::Always);
        // The right inset: text stops short of the rounded corner.
        textField->setTextMargins(0, 0, static_cast<int>(kFieldInset), 0);
        ui::Layer::of(textField)->setCornerRadius(kCornerRadius);
    }
    // fieldState_ already starts as Normal, so without the flag setFieldState would take this call
    // for a repeat and return before it styled anything.
    settingUp_ = true;
    setFieldState(ActivationFieldStateNormal);
    settingUp_ = false;
}

// Starts each state from the same base (enabled, no help, border 2.0) and lets the case override
// what differs, so no help or thick border lingers from the state before. Disabled and unknown
// values leave the labels' colours as they were.
void ActivationTextFieldCell::setFieldState(std::int64_t state) {
    if (state == fieldState_ && !settingUp_) return;
    fieldState_ = state;
    if (textField) textField->setEnabled(true);
    if (helperLabel) helperLabel->clear();
    if (textField) ui::Layer::of(textField)->setBorderWidth(kBorderWidth);
    switch (state) {
        case ActivationFieldStateNormal:
            commonLook(QXColors::qx333Color());
            break;
        case ActivationFieldStateEditing:
            if (textField) ui::Layer::of(textField)->setBorderWidth(kEditingBorderWidth);
            commonLook(QXColors::qxDarkGrayColor());
            break;
        case ActivationFieldStateDisabled:
            if (textField) {
                ui::Layer::of(textField)->setBorderColor(QXColors::qxGray77Color());
                textField->setTextColor(QXColors::qxGray77Color());
                textField->setEnabled(false);
            }
            break;
        case ActivationFieldStateIncomplete:
            errorLook(QXColors::qxRedColor(), incompleteHelpString);
            break;
        case ActivationFieldStateInvalid:
            errorLook(QXColors::qxMidBlueColor(), invalidHelpString);
            break;
        default:
            break;
    }
}

// Shared by Normal and Editing, which differ in the text colour passed in and in the border width
// the caller has set. It also undoes errorLook: helper, counter and border get their ordinary
// colours back.
void ActivationTextFieldCell::commonLook(const QColor& fieldTextColor) {
    setTextColour(helperLabel, QXColors::qxMidBlueColor());
    if (counterLabel) {
        setTextColour(counterLabel, QXColors::qxBlueColor());
        counterLabel->setFont(QXTypography::qxMedium14());
    }
    if (titleLabel) {
        setTextColour(titleLabel, QXColors::qxDarkBlueColor());
        titleLabel->setFont(QXTypography::qxLabel());
    }
    if (textField) {
        ui::Layer::of(textField)->setBorderColor(QXColors::qxMidBlueColor());
        textField->setFont(QXTypography::qxButtonActive());
        textField->setTextColor(fieldTextColor);
    }
}

// Has to run after setFieldState has cleared the helper and set the thin border, since it replaces
// both. The title, the fonts and the field's own text colour keep what the earlier state gave
// them.
void ActivationTextFieldCell::errorLook(const QColor& counterColor, const std::string& help) {
    if (textField) {
        ui::Layer::of(textField)->setBorderWidth(kEditingBorderWidth);
        ui::Layer::of(textField)->setBorderColor(errorBorderColour());
    }
    setTextColour(helperLabel, QXColors::qxRedColor());
    setTextColour(counterLabel, counterColor);
    if (helperLabel) helperLabel->setText(QString::fromStdString(help));
}

// A formatting field's prefix is not part of the content, hence the cast; a plain field gives its
// whole text, and a missing one an empty string.
std::string ActivationTextFieldCell::fieldText() const {
    if (!textField) return {};
    if (auto* formatted = qobject_cast<SHSTextField*>(textField.data()))
        return formatted->textWithoutPrefix();
    return textField->textValue();
}

// Counts QString characters, not UTF-8 bytes, so ø counts once. With a length of 8, seven and nine
// characters both fail; while the length is still 0, an empty field counts as filled.
bool ActivationTextFieldCell::isFilled() const {
    return static_cast<std::uint64_t>(QString::fromStdString(fieldText()).size()) ==
           maxFieldTextLength;
}

void ActivationTextFieldCell::layoutSubviews() {
    QXTableViewCell::layoutSubviews();
    // The side insets are the constraints' constants; screens change them per device.
    if (textField && leftConstraint && rightConstraint) {
        // Constants of 20 and 20 in a content view 320 wide put the field at x 20 with a width of
        // 280.
        const int left = static_cast<int>(leftConstraint->constant());
        const int right = static_cast<int>(rightConstraint->constant());
        textField->setGeometry(left, textField->y(), contentView()->width() - left - right,
                               textField->height());
    }
    // The count stands at the field's right end, and the help beside it, on whatever width
    // the cell has: a row a table made for new rows hears no resize before it shows.
    if (textField && counterLabel) {
        // Read after the field was refitted above. QRect::right() is left + width - 1, hence the +
        // 1: a field at 20, 280 wide, has right() 299, so a counter 40 wide moves to 260 and ends
        // flush at 300. The help gets 260 - 20 = 240, and never less than 0 when the counter is
        // wider than the field.
        const QRect field = textField->geometry();
        counterLabel->move(field.right() + 1 - counterLabel->width(), counterLabel->y());
        if (helperLabel)
            helperLabel->setGeometry(field.left(), helperLabel->y(),
                                     std::max(0, counterLabel->x() - field.left()),
                                     helperLabel->height());
    }
}
