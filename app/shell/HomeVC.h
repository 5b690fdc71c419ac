#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ActionSheet.h"
#include "AlertView.h"
#include "BarButtonItem.h"
#include "Button.h"
#include "ImageView.h"
#include "LaunchType.h"
#include "MessageView.h"
#include "NavigationController.h"
#include "PhotoLibrary.h"
#include "QXBaseViewController.h"
#include "QXSActivationListener.h"
#include "SystemMessage.h"
#include "UserType.h"

class MenuContainerVC;
class QXSDazodozSecureManager;

// The phone's main screen once the device is enrolled (top of "HomeNVC" in the storyboard
// "Home"): the person's name and photo, the identification-level card ("3 av 4" or
// "4 av 4") with its band, and below it the menu of the user type (identity menu or
// payment menu) in an embedded container.
//
// Each time it appears on an enrolled device it checks the identity with the server when
// asked to (shouldCallVerifyMid), else sends a person who is not logged in to the login
// screen. The check's answer switches the menu, and leads on to the level (logged in), a
// pending assignment, the login screen, self-service for a blocked PIN, or a new enrolment
// when the server refuses the enrolment. The "more" button logs out or shows the about
// page; a tap on the photo changes or removes it; a pending system message slides in as
// a banner.
class HomeVC : public QXBaseViewController,
               public QXSActivationListener,
               public ui::AlertViewDelegate,
               public ui::ActionSheetDelegate,
               public ui::NavigationControllerDelegate,
               public MessageViewDelegate {
  public:
    static constexpr double kProgressCornerRadius = 4.0;
    // The maker's page about the mobile version, opened by the read-more buttons.
    static constexpr const char* kReadMoreUrl =
        "https://www.dazodoz.no/bruker/dazodoz-id/dazodoz-id-mobil/mobilversjon";
    static constexpr const char* kBlockedPinText =
        "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";

    std::string className() const override { return "HomeVC"; }

    // --- What the creators hand the screen ------------------------------------------------

    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager);
    void setIsRootMenu(bool root) { isRootMenu = root; }
    void setStartingURLType(LaunchType type) { startingURLType = type; }
    void setRemoteStartReturnUrl(std::optional<std::string> url) {
        remoteStartReturnUrl = std::move(url);
    }
    void setTransitionScreen(std::optional<std::string> screen) {
        transitionScreen = std::move(screen);
    }
    void setShouldCallVerifyMid(bool call) { shouldCallVerifyMid = call; }
    void setUserIdLevel(std::int32_t level) { userIdLevel = level; }
    void setUserType(UserType type) { userType = type; }

    // Class-wide: the message the next appearance shows as a banner.
    static void setSystemMessage(std::optional<SystemMessage> message) {
        pendingSystemMessage() = std::move(message);
    }
    static std::optional<SystemMessage>& pendingSystemMessage() {
        static std::optional<SystemMessage> message;
        return message;
    }

    // --- Life cycle -----------------------------------------------------------------------

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) override;
    void setupUI();

    // --- Requests and replies -------------------------------------------------------------

    void sendVerifyMidRequest();
    void sendGetIdRequest();
    void sendLogoutRequest();
    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override;
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void requestSent() override {}
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;
    void activationStateUpdated(std::int64_t state) override;
    void enableUI() override;
    void disableUI() override;

    // --- Navigation -----------------------------------------------------------------------

    void gotoLoginView();
    void gotoSelfServiceView(std::uint64_t functionType);
    void gotoReactivationUI();
    void showAbout();
    std::string createHtmlInfoText() const;
    void willShowViewController(ui::NavigationController& navigation, ui::ViewController& screen,
                                bool animated) override;

    // --- Look -----------------------------------------------------------------------------

    void configGuiForIdLevel(std::int32_t level);
    void updateNavigationBarColor();
    void updateStatusBar();
    void updateCameraIconForIdLevel(std::int32_t level);
    void configMenuForUserType();
    // Opens the screen a card check's way back named (transitionScreen), once.
    void openTransitionScreen();
    // A transfer of the person not told yet is told, or looked up, once home is in front.
    void tellTransferOutcomeSoon();
    // An approval a push ended whose outcome is kept unknown is looked up, once nothing is
    // on its way.
    void lookUpUnknownOutcomesSoon();

    // --- Menus, alerts, photo ---------------------------------------------------------------

    void didPressMoreButton();
    void didPressGetAssignment();
    void showLogoutPrompt();
    void didTapOnUserImage();
    void didPressTakePicture();
    void didPressChoosePicture();
    void didPressDeletePicture();
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    void actionSheetButtonClicked(ui::ActionSheet& sheet, int index) override;

    // --- Banner -----------------------------------------------------------------------------

    void showSystemMessage();
    void hideMessageView();
    void didPressButtonWithId(MessageView& view, std::int64_t buttonId) override;

    // --- State ------------------------------------------------------------------------------

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    LaunchType startingURLType = LaunchType::Normal;
    UserType userType = UserType::None;
    std::int32_t userIdLevel = 0;
    bool shouldCallVerifyMid = false;
    bool isRootMenu = false;
    std::optional<std::string> remoteStartReturnUrl;
    std::optional<std::string> transitionScreen;
    bool usingUserImage = false;
    double progressCornerRadius = kProgressCornerRadius;
    QPointer<MessageView> messageView;
    std::shared_ptr<MenuContainerVC> menuContainerVC;
    std::shared_ptr<ui::BarButtonItem> btMore;
    std::shared_ptr<ui::BarButtonItem> btActivityIndicator;

    QPointer<QWidget> containerView;
    QPointer<ui::BarButtonItem> btGetAssignment;
    QPointer<QLabel> labelIdLevel;
    QPointer<QLabel> labelUserName;
    QPointer<QWidget> viewProgressTop3;
    QPointer<QWidget> viewProgressTop4;
    QPointer<QWidget> viewProgressBase;
    QPointer<QWidget> viewProgressContainer;
    QPointer<ui::ImageView> imageViewIdLevel;
    QPointer<ui::ImageView> imageViewUser;
    QPointer<ui::ImageView> imageViewCamera;
    QPointer<ui::ImageView> imageViewAcceptanceMark;
    QPointer<ui::ImageView> imageViewEid;
    QPointer<ui::Button> btReadMore;
    QPointer<ui::Button> btRightArrow;

  private:
    // Set while the logout sendLogoutRequest started is in flight.
    bool logoutInFlight_ = false;
    // Ends the session on the device: the login follows.
    void endSession();
    void makeTransparentNavBar();
    void setupUserImage();
    void createGradientLayerOnView(QWidget* view);
    void configGUIForId(std::int32_t level);
    void stopSpinner();
    void showConfirmIdentityAlert();
    void checkCameraPermission();
    void checkPhotoLibPermission();
    void choosePhoto(ui::PhotoLibrary::Source source);
    void showPhotoAccessDialog(ui::PhotoLibrary::Source source);
    void photoPicked(const std::optional<ui::Image>& image);
    MessageView* createMessageView(std::uint64_t iconPosition);
};
