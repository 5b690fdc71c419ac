// Launch URLs and push payloads: what each records, the refused and malformed ones, the
// answer to an app whose enrolment request cannot be served, and what arrives while the
// application runs.

#include <atomic>
#include <thread>

#include "Application.h"
#include "EventWait.h"
#include "LocalStorage.h"
#include "LoginVC.h"
#include "NavigationController.h"
#include "PushEntry.h"
#include "PushSender.h"
#include "QXBaseActivationVC.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QxidUtils.h"
#include "ResourceNames.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "Storyboard.h"
#include "Window.h"

namespace {

class LaunchUrl : public ShellTest {
  protected:
    // Whether the alerts shown now, taken away one by one, include the router's word that a
    // payload opens for nobody here.
    bool saysItOpensForNobodyHere() {
        while (const auto popup = harness->shownPopup()) {
            if (popup->message == StartupVC::kNotForAnyoneHereText) return true;
            if (!harness->pressPopupButton(0)) return false;
            settle();
        }
        return false;
    }
};

TEST_F(LaunchUrl, EachUrlRecordsItsLaunchTypeAndData) {
    struct Case {
        std::optional<std::string> url;
        bool accepted;
        LaunchType type;
        std::function<void(const DazodozRozodeVazAppDelegate&)> check;
    };
    const auto none = [](const DazodozRozodeVazAppDelegate&) {};
    const std::vector<Case> cases = {
        {std::nullopt, false, LaunchType::Normal, none},
        {"ridizavodurirav://Activate?shortCode=AB12CD34&pin=0", true, LaunchType::ActivationLink,
         [](const auto& d) {
             EXPECT_EQ(d.activationShortCode(), "AB12CD34");
             EXPECT_FALSE(d.canSetPin());
         }},
        // Keys are case-sensitive: "shortcode" is not the short code.
        {"ridizavodurirav://activate?shortcode=AB12CD34", true, LaunchType::ActivationLink,
         [](const auto& d) {
             EXPECT_EQ(d.activationShortCode(), std::nullopt);
             EXPECT_TRUE(d.canSetPin());
         }},
        {"ridizavodurirav://"
         "remotestart?merchantid=77&skinid=3&returnurl=https%3A%2F%2Fbutikk.dazodoz.no%2Fretur%3Fa%"
         "3D1",
         true, LaunchType::RemoteStart,
         [](const auto& d) {
             EXPECT_EQ(d.merchantId(), 77);
             EXPECT_EQ(d.skinId(), 3);
             EXPECT_EQ(d.remoteStartReturnURL(), "https://butikk.dazodoz.no/retur?a=1");
         }},
        {"ridizavodurirav://remotestart?merchantid=x&returnurl=https%3A%2F%2Fevil.example%2F", true,
         LaunchType::RemoteStart,
         [](const auto& d) {
             EXPECT_EQ(d.merchantId(), 0);
             EXPECT_EQ(d.remoteStartReturnURL(), std::nullopt);
         }},
        {"ridizavodurirav://sessionconfirm?sessiondata=0A0B", true, LaunchType::SessionConfirm,
         [](const auto& d) { EXPECT_EQ(d.smsKey(), "0A0B"); }},
        {"ridizavodurirav://sessionconfirm?data=0A0B", false, LaunchType::Normal,
         [](const auto& d) { EXPECT_EQ(d.smsKey(), std::nullopt); }},
        {"ridizavodurirav://smartcardsign?challenge=1&amount=4000", true, LaunchType::SmartCardSign,
         [](const auto& d) {
             EXPECT_EQ(d.signRequestURL(),
                       "ridizavodurirav://smartcardsign?challenge=1&amount=4000");
         }},
        {"ridizavodurirav://ccrequest?req=AQIDBA==", true, LaunchType::Cc2Payload,
         [](const auto& d) { EXPECT_EQ(d.cc2Payload(), "01020304"); }},
        // Shorter than the payload's offset, or no base64 there: a plain start.
        {"ridizavodurirav://ccrequest?r=", false, LaunchType::Normal,
         [](const auto& d) { EXPECT_EQ(d.cc2Payload(), std::nullopt); }},
        {"ridizavodurirav://ccrequest?req=@@@@", false, LaunchType::Normal,
         [](const auto& d) { EXPECT_EQ(d.cc2Payload(), std::nullopt); }},
        {"ridizavodurirav://verifycard3d?openscreen=fetchfund", true, LaunchType::CardCheckReturn,
         [](const auto& d) { EXPECT_EQ(d.openScreen(), "fetchfund"); }},
        {"ridizavodurirav://sign?request=00AA", true, LaunchType::SignRequest,
         [](const auto& d) {
             EXPECT_EQ(d.signRequestURL(), "ridizavodurirav://sign?request=00AA");
         }},
        {"https://www.dazodoz.no/app?x=1", true, LaunchType::SignRequest, none},
        {"cc2://AQID", true, LaunchType::Cc2Payload,
         [](const auto& d) { EXPECT_EQ(d.cc2Payload(), "010203"); }},
        {"CC2://AQID", true, LaunchType::Cc2Payload,
         [](const auto& d) { EXPECT_EQ(d.cc2Payload(), "010203"); }},
        {"cc2://", false, LaunchType::Normal, none},
        {"cc2:/", false, LaunchType::Normal, none},
        {"cc2://AQI", false, LaunchType::Normal,
         [](const auto& d) { EXPECT_EQ(d.cc2Payload(), std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("(none)"));
        DazodozRozodeVazAppDelegate d;
        EXPECT_EQ(d.handleUrl(c.url), c.accepted);
        EXPECT_EQ(d.startingURLType(), c.type);
        c.check(d);
    }
}

TEST_F(LaunchUrl, AnAppAskingForEnrolmentIsAnsweredOnceAtItsResponseAddress) {
    const std::string url =
        "ridizavodurirav://sign/?pse=P1&e=E1&m=M1&op=login&respurl=rezerazumainapp://"
        "done&scheme=activate";
    launch(withUrl(url));
    EXPECT_EQ(chain(), (std::vector<std::string>{"QXRedirectPlaceHolderVC"}));
    EXPECT_EQ(launcher->opened,
              (std::vector<std::string>{
                  "rezerazumainapp://done?signresponse=&error=errNoUserActivated"}));
    // Appearing again does not answer again.
    auto root = harness->window().rootViewController();
    root->beginAppearanceTransition(false, false);
    root->endAppearanceTransition();
    root->beginAppearanceTransition(true, false);
    root->endAppearanceTransition();
    EXPECT_EQ(launcher->opened.size(), 1u);

    startOver(false);
    enrol(2);
    launch(withUrl(url));
    EXPECT_EQ(launcher->opened.back(),
              "rezerazumainapp://done?signresponse=&error=errActivationByAppFailed");

    // One user: the request is an identification like any other.
    startOver(false);
    enrol(1);
    launcher->opened.clear();
    launch(withUrl(url));
    EXPECT_TRUE(launcher->opened.empty());
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC"}));

    // An address a remote start could not return to is never opened.
    startOver(false);
    launch(
        withUrl("ridizavodurirav://sign/?pse=P&e=E&m=M&op=O&respurl=https://evil.example/"
                "cb&scheme=activate"));
    EXPECT_TRUE(launcher->opened.empty());
    EXPECT_EQ(chain(), (std::vector<std::string>{"QXRedirectPlaceHolderVC"}));
}

TEST_F(LaunchUrl, AppToAppValuesReachTheRouter) {
    enrol(1);
    launch(withUrl(
        "ridizavodurirav://sign/?PSE=P%2B1&E=E1&M=M1&op=login&respurl=rezerazumainapp://done"
        "&cancelurl=https%3A%2F%2Fbutikk.dazodoz.no%2Favbryt%C3%B8"));
    auto router = std::dynamic_pointer_cast<StartupVC>(
        std::dynamic_pointer_cast<ui::NavigationController>(delegate->rootViewController())
            ->topViewController());
    ASSERT_TRUE(router);
    ASSERT_TRUE(router->appToAppParams);
    const AppToAppParams& params = *router->appToAppParams;
    // The URL is unescaped once before it is read.
    EXPECT_EQ(params.pseValues.PSE, "P+1");
    EXPECT_EQ(params.pseValues.E, "E1");
    EXPECT_EQ(params.pseValues.Op, "login");
    EXPECT_EQ(params.responseUrl, "rezerazumainapp://done");
    EXPECT_EQ(params.scheme, std::nullopt);

    // Without all four values an enrolled device starts normally.
    startOver(false);
    enrol(1);
    launch(withUrl("ridizavodurirav://sign/?pse=P1&e=E1&op=login"));
    EXPECT_EQ(delegate->startingURLType(), LaunchType::Normal);
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC"}));
}

// A push that opens for nobody here (the user here holds no keys for it) is said to be so
// over what is presented, which stays: the router does not start again for it.
TEST_F(LaunchUrl, APushForNobodyHereWhileRunningLeavesWhatIsPresented) {
    enrol(1);
    launch(std::nullopt);
    delegate->gotoLoginView();
    settle();
    ASSERT_EQ(chain(), (std::vector<std::string>{"StartupVC", "LoginVC"}));
    const auto before = delegate->rootViewController();

    harness->application().handleRemoteNotification({{"cc2request", "AQIDBA=="}});
    settle();
    ASSERT_TRUE(saysItOpensForNobodyHere());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "LoginVC"}));
    EXPECT_EQ(delegate->rootViewController(), before);
    // The launch type stays as the cold start left it.
    EXPECT_EQ(delegate->startingURLType(), LaunchType::Normal);

    // A payload that is no base64 changes nothing.
    harness->application().handleRemoteNotification({{"cc2request", "not base64"}});
    settle();
    EXPECT_EQ(delegate->rootViewController(), before);
    EXPECT_FALSE(harness->shownPopup());
}

TEST_F(LaunchUrl, APushWithoutUsersIsIgnored) {
    launch(std::nullopt);
    const auto before = chain();
    harness->application().handleRemoteNotification({{"cc2request", "AQIDBA=="}});
    settle();
    EXPECT_EQ(chain(), before);
}

TEST_F(LaunchUrl, UrlsWhileRunningOnlyRememberWebLinks) {
    enrol(1);
    launch(std::nullopt);
    const auto before = delegate->rootViewController();
    EXPECT_TRUE(
        harness->application().handleOpenURL("ridizavodurirav://activate?shortCode=AB", "browser"));
    settle();
    EXPECT_EQ(delegate->rootViewController(), before);
    EXPECT_EQ(delegate->startingURLType(), LaunchType::Normal);
    EXPECT_FALSE(QxidUtils::openedFromSmartAppBanner());

    EXPECT_TRUE(harness->application().handleOpenURL("https://www.dazodoz.no/app", "browser"));
    EXPECT_TRUE(QxidUtils::openedFromSmartAppBanner());
    EXPECT_EQ(QxidUtils::urlFromSmartAppBanner(), "https://www.dazodoz.no/app");
    EXPECT_EQ(delegate->rootViewController(), before);
}

// A request's link only counts as the application starts. A second start hands the running
// window the link without its values (the request, the session, the payload), and the
// window, which came forward, says to start again with the link instead of doing nothing.
TEST_F(LaunchUrl, ARequestLinkWhileRunningIsToldToNeedAStart) {
    struct Case {
        std::string link;
        std::string handed;
    };
    const Case cases[] = {
        {"ridizavodurirav://sign?request=7B2270617261", "ridizavodurirav://sign"},
        {"ridizavodurirav://sign/?pse=x&e=y&m=z&op=pay&respurl=https://a.example/r",
         "ridizavodurirav://sign/"},
        {"ridizavodurirav://sessionconfirm?sessiondata=AB12#x", "ridizavodurirav://sessionconfirm"},
        {"cc2://AQIDBA==", "cc2://"},
    };
    enrol(1);
    launch(std::nullopt);
    settle();
    // The made-up person's enrolment check, with no service to answer it, says so first.
    while (const auto shown = harness->shownPopup()) {
        ASSERT_TRUE(harness->pressPopupButton(shown->buttons.front()));
        settle();
    }
    const auto before = chain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_FALSE(DazodozRozodeVazAppDelegate::runningWindowTakes(c.link));
        const std::string handed = DazodozRozodeVazAppDelegate::withoutValues(c.link);
        EXPECT_EQ(handed, c.handed);
        EXPECT_TRUE(harness->application().handleOpenURL(handed, "browser"));
        settle();
        const auto alert = harness->shownPopup();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, DazodozRozodeVazAppDelegate::kLinkNeedsAStartTitle);
        EXPECT_EQ(alert->message, DazodozRozodeVazAppDelegate::kLinkNeedsAStartText);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
        EXPECT_EQ(chain(), before);
        EXPECT_EQ(delegate->startingURLType(), LaunchType::Normal);
    }
}

// The link from the text reaches the running window (a second start hands it over) while
// the enrolment waits for it on the link-sent step: the enrolment goes on at the step the
// link leads to, as a start with the link does. On any other step it changes nothing.
TEST_F(LaunchUrl, AnActivationLinkWhileRunningContinuesTheEnrolmentOnTheLinkSentStep) {
    struct Case {
        std::string url;
        std::string step;
        bool canSetPin;
    };
    const Case cases[] = {
        {"ridizavodurirav://activate?shortCode=AB12", "QXMakePINActivationVC", true},
        {"ridizavodurirav://activate?shortCode=AB12&pin=0", "QXLoginActivationVC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        startOver(false);
        launch(std::nullopt);
        const std::vector<std::string> welcome{"StartupVC", "QXFirstActivationVC"};
        ASSERT_EQ(chain(), welcome);
        EXPECT_TRUE(harness->application().handleOpenURL(c.url, "browser"));
        settle();
        EXPECT_EQ(chain(), welcome);
        EXPECT_EQ(delegate->startingURLType(), LaunchType::Normal);

        // The mobile-number step had the code sent: it kept both numbers and showed the
        // link-sent step.
        ASSERT_TRUE(LocalStorage::storeTempString("15057010077", "id.number"));
        ASSERT_TRUE(LocalStorage::storeTempString("91234567", "phone.number"));
        auto enrolment = std::dynamic_pointer_cast<ui::NavigationController>(
            delegate->rootViewController()->presentedViewController());
        ASSERT_TRUE(enrolment);
        enrolment->pushViewController(
            ui::Storyboard::storyboardWithName(names::storyboard::kActivation)
                ->instantiateViewControllerWithIdentifier(names::scene::kLinkSentActivationVC),
            false);
        settle();
        ASSERT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXLinkSentActivationVC"}));

        EXPECT_TRUE(harness->application().handleOpenURL(c.url, "browser"));
        settle();
        EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", c.step}));
        auto shown = std::dynamic_pointer_cast<ui::NavigationController>(
            delegate->rootViewController()->presentedViewController());
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->viewControllers().size(), 1u);
        auto step = std::dynamic_pointer_cast<QXBaseActivationVC>(shown->topViewController());
        ASSERT_TRUE(step);
        EXPECT_EQ(step->activationShortCode(), "AB12");
        EXPECT_EQ(delegate->secureManager()->canSetPin(), c.canSetPin);
        EXPECT_EQ(delegate->startingURLType(), LaunchType::ActivationLink);
    }
}

TEST_F(LaunchUrl, AnActivationLinkContinuesTheEnrolmentAtItsStep) {
    struct Case {
        std::string url;
        std::string step;
    };
    const Case cases[] = {
        {"ridizavodurirav://activate?shortCode=AB12CD34", "QXMakePINActivationVC"},
        {"ridizavodurirav://activate?shortCode=AB12CD34&pin=0", "QXLoginActivationVC"},
        {"ridizavodurirav://activate?pin=1", "QXFNRActivationVC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        startOver(false);
        enrol(0);
        // The first enrolment step stored both numbers.
        ASSERT_TRUE(LocalStorage::storeTempString("01017012345", "id.number"));
        ASSERT_TRUE(LocalStorage::storeTempString("4791234567", "phone.number"));
        launch(withUrl(c.url));
        EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", c.step}));
    }

    // Before the first step: the alert, and its button starts normally.
    startOver(false);
    launch(withUrl("ridizavodurirav://activate?shortCode=AB12CD34"));
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message,
              "Feil på bruker parameter når aktivering. Vennligst aktiver igjen.");
    EXPECT_EQ(harness->shownPopup()->tag, 100001);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXFirstActivationVC"}));

    // An enrolled device says so.
    startOver(false);
    enrol(1);
    launch(withUrl("ridizavodurirav://activate?shortCode=AB12CD34"));
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->title, "Aktivering utført");
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC"}));
}

}  // namespace

namespace {

class ParkedRequest : public ShellTest {
  protected:
    void park(std::chrono::seconds age) {
        const auto request =
            QXSignRequest::initWithAssignmentJson(R"({"param":{"type":2,"text":"t"}})");
        ASSERT_TRUE(request->persist(DazodozRozodeVazAppDelegate::kSigningRequestFile));
        const auto file = DazodozRozodeVazAppDelegate::documentsPath() /
                          DazodozRozodeVazAppDelegate::kSigningRequestFile;
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
        ASSERT_TRUE(LocalStorage::storeTempString("01017012345", "id.number"));
        ASSERT_TRUE(LocalStorage::storeTempString("4791234567", "phone.number"));
    }
};

TEST_F(ParkedRequest, TheActivationLinkShowsItUnderTheEnrolmentAndEnrolmentLeavesIt) {
    enrol(0);
    park(std::chrono::seconds(60));
    launch(withUrl("ridizavodurirav://activate?shortCode=AB12CD34"));
    EXPECT_EQ(chain(), (std::vector<std::string>{"QXPlaceholderViewController", "QXSignRequestVC",
                                                 "QXMakePINActivationVC"}));
    EXPECT_TRUE(delegate->doubleModal());
    ASSERT_TRUE(delegate->signRequestVC());

    // Enrolled (launch type 1): the approval screen takes the enrolment away and stays.
    // Other states change nothing.
    delegate->activationStateUpdated(QXSActivationStateActivationSent);
    settle();
    EXPECT_EQ(chain().size(), 3u);
    delegate->activationStateUpdated(QXSActivationStateActivated);
    settle();
    EXPECT_EQ(chain(),
              (std::vector<std::string>{"QXPlaceholderViewController", "QXSignRequestVC"}));
}

TEST_F(ParkedRequest, AnOldParkedRequestIsIgnored) {
    enrol(0);
    park(std::chrono::seconds(901));
    launch(withUrl("ridizavodurirav://activate?shortCode=AB12CD34"));
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXMakePINActivationVC"}));
    EXPECT_FALSE(delegate->doubleModal());
}

}  // namespace

namespace {

class PushFromService : public LaunchUrl {};

TEST_F(PushFromService, ThePushEntryHandsTheServicesPayloadToTheRouter) {
    enrol(1);
    launch(std::nullopt);
    // As the program's entry point wires it.
    ui::PushEntry entry;
    ASSERT_TRUE(entry.listen([](const ui::PushPayload& payload) {
        ui::Application::shared().handleRemoteNotification(payload);
    }));
    std::atomic<bool> sent = false;
    std::string error;
    std::thread service([&] {
        sent = devserver::sendPush(ui::PushEntry::socketPath(), "cc2request", "AQIDBA==", error);
    });
    const auto routed = [&] {
        auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(delegate->rootViewController());
        auto router = navigation
                          ? std::dynamic_pointer_cast<StartupVC>(navigation->topViewController())
                          : nullptr;
        // It opens for nobody here (the user holds no keys), which the router says.
        return router && saysItOpensForNobodyHere();
    };
    EXPECT_TRUE(harness->waitUntil(routed, kEventBound))
        << "the pushed payload did not reach the router";
    service.join();
    EXPECT_TRUE(sent) << error;
}

}  // namespace
