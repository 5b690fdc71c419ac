// Cold starts: every way in (no URL, each launch path, the 2cc scheme, a push payload) on
// a phone and a pad with 0, 1 and 2 enrolled users, each ending in the expected window
// root and presented screen.

#include <functional>

#include "Application.h"
#include "EventWait.h"
#include "HomeVC.h"
#include "NavigationController.h"
#include "QXiPadRootViewController.h"
#include "RequestInstance.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "Window.h"

namespace {

// "AQID" is the bytes 01 02 03.
constexpr const char* kPayload = "AQIDBA==";

struct Way {
    std::string name;
    std::optional<ui::LaunchOptions> options;
    // What the window shows, bottom to top, for (users, pad).
    std::function<std::vector<std::string>(int users, bool pad)> expected;
    // The launch ends after a load from the (closed) service.
    bool waitsForLoad = false;
};

// On a pad the router hands over to the pad's root screen, or to the user picker, at once.
std::vector<std::string> routerOrEnrolment(int users, bool pad) {
    if (users == 0) return {"StartupVC", "QXFirstActivationVC"};
    if (pad) return {users >= 2 ? "UsersVC" : "QXiPadRootViewController"};
    return {"StartupVC"};
}

// A sign request to answer (a web page's or another app's): the pad's only person answers it
// through the router as on the phone.
std::vector<std::string> requestRoad(int users, bool pad) {
    if (pad && users == 1) return {"StartupVC"};
    return routerOrEnrolment(users, pad);
}

// A 2cc payload for none of the users (these hold no keys) is said to be one that cannot be
// answered here, whatever their number, and the start goes on as an ordinary one.
std::vector<std::string> payloadRoad(int users, bool pad) {
    return routerOrEnrolment(users, pad);
}

// A sign request waits behind a placeholder while it loads; without a user the enrolment
// goes over it. On a pad with two or more people the picker, over the router, asks who
// answers it.
std::vector<std::string> placeholderOrEnrolment(int users, bool pad) {
    if (users == 0) return {"QXPlaceholderViewController", "QXFirstActivationVC"};
    if (pad && users >= 2) return {"StartupVC", "UsersVC"};
    return requestRoad(users, pad);
}

std::string homeRoot(int users, bool pad) {
    if (!pad) return "HomeVC";
    return users >= 2 ? "UsersVC" : "QXiPadRootViewController";
}

// The phone's home screen asks a person who is not logged in to log in.
std::vector<std::string> homeAndLogin(int users, bool pad) {
    std::vector<std::string> shown{homeRoot(users, pad)};
    if (users > 0 && !pad) shown.push_back("QXLoginActivationVC");
    return shown;
}

std::vector<Way> ways() {
    const auto url = [](const std::string& text) { return ShellTest::withUrl(text); };
    return {
        {"none", std::nullopt, routerOrEnrolment},
        {"activate", url("ridizavodurirav://activate?shortCode=AB12CD34&pin=1"),
         [](int users, bool pad) {
             // No user and no stored numbers: only the alert, whose button starts normally.
             if (users == 0) return std::vector<std::string>{};
             return routerOrEnrolment(users, pad);
         }},
        {"remotestart",
         url("ridizavodurirav://"
             "remotestart?merchantid=7&skinid=2&returnurl=https%3A%2F%2Fshop.dazodoz.no%2Fback"),
         [](int users, bool pad) {
             if (users == 0)
                 return std::vector<std::string>{homeRoot(users, pad), "QXFirstActivationVC"};
             return homeAndLogin(users, pad);
         }},
        {"sessionconfirm", url("ridizavodurirav://sessionconfirm?sessiondata=0A0B0C"),
         [](int users, bool pad) {
             // With two users the pad's root waits behind the picker and presents nothing.
             if (pad && users >= 2) return std::vector<std::string>{"UsersVC"};
             return std::vector<std::string>{homeRoot(users, pad), "QXSignRequestVC"};
         }},
        {"smartcardsign", url("ridizavodurirav://smartcardsign?merchantid=0&amount=4000"),
         routerOrEnrolment},
        {"ccrequest", url(std::string("ridizavodurirav://ccrequest?req=") + kPayload), payloadRoad},
        // The home asks the service how the session stands before it offers a login or the
        // screen named; here no service answers.
        {"verifycard3d", url("ridizavodurirav://verifycard3d?openscreen=fetchfund"),
         [](int users, bool pad) { return std::vector<std::string>{homeRoot(users, pad)}; }},
        {"web sign request", url("ridizavodurirav://sign?request=00112233"), placeholderOrEnrolment,
         true},
        {"app-to-app",
         url("ridizavodurirav://sign/"
             "?pse=P1&e=E1&m=M1&op=login&respurl=rezerazumainapp%3A%2F%2Fback"),
         placeholderOrEnrolment, true},
        {"cc2", url(std::string("cc2://") + kPayload), payloadRoad},
        {"push payload", ShellTest::withPush(kPayload), payloadRoad},
    };
}

class ColdStart : public ShellTest {};

TEST_F(ColdStart, EveryWayInEndsInItsRootAndPresentedScreen) {
    for (const bool pad : {false, true}) {
        for (const int users : {0, 1, 2}) {
            for (const Way& way : ways()) {
                SCOPED_TRACE(way.name + (pad ? ", pad, " : ", phone, ") + std::to_string(users) +
                             " user(s)");
                startOver(pad);
                enrol(users);
                launch(way.options);
                if (way.waitsForLoad) {
                    const auto expected = way.expected(users, pad);
                    harness->waitUntil(
                        [&] {
                            settle();
                            return chain() == expected;
                        },
                        kEventBound);
                }
                EXPECT_EQ(chain(), way.expected(users, pad));
            }
        }
    }
}

TEST_F(ColdStart, RouterAndHomeScreenGetWhatTheLaunchRecorded) {
    enrol(1);
    launch(withPush(kPayload));
    auto router = std::dynamic_pointer_cast<StartupVC>(
        std::dynamic_pointer_cast<ui::NavigationController>(delegate->rootViewController())
            ->topViewController());
    ASSERT_TRUE(router);
    EXPECT_EQ(delegate->startingURLType(), LaunchType::Cc2Payload);
    EXPECT_EQ(delegate->cc2Payload(), "01020304");
    EXPECT_EQ(router->secureManager, delegate->secureManager());
    // The router had the payload: it opens for nobody here (the user holds no keys), which
    // the router says, and it drops it.
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNotForAnyoneHereText);
    EXPECT_FALSE(router->cc2Payload);
    ASSERT_TRUE(harness->pressPopupButton("OK"));

    startOver(false);
    enrol(1);
    launch(
        withUrl("ridizavodurirav://verifycard3d?openscreen=accountoverview&error=CARD_NOT_FOUND"));
    auto home = std::dynamic_pointer_cast<HomeVC>(delegate->rootViewController());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->transitionScreen, "accountoverview");
    EXPECT_EQ(home->startingURLType, LaunchType::CardCheckReturn);
    EXPECT_TRUE(home->isRootMenu);
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->title, "");
    EXPECT_EQ(harness->shownPopup()->message, "Kort finnes ikke");
}

}  // namespace

namespace {

TEST_F(ColdStart, ARemoteStartOffersTheWayBackToItsCaller) {
    enrol(1);
    // Logged in: the home screen shows without the login over it.
    RequestInstance::sharedInstance().setIsLoggedIn(true);
    launch(
        withUrl("ridizavodurirav://"
                "remotestart?merchantid=7&returnurl=https%3A%2F%2Fbutikk.dazodoz.no%2Ftilbake"));
    ASSERT_TRUE(harness->find("Tilbake"));
    ASSERT_TRUE(harness->tap("Tilbake"));
    settle();
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://butikk.dazodoz.no/tilbake"}));

    // A pad's root screen gets the same way back.
    startOver(true);
    launcher->opened.clear();
    enrol(1);
    launch(
        withUrl("ridizavodurirav://"
                "remotestart?merchantid=7&returnurl=https%3A%2F%2Fbutikk.dazodoz.no%2Ftilbake"));
    auto pad = std::dynamic_pointer_cast<QXiPadRootViewController>(delegate->rootViewController());
    ASSERT_TRUE(pad && pad->backButtonAction);
    pad->backButtonAction();
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://butikk.dazodoz.no/tilbake"}));
}

}  // namespace
