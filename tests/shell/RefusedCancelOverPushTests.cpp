// A pushed payment open for a person when another assignment is pushed: the payment's
// cancel goes to the service, which refuses it, so the payment still waits there. The window
// names the payment it could not cancel, and offers it again once the new assignment has
// been answered, on the phone and on a pad shared by two people.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "EventWait.h"
#include "HeldReplies.h"
#include "HttpClient.h"
#include "IdentificationVC.h"
#include "InterruptedApproval.h"
#include "NavigationController.h"
#include "QXSRequest.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "Window.h"
#include "catalogue/IdentificationMessages.h"

namespace {

constexpr const char* kServerHost = "vaza.dazodoz.no";
constexpr const char* kPin = "2580";
constexpr const char* kWrongPin = "1111";
struct Person {
    const char* id;
    const char* mobile;
};
constexpr Person kPeople[] = {{"15057010077", "91234567"}, {"01017012343", "41234567"}};

constexpr const char* kPaymentText = "Betal til Butikken";
constexpr const char* kPushedText = "Logg inn hos Banken";
// What the window says of the payment whose cancel the service refused, offered again.
constexpr const char* kPaymentNotCancelledText =
    "Betalingen «Betal til Butikken» på NOK 125,50 kunne ikke avbrytes. Den åpnes igjen, så "
    "du kan svare på den.";

using State = devserver::Assignment::State;

class RefusedCancelOverPushTest : public ShellTest {
  protected:
    void TearDown() override {
        held.reset();
        expectNoExchangeLeftOpen();
        finish();
        env.reset();
    }

    // The people enrolled and logged in (one on the phone, two on a pad), the window started
    // and at the phone's home or the pad's picker.
    void start(bool pad) {
        startOver(pad);
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        for (const char* page : {"infopage-template.html", "infopage_main.html"}) {
            std::filesystem::copy_file(std::filesystem::path(VAZ_SOURCE_DIR "/resources") / page,
                                       env->resourceFolder() / page);
        }
        UserManager::setupUsesCoreData(true);
        pad_ = pad;
        for (std::size_t i = 0; i < (pad ? 2u : 1u); ++i)
            ASSERT_NO_FATAL_FAILURE(enrolAndLogIn(*env, kPeople[i].id, kPeople[i].mobile, kPin));
        SettingsManager::setTouchIdEnabled(false);
        launch(std::nullopt);
        const std::string first = pad ? "UsersVC" : "HomeVC";
        ASSERT_TRUE(waitFor([&] {
            return chain() == std::vector<std::string>{first} &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
        settle();
    }

    // The name the picker shows for `person`, as the service knows them.
    std::string nameOf(std::size_t person) const {
        const auto user = env->service().enrolledUser(kPeople[person].id);
        return user ? user->commonName : std::string();
    }

    // An assignment that only `person`'s keys open, pushed.
    devserver::IssuedAssignment push(std::size_t person, const devserver::AssignmentOrder& order) {
        const auto issued = env->assignmentForHolderAlone(kPeople[person].id, order);
        EXPECT_TRUE(issued);
        if (!issued) return {};
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        return *issued;
    }

    // The identification of a pushed request shown to `person`, loaded and ready for the
    // PIN; on a pad the picker asks first who answers it, and `person` is picked.
    std::shared_ptr<IdentificationVC> openFor(std::size_t person) {
        if (pad_) {
            const bool asked = waitFor([&] {
                for (const auto& screen : ui::Application::shared().window().presentationChain()) {
                    auto picker = std::dynamic_pointer_cast<UsersVC>(screen);
                    if (picker && picker->choosesForDelegate()) return true;
                }
                return false;
            });
            EXPECT_TRUE(asked) << "waited for the picker to ask who answers: "
                               << testing::PrintToString(chain());
            if (!asked) return nullptr;
            settle();
            EXPECT_TRUE(harness->tap(nameOf(person))) << nameOf(person);
        }
        std::shared_ptr<IdentificationVC> identification;
        const bool shown = waitFor([&] {
            auto navigation = harness->visibleNavigationController();
            identification =
                navigation
                    ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                    : nullptr;
            return identification && identification->signRequest() != nullptr &&
                   !identification->activityIndicator()->isAnimating();
        });
        EXPECT_TRUE(shown) << "waited for the identification: " << testing::PrintToString(chain());
        settle();
        return shown ? identification : nullptr;
    }

    // Approves the identification shown with the PIN, and closes its result.
    void approveShown(const std::string& requestId) {
        ASSERT_TRUE(harness->type(kPin));
        settle();
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] {
            return env->service().assignment(requestId)->state == State::Approved;
        })) << "waited for the service to record the approval: "
            << testing::PrintToString(chain());
        ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
            << testing::PrintToString(chain());
        harness->advance(3.0);
        ASSERT_TRUE(harness->tap("Lukk"));
    }

    static devserver::AssignmentOrder paymentOrder() {
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.amount = 12550;
        order.text = kPaymentText;
        return order;
    }
    static devserver::AssignmentOrder identificationOrder() {
        devserver::AssignmentOrder order;
        order.text = kPushedText;
        return order;
    }

    State recorded(const devserver::IssuedAssignment& issued) {
        return env->service().assignment(issued.requestId)->state;
    }

    // Where the person ends once nothing waits: the phone's home, or on the pad the picker or
    // a person's home.
    bool nothingLeftOpen() {
        return waitFor([&] {
            const auto shown = chain();
            return (shown == std::vector<std::string>{"HomeVC"} ||
                    shown == std::vector<std::string>{"UsersVC"} ||
                    shown == std::vector<std::string>{"QXiPadRootViewController"}) &&
                   !QXSRequest::hasUnfinishedRequests() && !harness->shownPopup();
        });
    }

    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<HeldReplies> held;
    bool pad_ = false;
};

struct Road {
    bool pad;
    // Whose payment is open, and for whom the next assignment is pushed.
    std::size_t paymentFor;
    std::size_t pushedFor;
    // The service's refusal of the payment's cancel.
    std::int32_t code;
    // What the person does with the payment offered again.
    bool approveItAgain;
    const char* name;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

class RefusedCancelOverPush : public RefusedCancelOverPushTest,
                              public testing::WithParamInterface<Road> {};

}  // namespace

// The payment's cancel refused: the window names the payment and says it opens again; the
// new assignment shows first and is approved, and then the payment, which the service still
// holds, is shown again to its person, who answers it: the service records that answer.
TEST_P(RefusedCancelOverPush, NamesThePaymentAndOffersItAgainAfterTheNewOne) {
    const Road road = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(road.pad));
    const auto payment = push(road.paymentFor, paymentOrder());
    ASSERT_TRUE(openFor(road.paymentFor));
    ASSERT_TRUE(harness->type("12"));
    settle();

    env->service().failNext(VazaMid2Commit2ccReqMsg::kType, road.code, "ERROR", "Teknisk feil.");
    const auto pushed = push(road.pushedFor, identificationOrder());
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the refused cancel to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, kPaymentNotCancelledText);
    EXPECT_EQ(recorded(payment), State::Pending);
    ASSERT_TRUE(harness->pressPopupButton("OK"));

    // The new assignment comes first.
    auto identification = openFor(road.pushedFor);
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->signRequest()->text, kPushedText);
    ASSERT_NO_FATAL_FAILURE(approveShown(pushed.requestId));

    // Then the payment, still waiting at the service.
    identification = openFor(road.paymentFor);
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->signRequest()->text, kPaymentText);
    EXPECT_EQ(identification->signRequest()->amount, 12550);
    if (road.approveItAgain) {
        ASSERT_NO_FATAL_FAILURE(approveShown(payment.requestId));
    } else {
        ASSERT_TRUE(harness->tap("Avbryt"));
        EXPECT_TRUE(waitFor([&] { return recorded(payment) == State::Cancelled; }))
            << "waited for the service to record the cancel";
    }
    EXPECT_TRUE(nothingLeftOpen()) << testing::PrintToString(chain());
    EXPECT_EQ(recorded(payment), road.approveItAgain ? State::Approved : State::Cancelled);
    EXPECT_EQ(recorded(pushed), State::Approved);
}

INSTANTIATE_TEST_SUITE_P(Roads, RefusedCancelOverPush,
                         testing::Values(Road{false, 0, 0, 99, false, "phone"},
                                         Road{true, 0, 1, 46, true, "pad_another_person_pushed"},
                                         Road{true, 1, 1, 8, false, "pad_same_person_pushed"}),
                         [](const testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });

// A wrong PIN ended the pushed payment's request, so the push's cancel fetches it again
// first; that cancel is lost on its way, and the window cannot say what became of it. Once
// the new assignment has been answered the payment is looked up again, and this time the
// service refuses the cancel: the window names the payment and offers it again.
TEST_F(RefusedCancelOverPushTest, ARefusalLearntOnTheLookUpNamesThePaymentAndOffersItAgain) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    const auto payment = push(0, paymentOrder());
    ASSERT_TRUE(openFor(0));
    ASSERT_TRUE(harness->type(kWrongPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] {
        return env->service().enrolledUser(kPeople[0].id)->pinTries == 1 &&
               !QXSRequest::hasUnfinishedRequests() &&
               !HttpClient::shared().openExchangeCountForTesting();
    })) << "waited for the wrong PIN to be refused";
    harness->advance(1.5);
    settle();
    if (harness->shownPopup()) {
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }

    held = std::make_unique<HeldReplies>(*env, kServerHost);
    const auto pushed = push(0, identificationOrder());
    // The payment fetched again, then its cancel lost before the service.
    ASSERT_TRUE(waitFor([&] { return held->held() == 1; })) << "waited for the payment's fetch";
    ASSERT_TRUE(held->releaseOne(0));
    ASSERT_TRUE(waitFor([&] { return held->held() == 1; })) << "waited for the payment's cancel";
    ASSERT_TRUE(held->drop(0, HeldReplies::Lost::BeforeTheService));
    held.reset();
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the lost cancel to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, InterruptedApproval::kCancelUnconfirmedText);
    EXPECT_EQ(recorded(payment), State::Pending);
    ASSERT_TRUE(harness->pressPopupButton("OK"));

    auto identification = openFor(0);
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->signRequest()->text, kPushedText);
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return recorded(pushed) == State::Approved; }))
        << "waited for the service to record the approval: " << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    harness->advance(3.0);
    // The look-up that follows the new assignment's road meets a refusal of the cancel.
    env->service().failNext(VazaMid2Commit2ccReqMsg::kType, 99, "ERROR", "Teknisk feil.");
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the refused cancel to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, kPaymentNotCancelledText);
    EXPECT_EQ(recorded(payment), State::Pending);
    ASSERT_TRUE(harness->pressPopupButton("OK"));

    identification = openFor(0);
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->signRequest()->text, kPaymentText);
    ASSERT_TRUE(harness->tap("Avbryt"));
    EXPECT_TRUE(waitFor([&] { return recorded(payment) == State::Cancelled; }))
        << "waited for the service to record the cancel";
    EXPECT_TRUE(nothingLeftOpen()) << testing::PrintToString(chain());
}

// The person cancels a pushed payment, which the service refuses: the window says so, and
// offers the payment again once the words are read. Before they are, a new assignment is
// pushed: the window shows that one, as its notification announced, not the payment in its
// place; the payment, still waiting at the service, is offered again once the new one has
// been answered.
TEST_F(RefusedCancelOverPushTest, APushComingAsAPaymentIsOfferedAgainIsShownFirst) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    const auto payment = push(0, paymentOrder());
    ASSERT_TRUE(openFor(0));

    held = std::make_unique<HeldReplies>(*env, kServerHost);
    env->service().failNext(VazaMid2Commit2ccReqMsg::kType, 99, "ERROR", "Teknisk feil.");
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return held->held() == 1; })) << "waited for the cancel";
    ASSERT_TRUE(held->releaseOne(0));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the refusal to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, kPaymentNotCancelledText);
    settle();
    EXPECT_EQ(held->held(), 0u) << "the payment was offered again before its words were read";

    const auto pushed = push(0, identificationOrder());
    held.reset();
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    auto identification = openFor(0);
    ASSERT_TRUE(identification);
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(identification->signRequest()->text, kPushedText);
    EXPECT_EQ(recorded(payment), State::Pending);
    ASSERT_NO_FATAL_FAILURE(approveShown(pushed.requestId));

    identification = openFor(0);
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->signRequest()->text, kPaymentText);
    ASSERT_TRUE(harness->tap("Avbryt"));
    EXPECT_TRUE(waitFor([&] { return recorded(payment) == State::Cancelled; }))
        << "waited for the service to record the cancel";
    EXPECT_TRUE(nothingLeftOpen()) << testing::PrintToString(chain());
    EXPECT_EQ(recorded(pushed), State::Approved);
}
