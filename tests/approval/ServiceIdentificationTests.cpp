#include <QLabel>
#include <filesystem>
#include <tuple>

#include "AppToAppParams.h"
#include "ApprovalTest.h"
#include "BarButtonItem.h"
#include "Hexify.h"
#include "IdentificationAppToAppVC.h"
#include "IdentificationWebVC.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXSignRequest.h"
#include "SandboxFolders.h"
#include "View.h"

using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;
using Lines = std::vector<std::string>;

namespace {
constexpr const char* kWebHost = TestServiceEnvironment::kWebHost;
}  // namespace

class ServiceIdentificationTest : public ApprovalTest {
  protected:
    devserver::IdentificationService& service() { return env.service().identification(); }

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

    std::shared_ptr<IdentificationAppToAppVC> openApp(const SignRequestOrder& order,
                                                      std::optional<std::string> scheme = {}) {
        const auto values = service().placeAppRequest(kWebHost, order);
        auto params = std::make_shared<const AppToAppParams>(
            PseValues(values.pse, values.e, values.m, values.op), std::string("butikkapp://svar"),
            std::string("butikkapp://avbryt"), std::move(scheme));
        auto screen = std::make_shared<IdentificationAppToAppVC>();
        screen->setIdentificationType(IdentificationBaseVC::kTypeAppToApp);
        screen->setAppToAppParams(params);
        present(screen);
        EXPECT_TRUE(waitFor([&] { return screen->requestHasLoaded(); }));
        EXPECT_TRUE(screen->signRequest()->valid);
        settle();
        return screen;
    }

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
    settle();
    EXPECT_EQ(launcher->opened, Lines{order.completeUrl});
    const PlacedSignRequest answered = placed(*screen);
    EXPECT_EQ(answered.state, PlacedSignRequest::State::Approved);
    EXPECT_TRUE(answered.answeredWithRedirect);
    // The screen stays, ready again.
    EXPECT_EQ(topName(), "IdentificationWebVC");
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
}

TEST_F(ServiceIdentificationTest, ARequestWithoutPinIsApprovedWithThePlaceholderAndNoTouchId) {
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

TEST_F(ServiceIdentificationTest, BackCancelsTheWebRequestWithTheService) {
    SignRequestOrder order;
    auto screen = openWeb(order);
    ASSERT_TRUE(ui->tap("Tilbake"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->message, "Identifisering avbrutt!");
    EXPECT_EQ(ui->shownPopup()->title, "");
    EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Cancelled);
    EXPECT_EQ(launcher->opened, Lines{order.completeUrl + "?status=cancelled"});
}

TEST_F(ServiceIdentificationTest, AnAppToAppIdentificationReturnsItsAnswerToTheCallingLink) {
    SignRequestOrder order;
    auto screen = openApp(order);
    ASSERT_TRUE(screen->cancelButton());
    snapshot("app-to-app");
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    const PlacedSignRequest answered = placed(*screen);
    EXPECT_EQ(answered.state, PlacedSignRequest::State::Approved);
    EXPECT_EQ(launcher->opened,
              Lines{"butikkapp://svar?signresponse=" +
                    stringByHexifyingData(Bytes(answered.pe.begin(), answered.pe.end()))});
}

TEST_F(ServiceIdentificationTest, AnAppToAppRequestWithoutPinGreetsAndApprovesWithOneButton) {
    SignRequestOrder order;
    order.signatureDigit = '3';
    auto screen = openApp(order, std::string("activate"));
    EXPECT_TRUE(screen->showAppToAppActivationUI());
    EXPECT_EQ(screen->btLoginTitle(), "Gå til butikkapp app");
    EXPECT_TRUE(ui::isHidden(screen->passcodeField()));
    EXPECT_TRUE(ui::isHidden(screen->touchIdButton()));
    EXPECT_EQ(screen->errorMessageLabel()->text().toStdString(),
              "Hei " + manager->commonName().value_or("") +
                  ", \nFra nå av vil innlogging skjer i  butikkapp appen");
    EXPECT_TRUE(screen->actionButton()->isEnabled());
    snapshot("app-to-app-activate");
    ASSERT_TRUE(ui->tap("Gå til butikkapp app"));
    ASSERT_TRUE(waitFor([&] { return !launcher->opened.empty(); }));
    EXPECT_EQ(placed(*screen).state, PlacedSignRequest::State::Approved);
}

TEST(AppToAppAnswerTest, TheAnswerGoesOnlyWholeAndOnlyToAnAppOrAPage) {
    struct Case {
        std::optional<std::string> address;
        std::string pe;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"butikkapp://svar", "A", "butikkapp://svar?signresponse=41"},
        {"butikkapp://svar?ordre=7", "A", "butikkapp://svar?ordre=7&signresponse=41"},
        {"https://butikken.example/svar", "æ", "https://butikken.example/svar?signresponse=E6"},
        // ISO 8859-1 cannot hold it: no answer rather than a cut one.
        {"butikkapp://svar", "A€", std::nullopt},
        {"file:///home/person/.bashrc", "A", std::nullopt},
        {"data:text/html,hei", "A", std::nullopt},
        {"JavaScript:alert(1)", "A", std::nullopt},
        {"ingen-adresse", "A", std::nullopt},
        {std::nullopt, "A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or("(none)") + " " + c.pe);
        EXPECT_EQ(IdentificationAppToAppVC::answerAddress(c.address, c.pe), c.expected);
    }
    // The address the service holds goes first; the caller's own only when it names none.
    using Address = std::optional<std::string>;
    const std::tuple<Address, Address, Address> held[] = {
        {"butikkapp://svar%3Fordre%3D7%26x%3D%E6", "butikkapp://svar?ordre=7&x=æ",
         "butikkapp://svar?ordre=7&x=æ"},
        {"https://butikken.example/app-svar", "annenapp://svar",
         "https://butikken.example/app-svar"},
        {"(null)", "butikkapp://svar", "butikkapp://svar"},
        {std::nullopt, "butikkapp://svar", "butikkapp://svar"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [service, request, expected] : held) {
        EXPECT_EQ(IdentificationAppToAppVC::heldReturnAddress(service, request), expected);
    }
    EXPECT_EQ(IdentificationAppToAppVC::callerName(std::string("https://www.REZERAZU.no/x")),
              "Rezerazu");
    EXPECT_EQ(IdentificationAppToAppVC::callerName(std::string("partnerapp://x")), "partnerapp");
    EXPECT_EQ(IdentificationAppToAppVC::callerName(std::nullopt), "");
}

TEST_F(ServiceIdentificationTest, WhenTheServiceWantsANewSmsSessionTheRequestWaitsForTheText) {
    SignRequestOrder order;
    auto screen = openWeb(order);
    service().requireNewSmsSession(kIdNumber);
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->message, IdentificationBaseVC::kSmsOnItsWayText);
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(std::filesystem::exists(SandboxFolders::documents() / "signrequest.json"));
    EXPECT_TRUE(launcher->opened.empty());
}

TEST_F(ServiceIdentificationTest, ARequestThatDoesNotLoadIsExplainedAndNothingIsSent) {
    auto screen = std::make_shared<IdentificationWebVC>();
    screen->setIdentificationType(IdentificationBaseVC::kTypeWebRequest);
    screen->setSignRequestString(std::string("ikke-en-forespørsel"));
    present(screen);
    ASSERT_TRUE(waitFor([&] { return screen->requestHasLoaded(); }));
    settle();
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "En feil har oppstått");
    EXPECT_EQ(ui->shownPopup()->message, IdentificationBaseVC::invalidRequestText());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    // A PIN typed all the same goes nowhere.
    ASSERT_NO_FATAL_FAILURE(approveWithPin());
    settle();
    EXPECT_TRUE(launcher->opened.empty());
}

TEST_F(ServiceIdentificationTest, AWebIdentificationIsApprovedWithTouchId) {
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
