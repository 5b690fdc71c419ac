#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ActivityIndicatorView.h"
#include "Button.h"
#include "QXLabeledTextField.h"
#include "QXPlaceholderView.h"
#include "QXSActivationListener.h"
#include "QXViewController.h"
#include "ScrollView.h"
#include "UITextViewFixed.h"
#include "WebView.h"

class QLabel;
class QXRozodeVazSkin;
class QXSDazodozSecureManager;

// The enrolment screen built wholly in code, beside the storyboard enrolment. Its first
// stage takes the mobile and identity numbers and the acceptance of the customer
// agreement and asks for the short code; once the code is issued a phone that sends texts
// says that one is on its way, any other device goes on to the second stage, where the
// code and the PIN are typed. The screen also has a second-stage mode of its own, chosen
// by how it is made. It shows a black placeholder until the merchant's skin has loaded.
//
// While a request runs the inputs and the OK button are off; any outcome turns them on
// again. The skin id file keeps the merchant and skin of the enrolment between runs.
class QXActivationViewController : public QXViewController,
                                   public QXSActivationListener,
                                   public ui::WebViewDelegate {
  public:
    static constexpr const char* kSkinIdFile = "skin_id.txt";
    static constexpr std::int64_t kPlaceholderIndicatorTag = 1111;
    static constexpr std::int64_t kHeaderTag = 42;
    static constexpr double kPlaceholderFadeSeconds = 0.7;
    static constexpr const char* kAgreementLink = "ridizavodurirav://internal/kundeavtale";
    // "Info" opens the information page this long after the keyboard has begun to close.
    static constexpr double kInfoDelaySeconds = 0.3;
    // The malformed-code alert: the code is four characters.
    static constexpr const char* kCodeAlert = "Skriv inn aktiveringskode fra SMS, 4 tegn";
    static constexpr int kCodeLength = 4;

    // The first stage for merchant 0, skin 0 (both written to the skin id file).
    static std::shared_ptr<QXActivationViewController> initWithSecureManager(
        std::shared_ptr<QXSDazodozSecureManager> manager);
    // The second-stage mode with a code already known (from a link); merchant and skin
    // come from the skin id file.
    static std::shared_ptr<QXActivationViewController> initWithSecureManager(
        std::shared_ptr<QXSDazodozSecureManager> manager, const std::string& activationShortCode);
    // The first stage for the merchant and skin given (written to the skin id file).
    static std::shared_ptr<QXActivationViewController> initWithSecureManager(
        std::shared_ptr<QXSDazodozSecureManager> manager, std::int64_t merchantId,
        std::int64_t skinId);
    // The second-stage mode with the code typed by hand; the skin id file is untouched.
    static std::shared_ptr<QXActivationViewController> initForCodeEntryWithSecureManager(
        std::shared_ptr<QXSDazodozSecureManager> manager, std::int64_t merchantId,
        std::int64_t skinId);

    QXActivationViewController();
    ~QXActivationViewController() override;
    QXActivationViewController(const QXActivationViewController&) = delete;
    QXActivationViewController& operator=(const QXActivationViewController&) = delete;

    std::string className() const override { return "QXActivationViewController"; }

    // The skin id file: "<merchant>;<skin>". Reading takes the leading integer of each
    // field; a missing file or field reads 0.
    static void persistMerchantId(std::int64_t merchantId, std::int64_t skinId);
    static std::int64_t loadMerchantId();
    static std::int64_t loadSkinId();

    // --- What callers set and read -------------------------------------------------------

    bool multiUserMode() const { return multiUserMode_; }
    void setMultiUserMode(bool multi) { multiUserMode_ = multi; }
    bool presentedAsModal() const { return presentedAsModal_; }
    void setPresentedAsModal(bool modal) { presentedAsModal_ = modal; }
    // Shown in an alert each time the screen appears; none by default.
    const std::optional<std::string>& preActivationAlertText() const {
        return preActivationAlertText_;
    }
    void setPreActivationAlertText(std::optional<std::string> text) {
        preActivationAlertText_ = std::move(text);
    }
    bool stage2() const { return stage2_; }
    bool manualCodeEntry() const { return manualCodeEntry_; }
    bool agreeChecked() const { return agreeChecked_; }
    const std::optional<std::string>& shortCode() const { return shortCode_; }
    const std::optional<std::string>& ssn() const { return ssn_; }
    const std::optional<std::string>& mobileNumber() const { return mobileNumber_; }
    const std::shared_ptr<QXRozodeVazSkin>& skin() const { return skin_; }

    // The views, null until the skin has loaded (the placeholder until then).
    QXLabeledTextField* field1() const { return field1_; }
    QXLabeledTextField* field2() const { return field2_; }
    QXLabeledTextField* codeField() const { return codeField_; }
    ui::Button* btOK() const { return btOK_; }
    ui::Button* agreeButton() const { return agreeButton_; }
    ui::Button* btChangeMobile() const { return btChangeMobile_; }
    QLabel* headerLabel() const { return headerLabel_; }
    UITextViewFixed* infoView() const { return infoView_; }
    QLabel* reuseLabel() const { return reuseLabel_; }
    ui::ActivityIndicatorView* indicator() const { return indicator_; }
    ui::WebView* wvAgreement() const { return wvAgreement_; }
    QXPlaceholderView* placeholderView() const { return placeholderView_; }
    QWidget* activationView() const { return activationView_; }

    // --- Screen ----------------------------------------------------------------------------

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override;

    // The skin has loaded: the content is built and the placeholder fades away.
    void skinLoaded();
    void activationStateUpdated(std::int64_t state) override;

    // --- Actions ----------------------------------------------------------------------------

    void okPressedStage1();
    void okPressedStage2();
    void didPressChangeMobile();
    void toggleAgreeButton();
    void didPressCancelButton();
    // The bar's "Info": the keyboard closes, then the information page follows.
    void infoPressed();
    // The shipped enrolment information with the version filled in, flipped in.
    void gotoInfoScreen();
    // The customer agreement's page, flipped in.
    void showAgreementDetails();
    // The customer agreement's page on the maker's web site.
    static std::string agreementPageUrl();

    // --- Fields and the agreement line -------------------------------------------------

    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;
    bool shouldStartLoadWithRequest(ui::WebView& web, const ui::WebRequest& request,
                                    ui::WebNavigationType type) override;

  protected:
    // The mode and skin as the initialisers fix them.
    void setUp(std::shared_ptr<QXSDazodozSecureManager> manager, bool stage2, bool manualCodeEntry,
               std::optional<std::string> shortCode, std::int64_t merchantId, std::int64_t skinId);

    // The second stage's own screen: a skin already loaded, the code typed by hand.
    void setUpWithSkin(std::shared_ptr<QXSDazodozSecureManager> manager,
                       std::shared_ptr<QXRozodeVazSkin> skin);
    // Builds the elements, then lays them out on `view`.
    void loadDazodozUIWithView(QWidget* view);
    void createCommonUIElements(QWidget* view);
    // The PIN fields and OK off, the indicator turning; and back.
    void disableUI() override;
    void enableUI() override;
    void showActivationError(const std::string& message);

    // What the second stage's own screen does differently.
    virtual std::string confirmPinCaption() const { return "Bekreft PIN"; }
    // The short code was issued (state 2).
    virtual void handleShortCodeReceived();
    // The enrolment ended (state 7).
    virtual void handleActivationSuccess();
    // The first stage's checks; the alert of the first failure, and false.
    bool validateInput1(bool checkAgreement, bool checkMobile);
    // The second stage's checks, in order; the alert of the first failure, and false.
    bool validateInput2();
    void sendActivation();
    // The switch to the second stage's own screen, pushed.
    void gotoStage2();
    // The modal screen that says a text is on its way.
    void showSmsInformation();

    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::shared_ptr<QXRozodeVazSkin> skin_;

  private:
    // The bar of the navigation controller by the skin: its name on a black bar, or its
    // logo on its tint.
    void styleNavigationBar();

    bool agreeChecked_ = false;
    bool stage2_ = false;
    bool manualCodeEntry_ = false;
    bool multiUserMode_ = false;
    bool presentedAsModal_ = false;
    bool infoPending_ = false;
    std::optional<std::string> shortCode_;
    std::optional<std::string> preActivationAlertText_;
    std::optional<std::string> ssn_;
    std::optional<std::string> mobileNumber_;

    QPointer<ui::ScrollView> scrollView_;
    QPointer<QWidget> container_;
    QPointer<QXPlaceholderView> placeholderView_;
    QPointer<QWidget> activationView_;
    QPointer<QXLabeledTextField> field1_;
    QPointer<QXLabeledTextField> field2_;
    QPointer<QXLabeledTextField> codeField_;
    QPointer<ui::Button> btOK_;
    QPointer<ui::Button> agreeButton_;
    QPointer<ui::Button> btChangeMobile_;
    QPointer<QLabel> headerLabel_;
    QPointer<UITextViewFixed> infoView_;
    QPointer<QLabel> reuseLabel_;
    QPointer<ui::ActivityIndicatorView> indicator_;
    QPointer<ui::WebView> wvAgreement_;
};
