// Roads interrupted half-way on an enrolled phone: the PIN blocked inside an approval, for
// each kind of request, and a push that arrives while an approval is open. Each road checks
// what the service recorded for every request involved, what was handed to the desktop's
// opener, and where the person ends: a screen whose way on reaches home or the login.

#include <gmock/gmock.h>

#include <QLabel>
#include <QTextEdit>

#include "Application.h"
#include "HeldReplies.h"
#include "HttpClient.h"
#include "IdSuccessVC.h"
#include "IdentificationAppToAppVC.h"
#include "IdentificationVC.h"
#include "IdentificationWebVC.h"
#include "InterruptedApproval.h"
#include "KeptApprovalOutcomes.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXLoginActivationVC.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignAndPayView.h"
#include "QXSignRequestVC.h"
#include "RecordingWebBackend.h"
#include "SelfServiceApi.h"
#include "SelfServiceVC.h"
#include "ServicePages.h"
#include "SettingsManager.h"
#include "SignRequestTest.h"
#include "StartupVC.h"
#include "UserManager.h"
#include "WebForms.h"
#include "WireRelay.h"

namespace {

using devserver::Assignment;
using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;

constexpr const char* kWrongPin = "1111";
constexpr const char* kNewPin = "2468";
constexpr const char* kBlockedText =
    "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";

// The kinds of request a person approves on the phone.
enum class Kind {
    WebIdentification,
    WebPayment,
    AppIdentification,
    AppPayment,
    PushedIdentification,
    PushedPayment,
};

bool isPayment(Kind kind) {
    return kind == Kind::WebPayment || kind == Kind::AppPayment || kind == Kind::PushedPayment;
}
bool fromApp(Kind kind) {
    return kind == Kind::AppIdentification || kind == Kind::AppPayment;
}
bool pushed(Kind kind) {
    return kind == Kind::PushedIdentification || kind == Kind::PushedPayment;
}

// Hears the enrolment's states.
class StateLog : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = -1;
};

// Hears a login's answer.
class LoginReply : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override { ++replies; }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t code) override {
        codes.push_back(code);
    }
    void requestFinished() override { ++finished; }
    int replies = 0;
    int finished = 0;
    std::vector<std::int32_t> codes;
};

// An enrolled phone whose holder is logged in, as after everyday use; each road starts the
// application anew with its request.
class InterruptedRoad : public SignRequestTest {
  protected:
    void SetUp() override {
        SignRequestTest::SetUp();
        RecordingWebBackend::install();
        launch(std::nullopt);
        manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
        SettingsManager::sharedSettings().setSecureManager(manager);
        ASSERT_NO_FATAL_FAILURE(enrolWith(manager));
        auto login = std::make_shared<LoginReply>();
        manager->createLoginRequestWithDelegate(login, kPin);
        ASSERT_TRUE(waitFor([&] { return login->finished > 0; }));
        ASSERT_EQ(login->replies, 1) << testing::PrintToString(login->codes);
        ASSERT_TRUE(env->service().wallet(kIdNumber)->loggedIn);
    }
    void TearDown() override {
        RecordingWebBackend::uninstall();
        SignRequestTest::TearDown();
    }

    // A request of `kind` placed for the holder (a payment of 125,50): the link that starts
    // the application with it, or for a pushed one, its payload.
    struct Placed {
        std::string link;
        std::string payload;
        std::string requestId;
        SignRequestOrder order;
        // Another app's request: what the app hands over.
        devserver::AppToAppValues app;
    };
    Placed place(Kind kind) {
        Placed placed;
        if (pushed(kind)) {
            devserver::AssignmentOrder order;
            if (kind == Kind::PushedPayment) {
                order.type = Assignment::kPayment;
                order.amount = 12550;
            }
            const auto issued = env->service().createAssignment(kIdNumber, order);
            EXPECT_TRUE(issued);
            if (!issued) return placed;
            placed.payload = issued->payload;
            placed.requestId = issued->requestId;
            return placed;
        }
        SignRequestOrder& order = placed.order;
        if (isPayment(kind)) {
            order.type = 1;
            order.text = "Betal 125,50 kr til Butikken";
            order.amount = 12550;
        }
        if (fromApp(kind)) {
            placed.app = identification().placeAppRequest(kWebHost, order);
            placed.link = appToAppLink(placed.app, order.returnAddress, order.returnAddress);
        } else {
            placed.link = "ridizavodurirav://sign?request=" +
                          identification().placeWebRequest(kWebHost, order);
        }
        placed.requestId = identification().placedRequests().back().requestId;
        return placed;
    }

    // Starts the application anew with the request, as its link or its push would.
    void start(const Placed& placed) {
        newWindow(false);
        delegate = std::make_shared<DazodozRozodeVazAppDelegate>();
        ui::LaunchOptions options;
        if (placed.payload.empty()) {
            options.url = placed.link;
        } else {
            options.remoteNotification = ui::PushPayload{{"cc2request", placed.payload}};
        }
        harness->application().launch(delegate, std::move(options));
        settle();
    }

    // The screen on top of the presented navigation controller, as `T`.
    template <class T>
    std::shared_ptr<T> presentedTop() const {
        auto navigation = harness->visibleNavigationController();
        return navigation ? std::dynamic_pointer_cast<T>(navigation->topViewController()) : nullptr;
    }
    std::string top() const {
        const auto names = chain();
        return names.empty() ? "(none)" : names.back();
    }
    bool waitForTop(const std::string& name) {
        const bool reached = waitFor([&] { return top() == name; });
        settle();
        return reached;
    }
    bool waitForPopup() {
        return waitFor([&] { return harness->shownPopup().has_value(); });
    }

    // Waits until the request's screen takes a PIN.
    void waitUntilItTakesAPin(Kind kind) {
        if (isPayment(kind) && !pushed(kind)) {
            ASSERT_TRUE(waitForForm()) << testing::PrintToString(chain());
            return;
        }
        ASSERT_TRUE(waitFor([&] {
            const auto shown = presentedTop<IdentificationBaseVC>();
            const bool ready = shown && shown->signRequest() &&
                               !shown->activityIndicator()->isAnimating() &&
                               !shown->presentedViewController();
            if (!ready) return false;
            // A pushed assignment opens with its request; a web or app one loads first.
            return pushed(kind) || shown->signRequest()->valid;
        })) << "waited for the request to load: "
            << testing::PrintToString(chain());
        settle();
    }

    // The PIN typed on the request's screen and its approval sent.
    void approveWith(Kind kind, const std::string& pin) {
        if (isPayment(kind) && !pushed(kind)) {
            ASSERT_NO_FATAL_FAILURE(typeInto("pinTextField", pin));
            ASSERT_TRUE(harness->tap("okButton"));
            return;
        }
        ASSERT_TRUE(harness->type(pin));
        settle(0.3);
        ASSERT_TRUE(harness->tap("Bekreft"));
    }

    // Three wrong PINs: the first two are told, the third blocks the PIN, whose alert
    // offers self-service.
    void blockThePin(Kind kind) {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_NO_FATAL_FAILURE(approveWith(kind, kWrongPin));
            ASSERT_TRUE(waitFor([&] {
                return env->service().enrolledUser(kIdNumber)->pinTries == attempt &&
                       !QXSRequest::hasUnfinishedRequests() &&
                       !HttpClient::shared().openExchangeCountForTesting();
            })) << "waited for the wrong PIN to be refused";
            settle(1.5);
            if (harness->shownPopup()) {
                EXPECT_EQ(harness->shownPopup()->message, "Feil PIN-kode. Prøv igjen.");
                ASSERT_TRUE(harness->pressPopupButton("OK"));
                settle();
            }
        }
        ASSERT_NO_FATAL_FAILURE(approveWith(kind, kWrongPin));
        ASSERT_TRUE(waitForPopup()) << "waited for the blocked PIN's alert";
        settle();
        const auto popup = harness->shownPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->message, kBlockedText);
        EXPECT_EQ(popup->buttons, std::vector<std::string>{"Fortsett"});
        EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pinTries, 3);
    }

    // The self-service page a blocked PIN leads to: its entry, as the web view loaded it.
    std::string selfServiceEntry() {
        EXPECT_TRUE(waitFor([] {
            const auto& pages = RecordingWebBackend::created();
            return !pages.empty() && !pages.back()->loads().empty();
        })) << "the self-service entry was not loaded";
        const auto& pages = RecordingWebBackend::created();
        if (pages.empty() || pages.back()->loads().empty()) return "";
        return pages.back()->loads().front().url;
    }

    // A new PIN made on the self-service page, and its way back to the application.
    void makeANewPin() {
        const std::string entry = selfServiceEntry();
        ASSERT_FALSE(entry.empty());
        RecordingWebBackend* page = RecordingWebBackend::created().back();
        const auto form = browse(entry);
        ASSERT_TRUE(form) << entry;
        const std::string ticket = attributeAfter(*form, "name=\"ticket\"", "value");
        ASSERT_FALSE(ticket.empty()) << *form;
        const std::string pinPage =
            entry.substr(0, entry.find("/selfservice-api/")) + devserver::SelfServiceApi::kPinPath;
        const auto saved =
            browse(pinPage, "ticket=" + ticket + "&pin=" + kNewPin + "&pinAgain=" + kNewPin);
        ASSERT_TRUE(saved);
        const std::string back = attributeAfter(*saved, "id=\"return\"", "href");
        ASSERT_EQ(back, SelfServiceVC::kCompleteUrl) << *saved;
        page->finish("Selvbetjening");
        settle();
        EXPECT_FALSE(page->tapLink(back));
        ASSERT_TRUE(waitForPopup());
        EXPECT_EQ(harness->shownPopup()->message, "Din PIN-kode er blitt endret");
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
    }

    // A holder the service knows, enrolled from this device and removed from it again, as a
    // person who has left it.
    void enrolSomeoneWhoLeft(const std::string& id, const std::string& mobile) {
        auto elsewhere = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
        auto states = std::make_shared<StateLog>();
        elsewhere->activateWithPhoneNumber(mobile, id, 2, states);
        ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateShortCodeReceived; }));
        elsewhere->continueActivationWithShortcode(env->service().sentSms().back().shortCode, kPin,
                                                   2, states);
        ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateActivated; }));
        const auto users = UserManager::sharedManager();
        ASSERT_TRUE(users->deleteUser(users->currentUser()));
        ASSERT_EQ(users->numberOfUsers(), 1u);
        users->setCurrentUser(users->getSingleUser());
    }

    // What the service recorded of the request.
    bool answered(Kind kind, const Placed& placed, bool approved) {
        if (pushed(kind)) {
            const auto kept = env->service().assignment(placed.requestId);
            return kept && kept->state == (approved ? Assignment::State::Approved
                                                    : Assignment::State::Cancelled);
        }
        const auto kept = identification().placedRequest(placed.requestId);
        return kept && kept->state == (approved ? PlacedSignRequest::State::Approved
                                                : PlacedSignRequest::State::Cancelled);
    }
    bool stillPending(Kind kind, const Placed& placed) {
        if (pushed(kind)) {
            return env->service().assignment(placed.requestId)->state == Assignment::State::Pending;
        }
        return identification().placedRequest(placed.requestId)->state ==
               PlacedSignRequest::State::Pending;
    }

    // Presses the way on of the end screen (its "Lukk", or the alert's OK before it) until
    // the flow has closed.
    void leaveTheEndScreen() {
        ASSERT_TRUE(waitFor([&] {
            if (harness->shownPopup()) return true;
            const std::string shown = top();
            return shown == "IdSuccessVC" || shown == "SignRequestMessageVC";
        })) << testing::PrintToString(chain());
        settle();
        if (harness->shownPopup()) {
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            settle();
        }
        ASSERT_TRUE(waitFor([&] {
            const std::string shown = top();
            return shown == "IdSuccessVC" || shown == "SignRequestMessageVC";
        })) << testing::PrintToString(chain());
        // The result stays at least its three seconds.
        settle(IdSuccessVC::kLeastShownSeconds);
        ASSERT_TRUE(harness->tap("Lukk"));
    }

    // The pushed assignment shows with an empty PIN and nothing over it, and is approved with
    // the PIN; its result leads home.
    void approveThePushed(const devserver::IssuedAssignment& issued, const std::string& text) {
        std::shared_ptr<IdentificationVC> shown;
        ASSERT_TRUE(waitFor([&] {
            shown = presentedTop<IdentificationVC>();
            return shown && shown->signRequest() && !shown->activityIndicator()->isAnimating();
        })) << testing::PrintToString(chain());
        settle();
        EXPECT_EQ(shown->signRequest()->text, text);
        EXPECT_EQ(shown->passcodeField()->passcode(), "");
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        ASSERT_TRUE(harness->type(kPin));
        settle(0.3);
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] {
            return env->service().assignment(issued.requestId)->state ==
                   Assignment::State::Approved;
        })) << "waited for the service to record the pushed assignment's approval";
        ASSERT_TRUE(waitForTop("IdSuccessVC")) << testing::PrintToString(chain());
        settle(IdSuccessVC::kLeastShownSeconds);
        ASSERT_TRUE(harness->tap("Lukk"));
        EXPECT_TRUE(waitFor([&] {
            return chain() == std::vector<std::string>{"HomeVC"} &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
    }
    // The login at the end of the road, and what it says under the PIN.
    std::shared_ptr<QXLoginActivationVC> loginShown() const {
        return presentedTop<QXLoginActivationVC>();
    }
};

enum class End {
    NewPinThenApproved,
    SelfServiceCancelled,
    // Left while the service is gone: the check whether the PIN is still blocked fails, and
    // the road goes on once the service answers again.
    SelfServiceCancelledWithoutTheService,
};

struct Road {
    Kind kind;
    End end;
    const char* name;
};

class BlockedInsideAnApproval : public InterruptedRoad, public testing::WithParamInterface<Road> {};

}  // namespace

// Three wrong PINs inside an approval block the PIN. The alert leads to self-service. With
// a new PIN made there the request is answered with it, and since the block ended the
// session, the way home asks for the new PIN at the login. Left without a new PIN, the
// request is cancelled with the service (the shop's page or app is told), the person reads
// that, and the way on leads to the login, which says the PIN is still blocked.
TEST_P(BlockedInsideAnApproval, LeadsToSelfServiceAndEndsAnsweredOrCancelled) {
    const Road road = GetParam();
    const Placed placed = place(road.kind);
    ASSERT_FALSE(placed.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(placed));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(road.kind));
    ASSERT_NO_FATAL_FAILURE(blockThePin(road.kind));
    EXPECT_TRUE(stillPending(road.kind, placed));
    // The block ended the session at the service.
    EXPECT_FALSE(env->service().wallet(kIdNumber)->loggedIn);
    snapshot(std::string("blocked-") + road.name);

    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForTop("SelfServiceVC")) << testing::PrintToString(chain());

    if (road.end == End::NewPinThenApproved) {
        ASSERT_NO_FATAL_FAILURE(makeANewPin());
        ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(road.kind));
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        if (isPayment(road.kind) && !pushed(road.kind)) {
            // The form back from self-service gives its PIN field the keys, as it does as it
            // opens: the new PIN is typed at once.
            EXPECT_TRUE(waitFor([&] { return harness->firstResponder() == "pinTextField"; }))
                << "the keys are with '" << harness->firstResponder() << "'";
        }
        ASSERT_NO_FATAL_FAILURE(approveWith(road.kind, kNewPin));
        ASSERT_TRUE(waitFor([&] { return answered(road.kind, placed, true); }))
            << "waited for the service to record the approval: " << testing::PrintToString(chain());
    } else {
        std::unique_ptr<HeldReplies> gone;
        if (road.end == End::SelfServiceCancelledWithoutTheService) {
            gone = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
            gone->kill();
        }
        // The bar's "Avbryt", from the computer's keyboard.
        harness->pressKey(Qt::Key_Escape);
        if (gone) {
            ASSERT_TRUE(waitFor([&] { return chain().back() == "QXNoConnectionViewController"; }))
                << testing::PrintToString(chain());
            EXPECT_TRUE(stillPending(road.kind, placed));
            gone.reset();
        }
        ASSERT_TRUE(waitFor([&] { return answered(road.kind, placed, false); }))
            << "waited for the service to record the cancel: " << testing::PrintToString(chain());
        if (!pushed(road.kind)) {
            // The shop's page or app is told.
            ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
            const std::string address =
                fromApp(road.kind) ? placed.order.returnAddress : placed.order.completeUrl;
            EXPECT_EQ(launcher->opened.back(), address + "?status=cancelled");
        }
    }
    ASSERT_NO_FATAL_FAILURE(leaveTheEndScreen());

    // The way home: the login, which asks for the new PIN, or says the PIN is blocked.
    std::shared_ptr<QXLoginActivationVC> login;
    ASSERT_TRUE(waitFor([&] {
        login = loginShown();
        return login && !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the login: "
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    ASSERT_TRUE(login->helpLabel);
    if (road.end != End::NewPinThenApproved) {
        EXPECT_EQ(login->helpLabel->text().toStdString(), QXLoginActivationVC::kBlockedText);
        EXPECT_GT(ui::alpha(login->helpLabel), 0.0);
    } else {
        EXPECT_EQ(ui::alpha(login->helpLabel), 0.0);
        ASSERT_TRUE(harness->type(kNewPin));
        settle(0.3);
        harness->pressKey(Qt::Key_Return);
        // The login offers the fingerprint first.
        ASSERT_TRUE(waitForTop("QXTouchIDActivationVC")) << testing::PrintToString(chain());
        ASSERT_TRUE(harness->tap("Senere"));
        EXPECT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"HomeVC"}; }))
            << testing::PrintToString(chain());
        EXPECT_TRUE(env->service().wallet(kIdNumber)->loggedIn);
    }
    snapshot(std::string("blocked-end-") + road.name);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BlockedInsideAnApproval,
    testing::Values(
        Road{Kind::WebIdentification, End::NewPinThenApproved, "web-identification-new-pin"},
        Road{Kind::WebIdentification, End::SelfServiceCancelled, "web-identification-cancelled"},
        Road{Kind::WebPayment, End::NewPinThenApproved, "web-payment-new-pin"},
        Road{Kind::WebPayment, End::SelfServiceCancelled, "web-payment-cancelled"},
        Road{Kind::AppIdentification, End::NewPinThenApproved, "app-identification-new-pin"},
        Road{Kind::AppIdentification, End::SelfServiceCancelled, "app-identification-cancelled"},
        Road{Kind::AppPayment, End::NewPinThenApproved, "app-payment-new-pin"},
        Road{Kind::AppPayment, End::SelfServiceCancelled, "app-payment-cancelled"},
        Road{Kind::PushedIdentification, End::NewPinThenApproved, "pushed-identification-new-pin"},
        Road{Kind::PushedIdentification, End::SelfServiceCancelled,
             "pushed-identification-cancelled"},
        Road{Kind::PushedIdentification, End::SelfServiceCancelledWithoutTheService,
             "pushed-identification-cancelled-without-the-service"},
        Road{Kind::PushedPayment, End::NewPinThenApproved, "pushed-payment-new-pin"},
        Road{Kind::PushedPayment, End::SelfServiceCancelled, "pushed-payment-cancelled"}),
    [](const testing::TestParamInfo<Road>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// An assignment pushed for a holder who has left this phone (enrolled here before, removed
// since) cannot be answered here: the window says so and opens nothing, the service keeps
// the assignment unanswered, and the alert's OK leaves the phone's own home.
TEST_F(InterruptedRoad, APushForSomeoneWhoLeftThePhoneIsToldAndOpensNothing) {
    ASSERT_NO_FATAL_FAILURE(enrolSomeoneWhoLeft("29029600013", "4748123456"));
    const auto issued =
        env->service().createAssignment("29029600013", devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    Placed placed;
    placed.payload = issued->payload;
    placed.requestId = issued->requestId;
    ASSERT_NO_FATAL_FAILURE(start(placed));
    ASSERT_TRUE(waitForPopup()) << "waited for the window to say it cannot be answered: "
                                << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNotForAnyoneHereText);
    // Over the start's screen, or over the home it has gone on to by then on a busy machine:
    // nothing of the request opens either way.
    EXPECT_TRUE(top() == "StartupVC" || top() == "HomeVC") << testing::PrintToString(chain());
    snapshot("push-for-someone-who-left");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"HomeVC"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(env->service().assignment(issued->requestId)->state, Assignment::State::Pending);
    EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
}

namespace {

// The kinds of request a push may interrupt, with two digits of the PIN typed.
struct OpenRoad {
    Kind kind;
    const char* name;
};

class PushOverAnOpenRequest : public InterruptedRoad, public testing::WithParamInterface<OpenRoad> {
  protected:
    // Two digits typed on the open request's screen, as a person half-way through.
    void typeTwoDigits(Kind kind) {
        if (isPayment(kind) && !pushed(kind)) {
            ASSERT_NO_FATAL_FAILURE(typeInto("pinTextField", "12"));
            return;
        }
        ASSERT_TRUE(harness->type("12"));
        settle(0.3);
    }
};

}  // namespace

// A push arrives while a request's approval is open with two digits typed. The open request
// is cancelled with the service (a shop's page or app is told), the window says so, and the
// pushed assignment is shown: approved with the PIN, the service records it, and its result
// leads home.
TEST_P(PushOverAnOpenRequest, CancelsTheOpenRequestSaysSoAndShowsThePushedOne) {
    const OpenRoad road = GetParam();
    const Placed open = place(road.kind);
    ASSERT_FALSE(open.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(open));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(road.kind));
    ASSERT_NO_FATAL_FAILURE(typeTwoDigits(road.kind));

    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto pushedNow = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(pushedNow);
    harness->application().handleRemoteNotification({{"cc2request", pushedNow->payload}});

    ASSERT_TRUE(waitFor([&] { return answered(road.kind, open, false); }))
        << "waited for the service to record the open request's cancel: "
        << testing::PrintToString(chain());
    if (!pushed(road.kind)) {
        ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
        const std::string address =
            fromApp(road.kind) ? open.order.returnAddress : open.order.completeUrl;
        EXPECT_EQ(launcher->opened, std::vector<std::string>{address + "?status=cancelled"});
    }
    ASSERT_TRUE(waitForPopup()) << "waited for the window to say so";
    EXPECT_EQ(harness->shownPopup()->message, DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
    snapshot(std::string("push-over-") + road.name);
    ASSERT_TRUE(harness->pressPopupButton("OK"));

    // The pushed assignment, with the PIN typed afresh.
    ASSERT_NO_FATAL_FAILURE(approveThePushed(*pushedNow, order.text));
    // The open request stays cancelled, and nothing else was handed on.
    EXPECT_TRUE(answered(road.kind, open, false));
    EXPECT_LE(launcher->opened.size(), 1u) << testing::PrintToString(launcher->opened);
}

// The open request's cancel spends the device's counters as it starts: the pushed
// request's exchanges wait for its reply, since the service refuses a cancel that comes
// after exchanges with later counters. While the cancel's reply is held nothing else
// reaches the service; let go, the service records the cancel, and only then is the person
// told it was cancelled.
TEST_P(PushOverAnOpenRequest, TheCancelReachesTheServiceBeforeThePushedRequest) {
    const OpenRoad road = GetParam();
    const Placed open = place(road.kind);
    ASSERT_FALSE(open.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(open));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(road.kind));

    auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto pushedNow = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(pushedNow);
    harness->application().handleRemoteNotification({{"cc2request", pushedNow->payload}});
    ASSERT_TRUE(waitFor([&] { return replies->held() >= 1; }))
        << "waited for the cancel to reach the service";
    // Given the time to, the pushed request's first exchange would reach the service now.
    EXPECT_FALSE(waitFor([&] { return replies->held() > 1; }, std::chrono::seconds(2)))
        << "an exchange went out behind the cancel: " << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_TRUE(stillPending(road.kind, open));
    replies.reset();

    ASSERT_TRUE(waitFor([&] { return answered(road.kind, open, false); }))
        << "waited for the service to record the open request's cancel: "
        << testing::PrintToString(chain());
    ASSERT_TRUE(waitForPopup()) << "waited for the window to say so";
    EXPECT_EQ(harness->shownPopup()->message, DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_NO_FATAL_FAILURE(approveThePushed(*pushedNow, order.text));
    EXPECT_TRUE(answered(road.kind, open, false));
}

INSTANTIATE_TEST_SUITE_P(Roads, PushOverAnOpenRequest,
                         testing::Values(OpenRoad{Kind::WebIdentification, "web-identification"},
                                         OpenRoad{Kind::WebPayment, "web-payment"},
                                         OpenRoad{Kind::AppIdentification, "app-identification"},
                                         OpenRoad{Kind::AppPayment, "app-payment"},
                                         OpenRoad{Kind::PushedPayment, "pushed-payment"}),
                         [](const testing::TestParamInfo<OpenRoad>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

namespace {

constexpr const char* kVazaHost = "vaza.dazodoz.no";

// What happens while the request's approval is on its way to the service.
enum class Meanwhile {
    // The person presses Escape, the bar's cancel.
    Cancel,
    // The person types the PIN and presses Enter once more, then cancels as above.
    AgainThenCancel,
    // A push brings another assignment.
    Push,
};

struct InFlightRoad {
    Kind kind;
    Meanwhile meanwhile;
    const char* name;
};

class ApprovalOnItsWay : public InterruptedRoad, public testing::WithParamInterface<InFlightRoad> {
  protected:
    // The window's end of an approved request: its result, with the words for it.
    void expectApprovedShown(Kind kind) {
        if (isPayment(kind) && !pushed(kind)) {
            ASSERT_TRUE(waitForTop("SignRequestMessageVC")) << testing::PrintToString(chain());
            const auto* text = qobject_cast<QTextEdit*>(harness->find("messageText"));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->toPlainText().toStdString(), "Betalingsforespørsel er sendt.");
            return;
        }
        ASSERT_TRUE(waitForTop("IdSuccessVC")) << testing::PrintToString(chain());
        const auto result = presentedTop<IdSuccessVC>();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->responseType(), 0u);
    }
};

}  // namespace

// The approval is on its way (the service holds its answer) when the person presses the
// bar's cancel (after a second PIN and Enter, or not) or a push comes. The cancel is not offered
// until the outcome; the push waits for it. The service records the approval, and the window says
// approved: its result, or, for a push, an alert that says so before the pushed assignment opens.
TEST_P(ApprovalOnItsWay, WaitsForTheOutcomeAndSaysWhatTheServiceRecorded) {
    const InFlightRoad road = GetParam();
    const Placed placed = place(road.kind);
    ASSERT_FALSE(placed.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(placed));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(road.kind));

    auto replies = std::make_unique<HeldReplies>(*env, kVazaHost);
    ASSERT_NO_FATAL_FAILURE(approveWith(road.kind, kPin));
    ASSERT_TRUE(waitFor([&] { return replies->held() == 1; }))
        << "waited for the approval to reach the service";
    settle(0.3);

    const std::string approvalScreen = top();
    std::optional<devserver::IssuedAssignment> pushedNow;
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    if (road.meanwhile != Meanwhile::Push) {
        if (road.meanwhile == Meanwhile::AgainThenCancel) {
            // Where a field still takes keys: the decision already went, and a second one
            // must not make the screen forget it.
            if (ui::Keyboard::shared().firstResponder()) harness->type(kPin);
            harness->pressKey(Qt::Key_Return);
            settle(0.5);
        }
        harness->pressKey(Qt::Key_Escape);
        settle(0.5);
        // The bar's own item, as a tap on it (it is not offered: the tap may find it off).
        const bool webOrForm =
            road.kind == Kind::WebIdentification || (isPayment(road.kind) && !pushed(road.kind));
        harness->tap(webOrForm ? "Tilbake" : "Avbryt");
        settle(0.5);
        EXPECT_EQ(top(), approvalScreen) << testing::PrintToString(chain());
    } else {
        pushedNow = env->service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(pushedNow);
        harness->application().handleRemoteNotification({{"cc2request", pushedNow->payload}});
        settle(0.5);
    }
    // Nothing went out behind the approval.
    EXPECT_EQ(replies->held(), 1u);
    replies.reset();

    ASSERT_TRUE(waitFor([&] { return answered(road.kind, placed, true); }))
        << "waited for the service to record the approval: " << testing::PrintToString(chain());
    if (road.meanwhile != Meanwhile::Push) {
        ASSERT_NO_FATAL_FAILURE(expectApprovedShown(road.kind));
        // No cancel went behind the approval, to be refused and told.
        ASSERT_TRUE(waitFor([] { return !HttpClient::shared().openExchangeCountForTesting(); }))
            << "waited for the last exchange to end";
        settle();
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        snapshot(std::string("in-flight-") + road.name);
        ASSERT_NO_FATAL_FAILURE(leaveTheEndScreen());
        EXPECT_TRUE(waitFor([&] {
            return chain() == std::vector<std::string>{"HomeVC"} &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
    } else {
        ASSERT_TRUE(waitForPopup()) << "waited for the window to tell the open request's end";
        EXPECT_EQ(harness->shownPopup()->message,
                  DazodozRozodeVazAppDelegate::kOpenRequestApprovedText);
        snapshot(std::string("in-flight-") + road.name);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_NO_FATAL_FAILURE(approveThePushed(*pushedNow, order.text));
    }
    // The approval stays what the service recorded.
    EXPECT_TRUE(answered(road.kind, placed, true));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ApprovalOnItsWay,
    testing::Values(
        InFlightRoad{Kind::WebIdentification, Meanwhile::Cancel, "web-identification-cancel"},
        InFlightRoad{Kind::WebPayment, Meanwhile::Cancel, "web-payment-cancel"},
        InFlightRoad{Kind::AppIdentification, Meanwhile::Cancel, "app-identification-cancel"},
        InFlightRoad{Kind::AppPayment, Meanwhile::Cancel, "app-payment-cancel"},
        InFlightRoad{Kind::PushedIdentification, Meanwhile::Cancel, "pushed-identification-cancel"},
        InFlightRoad{Kind::PushedPayment, Meanwhile::Cancel, "pushed-payment-cancel"},
        InFlightRoad{Kind::WebIdentification, Meanwhile::AgainThenCancel,
                     "web-identification-again-cancel"},
        InFlightRoad{Kind::WebPayment, Meanwhile::AgainThenCancel, "web-payment-again-cancel"},
        InFlightRoad{Kind::AppIdentification, Meanwhile::AgainThenCancel,
                     "app-identification-again-cancel"},
        InFlightRoad{Kind::AppPayment, Meanwhile::AgainThenCancel, "app-payment-again-cancel"},
        InFlightRoad{Kind::PushedIdentification, Meanwhile::AgainThenCancel,
                     "pushed-identification-again-cancel"},
        InFlightRoad{Kind::PushedPayment, Meanwhile::AgainThenCancel,
                     "pushed-payment-again-cancel"},
        InFlightRoad{Kind::WebIdentification, Meanwhile::Push, "web-identification-push"},
        InFlightRoad{Kind::WebPayment, Meanwhile::Push, "web-payment-push"},
        InFlightRoad{Kind::AppIdentification, Meanwhile::Push, "app-identification-push"},
        InFlightRoad{Kind::AppPayment, Meanwhile::Push, "app-payment-push"},
        InFlightRoad{Kind::PushedPayment, Meanwhile::Push, "pushed-payment-push"}),
    [](const testing::TestParamInfo<InFlightRoad>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// What the person does after the approval's answer was lost and told.
enum class AfterTheLoss {
    // The PIN and OK again.
    TriesAgain,
    // The bar's way back, which asks the service to cancel.
    Cancels,
    // A push brings another assignment, which ends the request with its cancel.
    Pushed,
};

struct LostRoad {
    Kind kind;
    AfterTheLoss then;
    const char* name;
};

// The approval of a web page's or another app's request reaches the service and its answer
// is lost, which is told as an outcome not known. Tried again, the service refuses the
// request as answered before; cancelled, it refuses the cancel so. Either way it says to the
// holder of the request's session that the approval was taken, with the answer it gave: the
// window says that the request was approved (before it could be cancelled, for the cancel),
// not that the outcome is not known, and hands that answer to the caller as the approval's
// own answer would have (the shop's completion page, or the calling app's return address
// with its answer), once. The service keeps the one approval, and the way on leads home.
// The same where a push ends the request, whose cancel meets that refusal.
class AnswerLostOnItsWay : public InterruptedRoad, public testing::WithParamInterface<LostRoad> {};

TEST_P(AnswerLostOnItsWay, TriedAgainOrCancelledIsToldAsApprovedAndHandedToTheCaller) {
    const Kind kind = GetParam().kind;
    const Placed placed = place(kind);
    ASSERT_FALSE(placed.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(placed));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(kind));

    // The session is established first; the approval goes in the exchange after it, which
    // the service records and whose answer is lost.
    devserver::Fault lost;
    lost.kind = devserver::Fault::Kind::DropConnection;
    lost.skip = 1;
    env->server().injectFault(lost);
    ASSERT_NO_FATAL_FAILURE(approveWith(kind, kPin));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the lost answer to be told";
    // The first words already say that the outcome is not known: the approval went out.
    EXPECT_EQ(harness->shownPopup()->message, AnswerOnItsWay::kOutcomeUnknownText);
    EXPECT_TRUE(answered(kind, placed, true));
    EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    const auto handedToTheCaller = [&] {
        ASSERT_EQ(launcher->opened.size(), 1u) << testing::PrintToString(launcher->opened);
        if (fromApp(kind)) {
            EXPECT_EQ(
                launcher->opened.front().rfind(placed.order.returnAddress + "?signresponse=", 0),
                0u)
                << launcher->opened.front();
        } else {
            EXPECT_EQ(launcher->opened.front(), placed.order.completeUrl);
        }
    };
    if (GetParam().then == AfterTheLoss::Pushed) {
        // The push's cancel learns that the approval was taken: said so, and handed on.
        devserver::AssignmentOrder order;
        order.text = "Logg inn hos Banken";
        const auto pushedNow = env->service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(pushedNow);
        harness->application().handleRemoteNotification({{"cc2request", pushedNow->payload}});
        ASSERT_TRUE(waitForPopup()) << "waited for the push's end of the request to be told";
        EXPECT_EQ(harness->shownPopup()->message,
                  DazodozRozodeVazAppDelegate::kOpenRequestApprovedText);
        EXPECT_TRUE(answered(kind, placed, true));
        ASSERT_NO_FATAL_FAILURE(handedToTheCaller());
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_NO_FATAL_FAILURE(approveThePushed(*pushedNow, order.text));
        EXPECT_EQ(launcher->opened.size(), 1u) << testing::PrintToString(launcher->opened);
        return;
    }
    const bool cancels = GetParam().then == AfterTheLoss::Cancels;
    if (!cancels) {
        ASSERT_NO_FATAL_FAILURE(approveWith(kind, kPin));
    } else {
        // The bar's own item, offered again now that nothing is on its way.
        const bool form = isPayment(kind) || kind == Kind::WebIdentification;
        ASSERT_TRUE(harness->tap(form ? "Tilbake" : "Avbryt")) << testing::PrintToString(chain());
    }
    const std::string approvedBeforeTheCancel = " ble godkjent før den kunne avbrytes.";
    if (isPayment(kind)) {
        ASSERT_TRUE(waitForTop("SignRequestMessageVC")) << testing::PrintToString(chain());
        const auto* text = qobject_cast<QTextEdit*>(harness->find("messageText"));
        ASSERT_TRUE(text);
        const std::string said = text->toPlainText().toStdString();
        if (cancels) {
            EXPECT_TRUE(said.ends_with(approvedBeforeTheCancel)) << said;
            EXPECT_NE(said.find("125,50"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, AnswerOnItsWay::kAnsweredApprovedPaymentText);
        }
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    } else {
        ASSERT_TRUE(waitForPopup()) << "waited for the service's word";
        const std::string said = harness->shownPopup()->message;
        if (cancels) {
            EXPECT_TRUE(said.ends_with(approvedBeforeTheCancel)) << said;
        } else {
            EXPECT_EQ(said, AnswerOnItsWay::kAnsweredApprovedText);
        }
    }
    EXPECT_TRUE(answered(kind, placed, true));
    ASSERT_NO_FATAL_FAILURE(handedToTheCaller());
    snapshot(std::string("answer-lost-") + GetParam().name);
    ASSERT_NO_FATAL_FAILURE(leaveTheEndScreen());
    EXPECT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"HomeVC"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    EXPECT_EQ(launcher->opened.size(), 1u) << testing::PrintToString(launcher->opened);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AnswerLostOnItsWay,
    testing::Values(
        LostRoad{Kind::WebIdentification, AfterTheLoss::TriesAgain, "web-identification"},
        LostRoad{Kind::WebPayment, AfterTheLoss::TriesAgain, "web-payment"},
        LostRoad{Kind::AppIdentification, AfterTheLoss::TriesAgain, "app-identification"},
        LostRoad{Kind::AppPayment, AfterTheLoss::TriesAgain, "app-payment"},
        LostRoad{Kind::WebIdentification, AfterTheLoss::Cancels, "web-identification-cancelled"},
        LostRoad{Kind::WebPayment, AfterTheLoss::Cancels, "web-payment-cancelled"},
        LostRoad{Kind::AppIdentification, AfterTheLoss::Cancels, "app-identification-cancelled"},
        LostRoad{Kind::AppPayment, AfterTheLoss::Cancels, "app-payment-cancelled"},
        LostRoad{Kind::WebPayment, AfterTheLoss::Pushed, "web-payment-pushed"},
        LostRoad{Kind::AppIdentification, AfterTheLoss::Pushed, "app-identification-pushed"}),
    [](const testing::TestParamInfo<LostRoad>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// The approval of a web page's or another app's request goes, and the window is closed
// before its outcome is learnt: its answer lost after the service took it, or the window
// gone while the approval was still on its way, before the service saw it. At the next
// start, once the person is at home, the window asks the service and tells what became of
// the request, once and in its own words: approved, with the answer the service holds
// handed to the shop or app as the approval's own would have been; or not approved, and
// cancelled now, which the shop or app hears.
struct ClosedRoad {
    Kind kind;
    // The service took the approval before the window was closed.
    bool taken;
    const char* name;
};

class ClosedBeforeItsOutcome : public InterruptedRoad,
                               public testing::WithParamInterface<ClosedRoad> {};

TEST_P(ClosedBeforeItsOutcome, IsToldAtTheNextStartAndHandedToTheCaller) {
    const ClosedRoad road = GetParam();
    const Placed placed = place(road.kind);
    ASSERT_FALSE(placed.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(placed));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(road.kind));
    if (road.taken) {
        devserver::Fault lost;
        lost.kind = devserver::Fault::Kind::DropConnection;
        lost.skip = 1;
        env->server().injectFault(lost);
        ASSERT_NO_FATAL_FAILURE(approveWith(road.kind, kPin));
        ASSERT_TRUE(waitForPopup()) << "waited for the lost answer to be told";
        EXPECT_EQ(harness->shownPopup()->message, AnswerOnItsWay::kOutcomeUnknownText);
        EXPECT_TRUE(answered(road.kind, placed, true));
        newWindow(false);
    } else {
        // The window goes while the approval's first exchange is held on its way.
        HeldReplies held(*env, "vaza.dazodoz.no");
        ASSERT_NO_FATAL_FAILURE(approveWith(road.kind, kPin));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "waited for the approval";
        newWindow(false);
        ASSERT_TRUE(held.drop(0));
    }
    EXPECT_TRUE(KeptApprovalOutcomes::holds(KeptApprovalOutcomes::currentPerson().value_or(""),
                                            placed.requestId));
    EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);

    launch(std::nullopt);
    const bool payment = isPayment(road.kind);
    const std::string name = payment ? "Betalingen «" + placed.order.text + "» på NOK 125,50"
                                     : "Forespørselen «" + placed.order.text + "»";
    const std::string told =
        name + (road.taken
                    ? " ble godkjent."
                    : " ble ikke godkjent, og den er nå avbrutt. Start på nytt fra butikken.");
    std::vector<std::string> said;
    ASSERT_TRUE(waitFor([&] {
        const auto shown = harness->shownPopup();
        if (shown && (said.empty() || said.back() != shown->message))
            said.push_back(shown->message);
        return shown && shown->message == told;
    })) << "waited for the request to be told: "
        << testing::PrintToString(chain()) << testing::PrintToString(said);
    EXPECT_EQ(chain(), std::vector<std::string>{"HomeVC"});
    EXPECT_TRUE(answered(road.kind, placed, road.taken));
    ASSERT_EQ(launcher->opened.size(), 1u) << testing::PrintToString(launcher->opened);
    const std::string caller =
        fromApp(road.kind) ? placed.order.returnAddress : placed.order.completeUrl;
    if (!road.taken) {
        EXPECT_EQ(launcher->opened.front(), caller + "?status=cancelled");
    } else if (fromApp(road.kind)) {
        EXPECT_EQ(launcher->opened.front().rfind(caller + "?signresponse=", 0), 0u)
            << launcher->opened.front();
    } else {
        EXPECT_EQ(launcher->opened.front(), caller);
    }
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle(2.0);
    // Told once: nothing is kept to be asked again.
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_FALSE(KeptApprovalOutcomes::holds(KeptApprovalOutcomes::currentPerson().value_or(""),
                                             placed.requestId));
    EXPECT_EQ(launcher->opened.size(), 1u) << testing::PrintToString(launcher->opened);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ClosedBeforeItsOutcome,
    testing::Values(ClosedRoad{Kind::WebPayment, true, "web_payment_taken"},
                    ClosedRoad{Kind::AppIdentification, true, "app_identification_taken"},
                    ClosedRoad{Kind::WebIdentification, false, "web_identification_not_sent"},
                    ClosedRoad{Kind::AppPayment, false, "app_payment_not_sent"}),
    [](const testing::TestParamInfo<ClosedRoad>& info) { return std::string(info.param.name); });

// The person's own way back on a web page's payment: its cancel reaches the service, which
// cancels the request, and the answer is lost on the way back. The cancel went out, so the
// window neither says that the network could not be reached nor forgets it: it stays kept
// until the service has said what became of the request, and the next start tells it, once,
// in the cancel's own words, as the service holds it.
TEST_F(InterruptedRoad, AnOwnCancelOfAWebPaymentLostAfterTheServiceIsKeptAndToldLater) {
    const Placed placed = place(Kind::WebPayment);
    ASSERT_FALSE(placed.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(placed));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(Kind::WebPayment));
    devserver::Fault lost;
    lost.kind = devserver::Fault::Kind::DropConnection;
    lost.skip = 1;
    env->server().injectFault(lost);
    ASSERT_TRUE(harness->tap("Tilbake")) << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([&] {
        return answered(Kind::WebPayment, placed, false) && !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the service to take the cancel";
    settle();
    if (harness->shownPopup()) {
        EXPECT_NE(harness->shownPopup()->message, QXSDaruIdentityRequest::kNetworkFailureText)
            << "a cancel the service took is told as a network failure";
    }
    EXPECT_TRUE(KeptApprovalOutcomes::holds(KeptApprovalOutcomes::currentPerson().value_or(""),
                                            placed.requestId))
        << "the cancel whose answer was lost is not kept";
    newWindow(false);

    launch(std::nullopt);
    const std::string told = "Betalingen «" + placed.order.text + "» på NOK 125,50 ble avbrutt.";
    std::vector<std::string> said;
    const bool toldIt = waitFor([&] {
        const auto shown = harness->shownPopup();
        if (shown && (said.empty() || said.back() != shown->message))
            said.push_back(shown->message);
        return shown && shown->message == told;
    });
    EXPECT_TRUE(toldIt) << "the lost cancel is never told at the next start: "
                        << testing::PrintToString(chain()) << testing::PrintToString(said);
    EXPECT_TRUE(answered(Kind::WebPayment, placed, false));
}

// Another app's request is opened on another phone too, whose load the service takes in
// place of this one's. The bar's way back asks the service to cancel, and the service
// refuses: the request is not this phone's any more. The window says so in the service's
// words, with the way home, instead of "avbrutt" or a form whose cancel is refused again;
// nothing is opened, and the request still waits for the other phone.
TEST_F(InterruptedRoad, ACancelTheServiceRefusesIsToldInItsWordsWithTheWayHome) {
    for (const Kind kind : {Kind::AppIdentification, Kind::AppPayment}) {
        SCOPED_TRACE(isPayment(kind) ? "payment" : "identification");
        launcher->opened.clear();
        const Placed placed = place(kind);
        ASSERT_FALSE(placed.requestId.empty());
        ASSERT_NO_FATAL_FAILURE(start(placed));
        ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(kind));
        ASSERT_TRUE(browse(
            std::string("https://") + kWebHost + devserver::IdentificationService::kServicePath,
            "PSE=" + devserver::percentEncoded(placed.app.pse) +
                "&E=" + devserver::percentEncoded(placed.app.e) +
                "&M=" + devserver::percentEncoded(placed.app.m) +
                "&op=" + devserver::percentEncoded(placed.app.op)))
            << "the other phone's load";

        ASSERT_TRUE(harness->tap(isPayment(kind) ? "Tilbake" : "Avbryt"))
            << testing::PrintToString(chain());
        const std::string refusal = "Forespørselen er ikke gyldig.\nStart på nytt fra butikken.";
        if (isPayment(kind)) {
            ASSERT_TRUE(waitForTop("SignRequestMessageVC")) << testing::PrintToString(chain());
            const auto* text = qobject_cast<QTextEdit*>(harness->find("messageText"));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->toPlainText().toStdString(), refusal);
            EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        } else {
            ASSERT_TRUE(waitForPopup()) << "waited for the service's refusal";
            EXPECT_EQ(harness->shownPopup()->message, refusal);
        }
        EXPECT_TRUE(stillPending(kind, placed));
        snapshot(std::string("cancel-refused-") + (isPayment(kind) ? "payment" : "identification"));
        if (isPayment(kind)) {
            ASSERT_NO_FATAL_FAILURE(leaveTheEndScreen());
        } else {
            ASSERT_TRUE(harness->pressPopupButton("OK"));
        }
        EXPECT_TRUE(waitFor([&] {
            return chain() == std::vector<std::string>{"HomeVC"} &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
        EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
    }
}

namespace {

struct WaitingRoad {
    // The person presses Escape on the open payment while its cancel waits for the service.
    bool leaveTheOpenOne;
    // The person approves the first assignment that waited, or cancels it.
    bool approveTheFirst;
    const char* name;
};

class PushesWhileTheOpenOneEnds : public InterruptedRoad,
                                  public testing::WithParamInterface<WaitingRoad> {
  protected:
    // The pushed assignment with `text`, shown and taking a PIN.
    std::shared_ptr<IdentificationVC> waitForShown(const std::string& text) {
        std::shared_ptr<IdentificationVC> shown;
        const bool reached = waitFor([&] {
            shown = presentedTop<IdentificationVC>();
            return shown && shown->signRequest() && shown->signRequest()->text == text &&
                   !shown->activityIndicator()->isAnimating() && !harness->shownPopup();
        });
        settle();
        return reached ? shown : nullptr;
    }
};

}  // namespace

// A pushed payment is open when two more assignments are pushed while the service is slow
// to confirm the payment's cancel (and the person may leave the payment meanwhile). Once
// the service answers, the window says the payment was cancelled, and the two assignments
// are shown one after the other in the order they came, whether the person approves the
// first or cancels it; the service records what the window said of each.
TEST_P(PushesWhileTheOpenOneEnds, EachIsShownInTheOrderItCame) {
    const WaitingRoad road = GetParam();
    const Placed open = place(Kind::PushedPayment);
    ASSERT_FALSE(open.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(open));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(Kind::PushedPayment));

    auto replies = std::make_unique<HeldReplies>(*env, kVazaHost);
    std::vector<std::pair<devserver::IssuedAssignment, std::string>> next;
    for (const char* text : {"Logg inn hos Banken", "Logg inn hos Butikken"}) {
        devserver::AssignmentOrder order;
        order.text = text;
        const auto issued = env->service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(issued);
        next.emplace_back(*issued, text);
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        ASSERT_TRUE(waitFor([&] { return replies->held() >= 1; }))
            << "waited for the open payment's cancel to reach the service";
    }
    if (road.leaveTheOpenOne) {
        harness->pressKey(Qt::Key_Escape);
        settle();
    }
    EXPECT_EQ(replies->held(), 1u) << "an exchange went out behind the cancel";
    replies.reset();

    ASSERT_TRUE(waitForPopup()) << "waited for the window to tell the payment's end";
    EXPECT_EQ(harness->shownPopup()->message, DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
    EXPECT_TRUE(answered(Kind::PushedPayment, open, false));
    ASSERT_TRUE(harness->pressPopupButton("OK"));

    const devserver::IssuedAssignment& first = next[0].first;
    ASSERT_TRUE(waitForShown(next[0].second)) << testing::PrintToString(chain());
    if (road.approveTheFirst) {
        ASSERT_TRUE(harness->type(kPin));
        settle(0.3);
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitForTop("IdSuccessVC")) << testing::PrintToString(chain());
        settle(IdSuccessVC::kLeastShownSeconds);
        ASSERT_TRUE(harness->tap("Lukk"));
    } else {
        harness->pressKey(Qt::Key_Escape);
    }
    ASSERT_TRUE(waitFor([&] {
        return env->service().assignment(first.requestId)->state != Assignment::State::Pending;
    })) << "waited for the service to record the first assignment's answer";
    EXPECT_EQ(env->service().assignment(first.requestId)->state,
              road.approveTheFirst ? Assignment::State::Approved : Assignment::State::Cancelled);

    // The second follows, and its result leads home.
    ASSERT_TRUE(waitForShown(next[1].second)) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(approveThePushed(next[1].first, next[1].second));
    EXPECT_TRUE(answered(Kind::PushedPayment, open, false));
}

INSTANTIATE_TEST_SUITE_P(Roads, PushesWhileTheOpenOneEnds,
                         testing::Values(WaitingRoad{false, true, "first_approved"},
                                         WaitingRoad{false, false, "first_cancelled"},
                                         WaitingRoad{true, true, "open_one_left_meanwhile"}),
                         [](const testing::TestParamInfo<WaitingRoad>& info) {
                             return std::string(info.param.name);
                         });

namespace {

struct LostCancelRoad {
    Kind kind;
    // Where the push's cancel of the open request is lost: before the service took it, or
    // on its way back after the service had cancelled the request.
    WireRelay::Fault lost;
    const char* name;
};

class CancelLostUnderAPush : public InterruptedRoad,
                             public testing::WithParamInterface<LostCancelRoad> {};

}  // namespace

// A push arrives while a web page's or another app's request is open, and the cancel that
// ends it is lost. The window says that the cancel was not confirmed, and the pushed
// assignment is answered. Once its road has ended and nothing is on its way, the open
// request's cancel is sent again, and the person is told, naming the request, that it was
// cancelled, as the service recorded it; nothing else is told, and it is not asked again.
TEST_P(CancelLostUnderAPush, IsAskedAgainOnceNothingIsOnItsWayAndToldAsRecorded) {
    const LostCancelRoad road = GetParam();
    WireRelay wire(*env);
    const Placed open = place(road.kind);
    ASSERT_FALSE(open.requestId.empty());
    ASSERT_NO_FATAL_FAILURE(start(open));
    ASSERT_NO_FATAL_FAILURE(waitUntilItTakesAPin(road.kind));

    wire.fault(road.lost, {kWebHost, devserver::IdentificationService::kServicePath});
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto pushedNow = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(pushedNow);
    harness->application().handleRemoteNotification({{"cc2request", pushedNow->payload}});
    ASSERT_TRUE(waitForPopup()) << "waited for the lost cancel to be told";
    EXPECT_EQ(harness->shownPopup()->message, InterruptedApproval::kCancelUnconfirmedText);
    EXPECT_EQ(wire.faultsWaiting(), 0u);
    EXPECT_EQ(answered(road.kind, open, false), road.lost == WireRelay::Fault::DropAfterTheService);
    ASSERT_TRUE(harness->pressPopupButton("OK"));

    ASSERT_NO_FATAL_FAILURE(approveThePushed(*pushedNow, order.text));
    ASSERT_TRUE(waitForPopup()) << "waited for the open request's outcome to be told: "
                                << testing::PrintToString(chain());
    // Learnt after the pushed request, it is told naming the request it is about.
    EXPECT_THAT(harness->shownPopup()->message,
                testing::AllOf(testing::HasSubstr("«"),
                               testing::EndsWith(" ble avbrutt fordi et nytt oppdrag kom inn.")));
    EXPECT_TRUE(answered(road.kind, open, false));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitFor([&] {
        return !QXSRequest::hasUnfinishedRequests() &&
               !HttpClient::shared().openExchangeCountForTesting();
    })) << "waited for the last exchange to end";
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_FALSE(
        InterruptedApproval::outcomesUnknown(KeptApprovalOutcomes::currentPerson().value_or("")));
    EXPECT_EQ(chain(), std::vector<std::string>{"HomeVC"});
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CancelLostUnderAPush,
    testing::Values(LostCancelRoad{Kind::WebIdentification, WireRelay::Fault::DropAfterTheService,
                                   "web_identification_lost_after_the_service"},
                    LostCancelRoad{Kind::WebPayment, WireRelay::Fault::DropBeforeTheService,
                                   "web_payment_lost_before_the_service"},
                    LostCancelRoad{Kind::AppIdentification, WireRelay::Fault::DropAfterTheService,
                                   "app_identification_lost_after_the_service"},
                    LostCancelRoad{Kind::AppPayment, WireRelay::Fault::DropBeforeTheService,
                                   "app_payment_lost_before_the_service"}),
    [](const testing::TestParamInfo<LostCancelRoad>& info) {
        return std::string(info.param.name);
    });
