#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "AppToAppParams.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "LaunchType.h"
#include "QXBaseViewController.h"
#include "QXSActivationListener.h"
#include "UserType.h"
#include "UsersVC.h"

class QXSDazodozSecureManager;

// The first screen of an enrolled device (top of "StartupNVC" in the storyboard
// "Startup"). On a phone, each time it appears it asks the server for the user's state
// (the enrolment check) and routes by the answer: a blocked PIN to self-service, a pushed
// 2cc request to its identification, a pending assignment (after asking) to its
// identification, a web or app-to-app request to theirs, a session that is not logged in
// to the login screen, and otherwise, once the identification level is known, to the home
// screen. On a pad it hands over to the pad's root screen or user picker at once; a request
// that came with the start goes the phone's way first, for the only person or, with several
// people, for the one the picker (presented by the router) names.
//
// The launch type and the value handed with it are used once: each identification road
// sets the launch type back to 0 and drops its value.
class StartupVC : public QXBaseViewController,
                  public QXSActivationListener,
                  public ui::AlertViewDelegate,
                  public UsersVCDelegate {
  public:
    static constexpr std::int64_t kConfirmIdentityAlertTag = 1002;
    static constexpr std::int64_t kPinBlockedAlertTag = 1003;
    static constexpr std::int64_t kPendingAssignmentAlertTag = 1004;
    static constexpr std::int64_t kNoAssignmentAlertTag = 1005;
    static constexpr std::int64_t kRemovalFailedAlertTag = 1006;
    // The device must be activated again: the service does not know it, or its keys are lost.
    static constexpr std::int64_t kActivateAgainAlertTag = 1007;
    // The start's check answered with an error the router has no road for, or an assignment
    // that ran out: each alert's OK goes on, so that the router is never left bare.
    static constexpr std::int64_t kStartCheckFailedAlertTag = 1008;
    static constexpr std::int64_t kAssignmentExpiredAlertTag = 1009;
    static constexpr const char* kNotForAnyoneHereText =
        "Oppdraget gjelder ingen av brukerne på denne enheten, og kan ikke besvares her.";
    // The same, said over another request's screen as the push comes: of the new request,
    // not the one the screen shows.
    static constexpr const char* kNewNotForAnyoneHereText =
        "Et nytt oppdrag kom inn, men det gjelder ingen av brukerne på denne enheten, og kan "
        "ikke besvares her.";
    // The blocked PIN's alert when a pushed assignment waits: it can be answered once the
    // PIN is made anew.
    static constexpr const char* kBlockedPinWithRequestText =
        "Du har fått et nytt oppdrag, men din PIN-kode er blokkert. Gå til selvbetjening for å "
        "opprette ny, så kan du svare på oppdraget.";
    // Said over the login when self-service was left without a new PIN while a pushed
    // assignment waits.
    static constexpr const char* kRequestWaitsForNewPinText =
        "Oppdraget venter fortsatt på svar. Opprett ny PIN-kode med «Glemt?» og logg inn, så "
        "kan du svare på det.";
    // Said over the picker of a pad shared with others when the person whose PIN is blocked
    // leaves for it while a pushed assignment waits for them.
    static constexpr const char* kRequestWaitsForPickText =
        "Oppdraget venter fortsatt på svar. Velg deg selv og opprett ny PIN-kode, så kan du "
        "svare på det.";

    std::string className() const override { return "StartupVC"; }

    // --- What the application delegate hands the router -----------------------------------

    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager);
    void setStartingURLType(LaunchType type) { startingURLType = type; }
    void setCc2Payload(std::optional<std::string> payload) { cc2Payload = std::move(payload); }
    void setOpenedFromPushMessage(bool opened) { openedFromPushMessage = opened; }
    void setSignRequestString(std::optional<std::string> text) {
        signRequestString = std::move(text);
    }
    void setAppToAppParams(std::optional<AppToAppParams> params) {
        appToAppParams = std::move(params);
    }

    // The person left self-service with the PIN still blocked, on a road that cannot go on
    // without a PIN: the router's check leads to the login that says so, not to the
    // blocked PIN's alert and self-service again.
    void setLeftBlockedPinSelfService() { wentToSelfService = true; }

    // On a pad shared with others: the request kept for the person now current while their
    // PIN was blocked, which they were picked again to answer.
    void takeUpHeldRequest(const DazodozRozodeVazAppDelegate::WaitingRequest& request);

    // Class-wide: the identification screen of a 2cc request was cancelled; the next home
    // preparation on a phone shows the home screen without asking the server.
    static void setIs2ccCancelled(bool cancelled) { is2ccCancelled() = cancelled; }
    static bool& is2ccCancelled() {
        static bool cancelled = false;
        return cancelled;
    }

    // --- Life cycle and routing -------------------------------------------------------------

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidAppear(bool animated) override;

    void prepareHomeView();
    // Whether the start carries a request to answer: a pushed or linked 2cc payload, or a
    // web page's or another app's sign request.
    bool hasWaitingRequest() const;
    // A web page's or another app's request that the start brought waits to be shown.
    bool signRequestWaits() const;
    // Whether a pushed or linked 2cc payload waits to be answered.
    bool waits2ccPayload() const;
    void showHomeView();
    void showIdentification2cc();
    void showWebappIdentification();
    void showAppToAppIdentification();
    void gotoLoginView();
    void gotoReactivationUI();
    void gotoSelfServiceView(std::uint64_t functionType);
    void promptForPassive2cc();
    void handlePassive2ccDenied();

    void sendVerifyMidRequest();
    void sendPassive2ccRequest();
    void sendGetIdRequest();

    // --- Replies ----------------------------------------------------------------------------

    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override;
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    void activationStateUpdated(std::int64_t state) override;
    // The picker of a pad with several people names who answers the request.
    void userViewController(UsersVC& picker, const std::shared_ptr<CDUser>& user) override;
    bool implementsDidSelectUser() const override { return true; }
    void userViewControllerDidCancel(UsersVC& picker) override;
    bool requestWaitsFor(const CDUser& user) const override;

    // --- State ------------------------------------------------------------------------------

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    LaunchType startingURLType = LaunchType::Normal;
    std::optional<std::string> cc2Payload;
    bool openedFromPushMessage = false;
    std::optional<std::string> signRequestString;
    std::optional<AppToAppParams> appToAppParams;
    UserType userType = UserType::None;
    std::int32_t userIdLevel = 0;
    bool wentToSelfService = false;

    QPointer<ui::ActivityIndicatorView> actIndicatorView;
    QPointer<QLabel> labelConnection;

  private:
    // The enrolment check now on its way was sent on the way back from self-service.
    bool checkingAfterSelfService_ = false;
    // On a pad with several people: the current user was picked to answer the request; the
    // pad's home that follows is that person's.
    bool pickedForRequest_ = false;
    // The person whose activation is made anew leaves other people on the pad, whom the
    // enrolment's "Avbryt" leads back to.
    bool reactivateBesideOthers_ = false;
    // The people the service refused the waiting payload for: it is not theirs.
    std::vector<std::shared_ptr<CDUser>> refusedByService_;

    // The people enrolled on this device whom the waiting 2cc payload may be for (usually
    // one), less those the service has refused it for.
    std::vector<std::shared_ptr<CDUser>> payloadHolders() const;
    // The service refused the pushed payload `payload` for the person picked, whose
    // identification `screen` shows it: with someone else it may be for, the picker asks
    // again with the payload kept, and says why. False when nobody else is left.
    bool refusedForPickedPerson(const std::string& payload, ui::ViewController& screen);
    // Whether the waiting 2cc payload opens for somebody enrolled on this device.
    bool payloadForSomeoneHere() const;
    // Asks who answers the request (a pad with several people).
    void askWhoAnswers();
    // Forgets the request the start brought: it is not answered on this device.
    void dropWaitingRequest();
    void showPadHome();
    void requestStarted();
    void showBlockedPinAlert();
    // On a pad shared with others, the person whose PIN stays blocked leaves for the picker:
    // the request they were picked for is kept for them, and they are told it waits.
    void leaveBlockedPersonForOthers();
    void presentIdentification(const std::shared_ptr<ui::ViewController>& identification);
};
