#include "QXFetchFundsViewController.h"

#include <QFontMetrics>
#include <QLabel>
#include <utility>

#include "CVC.h"
#include "CardUtil.h"
#include "ErrorHandler.h"
#include "Image.h"
#include "ImageView.h"
#include "Mid2PaymentRequest.h"
#include "Mid2Request.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXCryptoUtil.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXLayout.h"
#include "QXRegisterCardViewController.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "Resources.h"
#include "Responder.h"
#include "ServerErrorCode.h"
#include "TransferWatch.h"
#include "VAZLogger.h"
#include "View.h"
#include "WalletAlerts.h"
#include "WalletViews.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/PaymentMessages.h"

namespace {

constexpr const char* kFetchReturnAddress = "ridizavodurirav://verifycard3d?openscreen=fetchfund";

QFont fetchRowFont(double size) {
    QFont font;
    font.setPixelSize(static_cast<int>(size));
    return font;
}

// The whole kroner of an amount text of at most five digits.
std::int64_t kronerOf(const std::string& text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The page with the KID for paying in from a bank: a plain screen over a ready view, under
// the wallet's opaque bar like the screen it came from (a see-through bar over the page's
// web view would leave the bar's texts on black).
class KidInfoScreen : public WalletViewController {
  public:
    std::string className() const override { return "KidInfoScreen"; }
    void setPageView(QWidget* view) { pageView_ = view; }
    void loadView() override { setView(pageView_); }

  private:
    QWidget* pageView_ = nullptr;
};

}  // namespace

QXFetchFundsViewController::QXFetchFundsViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::string customerId,
    std::shared_ptr<QXSAccount> account)
    : customerId_(std::move(customerId)),
      account_(account ? std::move(account) : std::make_shared<QXSAccount>()) {
    setSecureManager(std::move(manager));
    const bool pad = QXDeviceInfo::isIPadUI();
    textFieldSize_ = pad ? 300 : 90;
    fieldHeight_ = pad ? 30 : 25;
}

QXFetchFundsViewController::~QXFetchFundsViewController() {
    // A withdrawal on its way is not cancelled: the service may have it already, and its
    // answer is told by the transfer watch once this screen has gone.
    if (ccInfoRequest_) ccInfoRequest_->cancel();
    if (getDazodozIdRequest_) getDazodozIdRequest_->cancel();
}

std::shared_ptr<ui::AlertViewDelegate> QXFetchFundsViewController::alertDelegate() {
    return std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this());
}

void QXFetchFundsViewController::loadView() {
    setTitle("Hente penger");
    setBackTitle("Tilbake");
    installBarIndicator();
    const QSize frame = applicationFrameSize();
    auto* scroll = ui::make<ui::ScrollView>(nullptr);
    scroll->setObjectName(QStringLiteral("scrollView"));
    scroll->resize(frame);
    scrollView_ = scroll;
    QWidget* container = makeRootView();
    containerView_ = container;
    container->setParent(scroll->contentView());
    container->show();
    scroll->setContentSize(container->size());
    setView(scroll);
}

void QXFetchFundsViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    layoutView();
    QXAnalytic::logScreen("Withdrawal");
    TransferWatch::shared().prepare(cardCodeOwner());
}

void QXFetchFundsViewController::viewWillAppear(bool animated) {
    WalletViewController::viewWillAppear(animated);
    // Every return (from card registration, say) reads the card again.
    sendCardInfoRequest();
}

void QXFetchFundsViewController::viewDidAppear(bool animated) {
    WalletViewController::viewDidAppear(animated);
    if (amountField_) amountField_->textField()->becomeFirstResponder();
    if (TransferWatch::shared().held(cardCodeOwner())) learnWithdrawalOutcome();
}

void QXFetchFundsViewController::viewWillDisappear(bool animated) {
    if (view()) {
        for (QXLabeledTextField* field :
             {amountField_.data(), securityCodeField_.data(), pinField_.data()}) {
            if (field) field->textField()->resignFirstResponder();
        }
    }
    WalletViewController::viewWillDisappear(animated);
}

void QXFetchFundsViewController::layoutView() {
    if (!containerView_) return;
    if (amountField_) typedAmount_ = amountField_->textField()->textValue();
    if (securityCodeField_) typedCode_ = securityCodeField_->textField()->secretValue();
    if (pinField_) typedPin_ = pinField_->textField()->secretValue();
    // The form is made anew: the old fields give up the keyboard first, and the field that
    // had it gets it back in the new form.
    const int keyboardField = clearFormForRebuild(
        containerView_, {amountField_.data(), securityCodeField_.data(), pinField_.data()});
    const bool pad = QXDeviceInfo::isIPadUI();

    QXLayout layout(containerView_);
    layout.setComponentGap(10);
    layout.setMargin(10);
    if (pad) {
        layout.setTopMargin(0);
        layout.setSideMargin(30);
        layout.setComponentGap(0);
        layout.addViewWithHeight(WalletViews::heading("Hente penger", 0, 80), 80);
        layout.setComponentGap(10);
        // The boxes keep 10 points inside at their top.
        layout.setTopMargin(10);
    }
    layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    layout.setSideMargin(pad ? 30 : 10);
    layout.setComponentGap(pad ? 10 : 5);
    const int rowWidth = static_cast<int>(layout.paddedWidth());
    if (pad) {
        auto* accountRow = QXLabeledText::viewWithFrame(QRect(0, 0, rowWidth, fieldHeight_),
                                                        textFieldSize_, "Konto");
        accountRow->text()->setText(QString::fromStdString(
            account_->accountName.value_or("") + " " + account_->accountNumber.value_or("")));
        layout.addView(accountRow);
        layout.addView(WalletViews::separator(rowWidth));
    }
    amountField_ = QXLabeledTextField::viewWithFrame(QRect(0, 0, rowWidth, fieldHeight_),
                                                     textFieldSize_, "Beløp i kroner");
    amountField_->setObjectName(QStringLiteral("amountField"));
    amountField_->textField()->setObjectName(QStringLiteral("amountText"));
    amountField_->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
    amountField_->textField()->addTarget(screenAction(&QXFetchFundsViewController::amountChanged),
                                         ui::ControlEventEditingChanged);
    layout.addView(amountField_);
    layout.addView(WalletViews::separator(rowWidth));

    const int cardRowHeight = pad ? fieldHeight_ : 12;
    const double cardFontSize = pad ? 17 : 10;
    const int gap = static_cast<int>(layout.componentGap());
    cardNumberField_ = QXLabeledText::viewWithFrame(QRect(0, 0, rowWidth, cardRowHeight),
                                                    pad ? textFieldSize_ : 150, "Kortnummer");
    cardNumberField_->setObjectName(QStringLiteral("cardNumberField"));
    expirtyDateField_ = QXLabeledText::viewWithFrame(QRect(0, 0, rowWidth, cardRowHeight),
                                                     textFieldSize_, "Utløpsdato");
    expirtyDateField_->setObjectName(QStringLiteral("expiryDateField"));
    for (QXLabeledText* row : {cardNumberField_.data(), expirtyDateField_.data()}) {
        row->label()->setFont(fetchRowFont(cardFontSize));
        row->text()->setFont(fetchRowFont(cardFontSize));
        row->text()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout.addView(row);
        // The two card rows sit together.
        layout.setComponentGap(0);
    }
    cardNumberField_->text()->setText(QString::fromStdString(maskedCardNumber_));
    expirtyDateField_->text()->setText(QString::fromStdString(expiryDate_));
    layout.setComponentGap(gap);

    securityCodeField_ = QXLabeledTextField::viewWithFrame(QRect(0, 0, rowWidth, fieldHeight_),
                                                           textFieldSize_, "Sikkerhetskode");
    securityCodeField_->setObjectName(QStringLiteral("securityCodeField"));
    securityCodeField_->textField()->setObjectName(QStringLiteral("securityCodeText"));
    securityCodeField_->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
    securityCodeField_->textField()->setSecureTextEntry(true);
    securityCodeField_->textField()->setPlaceholder("3 siffer");
    layout.addView(securityCodeField_);
    cardInfoButton_ = WalletViews::imageButton("questionmark.png");
    cardInfoButton_->setObjectName(QStringLiteral("cardInfoButton"));
    ui::setTag(cardInfoButton_, kCodeInfoButtonTag);
    {
        QLabel* caption = securityCodeField_->label();
        const int textWidth = QFontMetrics(caption->font()).horizontalAdvance(caption->text());
        cardInfoButton_->setParent(securityCodeField_);
        cardInfoButton_->move(caption->x() + textWidth + gap,
                              (fieldHeight_ - cardInfoButton_->height()) / 2);
        cardInfoButton_->show();
    }
    cardInfoButton_->addTarget(screenAction(&QXFetchFundsViewController::showCvcInfo),
                               ui::ControlEventTouchUpInside);

    if (showCVCStoreOption_) {
        auto* row = ui::make<QWidget>(nullptr);
        row->setObjectName(QStringLiteral("rememberRow"));
        row->resize(rowWidth, 30);
        rememberButton_ = WalletViews::imageButton(rememberChecked_ ? "checkmark_selected.png"
                                                                    : "checkmark_unselected.png");
        rememberButton_->setObjectName(QStringLiteral("rememberButton"));
        rememberButton_->setParent(row);
        rememberButton_->move(0, (30 - rememberButton_->height()) / 2);
        rememberButton_->addTarget(screenAction(&QXFetchFundsViewController::toggleRememberButton),
                                   ui::ControlEventTouchUpInside);
        const int indent = rememberButton_->width() + (pad ? 25 : 5);
        rememberLabel_ =
            ui::makeNamed<QLabel>(row, "rememberLabel", QRect(indent, 0, rowWidth - indent, 30));
        rememberLabel_->setText(QStringLiteral("Husk sikkerhetskode"));
        rememberLabel_->setWordWrap(true);
        rememberLabel_->setFont(QXUIUtil::headingBoxTextFont());
        QPalette palette = rememberLabel_->palette();
        palette.setColor(QPalette::WindowText, QXUIUtil::tfLabelColor());
        rememberLabel_->setPalette(palette);
        layout.addView(row);
    } else {
        rememberButton_ = nullptr;
        rememberLabel_ = nullptr;
    }
    layout.popBox();

    layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    pinField_ = WalletViews::pinField(static_cast<int>(layout.paddedWidth()), fieldHeight_,
                                      textFieldSize_, "pinField", "pinText");
    layout.addView(pinField_);
    layout.popBox();

    layout.setComponentGap(pad ? 10 : 5);
    okButton_ = WalletViews::greenButton("OK");
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefaultButton(true);
    okButton_->addTarget(screenAction(&QXFetchFundsViewController::didPressOkButton),
                         ui::ControlEventTouchDown);
    layout.addView(okButton_);
    registerButton_ = WalletViews::blueButton("Registrer betalingskort");
    registerButton_->setObjectName(QStringLiteral("registerButton"));
    registerButton_->addTarget(screenAction(&QXFetchFundsViewController::didPressRegisterButton),
                               ui::ControlEventTouchDown);
    layout.addView(registerButton_);
    kidButton_ = WalletViews::blueButton("Betaling med KID");
    kidButton_->setObjectName(QStringLiteral("kidButton"));
    kidButton_->addTarget(screenAction(&QXFetchFundsViewController::didPressBetalMedKidButton),
                          ui::ControlEventTouchDown);
    layout.addView(kidButton_);

    addTextField(amountField_->textField(), securityCodeField_);
    addTextField(securityCodeField_->textField(), pinField_);
    addTextField(pinField_->textField(), okButton_);
    amountField_->textField()->setTextValue(typedAmount_);
    securityCodeField_->textField()->setTextValue(typedCode_.text());
    pinField_->textField()->setTextValue(typedPin_.text());
    // Carried over into the new fields: no other copy stays.
    typedCode_.wipe();
    typedPin_.wipe();
    if (inputEnabled_) {
        enableUI();
    } else {
        for (QXLabeledTextField* field :
             {amountField_.data(), securityCodeField_.data(), pinField_.data()})
            field->textField()->setEnabled(false);
        okButton_->setEnabled(false);
    }
    containerView_->resize(
        containerView_->width(),
        std::max<int>(containerView_->height(), static_cast<int>(layout.usedHeight()) + 10));
    if (scrollView_) scrollView_->setContentSize(containerView_->size());
    returnKeyboardTo({amountField_.data(), securityCodeField_.data(), pinField_.data()},
                     keyboardField);
}

void QXFetchFundsViewController::enableUI() {
    inputEnabled_ = true;
    for (QXLabeledTextField* field :
         {amountField_.data(), securityCodeField_.data(), pinField_.data()}) {
        if (field) field->textField()->setEnabled(true);
    }
    for (ui::Button* button : {okButton_.data(), registerButton_.data(), kidButton_.data()}) {
        if (button) button->setEnabled(true);
    }
}

void QXFetchFundsViewController::disableUI() {
    for (QXLabeledTextField* field :
         {amountField_.data(), securityCodeField_.data(), pinField_.data()}) {
        if (!field) continue;
        field->textField()->resignFirstResponder();
        field->textField()->setEnabled(false);
    }
    for (ui::Button* button : {okButton_.data(), registerButton_.data(), kidButton_.data()}) {
        if (button) button->setEnabled(false);
    }
}

void QXFetchFundsViewController::sendCardInfoRequest() {
    if (!secureManager() || ccInfoRequest_) return;
    startIndicator();
    ccInfoRequest_ = secureManager()->createCreditcardInfoRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void QXFetchFundsViewController::forgetRequests() {
    ccInfoRequest_.reset();
    withdrawRequest_.reset();
    getDazodozIdRequest_.reset();
}

void QXFetchFundsViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto* info = dynamic_cast<VazaMid2GetCreditCardInfoRespMsg*>(reply.get())) {
        handleCardInfo(*info);
    } else if (const auto* withdrawal = dynamic_cast<VazaMid2WithdrawRespMsg*>(reply.get())) {
        withdrawn(withdrawal->newBalance);
    } else if (const auto* id = dynamic_cast<VazaMid2GetDazodozIdRespMsg*>(reply.get())) {
        dazodozId_ = id->dazodozId;
        openCardCheck();
    }
}

void QXFetchFundsViewController::handleCardInfo(const VazaMid2GetCreditCardInfoRespMsg& reply) {
    parsedMessage_ = reply;
    if (!reply.creditcardNumber || reply.creditcardNumber->empty()) {
        maskedCardNumber_.clear();
        expiryDate_.clear();
        layoutView();
        WalletAlerts::ask(QXRegisterCardViewController::kNoCardText, kNoCardTag, alertDelegate(),
                          std::nullopt, {"OK"});
        return;
    }
    showCard();
    const std::string status = reply.paymentCardVerified.value_or("");
    if (!CardUtil::isValidStatus(status) && status == CardUtil::kVerifiedManually) {
        WalletAlerts::ask(QXRegisterCardViewController::kCheckOfferText, kCheckOfferTag,
                          alertDelegate(), "Nei", {"Ja"});
    }
}

void QXFetchFundsViewController::showCard() {
    maskedCardNumber_ = parsedMessage_->creditcardNumber.value_or("");
    expiryDate_ = parsedMessage_->expiryDate.value_or("");
    showCVCStoreOption_ = false;
    encryptedCVC_.reset();
    if (parsedMessage_->cvcKeyStored) {
        applyRememberedCode();
    } else if (parsedMessage_->remainingLimit >= 1) {
        showCVCStoreOption_ = true;
    }
    inputEnabled_ = true;
    layoutView();
    // The amount field asked for the keyboard at appearance while it was still shut; now
    // that it is open it gets it, unless a person is in another field already.
    const bool typing =
        (securityCodeField_ && securityCodeField_->textField()->isFirstResponder()) ||
        (pinField_ && pinField_->textField()->isFirstResponder());
    if (isVisible() && amountField_ && !typing) amountField_->textField()->becomeFirstResponder();
}

void QXFetchFundsViewController::applyRememberedCode() {
    encryptedCVC_ = CVC::storedEncryptedCVC(cardCodeOwner(), maskedCardNumber_, expiryDate_);
    if (encryptedCVC_) {
        typedCode_ = SecretText(CVC::kStoredCodePlaceholder);
        showCVCStoreOption_ = false;
    } else {
        // The service still holds a key, but the code it opens is gone here: ask for it.
        typedCode_.wipe();
        showCVCStoreOption_ = parsedMessage_ && parsedMessage_->remainingLimit >= 1;
    }
    if (securityCodeField_) securityCodeField_->textField()->setTextValue(typedCode_.text());
}

void QXFetchFundsViewController::amountChanged() {
    if (!parsedMessage_ || parsedMessage_->remainingLimit == 0 || !amountField_) return;
    // The limit is øre, as every amount the service sends.
    const std::int64_t amountOre = kronerOf(amountField_->textField()->textValue()) * 100;
    if (amountOre > parsedMessage_->remainingLimit) {
        if (showCVCStoreOption_) return;
        showCVCStoreOption_ = true;
        // Above the limit the code is typed and sent; the remembered one stands aside.
        encryptedCVC_.reset();
        if (securityCodeField_) securityCodeField_->textField()->setTextValue("");
    } else {
        if (!showCVCStoreOption_ || !parsedMessage_->cvcKeyStored) return;
        if (securityCodeField_) typedCode_ = securityCodeField_->textField()->secretValue();
        applyRememberedCode();
        if (showCVCStoreOption_) return;
    }
    layoutView();
    if (amountField_) amountField_->textField()->becomeFirstResponder();
}

bool QXFetchFundsViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                        const std::string& replacement) {
    const bool accepted = acceptsEdit(field, range, replacement);
    if (accepted) typedAnew();
    return accepted;
}

bool QXFetchFundsViewController::acceptsEdit(ui::TextField& field, ui::TextRange range,
                                             const std::string& replacement) const {
    // A number pad has digits only; the computer's keyboard has more.
    if (ui::textTheKeyboardTypes(field.keyboardType(), replacement) != replacement) return false;
    if (pinField_ && &field == pinField_->textField()) {
        return QXInputValidation::validatePINInput(replacement, field, range);
    }
    if (securityCodeField_ && &field == securityCodeField_->textField()) {
        return QXInputValidation::validateCVCInput(replacement, field, range);
    }
    if (amountField_ && &field == amountField_->textField()) {
        return field.text().size() - range.length + QString::fromStdString(replacement).size() <= 5;
    }
    return true;
}

void QXFetchFundsViewController::didPressOkButton() {
    // While an earlier transfer's outcome is not known, another could move the money twice:
    // the earlier one is looked up instead.
    if (TransferWatch::shared().held(cardCodeOwner())) {
        learnWithdrawalOutcome();
        return;
    }
    const std::string amount = amountField_ ? amountField_->textField()->textValue() : "";
    const SecretText code =
        securityCodeField_ ? securityCodeField_->textField()->secretValue() : SecretText();
    const SecretText pin = pinField_ ? pinField_->textField()->secretValue() : SecretText();
    if (!QXInputValidation::isNumber(amount) || kronerOf(amount) == 0) {
        tellInputError(kAmountText);
        return;
    }
    if (!encryptedCVC_ && !QXInputValidation::validateCVC(code.view())) {
        tellInputError(kCodeText);
        return;
    }
    if (!QXInputValidation::validatePIN(pin.view())) {
        tellInputError(kPinText);
        return;
    }
    disableUI();
    startIndicator();
    QXAnalytic::logEvent("WithdrawalStart");
    TransferWatch::Transfer transfer;
    transfer.kind = TransferWatch::Kind::Fetch;
    transfer.amountOre = kronerOf(amount) * 100;
    transfer.balanceBefore = account_->balance;
    transfer.accountNumber = account_->accountNumber.value_or("");
    // The balance is read from the service right before the fetch goes: a lookup judges it
    // against that, never against the copy this form kept. The PIN and the code wait for it
    // in holders of their own; the fields keep no copy.
    auto typed = std::make_shared<std::pair<SecretText, SecretText>>(code.copy(), pin.copy());
    // A code to remember is enciphered before anything is held or sent.
    std::shared_ptr<CVC::Enciphered> enciphered;
    if (!encryptedCVC_ && showCVCStoreOption_ && rememberChecked_) {
        auto made = CVC(code.view()).encipher();
        if (!made) {
            enableUI();
            stopIndicator();
            return;
        }
        enciphered = std::make_shared<CVC::Enciphered>(std::move(*made));
    }
    typedPin_.wipe();
    if (pinField_) pinField_->textField()->setTextValue("");
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    TransferWatch::shared().readBalanceThenSend(
        secureManager(), transfer,
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), outcomeTeller(),
        [weak, typed, enciphered](std::shared_ptr<QXSRequestDelegate> delegate,
                                  const TransferWatch::Transfer& sent) {
            auto self = std::static_pointer_cast<QXFetchFundsViewController>(weak.lock());
            if (self && delegate) {
                self->account_->balance = sent.balanceBefore;
                self->markTransferSent();
                self->sendWithdrawal(sent.amountOre, typed->first, typed->second, enciphered.get(),
                                     delegate);
            } else if (self) {
                self->stopIndicator();
                self->enableUI();
            }
            typed->first.wipe();
            typed->second.wipe();
            if (enciphered) wipeSecret(enciphered->key);
        });
}

void QXFetchFundsViewController::sendWithdrawal(
    std::int64_t amountOre, const SecretText& code, const SecretText& pin,
    CVC::Enciphered* enciphered, const std::shared_ptr<QXSRequestDelegate>& delegate) {
    storeEncryptedCVC_ = false;
    pendingCVC_.reset();
    sentStoredCVC_.reset();
    if (encryptedCVC_) {
        sentStoredCVC_ = encryptedCVC_;
        withdrawRequest_ = secureManager()->createWithdrawRequestWithAmount(
            amountOre, std::nullopt, encryptedCVC_, std::nullopt, pin.text(), delegate);
    } else if (enciphered) {
        std::optional<Bytes> key = std::move(enciphered->key);
        const WipeOnExit wipeKey(key);
        const std::optional<Bytes> cipher = std::move(enciphered->ciphertext);
        // Written before the service can take the key: a process ended before the answer
        // then still finds the code whose key the service most likely holds. Not written,
        // the service gets no key either and the code goes as typed, so that device and
        // service still agree; the person is told that it is not remembered.
        if (CVC::rememberUnconfirmedCVC(*cipher, cardCodeOwner(), maskedCardNumber_, expiryDate_)) {
            storeEncryptedCVC_ = true;
            pendingCVC_ = cipher;
            withdrawRequest_ = secureManager()->createWithdrawRequestWithAmount(
                amountOre, std::nullopt, cipher, key, pin.text(), delegate);
            encryptedCVC_.reset();
        } else {
            WalletAlerts::message(CVC::notRememberedText(), holderOfTheForm());
            withdrawRequest_ = secureManager()->createWithdrawRequestWithAmount(
                amountOre, code.view(), std::nullopt, std::nullopt, pin.text(), delegate);
        }
    } else {
        withdrawRequest_ = secureManager()->createWithdrawRequestWithAmount(
            amountOre, code.view(), std::nullopt, std::nullopt, pin.text(), delegate);
    }
}

void QXFetchFundsViewController::withdrawn(std::int64_t newBalance) {
    QXAnalytic::logEvent("WithdrawalSuccess");
    account_->balance = newBalance;
    rememberSessionBalance(*account_);
    if (storeEncryptedCVC_ && pendingCVC_) {
        CVC::updateStoredCVC(*pendingCVC_, cardCodeOwner(), maskedCardNumber_, expiryDate_);
    } else if (sentStoredCVC_) {
        CVC::confirmStoredCVC(*sentStoredCVC_, cardCodeOwner(), maskedCardNumber_, expiryDate_);
    }
    storeEncryptedCVC_ = false;
    pendingCVC_.reset();
    sentStoredCVC_.reset();
    if (customNavigator()) {
        enableUI();
        for (QXLabeledTextField* field :
             {amountField_.data(), securityCodeField_.data(), pinField_.data()})
            if (field) field->textField()->setTextValue("");
        // The form stays: a code remembered with this fetch, and the limit left, come from
        // the card read again.
        readCardAgain_ = true;
    }
    // Told once this shows: behind another alert, a window closed first tells it next time.
    // Said as the form goes back: for what holds it.
    TransferWatch::shared().tellsBy(
        secureManager(), WalletAlerts::message(TransferWatch::kFetchedText, holderOfTheForm(),
                                               std::string(TransferWatch::kFetchedTitle)));
    leaveScreen();
}

bool QXFetchFundsViewController::halfFilled() const {
    if (withdrawRequest_ || !amountField_) return false;
    // What it sent may have moved money: the transfer held tells its outcome, not this form.
    if (TransferWatch::shared().held(cardCodeOwner())) return false;
    const bool typedCode =
        securityCodeField_ && !encryptedCVC_ && securityCodeField_->textField()->hasText();
    return !amountField_->textField()->textValue().empty() || typedCode ||
           (pinField_ && pinField_->textField()->hasText());
}

void QXFetchFundsViewController::requestFinished() {
    WalletViewController::requestFinished();
    if (std::exchange(readCardAgain_, false)) sendCardInfoRequest();
}

void QXFetchFundsViewController::responseError(const std::optional<std::string>& error,
                                               const std::optional<std::string>& errorMsg,
                                               std::int32_t errorCode) {
    // A refused withdrawal: the service took no key of a code remembered with it. A
    // remembered code it could not open is forgotten, whether it was written before an
    // answer that never came (the one kept before it is used again) or was the one kept:
    // then the code is asked for.
    const CardCodeOwner owner = cardCodeOwner();
    bool rememberedChanged = false;
    if (storeEncryptedCVC_ && pendingCVC_) {
        CVC::discardUnconfirmedCVC(*pendingCVC_, owner, maskedCardNumber_, expiryDate_);
    } else if (sentStoredCVC_ && errorCode == ServerErrorCode::BadRequest) {
        CVC::forgetRefusedCVC(*sentStoredCVC_, owner, maskedCardNumber_, expiryDate_);
        rememberedChanged = true;
    }
    storeEncryptedCVC_ = false;
    pendingCVC_.reset();
    sentStoredCVC_.reset();
    if (rememberedChanged && parsedMessage_) {
        typedCode_.wipe();
        applyRememberedCode();
        layoutView();
    }
    WalletViewController::responseError(error, errorMsg, errorCode);
}

void QXFetchFundsViewController::requestFailed() {
    // The fetch failed on the way, before the withdrawal itself went (one whose answer was
    // lost after it went is looked up at once instead). The transfer watch still holds it
    // until the balance, read once the service answers again (the screen appearing again
    // asks), confirms it. An unconfirmed code stays and is tried first.
    storeEncryptedCVC_ = false;
    pendingCVC_.reset();
    sentStoredCVC_.reset();
    WalletViewController::requestFailed();
}

void QXFetchFundsViewController::learnWithdrawalOutcome() {
    if (!secureManager()) return;
    disableUI();
    startIndicator();
    if (TransferWatch::shared().learn(secureManager(), outcomeTeller())) return;
    // Its answer is still on its way, and will be told; the form takes keys meanwhile, and
    // OK asks again.
    stopIndicator();
    enableUI();
    if (const auto held = TransferWatch::shared().held(cardCodeOwner()))
        WalletAlerts::message(TransferWatch::notKnownYetText(*held), ui::Speaker::screen(*this));
}

TransferWatch::Teller QXFetchFundsViewController::outcomeTeller() {
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    return [weak](const TransferWatch::Transfer& transfer) -> std::optional<bool> {
        auto self = std::static_pointer_cast<QXFetchFundsViewController>(weak.lock());
        // Gone or taken from the window, it tells nobody: whoever is in front may be another
        // person. Its person's home tells it.
        if (!self || !self->showsOnWindow()) return std::nullopt;
        return self->learnedOutcome(transfer);
    };
}

bool QXFetchFundsViewController::learnedOutcome(const TransferWatch::Transfer& transfer) {
    stopIndicator();
    enableUI();
    // Whatever kind of transfer it was, the balance read is the service's now.
    if (!transfer.divoAccount && transfer.balanceNow &&
        transfer.accountNumber == account_->accountNumber.value_or(""))
        account_->balance = *transfer.balanceNow;
    if (transfer.kind == TransferWatch::Kind::Fetch &&
        transfer.outcome == TransferWatch::Outcome::Moved) {
        withdrawn(transfer.balanceNow.value_or(transfer.balanceBefore + transfer.amountOre));
        return true;
    }
    // Not taken, or not known: an unconfirmed code stays and is tried first.
    storeEncryptedCVC_ = false;
    pendingCVC_.reset();
    sentStoredCVC_.reset();
    return false;
}

void QXFetchFundsViewController::didPressRegisterButton() {
    auto card = std::make_shared<QXRegisterCardViewController>(
        secureManager(), account_->accountNumber.value_or(""), account_->accountName.value_or(""));
    // This form has said that a card is needed: the card's screen does not say it again.
    card->setNoCardToldBefore(maskedCardNumber_.empty());
    card->setCustomNavigator(customNavigator());
    if (customNavigator()) card->setCallingActionButtonIndex(PadMenuAction::FetchFunds);
    openScreen(card);
}

void QXFetchFundsViewController::didPressBetalMedKidButton() {
    QXAnalytic::logScreen("KidInfo");
    std::string html = ui::Resources::text("infopage_bankpayment", "html").value_or("");
    for (auto at = html.find("$KID$"); at != std::string::npos; at = html.find("$KID$", at)) {
        html.replace(at, 5, customerId_);
        at += customerId_.size();
    }
    auto page = std::make_shared<KidInfoScreen>();
    page->setTitle("Innbetaling med KID");
    // Below the bars, never under them: the page's box would cover the bar.
    page->setEdgesForExtendedLayout(ui::RectEdgeNone);
    const bool pad = QXDeviceInfo::isIPadUI();
    const QSize frame = applicationFrameSize();
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(frame);
    if (!customNavigator()) {
        auto* background = QXRozodeVazSkin::backgroundImageView(root->rect());
        background->setParent(root);
        ui::setAutoresizingMask(background, ui::FlexibleWidth | ui::FlexibleHeight);
        background->show();
    }
    if (pad) {
        auto* heading = WalletViews::heading("Innbetaling med KID", frame.width(), 60);
        heading->setParent(root);
        heading->move(29, 0);
        heading->show();
        QWidget* info = WalletViews::infoView(html, true);
        info->setObjectName(QStringLiteral("kidInfo"));
        info->setParent(root);
        // The page takes the panel's size: the box follows it, with the margin of its sides
        // below it, so that its last line stays inside.
        info->setGeometry(24, 60, frame.width() - 48, frame.height() - 60 - 24);
        ui::setAutoresizingMask(info, ui::FlexibleWidth | ui::FlexibleHeight);
        info->show();
    } else {
        // The whole page: the box is made at the page's size, as a hidden view's children
        // do not follow its first size, and follows the page as the bar takes its share.
        QWidget* info = QXUIUtil::infoViewWithText(html, root->width(), root->height());
        info->setParent(root);
        info->setGeometry(root->rect());
        ui::setAutoresizingMask(info, ui::FlexibleWidth | ui::FlexibleHeight);
        ui::addSubview(root, info);
    }
    page->setPageView(root);
    openScreen(page);
}

void QXFetchFundsViewController::showCvcInfo() {
    for (QXLabeledTextField* field :
         {amountField_.data(), securityCodeField_.data(), pinField_.data()}) {
        if (field) field->textField()->resignFirstResponder();
    }
    if (!containerView_ || !cardInfoButton_) return;
    if (auto* overlay = containerView_->findChild<QWidget*>(QStringLiteral("codePicture"))) {
        overlay->hide();
        overlay->deleteLater();
        return;
    }
    auto* overlay = ui::make<ui::Button>(nullptr);
    overlay->setObjectName(QStringLiteral("codePicture"));
    ui::setTag(overlay, kCodePictureTag);
    overlay->setParent(containerView_);
    overlay->setGeometry(containerView_->rect().adjusted(0, -21, 0, 21));
    ui::setBackgroundColor(overlay, QColor(0, 0, 0, 128));
    overlay->addTarget(screenAction(&QXFetchFundsViewController::showCvcInfo),
                       ui::ControlEventTouchUpInside);
    const ui::Image image = ui::Image::named("bakside_kort_cvc.png");
    auto* picture = ui::make<ui::ImageView>(overlay, image);
    picture->setObjectName(QStringLiteral("codePictureImage"));
    picture->resize(image.size());
    // The button sits in the code's row, not inside the overlay: mapTo needs an ancestor,
    // so the point goes through the screen's coordinates.
    const QPoint centre =
        overlay->mapFromGlobal(cardInfoButton_->mapToGlobal(cardInfoButton_->rect().center()));
    picture->move(centre.x() + 6 - picture->width() / 2, centre.y() + 9);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->show();
    overlay->raise();
    picture->show();
}

void QXFetchFundsViewController::toggleRememberButton() {
    rememberChecked_ = !rememberChecked_;
    if (rememberButton_) {
        rememberButton_->setImage(ui::Image::named(rememberChecked_ ? "checkmark_selected.png"
                                                                    : "checkmark_unselected.png"));
    }
    for (QXLabeledTextField* field :
         {amountField_.data(), securityCodeField_.data(), pinField_.data()}) {
        if (field) field->textField()->resignFirstResponder();
    }
}

void QXFetchFundsViewController::startCardCheck() {
    if (!secureManager()) return;
    startIndicator();
    getDazodozIdRequest_ = secureManager()->createGetDazodozIdRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void QXFetchFundsViewController::openCardCheck() {
    if (!secureManager()) return;
    const auto address =
        CardUtil::cardCheckAddress(secureManager()->getQXServerDomain(), maskedCardNumber_,
                                   expiryDate_, dazodozId_.value_or(""), kFetchReturnAddress);
    // The way back names nobody: it leads to the home of the person who starts the check.
    if (address) CardUtil::noteCheckStartedBy(cardCodeOwner().serialNumber);
    // Without a browser the person is given the address, which the check can be made with.
    if (address) QXUIUtil::openURLOrTell(*address, std::nullopt, true, ui::Speaker::screen(*this));
}

void QXFetchFundsViewController::alertButtonClicked(ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() == kCheckOfferTag) {
        if (buttonIndex == alert.cancelButtonIndex()) {
            if (okButton_) okButton_->setEnabled(false);
        } else {
            startCardCheck();
        }
    } else if (alert.tag() == kNoCardTag) {
        ccInfoRequest_.reset();
    }
}

QXLabeledTextField* QXFetchFundsViewController::pinRow() const {
    return pinField_;
}
