#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AlertView.h"
#include "Button.h"
#include "TransferWatch.h"
#include "WalletViewController.h"

class Mid2Request;
class Mid2PaymentRequest;
class QXLabeledTextField;
class QXSDazodozSecureManager;

// "Tilbakeføre penger": money paid from a wallet account back to a bank account, confirmed
// with the PIN. From the own account the person types an amount and the service's bank
// account takes it; from the Divo account the whole balance goes to an 11-digit account
// number the person types, and the balance is read from the service just before it is sent.
class QXDepositViewController : public WalletViewController, public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kDoneTag = 1001;
    static constexpr int kBalanceLineTag = 422;
    static constexpr const char* kDoneText =
        "Beløpet blir overført til oppgitt bankkonto i løpet av 1-3 virkedager";
    static constexpr const char* kNoAccountText = TransferWatch::kNoAccountText;
    static constexpr const char* kNothingToPayText = "Det er ingen penger å tilbakeføre.";

    QXDepositViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                            std::string commonName, std::shared_ptr<QXSAccount> accountInfo);
    ~QXDepositViewController() override;
    std::string className() const override { return "QXDepositViewController"; }

    const std::string& commonName() const { return commonName_; }
    const std::shared_ptr<QXSAccount>& accountInfo() const { return accountInfo_; }
    bool isDivoForm() const { return isDivoForm_; }
    const std::string& maskedAccountNumber() const { return maskedAccountNumber_; }
    void setMaskedAccountNumber(std::string masked) { maskedAccountNumber_ = std::move(masked); }
    std::int64_t amountOre() const { return amountOre_; }

    // The own form's amount text in øre: "12,50" is 1250 øre, "12" is 1200; none for a text
    // that is neither, or for less than 1 øre.
    static std::optional<std::int64_t> amountInOre(const std::string& text);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void enableUI() override;
    void disableUI() override;

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void requestFailed() override;
    void requestFinished() override;
    bool halfFilled() const override;
    void learnHeldTransfer() override { learnPayoutOutcome(); }
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;
    void alertButtonClicked(ui::AlertView& alert, int buttonIndex) override;

    void okPressed();

  protected:
    void forgetRequests() override;

  protected:
    QXLabeledTextField* pinRow() const override;

  private:
    // Whether the edit a person makes is taken; each taken one begins the form anew.
    bool acceptsEdit(ui::TextField& field, ui::TextRange range,
                     const std::string& replacement) const;
    void okPressedQxAccount(const std::string& pin);
    void okPressedDivoAccount(const std::string& pin);
    void sendAccountInfoRequest();
    void sendDivoPayout();
    // The pay-back is made: told, and the header shows `newBalance`, the service's balance
    // after it where the service said it, else the balance it was sent on less the amount.
    void paidOut(std::optional<std::int64_t> newBalance);
    // A pay-back of `amountOre` from this form's account.
    TransferWatch::Transfer transferOf(std::int64_t amountOre) const;
    // The delegate of a pay-back of `amountOre` about to be sent, held by the transfer watch.
    std::shared_ptr<QXSRequestDelegate> sendingTransfer(std::int64_t amountOre);
    // A transfer whose outcome is not known yet (a pay-back whose answer was lost, say): the
    // balance, read once the service answers again, says whether the service took it.
    void learnPayoutOutcome();
    TransferWatch::Teller outcomeTeller();
    // Told here where this form's own pay-back was taken; else the watch tells it.
    bool learnedOutcome(const TransferWatch::Transfer& transfer);
    void updateHeader();

    std::string commonName_;
    std::shared_ptr<QXSAccount> accountInfo_;
    bool isDivoForm_ = false;
    std::string maskedAccountNumber_;
    std::int64_t amountOre_ = 0;
    // The Divo pay-out waits for the fresh balance: the PIN and account it will carry.
    std::optional<std::string> pendingPin_;
    std::string pendingBankAccount_;
    // The fresh balance is in: the pay-out goes once the account request has ended.
    bool payoutAfterRefresh_ = false;
    std::shared_ptr<Mid2PaymentRequest> depositRequest_;
    std::shared_ptr<Mid2Request> accInfoRequest_;
    QPointer<QWidget> headerView_;
    QPointer<QXLabeledTextField> accountCell_;
    QPointer<QXLabeledTextField> amountCell_;
    QPointer<QXLabeledTextField> pinCell_;
    QPointer<ui::Button> okButton_;
    QPointer<QLabel> balanceValue_;
};
