/*
 * Lets a person register or replace the payment card of an account and then check it with the
 * bank. On load it builds an empty form and asks for the card on file; the reply goes through
 * handleCardInfo to either an alert or a rebuilt form. Saving validates the three fields, locks
 * the form and sends them, and the reply's alert leads on to an optional card check, which first
 * fetches an id and then opens a web address. The form is thrown away and rebuilt by layoutForm
 * several times, so typed text is carried over in members and field pointers are tested for null.
 * The account kind chosen in the constructor picks the reply fields, texts and follow-up steps.
 */
#include "QXRegisterCardViewController.h"

#include "CVC.h"
#include "CardUtil.h"
#include "DadeRuzuRootViewController.h"
#include "Mid2Request.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXLayout.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "Responder.h"
#include "VAZLogger.h"
#include "View.h"
#include "WalletAlerts.h"
#include "WalletViews.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/IdentificationMessages.h"

namespace {

constexpr const char* kAppScheme = "ridizavodurirav://";
constexpr const char* kCardCheckPath = "verifycard3d";

// Length the field would have after the edit: 15 characters with 2 selected and "7" typed over
// them give 15 - 2 + 1 = 14. The replacement is converted to QString first, so that both sides
// count the same units and not UTF-8 bytes.
int resultingLength(const ui::TextField& field, ui::TextRange range,
                    const std::string& replacement) {
    return field.text().size() - range.length + QString::fromStdString(replacement).size();
}

}  // namespace

QXRegisterCardViewController::QXRegisterCardViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::string accountNumber,
    std::string accountName, bool isDivoAccount)
    : accountNumber_(std::move(accountNumber)),
      accountName_(std::move(accountName)),
      isDivoAccount_(isDivoAccount) {
    setSecureManager(std::move(manager));
    fieldHeight_ = QXDeviceInfo::isIPadUI() ? 30 : 25;
}

QXRegisterCardViewController::~QXRegisterCardViewController() {
    // The loop takes the address of each member, so requests that were never made or already
    // dropped are skipped as null. A new kind of request has to be added here and in
    // forgetRequests.
    for (auto* request : {&getCcInfoRequest_, &setCcInfoRequest_, &getDazodozIdRequest_}) {
        if (*request) (*request)->cancel();
    }
}

std::shared_ptr<ui::AlertViewDelegate> QXRegisterCardViewController::alertDelegate() {
    return std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this());
}

void QXRegisterCardViewController::loadView() {
    setTitle("Betalingskort");
    installBarIndicator();
    const QSize frame = applicationFrameSize();
    auto* scroll = ui::make<ui::ScrollView>(nullptr);
    scroll->setObjectName(QStringLiteral("scrollView"));
    scroll->resize(frame);
    scrollView_ = scroll;
    // The form goes into this container inside the scroll view. It is only created here;
    // layoutForm fills it later and returns at once while it is missing.
    QWidget* container = makeRootView();
    containerView_ = container;
    scroll->setContentSize(container->size());
    container->setParent(scroll->contentView());
    container->show();
    setView(scroll);
}

void QXRegisterCardViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    // The form is built before the request is sent, so the fields are already on screen while the
    // answer is awaited.
    layoutForm();
    QXAnalytic::logScreen(isDivoAccount_ ? "SetCreditCardDivo" : "SetCreditCard");
    sendCardInfoRequest();
}

void QXRegisterCardViewController::viewWillAppear(bool animated) {
    WalletViewController::viewWillAppear(animated);
}

void QXRegisterCardViewController::viewDidAppear(bool animated) {
    WalletViewController::viewDidAppear(animated);
    // The field is disabled while a save is under way, and then it must not take the keyboard.
    if (cardNoField_ && cardNoField_->textField()->isEnabled())
        cardNoField_->textField()->becomeFirstResponder();
}

// Can be called at any time after loadView, and is called again whenever the card on file or its
// stored CVC changes. It reads the old fields into members, clears the container, builds new
// widgets and writes the members back, so pointers to the old fields must not be kept across a
// call.
void QXRegisterCardViewController::layoutForm() {
    if (!containerView_) return;
    // What a person typed survives the new form.
    if (cardNoField_) typedCard_ = cardNoField_->textField()->textValue();
    // Reading has to come before clearFormForRebuild, as the old fields are given up there. On the
    // first pass the pointers are null and the members keep their initial values.
    if (pinField_) typedPin_ = pinField_->textField()->secretValue();
    if (expiryDateField_) expiryText_ = expiryDateField_->textField()->textValue();
    // The form is made anew: the old fields give up the keyboard first, and the field that
    // had it gets it back in the new form.
    const int keyboardField = clearFormForRebuild(
        containerView_, {cardNoField_.data(), expiryDateField_.data(), pinField_.data()});
    const bool pad = QXDeviceInfo::isIPadUI();
    QXLayout layout(containerView_);
    if (pad) {
        layout.setTopMargin(0);
        layout.setSideMargin(29);
        layout.setComponentGap(0);
        layout.addViewWithHeight(WalletViews::heading("Kontooversikt - Betalingskort", 0, 60), 60);
        layout.setTopMargin(10);
        layout.setSideMargin(30);
        layout.setComponentGap(10);
    } else {
        // The narrow layout shows the account number in this header; the iPad layout has no such
        // header and puts name and number in the account row below instead.
        QWidget* line = WalletViews::accountNumberLine("Dazodozkonto nr:", accountNumber_);
        QWidget* header = WalletViews::header(
            secureManager() ? secureManager()->commonName().value_or("") : "", line);
        ui::setTag(header, 101);
        layout.addView(header);
        layout.setComponentGap(10);
        layout.setMargin(10);
    }
    // Wide enough for the sixteen digits of a card number.
    const int wide = pad ? 300 : 180;

    layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    auto* account = QXLabeledText::viewWithFrame(
        QRect(0, 0, static_cast<int>(layout.paddedWidth()), fieldHeight_), pad ? 300 : 120,
        "Betalingskort");
    account->setObjectName(QStringLiteral("accountLabel"));
    if (pad) account->text()->setText(QString::fromStdString(accountName_ + " " + accountNumber_));
    layout.addView(account);
    ui::Button* info = WalletViews::imageButton("questionmark.png");
    info->setObjectName(QStringLiteral("cardInfoButton"));
    info->setParent(account);
    info->setGeometry(130, 0, 30, fieldHeight_);
    info->show();
    info->addTarget(screenAction(&QXRegisterCardViewController::showCardInformation),
                    ui::ControlEventTouchUpInside);
    layout.addView(WalletViews::separator(static_cast<int>(layout.paddedWidth())));

    // Adds the field to whichever box is open in the layout when it is called, so the place of the
    // call matters: card number and expiry land in the first frame, before popBox. It captures
    // locals by reference and must not outlive this method.
    auto makeField = [&](const char* caption, const char* name) {
        auto* field = QXLabeledTextField::viewWithFrame(
            QRect(0, 0, static_cast<int>(layout.paddedWidth()), fieldHeight_), wide, caption);
        // The row and its inner text field get related names: "cardNoField" gives
        // "cardNoFieldText".
        field->setObjectName(QString::fromLatin1(name));
        field->textField()->setObjectName(QString::fromLatin1(name) + "Text");
        field->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
        field->textField()->setAlignment(Qt::AlignRight);
        layout.addView(field);
        return field;
    };
    cardNoField_ = makeField("Kortnummer", "cardNoField");
    expiryDateField_ = makeField("Utløpsdato", "expiryDateField");
    layout.popBox();
    layout.addSpacing(10);
    layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    pinField_ = WalletViews::pinField(static_cast<int>(layout.paddedWidth()), fieldHeight_,
                                      pad ? 300 : 100, "pinField", "pinFieldText");
    pinField_->textField()->setAlignment(Qt::AlignRight);
    layout.addView(pinField_);
    layout.popBox();

    saveButton_ = WalletViews::greenButton("Lagre");
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setDefaultButton(true);
    saveButton_->addTarget(screenAction(&QXRegisterCardViewController::savePressed),
                           ui::ControlEventTouchDown);
    layout.addView(saveButton_);
    // Cleared first because the old button went with the old form, and this time there may be
    // none.
    deleteButton_ = nullptr;
    // The button appears only when a CVC is stored for this owner with exactly this card number
    // and expiry. If either value differs from what it was stored under, the lookup is a different
    // one.
    if (showingAccount_ && showingAccount_->cardNumber &&
        CVC::storedEncryptedCVC(cardCodeOwner(), showingAccount_->cardNumber.value_or(""),
                                showingAccount_->cardExpiry.value_or(""))) {
        deleteButton_ = WalletViews::greenButton("Fjern CVC");
        deleteButton_->setObjectName(QStringLiteral("deleteButton"));
        deleteButton_->addTarget(screenAction(&QXRegisterCardViewController::removeCvcPressed),
                                 ui::ControlEventTouchDown);
        layout.addView(deleteButton_);
    }

    // Each field is registered with the one that follows it: card number, expiry, PIN, then the
    // save button. This is repeated on each build because the widgets are new.
    addTextField(cardNoField_->textField(), expiryDateField_);
    addTextField(expiryDateField_->textField(), pinField_);
    addTextField(pinField_->textField(), saveButton_);
    cardNoField_->textField()->setTextValue(typedCard_);
    pinField_->textField()->setTextValue(typedPin_.text());
    // The number on file is set as placeholder and not as text. savePressed reads the text, so
    // replacing a card takes a newly typed number and never sends the placeholder by accident.
    if (cardPlaceholder_) cardNoField_->textField()->setPlaceholder(*cardPlaceholder_);
    // An empty optional leaves the new field alone, whereas an empty string is still written to
    // it.
    if (expiryText_) expiryDateField_->textField()->setTextValue(*expiryText_);
    // The container grows but does not shrink: at 460 high, a form of 520 makes it 520, while a
    // form of 400 leaves it at 460. The scroll view's content size has to follow, or the lower end
    // could not be reached.
    containerView_->resize(
        containerView_->width(),
        std::max<int>(containerView_->height(), static_cast<int>(layout.usedHeight())));
    if (scrollView_) scrollView_->setContentSize(containerView_->size());
    // keyboardField came from clearFormForRebuild with the fields in this same order; the two
    // lists must stay alike or the keyboard could go to the wrong field.
    returnKeyboardTo({cardNoField_.data(), expiryDateField_.data(), pinField_.data()},
                     keyboardField);
}

void QXRegisterCardViewController::sendCardInfoRequest() {
    // Tested before the indicator starts, since without a manager no reply would come to end the
    // wait.
    if (!secureManager()) return;
    startIndicator();
    getCcInfoRequest_ = secureManager()->createCreditcardInfoRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void QXRegisterCardViewController::forgetRequests() {
    getCcInfoRequest_.reset();
    setCcInfoRequest_.reset();
    getDazodozIdRequest_.reset();
}

// Opposite of disableUI, used once the reply to a save has come. Both go by the same three fields
// and the save button, so a new input belongs in both.
void QXRegisterCardViewController::enableUI() {
    for (QXLabeledTextField* field :
         {cardNoField_.data(), expiryDateField_.data(), pinField_.data()}) {
        if (field) field->textField()->setEnabled(true);
    }
    if (saveButton_) saveButton_->setEnabled(true);
}

void QXRegisterCardViewController::disableUI() {
    for (QXLabeledTextField* field :
         {cardNoField_.data(), expiryDateField_.data(), pinField_.data()}) {
        if (!field) continue;
        // The field gives up the keyboard while it is still enabled, and is locked after that.
        field->textField()->resignFirstResponder();
        field->textField()->setEnabled(false);
    }
    if (saveButton_) saveButton_->setEnabled(false);
}

// One entry for all three requests: the reply's type decides the step. A null reply or another
// type matches no branch and changes nothing.
void QXRegisterCardViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto* info = dynamic_cast<VazaMid2GetCreditCardInfoRespMsg*>(reply.get())) {
        handleCardInfo(*info);
    } else if (const auto* card = dynamic_cast<VazaMid2SetCreditCardInfoRespMsg*>(reply.get())) {
        // A card can be registered when no account was stored before, so one is made to hold the
        // new number and expiry. Later steps, the CVC lookup and the card check, read them from
        // here.
        if (!showingAccount_) showingAccount_ = QXSAccount{};
        showingAccount_->cardNumber = card->cardNumber;
        showingAccount_->cardExpiry = card->expiryDate;
        cardPlaceholder_ = card->cardNumber.value_or("");
        // Members and fields must both be emptied: layoutForm copies the fields back into these
        // members, so text left in a field would return in the next form.
        typedCard_.clear();
        typedPin_.wipe();
        if (cardNoField_) {
            cardNoField_->textField()->setPlaceholder(*cardPlaceholder_);
            cardNoField_->textField()->setTextValue("");
        }
        if (expiryDateField_) {
            expiryDateField_->textField()->setPlaceholder(card->expiryDate.value_or(""));
        }
        if (pinField_) pinField_->textField()->setTextValue("");
        enableUI();
        QXAnalytic::logEvent(isDivoAccount_ ? "SetCreditCardDivoSuccess" : "SetCreditCardSuccess");
        WalletAlerts::ask("Ditt nye kort er nå registrert.", kRegisteredTag, alertDelegate(),
                          std::nullopt, {"OK"});
    } else if (const auto* id = dynamic_cast<VazaMid2GetDazodozIdRespMsg*>(reply.get())) {
        // Stored before the call because openCardCheck reads the id from the member.
        dazodozId_ = id->dazodozId;
        openCardCheck();
    }
}

void QXRegisterCardViewController::handleCardInfo(const VazaMid2GetCreditCardInfoRespMsg& reply) {
    // From here on the two account kinds differ in which reply fields are read; the same choice is
    // made again for the card number.
    const auto& account = isDivoAccount_ ? reply.divoAccount : reply.qxAccount;
    if (!account) {
        // Without the account the reply says nothing about its card: stop here.
        VAZLogger::error("Error! No account info available.");
        WalletAlerts::ask(kNoCardText, kNoCardTag, alertDelegate(), std::nullopt, {"OK"});
        return;
    }
    // Stored before the card number is looked at, so the account is known even when it has no card
    // yet.
    showingAccount_ = account;
    const auto& number = isDivoAccount_ ? reply.creditcardNumberDivo : reply.creditcardNumber;
    // A missing number and an empty one both mean that no card is registered.
    if (!number || number->empty()) {
        if (!noCardToldBefore_) {
            WalletAlerts::ask(kNoCardText, kNoCardTag, alertDelegate(), std::nullopt, {"OK"});
            return;
        }
        // As after the alert's OK: the form to register a card.
        getCcInfoRequest_.reset();
        layoutForm();
        return;
    }
    // For a Divo account the card's status is not consulted at all. For the other kind a missing
    // status is treated as an empty string.
    const bool verified =
        isDivoAccount_ || CardUtil::isValidStatus(reply.paymentCardVerified.value_or(""));
    // The form is filled in first, so the card is already showing behind any question or message
    // that follows.
    showCard();
    if (verified) return;
    // Only this status leads to the offer of a check, answered in alertButtonClicked; any other
    // unverified status gets a plain message with no follow-up step.
    if (reply.paymentCardVerified.value_or("") == CardUtil::kVerifiedManually) {
        WalletAlerts::ask(kCheckOfferText, kCheckOfferTag, alertDelegate(), "Nei", {"Ja"});
    } else {
        WalletAlerts::message(kUnusableCardText, ui::Speaker::screen(*this));
    }
}

void QXRegisterCardViewController::showCard() {
    if (!showingAccount_) return;
    cardPlaceholder_ = showingAccount_->cardNumber.value_or("");
    // The expiry as the service has it replaces what the field held.
    if (expiryDateField_) {
        expiryDateField_->textField()->setTextValue(showingAccount_->cardExpiry.value_or(""));
    }
    // The field and this member both need the new value. layoutForm copies the field over the
    // member when there is a field, so setting the member alone would bring the old expiry back;
    // without a field, the member is what counts.
    expiryText_ = showingAccount_->cardExpiry.value_or("");
    getCcInfoRequest_.reset();
    layoutForm();
}

// Returning false refuses the whole edit; nothing is trimmed to fit. A paste with one unsuitable
// character among good ones is therefore dropped entirely.
bool QXRegisterCardViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                          const std::string& replacement) {
    // A number pad has digits only; the computer's keyboard has more.
    if (ui::textTheKeyboardTypes(field.keyboardType(), replacement) != replacement) return false;
    if (pinField_ && &field == pinField_->textField()) {
        return QXInputValidation::validatePINInput(replacement, field, range);
    }
    if (cardNoField_ && &field == cardNoField_->textField()) {
        // Limits only the upper end: replacing one digit of sixteen gives 16 - 1 + 1 = 16 and
        // passes, a seventeenth is refused. Numbers that are too short are left to the validation
        // in savePressed.
        return resultingLength(field, range, replacement) <= 16;
    }
    if (expiryDateField_ && &field == expiryDateField_->textField()) {
        // With four characters present, a fifth gives 4 - 0 + 1 = 5 and is refused.
        return resultingLength(field, range, replacement) <= 4;
    }
    return true;
}

void QXRegisterCardViewController::savePressed() {
    const std::string card = cardNoField_ ? cardNoField_->textField()->textValue() : "";
    const std::string expiry = expiryDateField_ ? expiryDateField_->textField()->textValue() : "";
    const SecretText pin = pinField_ ? pinField_->textField()->secretValue() : SecretText();
    // The checks run in the order of the form and the first that fails ends the method, so the
    // person gets one message at a time and the form stays open with nothing sent.
    if (!QXInputValidation::validateCardNumber(card)) {
        tellInputError("Skriv inn et gyldig kortnummer");
        return;
    }
    if (!QXInputValidation::validateCCExpiryDate(expiry)) {
        tellInputError("Skriv inn en gyldig utløpsdato");
        return;
    }
    if (!QXInputValidation::validatePIN(pin.view())) {
        tellInputError("Tast inn din PIN-kode");
        return;
    }
    // Locked before sending, so the values cannot be edited or the save button pressed again while
    // the request is under way. The reply's branch in requestCallBack unlocks it.
    disableUI();
    startIndicator();
    QXAnalytic::logEvent(isDivoAccount_ ? "SetCreditCardDivoStart" : "SetCreditCardStart");
    // Holding this pointer also tells halfFilled that the input has been sent and is no longer
    // unfinished typing.
    setCcInfoRequest_ = secureManager()->createSetCreditcardInfoRequestWithCardNumber(
        card, expiry, pin.text(), accountNumber_,
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
    // The PIN has gone to the request; the screen keeps no copy.
    typedPin_.wipe();
    if (pinField_) pinField_->textField()->setTextValue("");
}

void QXRegisterCardViewController::removeCvcPressed() {
    if (!showingAccount_) return;
    // Uses the same owner, number and expiry as the lookup in layoutForm, so the rebuild that
    // follows finds no stored CVC and leaves the button out.
    CVC::removeStoredCVC(cardCodeOwner(), showingAccount_->cardNumber.value_or(""),
                         showingAccount_->cardExpiry.value_or(""));
    layoutForm();
}

void QXRegisterCardViewController::showCardInformation() {
    QXAnalytic::logScreen(isDivoAccount_ ? "CreditCardDivoHelp" : "CreditCardHelp");
    WalletAlerts::message(
        isDivoAccount_ ? "Betalingskortet kan være et Visa eller MasterCard."
                       : "Betalingskortet må være et debetkort (Visa eller MasterCard) og være "
                         "registrert i ditt navn. I neste steg blir du bedt om å bekrefte "
                         "opplysningene overfor din bank.",
        ui::Speaker::screen(*this), std::string("Betalingskort"));
}

// First half of the card check: the address needs an id from the server, so this only asks for it.
// requestCallBack stores the answer and goes on to openCardCheck.
void QXRegisterCardViewController::startCardCheck() {
    if (!secureManager()) return;
    startIndicator();
    getDazodozIdRequest_ = secureManager()->createGetDazodozIdRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void QXRegisterCardViewController::openCardCheck() {
    // Number and expiry come from the stored account, not from the fields, so the check concerns
    // the card on file and not unsaved typing.
    if (!showingAccount_ || !secureManager()) return;
    const std::string returnAddress =
        std::string(kAppScheme) + kCardCheckPath + "?openscreen=accountoverview";
    const auto address = CardUtil::cardCheckAddress(
        secureManager()->getQXServerDomain(), showingAccount_->cardNumber.value_or(""),
        showingAccount_->cardExpiry.value_or(""), dazodozId_.value_or(""), returnAddress);
    // When no address could be made, the check ends here: nothing is opened and no start is noted.
    if (!address) return;
    lastCheckAddress_ = *address;
    // The way back names nobody: it leads to the home of the person who starts the check.
    CardUtil::noteCheckStartedBy(cardCodeOwner().serialNumber);
    // Without a browser the person is given the address, which the check can be made with.
    QXUIUtil::openURLOrTell(*address, std::nullopt, true, ui::Speaker::screen(*this));
}

void QXRegisterCardViewController::backToWalletHome() {
    auto navigation = navigationController();
    if (!navigation) return;
    for (const auto& screen : navigation->viewControllers()) {
        if (std::dynamic_pointer_cast<DadeRuzuRootViewController>(screen)) {
            // Returning right after the pop keeps the loop from going on over a changed stack and
            // the single-step pop below from running as well.
            navigation->popToViewController(screen, true);
            return;
        }
    }
    // Reached when no wallet home is on the stack; going back one screen is the fallback.
    navigation->popViewController(true);
}

// The alert's tag tells which question was answered, so each alert needs its own tag unless its
// answer means the same. For a non-Divo card the chain is: registered, offer of a check, "Ja",
// startCardCheck.
void QXRegisterCardViewController::alertButtonClicked(ui::AlertView& alert, int buttonIndex) {
    switch (alert.tag()) {
        case kRegisteredTag:
            // The button index is not looked at, since this alert has "OK" as its one button. A
            // Divo card needs no check, so its flow ends at the wallet home.
            if (isDivoAccount_) {
                backToWalletHome();
            } else {
                WalletAlerts::ask(kCheckOfferText, kCheckOfferTag, alertDelegate(), "Nei", {"Ja"});
            }
            break;
        case kCheckOfferTag:
            // Both the alert after registering and the one from handleCardInfo end here. Any
            // button but the cancel one starts the check; "Nei" leaves the form as it is.
            if (buttonIndex != alert.cancelButtonIndex()) startCardCheck();
            break;
        // Both tags share the same step: the finished request is let go and a form is built for
        // entering a card.
        case kRegisterOfferTag:
        case kNoCardTag:
            getCcInfoRequest_.reset();
            layoutForm();
            break;
        default:
            break;
    }
}

QXLabeledTextField* QXRegisterCardViewController::pinRow() const {
    return pinField_;
}

// Tells whether leaving now would lose typed input. The card number counts as soon as there is
// text, because the number on file is only a placeholder.
bool QXRegisterCardViewController::halfFilled() const {
    // Sent: its answer says what became of it.
    if (setCcInfoRequest_) return false;
    const bool typedCard = cardNoField_ && !cardNoField_->textField()->textValue().empty();
    // The expiry the service showed is no one's typing.
    const std::string shown = showingAccount_ ? showingAccount_->cardExpiry.value_or("") : "";
    // With "1227" on file, an untouched "1227" is not typing, but "1228" or a cleared field is.
    // Without an account the comparison is with an empty string, so any text counts.
    const bool typedExpiry =
        expiryDateField_ && expiryDateField_->textField()->textValue() != shown;
    return typedCard || typedExpiry || (pinField_ && pinField_->textField()->hasText());
}
