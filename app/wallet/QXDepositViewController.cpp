#include "QXDepositViewController.h"

#include <QLabel>

#include "Mid2PaymentRequest.h"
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
#include "RequestInstance.h"
#include "SecretWipe.h"
#include "TransferWatch.h"
#include "View.h"
#include "WalletAlerts.h"
#include "WalletTexts.h"
#include "WalletViews.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/PaymentMessages.h"

namespace {

bool depositDigitsOnly(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The leading digits of a text as a number (reading stops at the first other character).
std::int64_t leadingNumber(const std::string& text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > 1'000'000'000'000) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

QFont depositSystemFont(double size) {
    QFont font;
    font.setPixelSize(static_cast<int>(size));
    return font;
}

}  // namespace

QXDepositViewController::QXDepositViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                                 std::string commonName,
                                                 std::shared_ptr<QXSAccount> accountInfo)
    : commonName_(std::move(commonName)),
      accountInfo_(accountInfo ? std::move(accountInfo) : std::make_shared<QXSAccount>()),
      isDivoForm_(accountInfo_ && accountInfo_->isDivoAccount) {
    setSecureManager(std::move(manager));
}

QXDepositViewController::~QXDepositViewController() {
    // A pay-back on its way is not cancelled: the service may have it already, and its
    // answer is told by the transfer watch once this screen has gone.
    if (accInfoRequest_) accInfoRequest_->cancel();
    if (pendingPin_) std::fill(pendingPin_->begin(), pendingPin_->end(), '\0');
}

std::optional<std::int64_t> QXDepositViewController::amountInOre(const std::string& text) {
    const auto comma = text.find(',');
    std::string used;
    std::int64_t amount = 0;
    // One comma, before the two digits of øre: a second one ("12,0,") is no amount, and
    // must not be read as the digits around it ("1,20").
    if (comma != std::string::npos && comma + 3 == text.size() &&
        text.find(',', comma + 1) == std::string::npos) {
        used = text.substr(0, comma) + text.substr(comma + 1);
        amount = leadingNumber(used);
    } else {
        used = text;
        amount = leadingNumber(used) * 100;
    }
    if (amount < 1 || !depositDigitsOnly(used)) return std::nullopt;
    return amount;
}

void QXDepositViewController::loadView() {
    setTitle("Tilbakeføre penger");
    installBarIndicator();
    QWidget* root = makeRootView();
    const bool pad = QXDeviceInfo::isIPadUI();
    const int rowHeight = pad ? 30 : 25;
    const int valueWidth = pad ? 300 : 105;
    QXLayout layout(root);
    if (pad) {
        layout.setTopMargin(0);
        layout.setSideMargin(29);
        layout.setComponentGap(0);
        layout.addViewWithHeight(WalletViews::heading("Tilbakeføre penger", 0, 80), 80);
        // The boxes keep 10 points inside at their top.
        layout.setTopMargin(10);
    } else {
        if (isDivoForm_) {
            QWidget* line = WalletViews::accountNumberLine(
                "Dazodozkonto nr:", accountInfo_->accountNumber.value_or(""));
            headerView_ = WalletViews::header(commonName_, line);
        } else {
            headerView_ =
                WalletViews::header(commonName_, accountInfo_->balance, accountInfo_->currency);
        }
        layout.addView(headerView_);
        layout.setComponentGap(10);
        layout.setMargin(10);
    }
    layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    layout.setSideMargin(pad ? 30 : 10);
    layout.setComponentGap(pad ? 10 : 5);
    layout.setTopMargin(10);
    const int rowWidth = static_cast<int>(layout.paddedWidth());
    auto makeField = [&](const char* caption, const char* name) {
        auto* field = QXLabeledTextField::viewWithFrame(QRect(0, 0, rowWidth, rowHeight),
                                                        valueWidth, caption);
        field->setObjectName(QString::fromLatin1(name));
        field->textField()->setObjectName(QString::fromLatin1(name) + "Text");
        field->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
        field->textField()->setAlignment(Qt::AlignCenter);
        return field;
    };
    if (isDivoForm_) {
        auto* balanceRow = QXLabeledText::viewWithFrame(QRect(0, 0, rowWidth, rowHeight),
                                                        valueWidth, "Saldo til tilbakeføring");
        balanceRow->setObjectName(QStringLiteral("balanceRow"));
        balanceRow->text()->setText(
            QString::fromStdString(WalletTexts::decimalKroner(accountInfo_->balance)));
        balanceRow->text()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        balanceValue_ = balanceRow->text();
        layout.addView(balanceRow);
        ui::Button* info = WalletViews::imageButton("questionmark.png");
        info->setObjectName(QStringLiteral("infoButton"));
        info->setParent(balanceRow);
        info->move(rowWidth - valueWidth + info->width() / 2, (rowHeight - info->height()) / 2);
        info->show();
        info->addTarget(
            [](QWidget*) {
                // For the form whose button was pressed, the screen in front.
                WalletAlerts::message(
                    "Innestående beløp på denne kontoen kan ikke benyttest til "
                    "betaling. Overfør pengene til bankkonto.",
                    ui::Speaker::screenInFront());
            },
            ui::ControlEventTouchUpInside);
        layout.addView(WalletViews::separator(rowWidth));
        accountCell_ = makeField("Bankkontonummer", "accountCell");
        accountCell_->textField()->setPlaceholder("11 siffer");
        accountCell_->setTextLength(11);
        layout.addView(accountCell_);
    } else {
        if (pad) {
            auto* accountRow = QXLabeledText::viewWithFrame(QRect(0, 0, rowWidth, rowHeight),
                                                            rowWidth / 2, "Konto");
            accountRow->text()->setText(
                QString::fromStdString(accountInfo_->accountName.value_or("") + " " +
                                       accountInfo_->accountNumber.value_or("")));
            layout.addView(accountRow);
            layout.addView(WalletViews::separator(rowWidth));
        }
        amountCell_ = makeField("Beløp i kroner", "amountCell");
        // Kroner and øre are typed with a comma ("12,50"), so the pad has one.
        amountCell_->textField()->setKeyboardType(ui::KeyboardType::DecimalPad);
        layout.addView(amountCell_);
        layout.addView(WalletViews::separator(rowWidth));
    }
    if (!maskedAccountNumber_.empty()) {
        auto* bank = QXLabeledText::viewWithFrame(QRect(0, 0, rowWidth, 12), 150, "Bankkonto:");
        bank->setObjectName(QStringLiteral("bankAccountNumberField"));
        bank->label()->setFont(depositSystemFont(12));
        bank->text()->setFont(depositSystemFont(12));
        bank->text()->setAlignment(Qt::AlignCenter);
        bank->text()->setText(QString::fromStdString(maskedAccountNumber_));
        // With the box's gap above it, so that the row stays clear of the separator.
        layout.addView(bank);
    }
    auto* note = ui::makeNamed<QLabel>(nullptr, "payoutNote", QRect(0, 0, rowWidth, 30));
    note->setText(QStringLiteral("Tilbakeføring tar 1-3 virkedager"));
    note->setFont(depositSystemFont(15));
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
    note->setPalette(notePalette);
    layout.addView(note);
    layout.popBox();

    layout.addSpacing(10);
    layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    pinCell_ = WalletViews::pinField(static_cast<int>(layout.paddedWidth()), rowHeight, valueWidth,
                                     "pinCell", "pinCellText");
    pinCell_->textField()->setAlignment(Qt::AlignCenter);
    layout.addView(pinCell_);
    layout.popBox();

    layout.setComponentGap(pad ? 10 : 5);
    okButton_ = WalletViews::greenButton(isDivoForm_ ? "Tilbakefør" : "OK");
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefaultButton(true);
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    okButton_->addTarget(
        [weak](QWidget*) {
            if (auto self = std::static_pointer_cast<QXDepositViewController>(weak.lock()))
                self->okPressed();
        },
        ui::ControlEventTouchDown);
    layout.addView(okButton_);
    setView(root);
}

void QXDepositViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    if (amountCell_) addTextField(amountCell_->textField(), pinCell_);
    addTextField(pinCell_->textField(), okButton_);
    QXAnalytic::logScreen(isDivoForm_ ? "DepositDivo" : "DepositQx");
    TransferWatch::shared().prepare(cardCodeOwner());
    if (RequestInstance::sharedInstance().shouldUpdateAccountInfo()) sendAccountInfoRequest();
}

void QXDepositViewController::viewDidAppear(bool animated) {
    WalletViewController::viewDidAppear(animated);
    if (amountCell_ && amountCell_->textField()->isEnabled())
        amountCell_->textField()->becomeFirstResponder();
    if (TransferWatch::shared().held(cardCodeOwner())) learnPayoutOutcome();
}

void QXDepositViewController::enableUI() {
    for (QXLabeledTextField* cell : {amountCell_.data(), pinCell_.data(), accountCell_.data()}) {
        if (cell) cell->textField()->setEnabled(true);
    }
    if (okButton_) okButton_->setEnabled(true);
}

void QXDepositViewController::disableUI() {
    for (QXLabeledTextField* cell : {amountCell_.data(), pinCell_.data(), accountCell_.data()}) {
        if (!cell) continue;
        cell->textField()->resignFirstResponder();
        cell->textField()->setEnabled(false);
    }
    if (okButton_) okButton_->setEnabled(false);
}

void QXDepositViewController::forgetRequests() {
    depositRequest_.reset();
    accInfoRequest_.reset();
}

bool QXDepositViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                     const std::string& replacement) {
    const bool accepted = acceptsEdit(field, range, replacement);
    if (accepted) typedAnew();
    return accepted;
}

bool QXDepositViewController::acceptsEdit(ui::TextField& field, ui::TextRange range,
                                          const std::string& replacement) const {
    if (pinCell_ && &field == pinCell_->textField()) {
        return QXInputValidation::validatePINInput(replacement, field, range);
    }
    if (amountCell_ && &field == amountCell_->textField()) {
        const int length =
            field.text().size() - range.length + QString::fromStdString(replacement).size();
        return !(length >= 6 && depositDigitsOnly(replacement));
    }
    return true;
}

void QXDepositViewController::okPressed() {
    const SecretText pin = pinCell_ ? pinCell_->textField()->secretValue() : SecretText();
    // While an earlier transfer's outcome is not known, another could move the money twice:
    // the earlier one is looked up instead.
    if (TransferWatch::shared().held(cardCodeOwner())) {
        learnPayoutOutcome();
        return;
    }
    if (!QXInputValidation::validatePIN(pin.view())) {
        tellInputError("Tast inn din PIN-kode");
        return;
    }
    if (isDivoForm_) {
        okPressedDivoAccount(pin.text());
    } else {
        okPressedQxAccount(pin.text());
    }
}

void QXDepositViewController::okPressedQxAccount(const std::string& pin) {
    const auto amount = amountInOre(amountCell_ ? amountCell_->textField()->textValue() : "");
    if (!amount) {
        tellInputError("Skriv inn et beløp i hele kroner");
        if (amountCell_) amountCell_->textField()->becomeFirstResponder();
        return;
    }
    amountOre_ = *amount;
    startIndicator();
    disableUI();
    QXAnalytic::logEvent("DepositQxStart");
    // The balance is read from the service right before the pay-back goes: a lookup judges
    // it against that, never against the copy this form showed.
    auto secret = std::make_shared<SecretText>(pin);
    if (pinCell_) pinCell_->textField()->setTextValue("");
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    TransferWatch::shared().readBalanceThenSend(
        secureManager(), transferOf(amountOre_),
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), outcomeTeller(),
        [weak, secret](std::shared_ptr<QXSRequestDelegate> delegate,
                       const TransferWatch::Transfer& transfer) {
            auto self = std::static_pointer_cast<QXDepositViewController>(weak.lock());
            if (self && delegate) {
                self->accountInfo_->balance = transfer.balanceBefore;
                self->updateHeader();
                self->markTransferSent();
                self->depositRequest_ = self->secureManager()->createDepositRequestWithAmount(
                    transfer.amountOre, secret->text(), delegate);
            } else if (self) {
                self->stopIndicator();
                self->enableUI();
            }
            secret->wipe();
        });
}

void QXDepositViewController::okPressedDivoAccount(const std::string& pin) {
    const std::string bankAccount = accountCell_ ? accountCell_->textField()->textValue() : "";
    if (!QXInputValidation::validateBankAccount(bankAccount)) {
        tellInputError("Ugyldig kontonummer");
        return;
    }
    startIndicator();
    disableUI();
    QXAnalytic::logEvent("DepositDivoStart");
    // The whole balance goes: it is read from the service first, so that what is sent is
    // what the account holds now.
    pendingPin_ = pin;
    pendingBankAccount_ = bankAccount;
    if (pinCell_) pinCell_->textField()->setTextValue("");
    sendAccountInfoRequest();
}

void QXDepositViewController::sendAccountInfoRequest() {
    if (!secureManager()) return;
    startIndicator();
    disableUI();
    accInfoRequest_ = secureManager()->createAccountInfoRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), isDivoForm_, -1);
}

void QXDepositViewController::sendDivoPayout() {
    std::string pin = pendingPin_.value_or("");
    if (pendingPin_) std::fill(pendingPin_->begin(), pendingPin_->end(), '\0');
    pendingPin_.reset();
    if (accountInfo_->balance < 1) {
        enableUI();
        stopIndicator();
        WalletAlerts::message(kNothingToPayText, ui::Speaker::screen(*this));
        return;
    }
    disableUI();
    startIndicator();
    if (auto delegate = sendingTransfer(accountInfo_->balance)) {
        markTransferSent();
        depositRequest_ = secureManager()->createDepositRequestWithBankAccount(
            pendingBankAccount_, accountInfo_->balance, pin, delegate);
    } else {
        // Not kept on the disk, it does not go; the person has been told why.
        enableUI();
        stopIndicator();
    }
    std::fill(pin.begin(), pin.end(), '\0');
}

void QXDepositViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto* deposit = dynamic_cast<VazaMid2DepositRespMsg*>(reply.get())) {
        paidOut(deposit->newBalance >= 0 ? std::optional<std::int64_t>(deposit->newBalance)
                                         : std::nullopt);
        return;
    }
    const auto* info = dynamic_cast<VazaMid2GetAccountInfoRespMsg*>(reply.get());
    if (!info) return;
    RequestInstance& session = RequestInstance::sharedInstance();
    session.setShouldUpdateAccountInfo(false);
    const auto& fresh = isDivoForm_ ? info->divoAccount : info->qxAccount;
    const bool usable = fresh && (!isDivoForm_ || info->hasDivoAccount) &&
                        (isDivoForm_ || info->hasQxAccount) &&
                        fresh->accountNumber == accountInfo_->accountNumber;
    if (!usable) {
        // Nothing is read on from a reply without the account.
        if (pendingPin_) std::fill(pendingPin_->begin(), pendingPin_->end(), '\0');
        pendingPin_.reset();
        enableUI();
        WalletAlerts::message(kNoAccountText, ui::Speaker::screen(*this));
        return;
    }
    if (info->hasQxAccount) session.setQxAccount(info->qxAccount);
    if (info->hasDivoAccount && info->divoAccount && isDivoForm_)
        session.setDivoAccount(info->divoAccount);
    accountInfo_->balance = fresh->balance;
    accountInfo_->currency = fresh->currency;
    updateHeader();
    if (pendingPin_) {
        payoutAfterRefresh_ = true;
        return;
    }
    enableUI();
}

TransferWatch::Transfer QXDepositViewController::transferOf(std::int64_t amountOre) const {
    TransferWatch::Transfer transfer;
    transfer.kind = TransferWatch::Kind::PayBack;
    transfer.amountOre = amountOre;
    transfer.balanceBefore = accountInfo_->balance;
    transfer.accountNumber = accountInfo_->accountNumber.value_or("");
    transfer.divoAccount = isDivoForm_;
    return transfer;
}

std::shared_ptr<QXSRequestDelegate> QXDepositViewController::sendingTransfer(
    std::int64_t amountOre) {
    // Held by the watch from the moment it goes, so that its answer is heard, and an outcome
    // not known is kept, whatever becomes of this screen. The Divo pay-out's balance was read
    // from the service right before.
    return TransferWatch::shared().sending(
        secureManager(), transferOf(amountOre),
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), outcomeTeller());
}

void QXDepositViewController::requestFailed() {
    // The pay-back failed on the way, before the payment itself went (one whose answer was
    // lost after it went is looked up at once instead). The transfer watch still holds it
    // until the balance, read once the service answers again (the screen appearing again
    // asks), confirms it.
    WalletViewController::requestFailed();
}

void QXDepositViewController::learnPayoutOutcome() {
    if (!secureManager()) return;
    startIndicator();
    disableUI();
    if (TransferWatch::shared().learn(secureManager(), outcomeTeller())) return;
    // Its answer is still on its way, and will be told; the form takes keys meanwhile, and
    // OK asks again.
    stopIndicator();
    enableUI();
    if (const auto held = TransferWatch::shared().held(cardCodeOwner()))
        WalletAlerts::message(TransferWatch::notKnownYetText(*held), ui::Speaker::screen(*this));
}

TransferWatch::Teller QXDepositViewController::outcomeTeller() {
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    return [weak](const TransferWatch::Transfer& transfer) -> std::optional<bool> {
        auto self = std::static_pointer_cast<QXDepositViewController>(weak.lock());
        // Gone or taken from the window, it tells nobody: whoever is in front may be another
        // person. Its person's home tells it.
        if (!self || !self->showsOnWindow()) return std::nullopt;
        return self->learnedOutcome(transfer);
    };
}

bool QXDepositViewController::learnedOutcome(const TransferWatch::Transfer& transfer) {
    stopIndicator();
    enableUI();
    const bool sameAccount = transfer.divoAccount == isDivoForm_ &&
                             transfer.accountNumber == accountInfo_->accountNumber.value_or("");
    const bool own = sameAccount && transfer.kind == TransferWatch::Kind::PayBack;
    if (own && transfer.outcome == TransferWatch::Outcome::Moved) {
        // Without a balance read with it, the one the pay-back was sent on less its amount.
        accountInfo_->balance = transfer.balanceBefore;
        amountOre_ = transfer.amountOre;
        paidOut(transfer.balanceNow);
        return true;
    }
    // Whatever kind of transfer it was, the balance read is the service's now.
    if (sameAccount && transfer.balanceNow) {
        accountInfo_->balance = *transfer.balanceNow;
        updateHeader();
    }
    return false;
}

bool QXDepositViewController::halfFilled() const {
    if (depositRequest_ || pendingPin_) return false;
    // What it sent may have moved money: the transfer held tells its outcome, not this form.
    if (TransferWatch::shared().held(cardCodeOwner())) return false;
    for (QXLabeledTextField* cell : {amountCell_.data(), accountCell_.data()})
        if (cell && !cell->textField()->textValue().empty()) return true;
    return pinCell_ && pinCell_->textField()->hasText();
}

void QXDepositViewController::requestFinished() {
    WalletViewController::requestFinished();
    if (payoutAfterRefresh_) {
        payoutAfterRefresh_ = false;
        sendDivoPayout();
    } else if (pendingPin_) {
        // The balance could not be read: nothing goes, and the PIN is not kept.
        std::fill(pendingPin_->begin(), pendingPin_->end(), '\0');
        pendingPin_.reset();
    }
}

void QXDepositViewController::updateHeader() {
    if (balanceValue_) {
        balanceValue_->setText(
            QString::fromStdString(WalletTexts::decimalKroner(accountInfo_->balance)));
    }
    if (!headerView_) return;
    if (QLabel* line = WalletViews::balanceLine(headerView_)) {
        line->setText(QString::fromStdString(
            "Saldo: " + WalletViews::formatAmount(accountInfo_->balance, accountInfo_->currency)));
    }
}

void QXDepositViewController::paidOut(std::optional<std::int64_t> newBalance) {
    RequestInstance::sharedInstance().setShouldUpdateAccountInfo(true);
    enableUI();
    if (isDivoForm_) {
        accountInfo_->balance = newBalance.value_or(0);
        QXAnalytic::logEvent("DepositDivoSuccess");
    } else {
        accountInfo_->balance = newBalance.value_or(accountInfo_->balance - amountOre_);
        QXAnalytic::logEvent("DepositQxSuccess");
    }
    rememberSessionBalance(*accountInfo_);
    // The header shows it while the words say it was made.
    updateHeader();
    // Told once the alert shows: behind another, a window closed first tells it next time.
    if (customNavigator()) {
        for (QXLabeledTextField* cell : {amountCell_.data(), pinCell_.data()}) {
            if (cell) cell->textField()->setTextValue("");
        }
        // Said as the form goes back: for the pad's home that holds it.
        TransferWatch::shared().tellsBy(
            secureManager(),
            WalletAlerts::message(kDoneText, holderOfTheForm(), std::string("Overført")));
        leaveScreen();
        return;
    }
    TransferWatch::shared().tellsBy(
        secureManager(),
        WalletAlerts::ask(kDoneText, kDoneTag,
                          std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                          std::nullopt, {"OK"}, "Overført"));
}

void QXDepositViewController::alertButtonClicked(ui::AlertView& alert, int) {
    if (alert.tag() == kDoneTag) leaveScreen();
}

QXLabeledTextField* QXDepositViewController::pinRow() const {
    return pinCell_;
}
