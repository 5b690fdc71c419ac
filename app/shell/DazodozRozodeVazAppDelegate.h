#pragma once

#include <QPointer>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ActivationEndedRoad.h"
#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "Animator.h"
#include "AppToAppParams.h"
#include "ApplicationDelegate.h"
#include "BlockedPersonLeaving.h"
#include "Bytes.h"
#include "HomeScreenAnimating.h"
#include "InterruptedApproval.h"
#include "LaunchType.h"
#include "QXSActivationListener.h"
#include "UserSelectionShowing.h"

class CDUser;
class IdentificationBaseVC;
class QXSDazodozSecureManager;
class QXSignRequest;
class QXSignRequestVC;
class Reachability;
class StartupVC;
class URLParser;

namespace ui {
class NavigationController;
class ViewController;
class Window;
}  // namespace ui

// The application delegate: it starts the application (window, the two library-wide
// choices, push registration, the first-run setup and the forced re-enrolment check, the
// reachability monitor, the one-time import of the older record store, the secure manager
// of the run), records what a launch URL or push payload asks for, and chooses and
// replaces the window's root screen. One object for the whole run, on the main thread.
//
// Make it with std::make_shared: screens and loading sign requests call back into it.
class DazodozRozodeVazAppDelegate
    : public ui::ApplicationDelegate,
      public QXSActivationListener,
      public ui::AlertViewDelegate,
      public HomeScreenAnimating,
      public UserSelectionShowing,
      public BlockedPersonLeaving,
      public ActivationEndedRoad,
      public std::enable_shared_from_this<DazodozRozodeVazAppDelegate> {
  public:
    // The notification posted when push registration has ended, whichever way.
    static constexpr const char* kRegistrationCompletedNotification =
        "RemoteNotificationsRegistrationCompleted";
    // The installed-version file in the documents folder.
    static constexpr const char* kInstalledVersionFile = "installedVersion.txt";
    // The sign request parked across the enrolment's text message.
    static constexpr const char* kSigningRequestFile = "signingrequest.json";
    // How old a parked sign request may be, in seconds.
    static constexpr double kSigningRequestMaxAge = 900.0;
    // How long a replacement of the root screen lasts, in seconds.
    static constexpr double kRootTransitionDuration = 0.5;

    DazodozRozodeVazAppDelegate();
    ~DazodozRozodeVazAppDelegate() override;
    DazodozRozodeVazAppDelegate(const DazodozRozodeVazAppDelegate&) = delete;
    DazodozRozodeVazAppDelegate& operator=(const DazodozRozodeVazAppDelegate&) = delete;

    // The delegate of the running application, or null.
    static std::shared_ptr<DazodozRozodeVazAppDelegate> shared();

    // ---- Application lifecycle ----
    bool didFinishLaunching(ui::Application& application,
                            const std::optional<ui::LaunchOptions>& options) override;
    void didBecomeActive(ui::Application& application) override;
    void willResignActive(ui::Application& application) override;
    void willEnterForeground(ui::Application& application) override;
    void willTerminate(ui::Application& application) override;
    bool openURL(ui::Application& application, const std::string& url,
                 const std::string& sourceApplication) override;
    // Whether a window that already runs acts on `url` when a second start hands it over
    // (an enrolment link, a card check's way back, a web address); any other link only
    // counts when the application starts with it.
    static bool runningWindowTakes(const std::string& url);
    // What a second start hands the running window of a link it does not take: the link's
    // scheme and path, so that the window can say why it does not act on it, without the
    // request, code or cookie its values carry.
    static std::string withoutValues(const std::string& url);
    // Said in the window when a link only a start takes reaches it.
    static constexpr const char* kLinkNeedsAStartTitle = "Lenken ble ikke åpnet";
    static constexpr const char* kLinkNeedsAStartText =
        "Dazodoz Roduvov tar imot denne lenken bare når appen starter. Lukk Dazodoz Roduvov og "
        "åpne lenken på nytt.";
    // Said in the window when a push ended the request whose approval was open.
    static constexpr const char* kOpenRequestEndedText =
        "Forespørselen du holdt på med ble avbrutt fordi et nytt oppdrag kom inn.";
    // Said when the approval's answer was on its way as the push came, and approved it.
    static constexpr const char* kOpenRequestApprovedText =
        "Forespørselen du holdt på med ble godkjent før det nye oppdraget kom inn.";
    // Said when the service did not confirm the cancel of the request whose approval was
    // open: it may still wait there.
    static constexpr const char* kOpenRequestNotEndedText = InterruptedApproval::kNotCancelledText;
    // What a window not in front says as a push comes (a minimised one in the desktop's
    // notification).
    static constexpr const char* kPushAttentionText = "Du har fått et nytt oppdrag.";
    void didReceiveRemoteNotification(ui::Application& application,
                                      const ui::PushPayload& payload) override;
    // A pushed request (hexadecimal text) that came while another was still on its way to
    // its screen, and waits behind it; none when nothing waits, or while an earlier push
    // still ends the approval that was open. Pushes come first, in the order they came, then
    // what the window offered again. Taken, it is the caller's to route.
    std::optional<std::string> takeQueuedPush();
    // The pushed requests that wait so, oldest first.
    const std::deque<std::string>& queuedPushes() const { return queuedPushes_; }
    // Routes the next pushed request that waits, as a push arriving now would; false when
    // none waits.
    bool routeQueuedPush();
    // Looks up the outcomes kept unknown (an approval a push ended, whose answer and cancel
    // were lost), of the person picked now, once no request is on its way, and tells what
    // the service recorded: at the person's home, as the window starts again.
    void lookUpUnknownOutcomesWhenFree();
    // Whether the person's home is in front, logged in: where an outcome learnt away from its
    // screen is told.
    static bool homeInFront();
    // The road of the pushed request `payload` (hexadecimal text) has ended: answered,
    // cancelled, expired, or the person told why it does not open. Once no pushed request
    // waits for the person any more, the desktop's notification goes.
    void pushedRequestEnded(const std::string& payload);
    // An assignment whose cancel the service refused, offered again: its pushed payload
    // (hexadecimal text) as a push that came again, which waits behind an approval open or a
    // push on its way; without one, the holder's pending assignment, which the router's
    // check finds, when no approval is open.
    void offerAgain(const std::optional<std::string>& payload);
    // Whether the assignment of `payload` (hexadecimal text) waits or is on its way because
    // the window offered it again, not because it was pushed.
    bool offeredAgain(const std::string& payload) const;
    void didRegisterUserNotificationSettings(ui::Application& application, unsigned types) override;
    void didRegisterForRemoteNotifications(ui::Application& application,
                                           const std::vector<std::uint8_t>& token) override;
    void didFailToRegisterForRemoteNotifications(ui::Application& application,
                                                 const std::string& error) override;

    // ---- Start-up steps ----
    // Deletes every entry of the documents folder, drops the user store and writes the
    // current version, when the installed version is missing or older than the threshold
    // among the resources.
    void checkAndForceReactivation();
    // On the very first run: the Touch ID token goes, Touch ID is switched on.
    void doFirstTimeSetup();
    // Imports the older application's record store once.
    void performDBMigrationIfNecessary();
    static std::filesystem::path documentsPath();

    // ---- Launch URLs and push payloads ----
    // Records what `url` asks for (launch type and data). False for none and for a
    // session-confirm link without its session data.
    bool handleUrl(const std::optional<std::string>& url);
    // A base64 2cc request: kept as upper-case hexadecimal text; launch type Cc2Payload.
    // False, recording nothing, for no payload or one that is not base64 text.
    bool handleRemoteNotificationWithPayload(const std::optional<std::string>& payload);
    void launchActivationUI();
    void launchSignRequestUI();
    // The sign request parked before enrolment, when it is at most 15 minutes old.
    std::shared_ptr<QXSignRequest> loadSigningRequest();
    // Whether the first enrolment step has stored both numbers.
    bool eligibleToGoToStage2();
    // A sign request loading on the enrolment road has ended.
    void requestLoadedForActivation();
    // The approval screen made for the enrolment road, over the black start.
    std::shared_ptr<QXSignRequestVC> newEnrolmentRoadApproval(
        const std::shared_ptr<QXSignRequest>& request);
    // That approval's flow has closed: the black start under it is no home, so the router
    // takes over (home, or the login when the session is not logged in).
    void enrolmentRoadApprovalClosed();
    // Answers an app whose enrolment request cannot be served, at its response address.
    void sendAppActivateError(const std::string& error, const std::optional<std::string>& respUrl);

    // ---- Routing ----
    void performLaunchWitURLType(LaunchType type);
    void animateTo(const std::shared_ptr<ui::ViewController>& screen, ui::Transition transition);
    // A person whose PIN stays blocked left a road (self-service left inside an approval):
    // on a pad with several people the picker, else a new start-up router that finds the PIN
    // blocked and opens the login that says so; either replaces everything shown.
    void leaveBlockedPerson() override;
    // A request a person on a pad shared with others was picked to answer, left waiting
    // while their PIN stays blocked, so that the others can use the pad meanwhile.
    struct WaitingRequest {
        std::optional<std::string> cc2Payload;
        std::optional<std::string> signRequest;
        std::optional<AppToAppParams> appToAppParams;
    };
    // Keeps `request` for `person` until they are picked again.
    void holdForBlockedPerson(const CDUser& person, WaitingRequest request);
    // Picked again, `person` takes up the oldest request kept for them: a new start-up
    // router, with them as the person picked, checks their enrolment (the PIN's alert names
    // a pushed assignment) before the request opens. False when none is kept.
    bool routeHeldRequestFor(const std::shared_ptr<CDUser>& person);
    // The service no longer knows the person at the login: the start's alert, and from its
    // "Aktiver på nytt" the start's road: that person alone removed, and the enrolment over a
    // new start-up router, or, on a pad others share, over the picker; its "Avbryt" (a pad
    // shared with others) leads back to the picker. Either replaces everything shown.
    void offerActivationAgain() override;
    // Makes a new start-up router the window's root; `prepare` gives it what it routes by
    // before it appears.
    std::shared_ptr<StartupVC> loadStartupScreen(
        const std::function<void(StartupVC&)>& prepare = {});
    std::shared_ptr<StartupVC> loadStartupScreenWith2ccPayload(
        const std::optional<std::string>& payload);
    std::shared_ptr<StartupVC> loadStartupScreenWithSignRequest(
        const std::optional<std::string>& request);
    std::shared_ptr<StartupVC> loadStartupScreenWithAppParams(const AppToAppParams& params);
    void loadHomeScreen(ui::Transition transition);
    void loadHomeScreen(ui::Transition transition, const std::optional<std::string>& screen);
    void loadHomeScreenWithBlackRoot(bool black, ui::Transition transition);
    void loadHomeScreenWithBlackRoot(bool black, ui::Transition transition,
                                     const std::optional<std::string>& screen);
    void showHomeView(ui::Transition transition, const std::optional<std::string>& screen);
    void animateToHomeScreen(ui::Transition transition) override;
    void gotoUserSelectionScreen(ui::Transition transition) override;
    void gotoLoginView();
    void launchActivationOrHomeScreen(const std::optional<std::string>& text);
    void presentActivationController();
    void presentActivationControllerWithAlert(const std::optional<std::string>& text);
    void presentActivationControllerWithMerchantId(std::int64_t merchantId, std::int64_t skinId);
    void remoteStartBackButtonPressed();

    void activationStateUpdated(std::int64_t state) override;
    void alertButtonClicked(ui::AlertView& alert, int index) override;

    // ---- What other screens read ----
    ui::Window& window();
    // The root screen this delegate last made (on the phone's home, the home screen in its
    // navigation), while it lives; null once the window's root has moved on and taken it
    // along.
    std::shared_ptr<ui::ViewController> rootViewController() const {
        return rootViewController_.lock();
    }
    // The phone home's navigation this delegate last made, while it lives.
    std::shared_ptr<ui::NavigationController> navController() const {
        return navController_.lock();
    }
    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    const std::shared_ptr<Reachability>& reach() const { return reach_; }
    LaunchType startingURLType() const { return startingURLType_; }
    const std::optional<std::string>& activationShortCode() const { return activationShortCode_; }
    const std::optional<std::string>& remoteStartReturnURL() const { return remoteStartReturnURL_; }

    // What the launch recorded; for tests and logs.
    bool canSetPin() const { return canSetPin_; }
    std::int64_t merchantId() const { return merchantId_; }
    std::int64_t skinId() const { return skinId_; }
    const std::optional<std::string>& smsKey() const { return smsKey_; }
    const std::optional<std::string>& signRequestURL() const { return signRequestURL_; }
    const std::optional<std::string>& openScreen() const { return openScreen_; }
    const std::optional<std::string>& cc2Payload() const { return cc2Payload_; }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    const std::shared_ptr<QXSignRequestVC>& signRequestVC() const { return signRequestVC_; }
    bool doubleModal() const { return doubleModal_; }
    ui::ActivityIndicatorView* indicator() const { return indicator_; }

  private:
    // The oldest request kept for `person`, taken; none when none is kept.
    std::optional<WaitingRequest> takeHeldRequestFor(const CDUser& person);
    // offerActivationAgain's "Aktiver på nytt".
    void activateAgain();
    void configTopBar();
    void registerForPushNotification();
    void registrationEnded();
    bool handleParsedActivationUrl(const URLParser& parser);
    bool handleParsedRemoteStartUrl(const URLParser& parser);
    bool handle3DVerificationUrl(const URLParser& parser);
    // An activation link that reached the running window: the enrolment goes on with it
    // as a start with the link would when it waits for the link, else it is logged.
    void continueEnrolmentWithLink(const URLParser& parser);
    // A card check's way back that reached the running window: on an enrolled device the
    // window starts over as a start with the link would.
    void continueWithCardCheckReturn(const URLParser& parser);
    // Whether the pushed assignment `payload` (hexadecimal text) opens for someone enrolled
    // on this device.
    bool pushedForSomeoneHere(const std::string& payload) const;
    // Whether an earlier pushed request is still on its way to its screen: held by the
    // router (asking who answers, or checking the enrolment first), or its identification
    // open but not yet handed the request by the service. Such a request has nothing open
    // to cancel, and routing a new one over it would drop it unseen.
    bool pushedRequestOnItsWay() const;
    // The pushed request's identification on `chain` that the service has not yet handed
    // its request; null when none.
    static std::shared_ptr<IdentificationBaseVC> pushedScreenOnItsWay(
        const std::vector<std::shared_ptr<ui::ViewController>>& chain);
    // Whether the router on view holds a pushed request it has not yet opened.
    bool routerHoldsPush() const;
    // The pushed assignment `payload` (hexadecimal text), whose cancel the service refused as
    // a new push ended its approval, offered again behind the new request and every push
    // that waits: queued, to be taken when they have been answered. False, and nothing
    // offered, without a payload to fetch it by.
    bool offerAgainBehindWaiting(const std::optional<std::string>& payload);
    // Whether an approval's screen is in the window (open, or showing its result): when its
    // flow closes, the router takes the next push that waits.
    bool approvalOpen() const;
    // Whether a pushed request, not one offered again, waits in the queue.
    bool pushesWaiting() const;
    // The payload of an assignment the window offered again that is on its way to its
    // screen (as pushedRequestOnItsWay() says), not yet shown; none otherwise.
    std::optional<std::string> offerOnItsWay() const;
    // Whether the enrolment on view waits for its link (the link-sent step is on top).
    bool waitsForActivationLink() const;
    std::shared_ptr<ui::ViewController> newActivationController();
    void presentActivation(const std::shared_ptr<ui::ViewController>& activation);
    void presentSignRequestForActivation();
    // The screen modal screens are presented over: the approval screen on the double-modal
    // road, else the root screen.
    std::shared_ptr<ui::ViewController> presenterForActivation() const;

    // Held weakly: the window alone keeps the root it shows, so that a root replaced by
    // anyone (the router, the picker, a pad's logout) goes at once with its navigation and
    // forms, and nothing reads a home the window no longer shows.
    std::weak_ptr<ui::ViewController> rootViewController_;
    std::weak_ptr<ui::NavigationController> navController_;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::shared_ptr<Reachability> reach_;
    LaunchType startingURLType_ = LaunchType::Normal;
    std::optional<std::string> activationShortCode_;
    bool canSetPin_ = false;
    std::int64_t merchantId_ = 0;
    std::int64_t skinId_ = 0;
    std::optional<std::string> remoteStartReturnURL_;
    std::optional<std::string> smsKey_;
    std::optional<std::string> signRequestURL_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::shared_ptr<QXSignRequestVC> signRequestVC_;
    bool doubleModal_ = false;
    std::optional<std::string> openScreen_;
    std::optional<std::string> cc2Payload_;
    std::deque<std::string> queuedPushes_;
    // The payloads the window offered again, until their road has ended: a push goes before
    // them.
    std::set<std::string> offeredAgain_;
    // Requests kept for people whose PIN is blocked, oldest first; a person is known by the
    // store's row and the serial of their enrolment, which a later person never shares.
    struct HeldRequest {
        std::int64_t row = 0;
        std::optional<Bytes> serial;
        WaitingRequest request;
    };
    std::vector<HeldRequest> heldForBlocked_;
    // The pushes that came while the application runs whose roads have not ended.
    std::set<std::string> unendedPushes_;
    // Withdraws the desktop's notification when no pushed request waits for the person.
    void withdrawAttentionWhenNothingWaits();
    // The push whose arrival is ending the approvals that were open, until their cancels
    // have had their replies and its router is loaded.
    std::optional<std::string> endingForPush_;
    // Asks about the outcomes kept unknown now, whatever is on its way.
    void lookUpUnknownOutcomes();
    // Tells what the look-ups learnt, once the person's home is in front.
    void tellLearntOutcomes();
    // The person whose kept requests may be looked up now; none on a pad shared by several
    // until a person's home is in front.
    static std::optional<std::string> personToAsk();
    // The outcomes learnt and not yet told, in the order learnt, each with the request it
    // is of.
    struct LearntOutcome {
        ApprovalEnding ending;
        InterruptedApproval::EndedRequest ended;
    };
    std::vector<LearntOutcome> outcomesToTell_;
    // Telling them waits so for the home.
    bool tellAwaited_ = false;
    // How long a look-up of outcomes kept unknown waits for an exchange on its way to end.
    static constexpr double kLookUpRetrySeconds = 1.0;
    // A look-up waits so.
    bool lookUpAwaited_ = false;
    // A look-up that learnt nothing (its exchange lost) is made again at the home after a
    // wait that doubles, kLostLookUpSteps times, and then stays; kLostLookUpRetries times
    // in a row at most, until something is learnt.
    void askAgainAfterLostLookUp();
    static constexpr unsigned kLostLookUpSteps = 1;
    static constexpr unsigned kLostLookUpRetries = 15;
    unsigned lostLookUps_ = 0;
    bool lookUpRetryDue_ = false;
    QPointer<ui::ActivityIndicatorView> indicator_;
};
