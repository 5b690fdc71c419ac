/*
 * Builds the form on which a person confirms a payment or another signing request, and arranges it
 * in one of two layouts. The constructor copies the inputs, makes the shared widgets once through
 * createCommonElements(), and then calls relayout(), which picks the co-branded or the plain
 * layout by the skin. Each pass starts in beginLayout(), which takes the widgets out of where the
 * previous pass put them, so that the same fields, with what was typed in them, can be placed
 * again. The request type, the signature type and the code mode decide which rows appear. After
 * the rows, a pass hands the order of the text fields to the handler, which is held weakly and may
 * be gone.
 */
#include "QXSignAndPayView.h"

#include <QApplication>
#include <QTextEdit>
#include <cmath>
#include <cstdlib>

#include "Layer.h"
#include "Localization.h"
#include "QXDeviceInfo.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "SignRequestKind.h"
#include "UITextViewFixed.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kForgetButtonHeight = 37;
constexpr int kIndicatorSize = 20;

// Makes a new line for each call, as wide as the layout is at that moment. Make it just before it
// is added, since opening or closing a box can change the width.
QWidget* separatorFor(const QXLayout& layout) {
    return QXUIUtil::blueSeparatorLineAtX(0, 0, static_cast<double>(layout.width()));
}

// Colour and font are applied independently: a skin may bring one without the other, and what it
// lacks leaves the label as it was. No skin changes nothing.
void applySkinText(QLabel* label, const QXRozodeVazSkin* skin) {
    if (!skin) return;
    if (skin->infoBarTextColor().color().isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, skin->infoBarTextColor().color());
        label->setPalette(palette);
    }
    if (skin->infoBarFont()) label->setFont(*skin->infoBarFont());
}

// The role has to match the widget: a QLabel draws its text with WindowText, a QTextEdit with
// Text. An invalid colour leaves the palette alone. The palette is copied, changed and set again
// because QWidget::palette() gives a read-only reference.
void setTextColor(QWidget* widget, const QColor& color, QPalette::ColorRole role) {
    if (!color.isValid()) return;
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

}  // namespace

// The handler is kept as a weak pointer, so the form does not keep its controller alive. The
// request type, signature type and code mode must be set before the body runs, because both the
// widgets and the layout are chosen by them.
QXSignAndPayView::QXSignAndPayView(const QRect& frame, const Inputs& inputs,
                                   std::shared_ptr<QXRozodeVazSkin> skin,
                                   std::weak_ptr<QXSignRequestVC> handler)
    : signRequestType_(inputs.requestType),
      signatureType_(inputs.signatureType),
      show2ccCode_(inputs.cc2CodeMode),
      is2ccRequest_(inputs.is2cc),
      hideAcceptanceMark_(inputs.hideAcceptanceMark),
      skin_(std::move(skin)),
      scrollHandler_(std::move(handler)) {
    setGeometry(frame);
    ui::setAutoresizingMask(this, ui::FlexibleWidth);
    if (skin_) {
        ui::Layer::of(this)->setBackground(skin_->backgroundColor().brush());
        if (!skin_->backgroundImage().isNull())
            ui::Layer::of(this)->setContents(skin_->backgroundImage().pixels());
    }
    // The widgets must exist before the first pass, since relayout() uses them without checking
    // for null.
    createCommonElements();
    relayout();
}

// Members are destroyed before the QWidget base deletes its remaining children. A widget owned by
// a member therefore leaves its Qt parent first and is not deleted a second time by it.
QXSignAndPayView::~QXSignAndPayView() = default;

// Covers both kinds that pay. The plain layout uses it to show the amount row, while the
// co-branded one shows that row for Payment alone and gives LoadAndPay a card and security code
// box instead.
bool QXSignAndPayView::isPaymentRequest() const {
    return signRequestType_ == SignRequestKind::Payment ||
           signRequestType_ == SignRequestKind::LoadAndPay;
}

// Makes the widgets without a parent and keeps them in members, so that a layout pass can move
// them between boxes without making them again. Most frames given here are starting values: a pass
// sets the final place and width. The skin may be null throughout.
void QXSignAndPayView::createCommonElements() {
    const QXRozodeVazSkin* skin = skin_.get();
    labelName_.reset(ui::makeNamed<QLabel>(nullptr, "labelName", QRect(10, 0, 160, 26)));
    applySkinText(labelName_.get(), skin);
    labelBalance_.reset(ui::makeNamed<QLabel>(nullptr, "labelBalance", QRect(160, 0, 150, 26)));
    labelBalance_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::setAutoresizingMask(labelBalance_.get(), ui::FlexibleLeftMargin);
    applySkinText(labelBalance_.get(), skin);

    auto* description =
        ui::makeNamed<UITextViewFixed>(nullptr, "descriptionTextView", QRect(10, 75, 300, 70));
    description->setReadOnly(true);
    description->setFrameStyle(QFrame::NoFrame);
    description->viewport()->setAutoFillBackground(false);
    description->setFont(QXUIUtil::headingFont());
    description->setContentsMargins(0, -8, 0, -8);
    if (skin) setTextColor(description, skin->backgroundTextColor().color(), QPalette::Text);
    descriptionTextView_.reset(description);

    labelAmount_.reset(
        QXLabeledText::viewWithFrame(QRect(0, 0, 300, kRowHeight), 100, "Beløp i kroner"));
    labelAmount_->setObjectName("labelAmount");
    labelAmount_->text()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    codeLabel_.reset(QXLabeledText::viewWithFrame(QRect(0, 0, 300, kRowHeight), 90, ""));
    codeLabel_->setObjectName("codeLabel");
    ui::setAutoresizingMask(codeLabel_.get(), ui::FlexibleWidth);

    QFont small = QXUIUtil::profileFont();
    small.setPointSizeF(10);
    // Wide enough for a masked card number of 16 characters at this size.
    cardInfoLabel_.reset(
        QXLabeledText::viewWithFrame(QRect(0, 0, 300, 12), 150, "Betalingskort: "));
    cardInfoLabel_->setObjectName("cardInfoLabel");
    cardExpiryLabel_.reset(QXLabeledText::viewWithFrame(QRect(0, 0, 300, 12), 100, "Utløpsdato:"));
    cardExpiryLabel_->setObjectName("cardExpiryLabel");
    for (QXLabeledText* row : {cardInfoLabel_.get(), cardExpiryLabel_.get()}) {
        row->label()->setFont(small);
        row->text()->setFont(small);
        row->text()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    cardInfoLabel_->text()->setText("");
    cardExpiryLabel_->text()->setText("13/13");

    createCodeField();
    createCVCField();
    createPINField();

    const ui::Image questionMark = ui::Image::named("questionmark.png");
    cardInfoButton_.reset(ui::makeNamed<ui::Button>(nullptr, "cardInfoButton",
                                                    QRect(QPoint(0, 0), questionMark.size()),
                                                    ui::Button::Type::Custom));
    cardInfoButton_->setImage(questionMark);
    ui::setTag(cardInfoButton_.get(), kCardInfoButtonTag);
    // The same handler opens and closes the help picture. Capturing this is fine as long as the
    // button belongs to this view and goes with it.
    cardInfoButton_->addTarget([this](QWidget*) { showCvcInfo(); }, ui::ControlEventTouchUpInside);

    rememberLabel_.reset(ui::makeNamed<QLabel>(nullptr, "rememberLabel", QRect(0, 0, 200, 30),
                                               QString::fromUtf8("Husk sikkerhetskode")));
    rememberLabel_->setWordWrap(true);
    rememberLabel_->setFont(QXUIUtil::headingBoxTextFont());
    setTextColor(rememberLabel_.get(), QXUIUtil::tfLabelColor(), QPalette::WindowText);
    ui::setAutoresizingMask(rememberLabel_.get(), ui::FlexibleWidth);

    const ui::Image unchecked = ui::Image::named("checkmark_unselected.png");
    rememberButton_.reset(ui::makeNamed<ui::Button>(nullptr, "rememberButton",
                                                    QRect(QPoint(0, 0), unchecked.size()),
                                                    ui::Button::Type::Custom));
    rememberButton_->setBackgroundImage(unchecked);
    rememberButton_->addTarget([this](QWidget*) { toggleRememberButton(); },
                               ui::ControlEventTouchUpInside);

    accImageView_.reset(ui::make<ui::ImageView>(nullptr, ui::Image::named("dazodoz_accept.png")));
    accImageView_->setObjectName("accImageView");
    accImageView_->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    ui::setAutoresizingMask(accImageView_.get(), ui::FlexibleLeftMargin);

    ui::Button* ok = nullptr;
    // The title and style of the button are fixed here, once, from the request type. An
    // identification with hideAcceptanceMark_ set gets a button naming the app to go to, a payment
    // of either kind gets "Betal", and the rest get "OK".
    if (signRequestType_ == SignRequestKind::Identification && hideAcceptanceMark_) {
        ok = QXUIUtil::stdGreenButtonWithTitle("Gå til Rezerazu app");
    } else if (signRequestType_ == SignRequestKind::Payment ||
               signRequestType_ == SignRequestKind::LoadAndPay) {
        ok = QXUIUtil::stdGreenPayButtonWithTitle("Betal");
    } else {
        ok = QXUIUtil::stdGreenPayButtonWithTitle("OK");
    }
    ok->setObjectName("okButton");
    ok->setDefaultButton(true);
    ui::setAutoresizingMask(ok, ui::FlexibleWidth);
    okButton_.reset(ok);
    // The acceptance mark: as high as the button less 10, its width by the image's shape.
    const QSize markSize = accImageView_->image().size();
    const int markHeight = std::max(0, ok->height() - 10);
    // Multiplying before dividing keeps the integer result close to the image's shape: a button 40
    // high gives a mark 30 high, and an image of 60 by 30 then gives 30 * 60 / 30 = 60 in width.
    // An image without height, as when it could not be loaded, would divide by zero, so the mark
    // falls back to a square.
    const int markWidth =
        markSize.height() > 0 ? markHeight * markSize.width() / markSize.height() : markHeight;
    accImageView_->setGeometry(0, 0, markWidth, markHeight);

    forgetButton_.reset(ui::makeNamed<ui::Button>(
        nullptr, "forgetButton", QRect(0, 0, 300, kForgetButtonHeight), ui::Button::Type::Custom));
    forgetButton_->setTitle(ui::Localization::localizedString("Glemt?"));
    forgetButton_->setTitleColor(QXUIUtil::profileColorMain75());
    ui::setAutoresizingMask(forgetButton_.get(), ui::FlexibleWidth);
}

// The frame starts empty because both layouts place this field with an explicit height. The length
// of 3 matches the placeholder's "3 siffer"; change them together.
void QXSignAndPayView::createCodeField() {
    auto* field = QXLabeledTextField::viewWithFrame(QRect(), 100, "Engangskode");
    field->setObjectName("codeField");
    field->setTextLength(3);
    ui::setAutoresizingMask(field, ui::FlexibleWidth);
    ui::TextField* text = field->textField();
    text->setObjectName("codeTextField");
    text->setKeyboardType(ui::KeyboardType::NumberPad);
    text->setPlaceholder("3 siffer");
    text->setAlignment(Qt::AlignCenter);
    ui::Layer::of(text)->setCornerRadius(8);
    ui::Layer::of(text)->setMasksToBounds(true);
    setTextColor(field->label(), QXUIUtil::profileColorWarmRed(), QPalette::WindowText);
    codeField_.reset(field);
}

// Unlike the one-time code, this entry is masked. Its frame needs a real height from the start:
// the layouts change only its width and add it with the height it already has, and the place of
// the help button is worked out from that height.
void QXSignAndPayView::createCVCField() {
    auto* field =
        QXLabeledTextField::viewWithFrame(QRect(0, 0, 300, kRowHeight), 100, "Sikkerhetskode");
    field->setObjectName("cvcField");
    field->setTextLength(3);
    ui::setAutoresizingMask(field, ui::FlexibleWidth);
    ui::TextField* text = field->textField();
    text->setObjectName("cvcTextField");
    text->setKeyboardType(ui::KeyboardType::NumberPad);
    text->setSecureTextEntry(true);
    text->setPlaceholder("3 siffer");
    text->setAlignment(Qt::AlignCenter);
    cvcField_.reset(field);
}

// Masked, and 4 long as its placeholder says. The caption set here is replaced in a pass, because
// the two layouts word it differently.
void QXSignAndPayView::createPINField() {
    auto* field = QXLabeledTextField::viewWithFrame(QRect(0, 0, 320, kRowHeight), 100, "PIN-kode");
    field->setObjectName("pinField");
    field->setTextLength(4);
    ui::setAutoresizingMask(field, ui::FlexibleWidth);
    ui::TextField* text = field->textField();
    text->setObjectName("pinTextField");
    text->setSecureTextEntry(true);
    text->setKeyboardType(ui::KeyboardType::NumberPad);
    text->setPlaceholder("4 siffer");
    text->setAlignment(Qt::AlignCenter);
    pinField_.reset(field);
}

// Called twice in a pass: in beginLayout(), and again once the OK button has its new width,
// because the indicator is centred on the button's size at the time of the call. A spinner that is
// turning therefore goes on turning through a relayout.
void QXSignAndPayView::addIndicator() {
    // One indicator a pass: the one of the previous pass goes, keeping whether it turned.
    const bool turning = indicator_ && indicator_->isAnimating();
    if (indicator_) ui::removeFromSuperview(indicator_);
    auto* indicator = ui::make<ui::ActivityIndicatorView>(okButton_.get());
    indicator->setObjectName("okIndicator");
    indicator->setHidesWhenStopped(true);
    const QRect bounds = okButton_->rect();
    // QRect::center() rounds down for an even size, which the 1 makes up for. A button 300 wide
    // has its centre at 149, so the indicator starts at 149 - 10 + 1 = 140 and leaves 140 on
    // either side.
    indicator->setGeometry(bounds.center().x() - kIndicatorSize / 2 + 1,
                           bounds.center().y() - kIndicatorSize / 2 + 1, kIndicatorSize,
                           kIndicatorSize);
    indicator_ = indicator;
    if (turning) indicator->startAnimating();
}

// Can be run again at any time after construction, since each layout begins by clearing the
// previous one. Without a skin the plain layout is used.
void QXSignAndPayView::relayout() {
    if (skin_ && skin_->isCobrandedSkin()) {
        layoutCoBrandedView();
    } else {
        layoutDazodozView();
    }
}

void QXSignAndPayView::beginLayout() {
    // Direct children include the boxes of the previous pass and an open security code help
    // overlay, so a relayout also closes that help. findChildren returns a list of its own, which
    // stays valid while the children are being removed.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        ui::removeFromSuperview(child);
    // Rows of the previous pass leave the boxes they were in.
    for (QWidget* row : std::initializer_list<QWidget*>{
             labelAmount_.get(), codeLabel_.get(), cardInfoLabel_.get(), cardExpiryLabel_.get(),
             codeField_.get(), cvcField_.get(), pinField_.get(), cardInfoButton_.get(),
             rememberLabel_.get(), rememberButton_.get(), okButton_.get(), forgetButton_.get(),
             descriptionTextView_.get()}) {
        // A row inside a box is no direct child of this view, so the loop above does not reach it.
        // A new row widget that can sit in a box has to be added to this list. The acceptance mark
        // is left out because it stays on the OK button.
        ui::removeFromSuperview(row);
    }
    addIndicator();
}

// Rows from the top: description, then a framed box with amount, code, security code and PIN as
// the request needs them, then the OK and forget buttons below the box. Margins and gaps set after
// a box is opened are meant for its content, so the order of these calls matters.
void QXSignAndPayView::layoutDazodozView() {
    beginLayout();
    QXLayout layout(this);
    layout.setMargin(5);
    layout.setComponentGap(5);
    layout.addViewWithHeight(descriptionTextView_.get(), getHeightOfDescription());

    QWidget* box = layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    box->setObjectName("roundedBox");
    ui::setAutoresizingMask(box, ui::FlexibleWidth);
    layout.setMargin(10);
    layout.setComponentGap(5);
    if (isPaymentRequest()) {
        layout.addViewWithHeight(labelAmount_.get(), kRowHeight);
        layout.addViewWithCustomMargin(separatorFor(layout), 0);
    }
    // In any other code mode there is no code row. A code to be typed is followed by a separator
    // in every case, a shown code only when a PIN row comes after it.
    if (show2ccCode_ == kEnterCode) {
        layout.addViewWithHeight(codeField_.get(), kRowHeight);
        layout.addViewWithCustomMargin(separatorFor(layout), 0);
    } else if (show2ccCode_ == kShowCode) {
        codeLabel_->label()->setText("Engangskode");
        layout.addViewWithHeight(codeLabel_.get(), kRowHeight);
        if (signatureType_ == '2' || signatureType_ == '4')
            layout.addViewWithCustomMargin(separatorFor(layout), 0);
    }
    if (signRequestType_ == SignRequestKind::LoadAndPay) {
        // addView() is given no height, so the field gets its width first and keeps the height it
        // was created with.
        cvcField_->resize(static_cast<int>(layout.paddedWidth()), cvcField_->height());
        layout.addView(cvcField_.get());
        const QSize icon = cardInfoButton_->size();
        // The help button sits just left of the input part of the row. With a padded width of 280,
        // an input 100 wide and an icon 20 wide, x is 280 - 100 - 20 + 5 = 165. For y, the used
        // height already includes the row just added, so its height is taken off again, and a
        // quarter of the icon more.
        const int x =
            static_cast<int>(layout.paddedWidth() - cvcField_->textFieldWidth() - icon.width() + 5);
        const int y =
            static_cast<int>(layout.usedHeight() - cvcField_->height() - icon.height() / 4);
        cardInfoButton_->setGeometry(QRect(QPoint(x, y), icon));
        ui::addSubview(box, cardInfoButton_.get());
    }
    // Signature types '2' and '4' are the ones that ask for a PIN. The same test decides on the
    // separator after a shown code, so the two have to change together.
    if (signatureType_ == '2' || signatureType_ == '4') {
        pinField_->label()->setText("PIN-kode");
        layout.addViewWithHeight(pinField_.get(), kRowHeight);
    }
    layout.popBox();
    rebuildTextFieldChain(false);

    // The box is closed by now, so the width is that of the surrounding layout. The button is
    // resized before the indicator is made again, or the indicator would be centred on the old
    // width.
    okButton_->resize(static_cast<int>(layout.paddedWidth()), okButton_->height());
    layout.addView(okButton_.get());
    addIndicator();
    layout.addViewWithHeight(forgetButton_.get(), kForgetButtonHeight);
}

// Everything below the description lies in a floating box, which holds one framed box, or two for
// LoadAndPay, and then the buttons. Each box opened needs its own popBox(): the framed ones are
// closed before the buttons are added, the floating one at the very end.
void QXSignAndPayView::layoutCoBrandedView() {
    beginLayout();
    const bool pad = QXDeviceInfo::isIPadUI();
    QXLayout layout(this);
    layout.setMargin(pad ? 30 : 5);
    layout.setComponentGap(pad ? 10 : 5);
    layout.addViewWithHeight(descriptionTextView_.get(), getHeightOfDescription());

    QWidget* floating = layout.addDynamicBoxWithStyle(QXLayout::kBoxFloating);
    floating->setObjectName("floatingBox");
    ui::setTag(floating, kFloatingBoxTag);
    layout.setMargin(10);
    layout.setComponentGap(10);
    if (pad) {
        layout.setSideMargin(29);
        layout.setTopMargin(38);
    }
    // Opens a framed box in whatever box is current and, on a pad, sets wider margins for it.
    // These have to be set after the box is opened, and again for each box.
    const auto openRoundedBox = [&layout, pad](const char* name) {
        QWidget* box = layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
        box->setObjectName(name);
        ui::setAutoresizingMask(box, ui::FlexibleWidth);
        if (pad) {
            layout.setSideMargin(24);
            layout.setTopMargin(10);
        }
        return box;
    };
    QWidget* rounded = openRoundedBox("roundedBox");
    if (signRequestType_ == SignRequestKind::Payment) {
        layout.addViewWithHeight(labelAmount_.get(), kRowHeight);
        layout.addViewWithCustomMargin(separatorFor(layout), 0);
    }
    if (signRequestType_ == SignRequestKind::LoadAndPay) {
        // Without a payment card on the account there is no card line to show.
        const bool card = !cardInfoLabel_->text()->text().isEmpty();
        if (card) {
            layout.addViewWithHeight(cardInfoLabel_.get(), 12);
            // Brings the expiry line close under the card line. The gap stays in force for the
            // security code row that follows.
            layout.setComponentGap(1);
            layout.addViewWithHeight(cardExpiryLabel_.get(), 12);
        }
        cvcField_->resize(static_cast<int>(layout.paddedWidth()), cvcField_->height());
        layout.addView(cvcField_.get());
        const QSize icon = cardInfoButton_->size();
        const int x =
            static_cast<int>(layout.paddedWidth() - cvcField_->textFieldWidth() - icon.width());
        const int y =
            static_cast<int>(layout.usedHeight() - cvcField_->height() - icon.height() / 4);
        // The box grows only when it closes: its final place in the floating box is its
        // origin now.
        const QPoint inFloating = rounded->pos() + QPoint(x, y);
        cardInfoButton_->setGeometry(QRect(inFloating, icon));
        ui::addSubview(floating, cardInfoButton_.get());
        if (showCVCStoreOption_) {
            const std::int64_t side = layout.sideMargin();
            // Makes room for the checkbox left of the label by widening the side margin for this
            // one row, then puts the margin back. On a phone with a checkbox 20 wide the inset is
            // 25: a label that lands at x = 35 gets its checkbox at 35 - 5 - 20 = 10. The distance
            // of 5, or 25 on a pad, must be the same in the inset and in the move below.
            const int inset = rememberButton_->width() + (pad ? 25 : 5);
            layout.setSideMargin(side + inset);
            layout.addViewWithHeight(rememberLabel_.get(), kRowHeight);
            layout.setSideMargin(side);
            const QRect label = rememberLabel_->geometry();
            // Centres the checkbox on the label: 30 against 20 moves it down by 5. This holds
            // while the checkbox is no higher than the label.
            const int offset = std::abs(label.height() - rememberButton_->height()) / 2;
            rememberButton_->move(label.x() - (pad ? 25 : 5) - rememberButton_->width(),
                                  label.y() + offset);
            ui::addSubview(rounded, rememberButton_.get());
        }
        // For LoadAndPay the card and security code get a box to themselves, and code and PIN go
        // into a second one. The popBox() after the PIN row then closes that second box, so the
        // number of boxes opened and closed stays equal.
        layout.popBox();
        layout.setComponentGap(5);
        rounded = openRoundedBox("secondRoundedBox");
    }
    if (show2ccCode_ == kShowCode) {
        // The caption is set in each layout because both use the same label widget, and here the
        // code is called a reference.
        codeLabel_->label()->setText("Referanse");
        setTextColor(codeLabel_->label(), QXUIUtil::profileColorWarmRed(), QPalette::WindowText);
        layout.addViewWithHeight(codeLabel_.get(), kRowHeight);
        if (signatureType_ == '2' || signatureType_ == '4')
            layout.addViewWithCustomMargin(separatorFor(layout), 0);
    } else if (show2ccCode_ == kEnterCode) {
        layout.addViewWithHeight(codeField_.get(), kRowHeight);
        layout.addViewWithCustomMargin(separatorFor(layout), 0);
    }
    if (signatureType_ == '2' || signatureType_ == '4') {
        pinField_->label()->setText("Dazodoz PIN-kode");
        layout.addViewWithHeight(pinField_.get(), kRowHeight);
    }
    layout.popBox();
    rebuildTextFieldChain(true);

    okButton_->resize(static_cast<int>(layout.paddedWidth()), okButton_->height());
    // Has to come after the resize, since the mark is placed from the button's right edge.
    placeAcceptanceMark();
    layout.addView(okButton_.get());
    addIndicator();
    layout.addViewWithHeight(forgetButton_.get(), kForgetButtonHeight);
    layout.popBox();
}

// Puts the mark 5 from the right edge and centred in height: on a button 300 wide, a mark 60 wide
// starts at x = 235. It is done once only; in later passes the mark is already on the button and
// keeps its place, even if the button's width has changed.
void QXSignAndPayView::placeAcceptanceMark() {
    if (accImageView_->parentWidget() == okButton_.get()) return;
    const QRect button = okButton_->rect();
    const QSize mark = accImageView_->size();
    accImageView_->move(button.width() - 5 - mark.width(), (button.height() - mark.height()) / 2);
    ui::addSubview(okButton_.get(), accImageView_.get());
}

// Pairs each text field with the view that comes after it, in the order of the rows: security
// code, code, PIN in the co-branded layout, and code, security code, PIN in the plain one, with
// the OK button last in both. The handler's list is emptied first so that a new pass does not add
// the fields twice. All three fields are handed over, also those the request does not show.
void QXSignAndPayView::rebuildTextFieldChain(bool coBranded) {
    const auto handler = scrollHandler_.lock();
    if (!handler) return;
    handler->resetTextFieldsContainer();
    ui::TextField* code = codeField_->textField();
    ui::TextField* cvc = cvcField_->textField();
    ui::TextField* pin = pinField_->textField();
    if (coBranded) {
        handler->addTextField(cvc, codeField_.get());
        handler->addTextField(code, pinField_.get());
    } else {
        handler->addTextField(code, cvcField_.get());
        handler->addTextField(cvc, pinField_.get());
    }
    handler->addTextField(pin, okButton_.get());
}

// The state lives in rememberChecked_, and the image only follows it. A text field that has the
// focus gives it up; the cast yields null when nothing, or something other than a text field, has
// it.
void QXSignAndPayView::toggleRememberButton() {
    rememberChecked_ = !rememberChecked_;
    rememberButton_->setBackgroundImage(
        ui::Image::named(rememberChecked_ ? "checkmark_selected.png" : "checkmark_unselected.png"));
    if (ui::TextField* focused = dynamic_cast<ui::TextField*>(QApplication::focusWidget()))
        focused->resignFirstResponder();
}

// Works as a switch: an overlay found by its tag is removed, otherwise one is made. The help
// button and a tap on the overlay both come here. The text fields give up the focus in either
// case.
void QXSignAndPayView::showCvcInfo() {
    codeField_->textField()->resignFirstResponder();
    cvcField_->textField()->resignFirstResponder();
    pinField_->textField()->resignFirstResponder();
    if (QWidget* open = ui::viewWithTag(this, kCvcHelpOverlayTag)) {
        ui::removeFromSuperview(open);
        return;
    }
    const ui::Image card = ui::Image::named("bakside_kort_cvc.png");
    auto* overlay =
        ui::makeNamed<ui::Button>(this, "cvcHelpOverlay", rect(), ui::Button::Type::Custom);
    ui::setBackgroundColor(overlay, QColor(0, 0, 0, 128));
    ui::setTag(overlay, kCvcHelpOverlayTag);
    overlay->addTarget([this](QWidget*) { showCvcInfo(); }, ui::ControlEventTouchUpInside);
    auto* image = ui::make<ui::ImageView>(overlay, card);
    image->setObjectName("cvcHelpImage");
    image->resize(card.size());
    const QWidget* button = cardInfoButton_.get();
    // The help button's parent differs between the layouts, the framed box in one and the floating
    // box in the other, so its centre is converted to this view's coordinates. Without a parent,
    // the middle of the form is used.
    const QPoint p = button->parentWidget() ? ui::convertPoint(button->geometry().center(),
                                                               button->parentWidget(), this)
                                            : QPoint(width() / 2, height() / 2);
    const double s = QXDeviceInfo::isIPadUI() ? 1.0 : 1.2;
    // Places the picture below the button. On a phone, with the button's centre at (200, 100), a
    // picture 150 high and a button 20 high, the centre is (204, 100 + 180 + 10 - 9), that is
    // (204, 281), and the picture's top is near 206.
    const QPointF centre(p.x() + 4, p.y() + s * card.size().height() + button->height() / 2.0 - 9);
    QRect frame(QPoint(0, 0), card.size());
    frame.moveCenter(centre.toPoint());
    // The picture stays inside the form.
    frame.moveBottom(std::min(frame.bottom(), height() - 1));
    // The left edge is held between 0 and the last place where the picture still fits: at most 120
    // for a picture 200 wide in a form 320 wide. For a picture wider than the form, 0 wins and the
    // right side is cut off.
    frame.moveLeft(std::max(0, std::min(frame.left(), width() - frame.width())));
    image->setGeometry(frame);
    overlay->raise();
}

// Passes the request on to the handler, and does nothing once the handler is gone.
void QXSignAndPayView::settings() {
    if (const auto handler = scrollHandler_.lock()) handler->showSettings();
}
