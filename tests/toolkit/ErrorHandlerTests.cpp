#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "Assignments.h"
#include "EnrolledDeviceTest.h"
#include "ErrorHandler.h"
#include "EventWait.h"
#include "IdentificationVC.h"
#include "NavigationController.h"
#include "QXBaseViewController.h"
#include "QXKeychainUtils.h"
#include "QXSPassive2ccRequest.h"
#include "QXSRequest.h"
#include "ResourceNames.h"
#include "ToolkitScreens.h"
#include "UiHarness.h"

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// A screen that leaves every server error to the base, with an indicator of its own, and
// notes when its controls go off and on.
class FormScreen : public QXBaseViewController {
  public:
    void enableUI() override { controls.push_back("enableUI"); }
    void disableUI() override { controls.push_back("disableUI"); }
    std::vector<std::string> controls;

  protected:
    void loadView() override {
        QXBaseViewController::loadView();
        ui::setBackgroundColor(view(), Qt::white);
        setActivityIndicatorView(ui::makeNamed<ui::ActivityIndicatorView>(
            view(), "indicator", QRect(169, 300, 37, 37), ui::ActivityIndicatorView::Style::Gray));
    }
};

namespace {

const Bytes kStoredToken(16, 0x5A);

bool tokenStored() {
    return QXKeychainUtils::getDataForUsername(names::keychain::kTouchIdAccount,
                                               names::keychain::kTouchIdService)
        .value.has_value();
}

}  // namespace

// An enrolled phone whose window shows a screen of the base, with the service screens
// defined and a Touch ID token in the keychain.
class ErrorHandlerTest : public EnrolledDeviceTest {
  protected:
    void SetUp() override {
        EnrolledDeviceTest::SetUp();
        ui = std::make_unique<UiHarness>();
        screens = std::make_unique<toolkit_test::ServiceScreens>();
        screen = std::make_shared<FormScreen>();
        screen->setSecureManager(manager);
        ui->showRoot(screen);
    }
    void TearDown() override {
        screen.reset();
        screens.reset();
        ui.reset();
        EnrolledDeviceTest::TearDown();
    }

    // Runs the request queue dry on the window's loop; the window settles after.
    bool finished() {
        const bool done =
            ui->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound);
        ui->advance(1);
        return done;
    }

    std::unique_ptr<UiHarness> ui;
    std::unique_ptr<toolkit_test::ServiceScreens> screens;
    std::shared_ptr<FormScreen> screen;
};

TEST_F(ErrorHandlerTest, EachCodeFromTheServiceGetsItsReaction) {
    // The account-information request's message type.
    constexpr std::uint8_t kAccountInfo = 71;
    using Send = std::function<void()>;
    // Asks the service for the account information, which it answers with `code`.
    auto refusedWith = [this](std::int32_t code, std::string name, std::string text) -> Send {
        return [=, this] {
            env.service().failNext(kAccountInfo, code, name, text);
            manager->createAccountInfoRequestWithDelegate(screen, false, -1);
        };
    };
    struct Case {
        const char* what;
        std::int32_t code;
        Send send;
        std::optional<std::string> alert;  // the message of the alert shown, none: no alert
        Lines chain;                       // the window's presentation chain after
        bool tokenKept;
    };
    const Lines alone{"FormScreen"};
    const Case cases[] = {
        {"another device enrolled", 62,
         refusedWith(62, "MID2ERR_IDENTITY_INACTIVE", "Enheten er ikke lenger aktiv."),
         std::nullopt, Lines{"FormScreen", "QXAnotherDeviceActivatedVC"}, true},
        {"Touch ID token refused", 137,
         [this] { manager->createFingerPrintLoginRequestWithDelegate(screen, Bytes(16, 0x42)); },
         std::nullopt, alone, false},
        {"no pending assignment", 138, [this] { screen->sendPassive2ccRequest(); },
         "Du har ingen ventende oppdrag", alone, true},
        {"assignment expired", 139,
         [this] {
             env.service().setPendingAssignment(kIdNumber, "R-expired", "{}", 0s);
             screen->sendPassive2ccRequest();
         },
         "Du har ingen ventende oppdrag", alone, true},
        {"wrong PIN", 2, [this] { manager->createLoginRequestWithDelegate(screen, "0000"); },
         "Feil PIN-kode. Prøv igjen.", alone, true},
        {"a code of the service's own", 4711,
         refusedWith(4711, "SERVICE_CLOSED", "Tjenesten er stengt for vedlikehold."),
         "Tjenesten er stengt for vedlikehold.", alone, true},
        {"no text", 4712, refusedWith(4712, "", ""), "", alone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QXKeychainUtils::storeData(kStoredToken, names::keychain::kTouchIdAccount,
                                               names::keychain::kTouchIdService, true));
        ui::Application::shared().setNetworkActivityIndicatorVisible(true);

        c.send();
        ASSERT_TRUE(finished());

        EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());
        const auto shown = ui->shownPopup();
        EXPECT_EQ(shown.has_value(), c.alert.has_value());
        if (shown && c.alert) {
            EXPECT_EQ(shown->title, "");
            EXPECT_EQ(shown->message, *c.alert);
            EXPECT_EQ(shown->buttons, Lines{"OK"});
            EXPECT_EQ(shown->tag, 0);
        }
        EXPECT_EQ(ui->presentedChain(), c.chain);
        EXPECT_EQ(tokenStored(), c.tokenKept);
        if (c.code == 62) ui->snapshot("error-62-another-device");
        if (c.code == 138) ui->snapshot("error-138-alert");

        // Back to the screen alone for the next case.
        if (shown) ui->pressPopupButton("OK");
        screen->dismissViewController(false);
        ui->advance(1);
        ASSERT_FALSE(ui->shownPopup());
        ASSERT_EQ(ui->presentedChain(), alone);
    }
}

TEST_F(ErrorHandlerTest, APendingAssignmentOpensInThe2ccIdentificationScreenWhichTakesTheRequest) {
    // The screen sits in a navigation controller, from which it presents.
    auto navigation = ui::NavigationController::withRoot(screen);
    ui->showRoot(navigation);
    devserver::AssignmentOrder order;
    const auto issued = env.service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(issued);

    screen->sendPassive2ccRequest();
    EXPECT_TRUE(screen->activityIndicatorView()->isAnimating());
    EXPECT_EQ(screen->controls, Lines{"disableUI"});
    ASSERT_TRUE(ui->waitUntil([&] { return ui->presentedChain().size() == 2; }, kEventBound));
    ui->advance(1);

    EXPECT_EQ(ui->presentedChain(), (Lines{"NavigationController", "NavigationController"}));
    EXPECT_EQ(ui->navigationStack(), Lines{"IdentificationVC"});
    auto presented =
        std::dynamic_pointer_cast<ui::NavigationController>(navigation->presentedViewController());
    ASSERT_TRUE(presented);
    auto identification =
        std::dynamic_pointer_cast<IdentificationVC>(presented->topViewController());
    ASSERT_TRUE(identification);
    EXPECT_TRUE(identification->dismissWhenFinished());
    EXPECT_EQ(identification->secureManager(), manager);
    EXPECT_EQ(identification->identificationType(), 2);
    auto request =
        std::dynamic_pointer_cast<QXSPassive2ccRequest>(identification->passive2ccRequest());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requestId2cc(), issued->requestId);
    EXPECT_EQ(identification->signRequest(), request->signRequest());
    // The request now tells the identification screen, not the screen that fetched it.
    EXPECT_EQ(request->delegate().lock(), identification);
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());
    EXPECT_EQ(screen->controls, (Lines{"disableUI", "enableUI"}));
    ui->snapshot("passive-2cc-identification");

    // The screen's own cancel goes to the service with the request it took over.
    ASSERT_TRUE(ui->tap("Avbryt"));
    ASSERT_TRUE(ui->waitUntil(
        [&] {
            const auto state = env.service().assignment(issued->requestId)->state;
            return state == devserver::Assignment::State::Cancelled;
        },
        kEventBound));
    // The service records the cancel before it answers: the answer is still on its way.
    ASSERT_TRUE(ui->waitUntil([&] { return !request->isCommitting(); }, kEventBound));
    ui->advance(1);
    EXPECT_EQ(env.service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Cancelled);
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_EQ(screen->controls, (Lines{"disableUI", "enableUI"}));
}
