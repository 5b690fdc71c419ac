#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AlertView.h"
#include "Button.h"
#include "Bytes.h"
#include "CVC.h"
#include "PadMenuAction.h"
#include "ScrollView.h"
#include "SecretWipe.h"
#include "TransferWatch.h"
#include "WalletTexts.h"
#include "WalletViewController.h"
#include "catalogue/AccountMessages.h"

class Mid2Request;
class Mid2PaymentRequest;
class QLabel;
class QXLabeledText;
class QXLabeledTextField;
class QXSDazodozSecureManager;

// "Hente penger": money fetched from the card registered for the own account into that
// account, with the amount in whole kroner, the card's code (typed, or remembered on the
// device) and the PIN. Around it: remembering the code, a picture of where the code is
// printed, the card check in the browser for a card that awaits it, and the page with the
// KID for paying in from a bank.
class QXFetchFundsViewController : public WalletViewController, public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kCheckOfferTag = 1002;
    static constexpr std::int64_t kNoCardTag = 1004;
    static constexpr int kCodeInfoButtonTag = 9876;
    static constexpr int kCodePictureTag = 1234;
    static constexpr const char* kAmountText = "Skriv inn et beløp i hele kroner";
    static constexpr const char* kCodeText =
        "Skriv inn en gyldig sikkerhetskode. Koden finner du på baksiden av betalingskortet";
    static constexpr const char* kPinText = "Tast inn din PIN-kode";
    // After a fetch whose answer was lost, once the account's balance says what became of it.
    static constexpr const char* kNotFetchedText = WalletTexts::kNotTransferredText;
    static constexpr const char* kFetchUnknownText = WalletTexts::kTransferUnknownText;

    QXFetchFundsViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                               std::string customerId, std::shared_ptr<QXSAccount> account);
    ~QXFetchFundsViewController() override;
    std::string className() const override { return "QXFetchFundsViewController"; }

    const std::shared_ptr<QXSAccount>& account() const { return account_; }
    const std::string& customerId() const { return customerId_; }
    const std::optional<std::string>& dazodozId() const { return dazodozId_; }
    bool showCVCStoreOption() const { return showCVCStoreOption_; }
    bool rememberChecked() const { return rememberChecked_; }
    const std::optional<Bytes>& encryptedCVC() const { return encryptedCVC_; }
    PadMenuAction callingActionButtonIndex() const { return callingActionButtonIndex_; }
    void setCallingActionButtonIndex(PadMenuAction index) { callingActionButtonIndex_ = index; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void enableUI() override;
    void disableUI() override;

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;
    void alertButtonClicked(ui::AlertView& alert, int buttonIndex) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    void requestFinished() override;
    bool halfFilled() const override;
    void learnHeldTransfer() override { learnWithdrawalOutcome(); }

    // The actions of the screen's controls.
    void didPressOkButton();
    void didPressRegisterButton();
    void didPressBetalMedKidButton();
    void showCvcInfo();
    void toggleRememberButton();

  protected:
    void forgetRequests() override;

  protected:
    QXLabeledTextField* pinRow() const override;

  private:
    // Whether the edit a person makes is taken; each taken one begins the form anew.
    bool acceptsEdit(ui::TextField& field, ui::TextRange range,
                     const std::string& replacement) const;
    void layoutView();
    void sendCardInfoRequest();
    void handleCardInfo(const VazaMid2GetCreditCardInfoRespMsg& reply);
    void showCard();
    // Reads the remembered code: with one, the field shows the placeholder and the
    // remember box goes; without (none kept, or removed), the field is emptied for the code
    // and remembering is offered while the card has a limit.
    void applyRememberedCode();
    void amountChanged();
    // Sends the fetch the person asked for, with the delegate the transfer watch gave it.
    // `enciphered`, when given, is the code to remember, which the request takes.
    void sendWithdrawal(std::int64_t amountOre, const SecretText& code, const SecretText& pin,
                        CVC::Enciphered* enciphered,
                        const std::shared_ptr<QXSRequestDelegate>& delegate);
    void withdrawn(std::int64_t newBalance);
    // A transfer whose outcome is not known yet (a fetch whose answer was lost, say): the
    // balance, read once the service answers again, says whether the service took it.
    void learnWithdrawalOutcome();
    TransferWatch::Teller outcomeTeller();
    // Told here where this screen's own fetch was taken; else the watch tells it.
    bool learnedOutcome(const TransferWatch::Transfer& transfer);
    void startCardCheck();
    void openCardCheck();
    std::shared_ptr<ui::AlertViewDelegate> alertDelegate();

    std::string customerId_;
    std::shared_ptr<QXSAccount> account_;
    std::optional<std::string> dazodozId_;
    std::optional<VazaMid2GetCreditCardInfoRespMsg> parsedMessage_;
    std::string maskedCardNumber_;
    std::string expiryDate_;
    std::optional<Bytes> encryptedCVC_;
    std::optional<Bytes> pendingCVC_;
    // The remembered ciphertext a withdrawal on its way carries without a key.
    std::optional<Bytes> sentStoredCVC_;
    bool showCVCStoreOption_ = false;
    bool rememberChecked_ = false;
    bool storeEncryptedCVC_ = false;
    bool inputEnabled_ = false;
    // A form that stays after a fetch (the pad's panel) reads the card again once the
    // fetch has finished.
    bool readCardAgain_ = false;
    std::shared_ptr<Mid2Request> ccInfoRequest_;
    std::shared_ptr<Mid2PaymentRequest> withdrawRequest_;
    std::shared_ptr<Mid2Request> getDazodozIdRequest_;
    int textFieldSize_ = 90;
    int fieldHeight_ = 25;
    PadMenuAction callingActionButtonIndex_ = PadMenuAction::FetchFunds;
    // What the fields held when the form is laid out again.
    std::string typedAmount_;
    SecretText typedCode_, typedPin_;

    QPointer<ui::ScrollView> scrollView_;
    QPointer<QWidget> containerView_;
    QPointer<QXLabeledTextField> amountField_;
    QPointer<QXLabeledTextField> securityCodeField_;
    QPointer<QXLabeledTextField> pinField_;
    QPointer<QXLabeledText> cardNumberField_;
    QPointer<QXLabeledText> expirtyDateField_;
    QPointer<ui::Button> cardInfoButton_;
    QPointer<ui::Button> rememberButton_;
    QPointer<QLabel> rememberLabel_;
    QPointer<ui::Button> okButton_;
    QPointer<ui::Button> registerButton_;
    QPointer<ui::Button> kidButton_;
};
