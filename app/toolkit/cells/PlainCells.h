#pragma once

#include <QLabel>
#include <QPointer>

#include "Button.h"
#include "ImageView.h"
#include "PinView.h"
#include "ProfileImageView.h"
#include "QXPasscodeField.h"
#include "QXRoundButton.h"
#include "QXTableViewCell.h"
#include "TextField.h"
#include "UITextViewFixed.h"

// The cells whose nibs carry only outlets (and, for the header, its type). Each declares
// its outlets by the names its nib gives them.

// The existing-PIN row: a caption, the PIN view and the Touch ID button.
class PinCell : public QXTableViewCell {
    Q_OBJECT

  public:
    using QXTableViewCell::QXTableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<QLabel> labelConfirm;
    QPointer<PinView> pinView;
    QPointer<ui::Button> btTouchId;
};

class TextViewTableViewCell : public QXTableViewCell {
    Q_OBJECT

  public:
    using QXTableViewCell::QXTableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<UITextViewFixed> textView;
};

class ActivationFooterCell : public QXTableViewCell {
    Q_OBJECT

  public:
    using QXTableViewCell::QXTableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<QLabel> footerLabel;
    QPointer<ui::ImageView> iconImageView;
};

// A header row: its title in the brand blue, in the headline type, smaller on the
// 3.5-inch phone.
class ActivationHeaderCell : public QXTableViewCell {
    Q_OBJECT

  public:
    using QXTableViewCell::QXTableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;
    void awakeFromNib() override;

    QPointer<QLabel> titleLabel;

  protected:
    void setup() override;
    void setupForIPhone4() override;
};

class RoundButtonCell : public QXTableViewCell {
    Q_OBJECT

  public:
    using QXTableViewCell::QXTableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;
    // The button keeps its side insets on the cell's width.
    void layoutSubviews() override;

    QPointer<QXRoundButton> button;
    std::shared_ptr<ui::LayoutConstraint> heightConstraint;
};

class ButtonCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    using ui::TableViewCell::TableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<ui::Button> button;
};

class LabelFieldCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    using ui::TableViewCell::TableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<QLabel> label;
    QPointer<ui::TextField> textField;
};

class PasscodeCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    using ui::TableViewCell::TableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<QXPasscodeField> passCodeField;
};

class TextCellCenter : public ui::TableViewCell {
    Q_OBJECT

  public:
    using ui::TableViewCell::TableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<QLabel> label;
};

// A storyboard row that shows the user's round picture.
class IdCellProfile : public ui::TableViewCell {
    Q_OBJECT

  public:
    using ui::TableViewCell::TableViewCell;
    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<ProfileImageView> profileImageView;
};
