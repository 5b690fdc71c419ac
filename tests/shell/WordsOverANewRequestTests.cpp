// Words left up, unanswered, when a new request's screen comes (a push's form, or on a pad the
// picker asking who answers it): only words true of what is under them stay. Words a screen
// said go with it; words about a request that has ended go when another request's screen
// comes. On the phone and on a pad shared by two people.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "ErrorHandler.h"
#include "EventWait.h"
#include "HttpClient.h"
#include "IdentificationVC.h"
#include "NavigationController.h"
#include "QXSRequest.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "Window.h"

namespace {

constexpr const char* kPin = "2580";
struct Person {
    const char* id;
    const char* mobile;
};
constexpr Person kPeople[] = {{"15057010077", "91234567"}, {"01017012343", "41234567"}};

class WordsOverANewRequestTest : public ShellTest {
  protected:
    void TearDown() override {
        expectNoExchangeLeftOpen();
        finish();
        env.reset();
    }

    // The people enrolled and logged in (one on the phone, two on a pad), the window started:
    // the phone's home, or on the pad the first person's home.
    void start(bool pad) {
        pad_ = pad;
        startOver(pad_);
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        UserManager::setupUsesCoreData(true);
        for (std::size_t i = 0; i < (pad_ ? 2u : 1u); ++i)
            ASSERT_NO_FATAL_FAILURE(enrolAndLogIn(*env, kPeople[i].id, kPeople[i].mobile, kPin));
        SettingsManager::setTouchIdEnabled(false);
        launch(std::nullopt);
        if (pad_) {
            ASSERT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"UsersVC"}; }))
                << testing::PrintToString(chain());
            settle();
            ASSERT_TRUE(harness->tap(nameOf(0)));
        }
        ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
            << testing::PrintToString(chain());
        settle();
    }

    bool atHome() const {
        return chain() == std::vector<std::string>{pad_ ? "QXiPadRootViewController" : "HomeVC"};
    }

    std::string nameOf(std::size_t person) const {
        const auto user = env->service().enrolledUser(kPeople[person].id);
        return user ? user->commonName : std::string();
    }

    // A payment of 125,50 kr that only `person`'s keys open, pushed.
    devserver::IssuedAssignment push(std::size_t person) {
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.amount = 12550;
        const auto issued = env->assignmentForHolderAlone(kPeople[person].id, order);
        EXPECT_TRUE(issued);
        if (!issued) return {};
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        return *issued;
    }

    // The picker that asks who answers a request, once it shows.
    bool pickerAsks() {
        const bool asked = waitFor([&] {
            for (const auto& screen : ui::Application::shared().window().presentationChain()) {
                auto picker = std::dynamic_pointer_cast<UsersVC>(screen);
                if (picker && picker->choosesForDelegate() && picker->isVisible()) return true;
            }
            return false;
        });
        if (asked) settle();
        return asked;
    }

    // The pushed payment's form, loaded and taking the PIN.
    std::shared_ptr<IdentificationVC> formShown() {
        std::shared_ptr<IdentificationVC> identification;
        const bool shown = waitFor([&] {
            auto navigation = harness->visibleNavigationController();
            identification =
                navigation
                    ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                    : nullptr;
            return identification && identification->signRequest() != nullptr &&
                   !QXSRequest::hasUnfinishedRequests();
        });
        EXPECT_TRUE(shown) << "waited for the payment's form: " << testing::PrintToString(chain());
        if (shown) settle();
        return shown ? identification : nullptr;
    }

    // The screen of the request pushed for `person`: its form, or on a pad for the other
    // person the picker asking who answers it.
    bool newRequestsScreen(std::size_t person) {
        if (pad_ && person == 1) return pickerAsks();
        if (pad_ && !pickerAsks()) return false;
        if (pad_) {
            EXPECT_TRUE(harness->tap(nameOf(person)));
        }
        return formShown() != nullptr;
    }

    std::string shown() const {
        const auto popup = harness->shownPopup();
        return popup ? popup->title + "|" + popup->message : std::string();
    }

    std::unique_ptr<TestServiceEnvironment> env;
    bool pad_ = false;
};

class WordsOverANewRequest : public WordsOverANewRequestTest,
                             public testing::WithParamInterface<bool> {};
using WordsOverAPushedForm = WordsOverANewRequestTest;

}  // namespace

// "Avbryt" on a payment that expired meanwhile closes its flow, and the cancel's answer says
// that it expired, over the home. Left up, those words go when the next request's screen
// comes: its form, or on a pad the picker asking who answers it for the other person. They are
// not true of it.
TEST_P(WordsOverANewRequest, AnExpiredRequestsWordsGoWhenTheNextRequestsScreenComes) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    const auto expired = push(0);
    if (pad_) {
        ASSERT_TRUE(pickerAsks()) << testing::PrintToString(chain());
        ASSERT_TRUE(harness->tap(nameOf(0)));
    }
    ASSERT_TRUE(formShown());
    ASSERT_TRUE(env->service().expireAssignment(expired.requestId));
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the cancel to say that it expired";
    ASSERT_EQ(harness->shownPopup()->message, IdentificationVC::kExpiredText);
    // The flow has closed under the words, back at the home.
    ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    ASSERT_EQ(harness->shownPopup()->message, IdentificationVC::kExpiredText);

    const auto next = push(pad_ ? 1 : 0);
    ASSERT_TRUE(newRequestsScreen(pad_ ? 1 : 0)) << testing::PrintToString(chain());
    EXPECT_EQ(shown(), "") << "over the next request's screen";
    EXPECT_EQ(env->service().assignment(next.requestId)->state,
              devserver::Assignment::State::Pending);
    if (!pad_) {
        ASSERT_TRUE(harness->tap("Avbryt"));
        ASSERT_TRUE(waitFor([&] {
            return env->service().assignment(next.requestId)->state ==
                   devserver::Assignment::State::Cancelled;
        })) << "waited for the cancel of the next request";
    } else {
        ASSERT_TRUE(harness->tap("Avbryt"));
    }
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
}

INSTANTIATE_TEST_SUITE_P(Roads, WordsOverANewRequest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "pad" : "phone");
                         });

// "Hent oppdrag" on the phone's home with nothing waiting says so. Left up, the words go with
// the home when a push brings a request a moment later: they are not true of it.
TEST_F(WordsOverAPushedForm, NoRequestWaitingGoesWithTheHomeWhenAPushComes) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_TRUE(harness->tap("Hent oppdrag"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the home to say that nothing waits";
    ASSERT_EQ(harness->shownPopup()->message, ErrorHandler::kNoPendingAssignmentText);

    push(0);
    ASSERT_TRUE(newRequestsScreen(0)) << testing::PrintToString(chain());
    EXPECT_EQ(shown(), "") << "over the pushed payment's form";
}

// A request's link handed to the running window is told to need a start, in words that wait
// behind the home's own alert. A push then takes the home away before they show: neither is
// said over the pushed payment, whose form they are not about. The link's words, never read,
// are said once its flow has closed, so that the person who opened the link hears why
// nothing followed.
TEST_F(WordsOverAPushedForm, ALinksWordsWaitingBehindTheHomesGoWithIt) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_TRUE(harness->tap("Hent oppdrag"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the home to say that nothing waits";
    EXPECT_TRUE(harness->application().handleOpenURL("ridizavodurirav://sign", "browser"));
    settle();
    ASSERT_EQ(harness->waitingPopups(), 1u) << "the link's words do not wait";

    push(0);
    ASSERT_TRUE(newRequestsScreen(0)) << testing::PrintToString(chain());
    EXPECT_EQ(shown(), "") << "over the pushed payment's form";
    EXPECT_EQ(harness->waitingPopups(), 0u);
    harness->advance(3.0);
    settle();
    EXPECT_EQ(shown(), "") << "over the pushed payment's form, a moment later";

    ASSERT_TRUE(harness->tap("Avbryt"));
    const std::string linkWords = std::string(DazodozRozodeVazAppDelegate::kLinkNeedsAStartTitle) +
                                  "|" + DazodozRozodeVazAppDelegate::kLinkNeedsAStartText;
    std::vector<std::string> said;
    ASSERT_TRUE(waitFor([&] {
        const std::string now = shown();
        if (!now.empty() && (said.empty() || said.back() != now)) said.push_back(now);
        if (!now.empty() && now != linkWords) {
            harness->pressPopupButton("OK");
            harness->advance(1.0);
        }
        harness->advance(0.5);
        return atHome() && now == linkWords;
    })) << "waited for the link's words at the home: "
        << testing::PrintToString(said) << " " << testing::PrintToString(chain());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    harness->advance(3.0);
    settle();
    EXPECT_EQ(shown(), "") << "said twice";
}
