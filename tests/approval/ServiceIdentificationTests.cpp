/*
 * Runs the identification screens against the test environment's service, from a placed request to
 * its approval, cancel or refusal. A request reaches its screen either as a web request string or
 * as another app's PSE values with a return address. Each outcome is read from up to three places:
 * the service's record, the addresses handed to the launcher, and what the window shows. These can
 * differ, since an approval may be recorded although no answer reached the caller. Answers arrive
 * later than the key press, so the tests wait for one sign of them before checking the rest.
 */
#include <QLabel>
#include <filesystem>

#include "AppToAppParams.h"
#include "ApprovalTest.h"
#include "BarButtonItem.h"
#include "Hexify.h"
#include "IdSuccessVC.h"
#include "IdentificationAppToAppVC.h"
#include "IdentificationWebVC.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSignRequest.h"
#include "SandboxFolders.h"
#include "View.h"
#include "WireRelay.h"

using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;
using Lines = std::vector<std::string>;

namespace {
constexpr const char* kWebHost = TestServiceEnvironment::kWebHost;
}  // namespace

// Both openers give the screen its type and request before presenting it, and wait for loading to
// end before returning, so a test can act on the screen at once.
class ServiceIdentificationTest : public ApprovalTest {
  protected:
    devserver::IdentificationService& service() { return env.service().identification(); }

    // For requests that should load well, as it also expects a valid one. The checks are EXPECT
    // because an ASSERT cannot stand in a function that returns a value; after a failed check the
    // screen is still returned and the test goes on.
    std::shared_ptr<IdentificationWebVC> openWeb(const SignRequestOrder& order) {
        auto screen = std::make_shared<IdentificationWebVC>();
        screen->setIdentificationType(IdentificationBaseVC::kTypeWebRequest);
        screen->setSignRequestString(service().placeWebRequest(kWebHost, order));
        present(screen);
        EXPECT_TRUE(waitFor([&] { return screen->requestHasLoaded(); }));
        EXPECT_TRUE(screen->signRequest()->valid);
        settle();
        return screen;
    }

    // Another app's request, its return address the one the merchant registered unless
    // `returnAddress` names another.
    std::shared_ptr<IdentificationAppToAppVC> openApp(
        const SignRequestOrder& order, std::optional<std::string> scheme = {},
        std::optional<std::string> returnAddress = {}) {
        // The order holds the address the service knows, while the params hold the one the app's
        // link names; they differ when `returnAddress` is given. Validity is left to the test,
        // because a refused request also counts as loaded.
        const auto values = service().placeAppRequest(kWebHost, order);
        auto params = std::make_shared<const AppToAppParams>(
            PseValues(values.pse, values.e, values.m, values.op),
            returnAddress.value_or(order.returnAddress), std::string("butikkapp://avbryt"),
            std::move(scheme));
        auto screen = std::make_shared<IdentificationAppToAppVC>();
        screen->setIdentificationType(IdentificationBaseVC::kTypeAppToApp);
        screen->setAppToAppParams(params);
        present(screen);
        EXPECT_TRUE(waitFor([&] { return screen->requestHasLoaded(); }));
        settle();
        return screen;
    }

    // Finds the record by the request id on the loaded screen, so signRequest() must be set. The
    // record is returned by value: one taken before a step does not show the state after it.
    PlacedSignRequest placed(const IdentificationBaseVC& screen) {
        return service().placedRequest(screen.signRequest()->requestId.value_or("")).value();
    }
};

TEST_F(ServiceIdentificationTest, AWebIdentificationApprovedWithThePinOpensTheCompletionAddress) {
    SignRequestOrder order;
    auto screen = openWeb(order);
    EXPECT_EQ(screen->backButton()->title(), "Tilbake");
    snapshot("web");
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    // Time for a second opening to show up, as the whole list is compared and must hold one
    // address.
    settle();
    EXPECT_EQ(launcher->opened, Lines{order.completeUrl});
    const PlacedSignRequest answered = placed(*screen);
    EXPECT_EQ(answered.state, PlacedSignRequest::State::Approved);
    EXPECT_TRUE(answered.answeredWithRedirect);
    // The window shows the result, whose close ends the flow.
    ASSERT_TRUE(waitForTop("IdSuccessVC"));
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    snapshot("web-approved");
    // The result has then been up for its least time, so "Lukk" closes it without delay.
    settle(3);
    ASSERT_TRUE(ui->tap("Lukk"));
    settle(1);
    EXPECT_EQ(ui->presentedChain(), Lines{"NavigationController"});
}

TEST_F(ServiceIdentificationTest, ARequestWithoutPinIsApprovedWithThePlaceholderAndNoTouchId) {
    // With a fingerprint token stored, the hidden button and the absent evaluation must come from
    // the request itself, not from a device that has no Touch ID set up.
    ASSERT_NO_FATAL_FAILURE(storeFingerprintToken());
    SignRequestOrder order;
    order.signatureDigit = '3';
    auto screen = openWeb(order);
    EXPECT_TRUE(ui::isHidden(screen->touchIdButton()));
    EXPECT_FALSE(biometrics->hasPendingEvaluation());
    ASSERT_NO_FATAL_FAILURE(approveWithPin("0000"));
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Approved);
}

// "Tilbake", tapped or pressed with Escape on the computer's keyboard, cancels.
TEST_F(ServiceIdentificationTest, BackCancelsTheWebRequestWithTheService) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "tap");
        // The launcher keeps what the round before opened, which would break the comparison with a
        // single address below.
        launcher->opened.clear();
        SignRequestOrder order;
        auto screen = openWeb(order);
        if (escape) {
            ui->pressKey(Qt::Key_Escape);
        } else {
            ASSERT_TRUE(ui->tap("Tilbake"));
        }
        ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }))
            << "waited for the cancel's alert";
        EXPECT_EQ(ui->shownPopup()->message, "Identifisering avbrutt!");
        EXPECT_EQ(ui->shownPopup()->title, "");
        // When the alert shows, the cancel is already recorded and its address already opened. The
        // alert's OK leads on to the result screen and is not what cancels.
        EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Cancelled);
        EXPECT_EQ(launcher->opened, Lines{order.completeUrl + "?status=cancelled"});
        // After the alert the cancelled result shows, whose close ends the flow.
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        ASSERT_TRUE(waitForTop("IdSuccessVC"));
        auto result = std::dynamic_pointer_cast<IdSuccessVC>(
            ui->visibleNavigationController()->topViewController());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->responseType(), IdSuccessVC::kResponseCancelled);
        if (!escape) snapshot("web-cancelled");
        settle(3);
        ASSERT_TRUE(ui->tap("Lukk"));
        settle(1);
        EXPECT_EQ(ui->presentedChain(), Lines{"NavigationController"});
    }
}

TEST_F(ServiceIdentificationTest, AnAppToAppIdentificationReturnsItsAnswerToTheCallingLink) {
    SignRequestOrder order;
    auto screen = openApp(order);
    ASSERT_TRUE(screen->signRequest()->valid);
    ASSERT_TRUE(screen->cancelButton());
    snapshot("app-to-app");
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    const PlacedSignRequest answered = placed(*screen);
    EXPECT_EQ(answered.state, PlacedSignRequest::State::Approved);
    // The answer is the PE alone, each byte as two hexadecimal digits: a PE starting with "MI"
    // would start with 4D49 here.
    EXPECT_EQ(launcher->opened,
              Lines{order.returnAddress + "?signresponse=" +
                    stringByHexifyingData(Bytes(answered.pe.begin(), answered.pe.end()))});
}

TEST_F(ServiceIdentificationTest, AnAppToAppRequestWithoutPinGreetsAndApprovesWithOneButton) {
    SignRequestOrder order;
    order.signatureDigit = '3';
    // The button takes its name from this host: spill.rezerazu.no gives "Rezerazu".
    order.returnAddress = "https://spill.rezerazu.no/svar";
    auto screen = openApp(order, std::string("activate"));
    ASSERT_TRUE(screen->signRequest()->valid);
    EXPECT_TRUE(screen->showAppToAppActivationUI());
    EXPECT_EQ(screen->btLoginTitle(), "Gå til Rezerazu app");
    EXPECT_TRUE(ui::isHidden(screen->passcodeField()));
    EXPECT_TRUE(ui::isHidden(screen->touchIdButton()));
    EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(),
              "Hei " + manager->commonName().value_or("") +
                  ", \nFra nå av vil innlogging skjer i  Rezerazu appen");
    // There is no PIN field to fill, so the button has to be enabled from the start.
    EXPECT_TRUE(screen->actionButton()->isEnabled());
    snapshot("app-to-app-activate");
    ASSERT_TRUE(ui->tap("Gå til Rezerazu app"));
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Approved);
}

// A caller that names a return address the merchant never registered is refused by the
// service, whose words the person reads: no answer can be sent elsewhere, and nothing opens.
TEST_F(ServiceIdentificationTest, AReturnAddressTheServiceDoesNotHoldIsRefused) {
    SignRequestOrder order;
    // The order keeps its registered address; the link alone names the other one.
    auto screen = openApp(order, {}, std::string("https://annen.example/svar"));
    EXPECT_FALSE(screen->signRequest()->valid);
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->message, "Returadressen er ikke registrert for butikken.");
    // Nothing is left to approve: OK leads out of the flow.
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle(1);
    EXPECT_EQ(ui->presentedChain(), Lines{"NavigationController"});
    EXPECT_TRUE(launcher->opened.empty());
    const auto kept = service().placedRequests();
    ASSERT_EQ(kept.size(), 1u);
    // The refusal leaves the request unanswered, and the refused address is not kept on the
    // record.
    EXPECT_EQ(kept[0].state, PlacedSignRequest::State::Pending);
    EXPECT_EQ(kept[0].callerReturnAddress, "");
}

TEST_F(ServiceIdentificationTest, AnAnswerNothingOnTheDeviceOpensIsToldToTheHolder) {
    SignRequestOrder order;
    auto screen = openApp(order);
    // Switched off after loading, so that it is the opening of the answer that fails. The service
    // has approved by then and the record stays Approved: the alert tells of an answer that was
    // not delivered, not of a failed approval.
    launcher->openAnswer = false;
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }))
        << "waited for the alert that the answer did not reach the caller";
    EXPECT_EQ(ui->shownPopup()->message, IdentificationAppToAppVC::kAnswerNotOpenedText);
    EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Approved);
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
}

// A return address whose host reads two ways gets no answer, though the service holds it:
// "butikken.example" as it stands, "evil.example" once its escape is decoded.
TEST_F(ServiceIdentificationTest, NoAnswerGoesToAReturnAddressWhoseHostReadsTwoWays) {
    SignRequestOrder order;
    order.returnAddress = "https://evil.example%2F@butikken.example/app-svar";
    // This is the address above, escaped once more for the link. Decoding it once turns %252F into
    // %2F and gives exactly the order's address, so the request is valid; decoding it again would
    // give "/" and end the host at evil.example.
    auto screen = openApp(
        order, {}, std::string("https%3A%2F%2Fevil.example%252F%40butikken.example%2Fapp-svar"));
    ASSERT_TRUE(screen->signRequest()->valid);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    // Waits for either outcome, so that an opened address fails the comparison below instead of
    // running out the wait.
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value() || !launcher->opened.empty(); }))
        << "waited for the answer to be refused or opened";
    EXPECT_EQ(launcher->opened, Lines{});
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->message, QXSDaruIdentityRequest::genericFailureText());
}

// The button that leads back names the calling site, not the scheme every answer now uses.
TEST_F(ServiceIdentificationTest, AnEnrolmentAskedForByAWebSiteLeadsBackToThatSite) {
    SignRequestOrder order;
    order.returnAddress = "https://www.butikken.example/app-svar";
    // As the caller's link carries it.
    auto screen = openApp(order, std::string("activate"),
                          std::string("https%3A%2F%2Fwww.butikken.example%2Fapp-svar"));
    ASSERT_TRUE(screen->signRequest()->valid);
    EXPECT_EQ(screen->btLoginTitle(), "Gå til butikken app");
    EXPECT_EQ(screen->actionButton()->title(), "Gå til butikken app");
    snapshot("app-to-app-activate-site");
}

TEST_F(ServiceIdentificationTest, WhenTheServiceWantsANewSmsSessionTheRequestWaitsForTheText) {
    SignRequestOrder order;
    auto screen = openWeb(order);
    // Demanded after the request has loaded, so that it is the approval that meets the demand.
    service().requireNewSmsSession(kIdNumber);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->message, IdentificationBaseVC::kSmsOnItsWayText);
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    // The request is kept on disk while the text is awaited; as it has no answer yet, nothing is
    // opened.
    EXPECT_TRUE(std::filesystem::exists(SandboxFolders::documents() / "signrequest.json"));
    EXPECT_TRUE(launcher->opened.empty());
}

TEST_F(ServiceIdentificationTest, ARequestThatDoesNotLoadIsExplainedAndNothingIsSent) {
    // Built by hand because openWeb places a real request and expects it to be valid.
    auto screen = std::make_shared<IdentificationWebVC>();
    screen->setIdentificationType(IdentificationBaseVC::kTypeWebRequest);
    screen->setSignRequestString(std::string("ikke-en-forespørsel"));
    present(screen);
    // Loaded means that the attempt has ended, well or not; signRequest()->valid tells which.
    ASSERT_TRUE(waitFor([&] { return screen->requestHasLoaded(); }));
    settle();
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "En feil har oppstått");
    EXPECT_EQ(ui->shownPopup()->message, IdentificationBaseVC::invalidRequestText());
    // No PIN form is left behind that could send nothing: OK leads out of the flow.
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle(1);
    EXPECT_EQ(ui->presentedChain(), Lines{"NavigationController"});
    EXPECT_TRUE(launcher->opened.empty());
}

TEST_F(ServiceIdentificationTest, AWebIdentificationIsApprovedWithTouchId) {
    // Stored before the screen opens, because the screen asks for Touch ID by itself once the
    // request is there: no button is tapped and no PIN is typed.
    ASSERT_NO_FATAL_FAILURE(storeFingerprintToken());
    SignRequestOrder order;
    auto screen = openWeb(order);
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(launcher->opened, Lines{order.completeUrl});
    EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Approved);
}

TEST_F(ServiceIdentificationTest, NoCancelIsOfferedThatTheCallingAppCannotTake) {
    launcher->installedSchemes = {"http", "https"};
    auto screen = openApp(SignRequestOrder{});
    EXPECT_FALSE(screen->navigationItem().leftBarButtonItem());
    EXPECT_FALSE(ui->find("Avbryt"));
}

// A web page's or another app's request on its way from the service over a slow network,
// held on the wire: the screen shows that it is coming, the spinner in the PIN's place, and
// offers neither the PIN nor its keys, so that nothing typed meanwhile is lost without a
// word. Once it has come, an identification offers the PIN, which approves it, and a payment
// its own form.
TEST_F(ServiceIdentificationTest, ARequestOnItsWayOffersNoPinUntilItHasCome) {
    const struct {
        const char* name;
        bool fromApp;
        bool payment;
    } cases[] = {{"web identification", false, false},
                 {"web payment", false, true},
                 {"app identification", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each round, and before the screen is presented, so that the loading of the
        // request is what gets held.
        WireRelay wire(env);
        wire.fault(WireRelay::Fault::Delay, {kWebHost, ""}, std::chrono::milliseconds(kEventBound));
        SignRequestOrder order;
        if (c.payment) {
            order.type = 1;
            // Amounts are in hundredths: 12550 is 125,50.
            order.amount = 12550;
        }
        std::shared_ptr<IdentificationBaseVC> screen;
        // Asks the concrete screen whether it has loaded, while the checks shared by all rounds go
        // through the base class pointer.
        std::function<bool()> loaded;
        if (c.fromApp) {
            const auto values = service().placeAppRequest(kWebHost, order);
            auto app = std::make_shared<IdentificationAppToAppVC>();
            app->setIdentificationType(IdentificationBaseVC::kTypeAppToApp);
            app->setAppToAppParams(std::make_shared<const AppToAppParams>(
                PseValues(values.pse, values.e, values.m, values.op), order.returnAddress,
                std::string("butikkapp://avbryt"), std::nullopt));
            loaded = [app] { return app->requestHasLoaded(); };
            screen = app;
        } else {
            auto web = std::make_shared<IdentificationWebVC>();
            web->setIdentificationType(IdentificationBaseVC::kTypeWebRequest);
            web->setSignRequestString(service().placeWebRequest(kWebHost, order));
            loaded = [web] { return web->requestHasLoaded(); };
            screen = web;
        }
        present(screen);
        // Without this the checks below could pass before anything was sent, and would say nothing
        // about a request under way.
        ASSERT_TRUE(waitFor([&] { return wire.onItsWay() > 0; }))
            << "waited for the request to be on its way";
        // Long enough for a PIN field or keypad that should not come to show itself.
        settle(3);
        EXPECT_TRUE(screen->activityIndicator()->isAnimating());
        EXPECT_TRUE(ui->seenWhole(screen->activityIndicator()));
        EXPECT_FALSE(ui->find("passcodeField"));
        EXPECT_FALSE(ui->find("Bekreft med PIN-kode"));
        EXPECT_FALSE(ui->find("keyboardPad"));
        // With no first responder, typed keys have no field to land in.
        EXPECT_EQ(ui->firstResponder(), "");
        snapshot(std::string("on-its-way-") + (c.fromApp ? "app" : "web") +
                 (c.payment ? "-payment" : "-identification"));

        wire.letDelayedGo();
        ASSERT_TRUE(waitFor(loaded));
        settle();
        EXPECT_FALSE(ui->shownPopup());
        if (c.payment) {
            // The payment's form has taken the top place, so the identification screen's PIN is
            // not checked in this round.
            EXPECT_EQ(topName(), "QXSignRequestVC");
        } else {
            EXPECT_FALSE(screen->activityIndicator()->isAnimating());
            EXPECT_TRUE(ui->seenWhole("passcodeField"));
            EXPECT_EQ(ui->firstResponder(), "passcodeField");
            ASSERT_NO_FATAL_FAILURE(approveWithPin());
            ASSERT_TRUE(waitForTop("IdSuccessVC"));
            EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Approved);
        }
        // Whatever this round left up, result or payment form, goes before the next screen is
        // presented from home.
        homeNavigation->dismissViewController(false);
        settle();
    }
}
