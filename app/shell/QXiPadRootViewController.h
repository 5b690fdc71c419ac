#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlertView.h"
#include "LaunchType.h"
#include "NavigationBar.h"
#include "PadMenuAction.h"
#include "QXSActivationListener.h"
#include "QXiPadMenuButton.h"
#include "QXiPadNavigationController.h"
#include "View.h"

class QXSDazodozSecureManager;
class SelfServiceVC;

// The pad's home: the shell filled with the signed-in user's menu. The tiles follow the
// accounts the user holds; each opens its wallet, PIN or self-service screen in the
// shell's panel. Every appearance checks that the enrolment still holds and the user is
// logged in; the bar offers logout, or a back button when another screen opened this one.
class QXiPadRootViewController : public QXiPadNavigationController,
                                 public QXiPadMenuDataSource,
                                 public QXSActivationListener,
                                 public ui::NavigationBarDelegate,
                                 public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kConfirmIdentityAlertTag = 100201;
    static constexpr std::int64_t kLogoutAlertTag = 100301;
    static constexpr std::int64_t kUserScreenAlertTag = 100401;
    static constexpr std::int64_t kPinBlockedAlertTag = 100501;
    static constexpr std::int64_t kPendingAssignmentAlertTag = 100601;
    static constexpr std::int64_t kRemovalFailedAlertTag = 100701;
    // The person's device must be activated again: the service does not know it, or the
    // person's keys are lost.
    static constexpr std::int64_t kActivateAgainAlertTag = 100801;
    // The home's identity check could not be made on the device (a full disk, say).
    static constexpr std::int64_t kCheckNotMadeAlertTag = 100901;

    QXiPadRootViewController(std::shared_ptr<QXSDazodozSecureManager> manager, bool isRootMenu);
    ~QXiPadRootViewController() override;

    std::string className() const override { return "QXiPadRootViewController"; }

    void setStartingURLType(LaunchType type) { startingURLType_ = type; }
    LaunchType startingURLType() const { return startingURLType_; }
    void setTransitionScreen(std::optional<std::string> screen) {
        transitionScreen_ = std::move(screen);
    }
    const std::optional<std::string>& transitionScreen() const { return transitionScreen_; }
    void setMaskedAccountNumber(std::optional<std::string> number) {
        maskedAccountNumber_ = std::move(number);
    }
    const std::optional<std::string>& maskedAccountNumber() const { return maskedAccountNumber_; }
    bool shouldCallVerifyMid() const { return shouldCallVerifyMid_; }
    void setShouldCallVerifyMid(bool value) { shouldCallVerifyMid_ = value; }
    bool isRoot() const { return isRoot_; }
    const std::shared_ptr<ui::ViewController>& infoVC() const { return infoVC_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void sendVerifyMidRequest();
    void setupMenu();
    void transitToScreen(const std::string& name);
    QXiPadMenuButton* buttonForActionIndex(PadMenuAction action) const;
    // The tiles, in menu order.
    std::vector<QXiPadMenuButton*> menu() const;

    // Menu data source.
    std::int64_t numberOfButtons() override;
    QXiPadMenuButton* buttonForMenuElement(std::int64_t position) override;
    std::shared_ptr<ui::ViewController> viewControllerForMenuElement(std::int64_t action) override;

    // Requests.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    void logoutRequestCallback();
    void gotoUserScreen();
    // The pad's window root has no navigation controller: the assignment's screen is
    // presented over the home itself.
    void gotoIdentificationWith2cc(const std::shared_ptr<QXSRequest>& request,
                                   const std::shared_ptr<QXSignRequest>& signRequest) override;

    void activationStateUpdated(std::int64_t state) override;

    void didPressLogoutButton();
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    void gotoSelfService();
    void infoPressed() override;
    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    void backPressed();

  private:
    void addToMenu(const std::string& text, const std::string& imageFile, PadMenuAction action);
    // The picker as the window's root; `withEnrolment` opens the enrolment of one more person
    // over it once it shows.
    void showUserPicker(bool withEnrolment = false);
    // Asks whether to answer the assignment the service holds for the person now.
    void offerPendingAssignment();
    // After self-service for a blocked PIN: on to the picker, or the login for one person,
    // which says the PIN is blocked when `stillBlocked`.
    void leaveBlockedPerson(bool stillBlocked);

    std::shared_ptr<ui::ViewController> infoVC_;
    // Self-service for a blocked PIN, while it is open over this screen.
    std::shared_ptr<SelfServiceVC> blockedPinSelfService_;
    bool isRoot_ = false;
    bool shouldCallVerifyMid_ = true;
    // The home's identity check is on its way: the home stays shut until it answers.
    bool checkInFlight_ = false;
    LaunchType startingURLType_ = LaunchType::Normal;
    std::optional<std::string> maskedAccountNumber_;
    std::optional<std::string> transitionScreen_;
    std::vector<ui::OwnedView<QXiPadMenuButton>> menu_;
};
