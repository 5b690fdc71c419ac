#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "LayoutConstraint.h"
#include "QXTableViewCell.h"
#include "TextField.h"

// The states a form field shows.
enum ActivationFieldState : std::int64_t {
    ActivationFieldStateNormal = 0,
    ActivationFieldStateEditing = 1,
    ActivationFieldStateDisabled = 2,
    ActivationFieldStateIncomplete = 3,
    ActivationFieldStateInvalid = 4,
};

// One field of an enrolment form: its title, the field (a formatting field in the
// enrolment nibs), a helper text under it, a character counter and the field's look for
// each state. The screen decides the content, validates it and sets the state; the cell
// only shows it. Its tag says what it holds (0 identity number, 1 mobile number, 2 short
// code).
class ActivationTextFieldCell : public QXTableViewCell {
    Q_OBJECT

  public:
    explicit ActivationTextFieldCell(Style style = Style::Default,
                                     std::string reuseIdentifier = {});

    void declareOutlets(ui::Outlets& outlets) override;
    // Side insets 14 inside the field, rounded corners, no autocorrection, state 0.
    void awakeFromNib() override;

    QPointer<QLabel> titleLabel;
    QPointer<ui::TextField> textField;
    QPointer<QLabel> helperLabel;
    QPointer<QLabel> counterLabel;
    // The field's side insets, which screens change.
    std::shared_ptr<ui::LayoutConstraint> leftConstraint;
    std::shared_ptr<ui::LayoutConstraint> rightConstraint;

    // The field's exact length; 0 until a screen sets it.
    std::uint64_t maxFieldTextLength = 0;
    std::string incompleteHelpString;
    std::string invalidHelpString;

    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }

    std::int64_t fieldState() const { return fieldState_; }
    // Restyles for the state; the same state again changes nothing.
    void setFieldState(std::int64_t state);

    // The content (for a formatting field its digits after the prefix) has exactly
    // maxFieldTextLength characters.
    bool isFilled() const;
    // That content.
    std::string fieldText() const;

  protected:
    void layoutSubviews() override;

  private:
    void commonLook(const QColor& fieldTextColor);
    void errorLook(const QColor& counterColor, const std::string& help);

    std::int64_t tag_ = 0;
    std::int64_t fieldState_ = ActivationFieldStateNormal;
    // Set while the first state is applied, so that it restyles although unchanged.
    bool settingUp_ = false;
};

// The identity-number and mobile-number rows: the same cell under its own nib.
class ActivationPhoneTextFieldCell : public ActivationTextFieldCell {
    Q_OBJECT

  public:
    using ActivationTextFieldCell::ActivationTextFieldCell;
};
