#pragma once

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "QXSelfServiceRequest.h"
#include "QXViewController.h"
#include "WebView.h"

class QXSDazodozSecureManager;

// The maker's self-service pages inside the application: a forgotten PIN, or a new mobile
// number. The screen asks the secure manager for the pages' entry address, loads it, and
// ends when the pages send the browser to the application's own scheme: that address is
// never loaded; it ends the task with the success text, or with the failure text when it
// carries an error. Each alert's OK leaves the screen.
class SelfServiceVC : public QXViewController,
                      public QXSelfServiceRequestDelegate,
                      public ui::WebViewDelegate,
                      public ui::AlertViewDelegate {
  public:
    // Function types.
    static constexpr std::uint64_t kForgottenPin = 1;
    static constexpr std::uint64_t kChangeMobileNumber = 2;
    static constexpr std::uint64_t kChangeMobileNumberWithSSN = 3;

    static constexpr const char* kCompleteUrl =
        "ridizavodurirav://mobileapp/selfservice?screen=home";
    static constexpr const char* kAppScheme = "ridizavodurirav";
    // What leaving a new mobile number's pages by the bar says, as their own cancel does.
    static constexpr const char* kNumberNotChangedText = "Mobilnummeret ble ikke endret.";
    // The same for a forgotten PIN's pages opened from a menu.
    static constexpr const char* kPinNotChangedText = "PIN-koden ble ikke endret.";

    static constexpr const char* kTaskChangePin = "QXSelfServiceTaskChangePin";
    static constexpr const char* kTaskChangeMobileNumber = "QXSelfServiceTaskChangeMobileNumber";
    static constexpr const char* kTaskChangeMobileNumberWithSSN =
        "QXSelfServiceTaskChangeMobileNumberWithSSN";

    // A new screen from the nib "SelfServiceVC", ready to be shown.
    static std::shared_ptr<SelfServiceVC> createSelfServiceVC(
        std::shared_ptr<QXSDazodozSecureManager> manager, std::uint64_t functionType);
    // The same for a change of mobile number before enrolment (function type 2).
    static std::shared_ptr<SelfServiceVC> createSelfServiceVC(
        std::shared_ptr<QXSDazodozSecureManager> manager, std::uint64_t functionType,
        const std::string& ssn, const std::string& mobileNumber);

    std::string className() const override { return "SelfServiceVC"; }

    std::uint64_t functionType() const { return functionType_; }
    const std::string& taskType() const { return taskType_; }
    const std::shared_ptr<ui::ViewController>& customNavigator() const { return customNavigator_; }
    void setCustomNavigator(std::shared_ptr<ui::ViewController> navigator) {
        customNavigator_ = std::move(navigator);
    }
    // Set by an opener that pushes the screen through its custom navigator, above a screen
    // of its own: leaving goes back to that screen. Otherwise the screen is the one its
    // navigator's panel opened with, and leaving closes the panel.
    void setPushedThroughNavigator(bool pushed) { pushedThroughNavigator_ = pushed; }
    // Set by a menu that opens a forgotten PIN's pages at the person's own choice: left by
    // the bar (on the pad, for another tile) before they end, the screen says the PIN was
    // not changed. Opened because the
    // PIN is blocked, the screen leaves that to its opener (the login's blocked text, the
    // approval's cancelled end).
    void setOpenedFromMenu(bool fromMenu) { openedFromMenu_ = fromMenu; }
    // The pages came back to the application without an error: the task was done (a new
    // PIN or number saved). False while the pages show, and after a cancel or an error.
    bool taskCompleted() const { return taskCompleted_; }
    ui::WebView* webView() const { return webView_; }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_; }
    ui::ActivityIndicatorView* wvActivityIndicator() const { return wvActivityIndicator_; }

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;

    // Self-service request.
    void selfServiceRequest(QXSelfServiceRequest& request, const std::string& endPointUrl) override;
    void selfServiceRequest(QXSelfServiceRequest& request, const std::optional<std::string>& error,
                            std::int32_t errorCode,
                            const std::optional<std::string>& errorMessage) override;

    // Web view.
    bool shouldStartLoadWithRequest(ui::WebView& web, const ui::WebRequest& request,
                                    ui::WebNavigationType type) override;
    void didStartLoad(ui::WebView& web) override;
    void didFinishLoad(ui::WebView& web) override;
    void didFailLoadWithError(ui::WebView& web, const ui::WebError& error) override;

    void alertButtonClicked(ui::AlertView& alert, int index) override;

    // Whether the screen is the root of a presented navigation controller, where popping
    // cannot close it.
    bool isShownAsModalRoot() const;
    // Leaves the screen: pops it, or closes the presentation it is the root of, or leaves
    // its custom navigator's panel.
    void leave();

  private:
    void showAlert(const std::optional<std::string>& title, const std::string& message);

    std::uint64_t functionType_ = kForgottenPin;
    std::string ssn_;
    std::string taskType_;
    std::shared_ptr<ui::ViewController> customNavigator_;
    bool pushedThroughNavigator_ = false;
    bool openedFromMenu_ = false;
    bool taskCompleted_ = false;
    // An alert of this screen has told how the task ended (or that it could not start).
    bool endTold_ = false;
    QPointer<ui::WebView> webView_;
    QPointer<ui::ActivityIndicatorView> activityIndicator_;
    std::string mobileNumber_;
    std::map<std::string, std::string> taskSuccessMessage_;
    std::map<std::string, std::string> taskFailureMessage_;
    QPointer<ui::ActivityIndicatorView> wvActivityIndicator_;
};
