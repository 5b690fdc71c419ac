#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AlertView.h"
#include "Button.h"
#include "PadMenuAction.h"
#include "QXSAccount.h"
#include "ScrollView.h"
#include "WalletViewController.h"

class Mid2Request;
class QXLabeledText;
class QXLabeledTextField;
class QXSDazodozSecureManager;

// "Betalingskort": the payment card of one account as the service reports it, a new card
// registered (16-digit number, expiry MMYY, PIN), the remembered card code removed, and the
// card check handed to the browser, which returns through the application's link.
class QXRegisterCardViewController : public WalletViewController, public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kRegisteredTag = 1001;
    static constexpr std::int64_t kCheckOfferTag = 1002;
    static constexpr std::int64_t kRegisterOfferTag = 1003;
    static constexpr std::int64_t kNoCardTag = 1004;
    static constexpr const char* kNoCardText =
        "Du må ha et validert betalingskort for å kunne hente penger.";
    static constexpr const char* kCheckOfferText =
        "Du må ha et validert betalingskort for å kunne hente penger. Vil du validere dette nå?";
    static constexpr const char* kUnusableCardText =
        "Dette betalingskortet kan ikke brukes til å hente penger.";

    QXRegisterCardViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                 std::string accountNumber, std::string accountName,
                                 bool isDivoAccount = false);
    ~QXRegisterCardViewController() override;
    std::string className() const override { return "QXRegisterCardViewController"; }

    const std::string& accountNumber() const { return accountNumber_; }
    const std::string& accountName() const { return accountName_; }
    bool isDivoAccount() const { return isDivoAccount_; }
    const std::optional<QXSAccount>& showingAccount() const { return showingAccount_; }
    PadMenuAction callingActionButtonIndex() const { return callingActionButtonIndex_; }
    void setCallingActionButtonIndex(PadMenuAction index) { callingActionButtonIndex_ = index; }
    // Opened from a form that has just said that a checked card is needed (kNoCardText):
    // without a card the screen goes straight to its form, instead of saying it again.
    void setNoCardToldBefore(bool told) { noCardToldBefore_ = told; }
    // The address the card check opened last, for a person reading logs in tests.
    const std::string& lastCheckAddress() const { return lastCheckAddress_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void enableUI() override;
    void disableUI() override;

    // Request delegate.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    // Field filter.
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;
    void alertButtonClicked(ui::AlertView& alert, int buttonIndex) override;
    bool halfFilled() const override;

  protected:
    void forgetRequests() override;

  protected:
    QXLabeledTextField* pinRow() const override;

  private:
    void layoutForm();
    void sendCardInfoRequest();
    void savePressed();
    void removeCvcPressed();
    void showCardInformation();
    void handleCardInfo(const class VazaMid2GetCreditCardInfoRespMsg& reply);
    void showCard();
    void startCardCheck();
    void openCardCheck();
    void backToWalletHome();
    std::shared_ptr<ui::AlertViewDelegate> alertDelegate();

    std::string accountNumber_;
    std::string accountName_;
    bool isDivoAccount_ = false;
    bool noCardToldBefore_ = false;
    std::optional<QXSAccount> showingAccount_;
    std::optional<std::string> dazodozId_;
    PadMenuAction callingActionButtonIndex_ = PadMenuAction::FetchFunds;
    std::string lastCheckAddress_;
    std::shared_ptr<Mid2Request> getCcInfoRequest_;
    std::shared_ptr<Mid2Request> setCcInfoRequest_;
    std::shared_ptr<Mid2Request> getDazodozIdRequest_;
    int fieldHeight_ = 25;
    QPointer<ui::ScrollView> scrollView_;
    QPointer<QWidget> containerView_;
    QPointer<QXLabeledTextField> cardNoField_;
    QPointer<QXLabeledTextField> expiryDateField_;
    QPointer<QXLabeledTextField> pinField_;
    QPointer<ui::Button> saveButton_;
    QPointer<ui::Button> deleteButton_;
    // What the fields held when the form is laid out again.
    std::string typedCard_, typedExpiry_;
    SecretText typedPin_;
    std::optional<std::string> cardPlaceholder_, expiryText_;
};
