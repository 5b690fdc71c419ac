#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "BiometricPrompt.h"
#include "Button.h"
#include "Bytes.h"
#include "QXLabeledTextField.h"
#include "QXViewController.h"
#include "ScrollView.h"
#include "SecretWipe.h"

class QXSDazodozSecureManager;

// The code-built login of the wallet road: the enrolled holder types the PIN (or uses
// Touch ID) and the screen logs in. After a PIN login it offers Touch ID login and, when
// the holder agrees, activates it with the service and keeps the token in the keychain. It
// also fetches a pending assignment, leads to self-service for a forgotten PIN, and on the
// pad enrols another user or goes back to the user list.
class LoginVC : public QXViewController, public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kConfirmIdentityTag = 101;
    static constexpr std::int64_t kPinBlockedTag = 102;
    static constexpr std::int64_t kOfferTouchIdTag = 103;
    static constexpr std::int64_t kTouchIdUnavailableTag = 104;

    explicit LoginVC(std::shared_ptr<QXSDazodozSecureManager> manager);
    ~LoginVC() override;

    std::string className() const override { return "LoginVC"; }

    bool isFingerPrintActivationNeeded() const { return isFingerPrintActivationNeeded_; }
    void setFingerPrintActivationNeeded(bool needed) { isFingerPrintActivationNeeded_ = needed; }
    // Whether a PIN is kept for a Touch ID activation that may follow the login.
    bool holdsPinCode() const { return pinCode_.has_value(); }
    QXLabeledTextField* pinCodeField() const { return pinCodeField_; }
    ui::Button* okButton() const { return okButton_; }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_; }
    ui::ScrollView* scrollView() const { return scrollView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                          double duration) override;
    void layoutForPortrait();
    void layoutForLandscape();
    void disableInput();
    void enableInput();

    // Actions.
    void didPressOKButton();
    void didPressForgetButton();
    void didPressAddNewUserButton();
    void didPressLogoutCancelButton();
    void didPressHenteOppdrag();
    void gotoActivationView();
    void gotoSelfServiceView(std::uint64_t functionType);
    void askForTouchId();
    void showTouchID();
    // The login has ended: the screen's navigation controller goes.
    void login();

    // A PIN field takes digits only, four at most after the edit.
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;

    // Requests.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;

    void alertButtonClicked(ui::AlertView& alert, int index) override;

  private:
    void createNavigationBar();
    void showTaggedAlert(const std::optional<std::string>& title, const std::string& message,
                         std::int64_t tag, const std::optional<std::string>& cancel,
                         std::vector<std::string> others);
    void focusPinField();
    void forgetPinCode();

    bool isFingerPrintActivationNeeded_ = false;
    // The PIN of the last PIN login, for the Touch ID activation that may follow; wiped
    // once that activation has gone, or when the screen no longer needs it.
    std::optional<SecretText> pinCode_;
    QPointer<QXLabeledTextField> pinCodeField_;
    QPointer<ui::Button> okButton_;
    QPointer<ui::ActivityIndicatorView> activityIndicator_;
    QPointer<ui::ScrollView> scrollView_;
    std::shared_ptr<QXSRequest> passiveRequest_;
    // The fingerprint this login asked for, withdrawn as the login goes.
    ui::ScreenEvaluation touchIdEvaluation_;
};
