#include <gtest/gtest.h>

#include <string>

#include "EnrolledDeviceTest.h"
#include "Mid2Request.h"
#include "catalogue/CredentialMessages.h"

// What the service refuses when a holder changes or unblocks the PIN or sets security
// answers: each credential is checked by the service itself, a refusal changes nothing,
// and what is good once (the letter's code, the token for new answers) is gone after use.
namespace {

class CredentialRefusalsEndToEndTest : public EnrolledDeviceTest {
  protected:
    // Sends one request through `send` and returns what the screen heard.
    template <class Send>
    std::shared_ptr<RecordingScreen> run(Send send) {
        auto screen = std::make_shared<RecordingScreen>();
        send(screen);
        EXPECT_TRUE(drained());
        return screen;
    }
    static std::int32_t codeOf(const RecordingScreen& screen) {
        return screen.codes.empty() ? 0 : screen.codes.back();
    }
    std::string orderLetter() {
        const auto screen = run([&](auto& s) { manager->createGenerateUBCRequestWithDelegate(s); });
        EXPECT_TRUE(screen->lastReply<VazaMid2GenerateUbcRespMsg>()) << screen->firstError();
        const auto letters = env.service().sentLetters();
        return letters.empty() ? std::string() : letters.back().unblockCode;
    }
    // Blocks the PIN with wrong logins, as a person would.
    void blockThePin() {
        for (int i = 0; i < 3; ++i) {
            run([&](auto& s) { manager->createLoginRequestWithDelegate(s, "0000"); });
        }
        ASSERT_EQ(holder().pinTries, 3);
    }
    void login(const std::string& pin, std::int32_t expectedCode) {
        const auto screen = run([&](auto& s) { manager->createLoginRequestWithDelegate(s, pin); });
        EXPECT_EQ(codeOf(*screen), expectedCode) << "login with " << pin;
    }
};

}  // namespace

// A PIN change is signed with the current PIN: a wrong one is refused (and counted), the
// right one sets the new PIN, which the next login needs.
TEST_F(CredentialRefusalsEndToEndTest, ChangingThePinNeedsTheCurrentOne) {
    auto refused = run([&](auto& s) { manager->createChangePinRequest("1111", "2468", s); });
    EXPECT_EQ(codeOf(*refused), 2);
    EXPECT_EQ(holder().pin, kPin);
    EXPECT_EQ(holder().pinTries, 1);

    auto changed = run([&](auto& s) { manager->createChangePinRequest(kPin, "2468", s); });
    EXPECT_TRUE(changed->lastReply<VazaMid2ChangePinRespMsg>()) << changed->firstError();
    EXPECT_EQ(holder().pin, "2468");
    EXPECT_EQ(holder().pinTries, 0);
    login(kPin, 2);
    login("2468", 0);
}

// The letter's code unblocks a blocked PIN once; a wrong code changes nothing.
TEST_F(CredentialRefusalsEndToEndTest, TheLetterCodeUnblocksOnceAndOnlyWhenRight) {
    ASSERT_NO_FATAL_FAILURE(blockThePin());
    login(kPin, 3);
    const std::string code = orderLetter();
    ASSERT_EQ(code.size(), 8u);

    auto wrong = run([&](auto& s) {
        manager->createUnblockPinByUbcRequest(code == "00000000" ? "11111111" : "00000000", "1357",
                                              s);
    });
    EXPECT_EQ(codeOf(*wrong), 12);
    EXPECT_EQ(holder().pinTries, 3);

    auto unblocked = run([&](auto& s) { manager->createUnblockPinByUbcRequest(code, "1357", s); });
    const auto* reply = unblocked->lastReply<VazaMid2UnblockPinByUbcRespMsg>();
    ASSERT_TRUE(reply) << unblocked->firstError();
    EXPECT_FALSE(reply->qaToken.value_or("").empty());
    EXPECT_EQ(holder().pinTries, 0);
    login("1357", 0);

    auto again = run([&](auto& s) { manager->createUnblockPinByUbcRequest(code, "2468", s); });
    EXPECT_EQ(codeOf(*again), 12);
    login("1357", 0);
}

// New answers need the token of the unblocking, once, two different known questions and
// answers that are not blank; unblocking by answers then needs the right answers (compared
// without surrounding blanks and case) and resets the wrong-PIN count.
TEST_F(CredentialRefusalsEndToEndTest, SecurityAnswersAreSetWithTheTokenAndCheckedWhenUnblocking) {
    ASSERT_NO_FATAL_FAILURE(blockThePin());
    const std::string code = orderLetter();
    auto unblocked = run([&](auto& s) { manager->createUnblockPinByUbcRequest(code, "1357", s); });
    const auto* reply = unblocked->lastReply<VazaMid2UnblockPinByUbcRespMsg>();
    ASSERT_TRUE(reply) << unblocked->firstError();
    const std::string token = reply->qaToken.value_or("");

    struct Refused {
        const char* why;
        std::string token;
        std::int64_t question1;
        std::string answer1;
        std::int64_t question2;
        std::string answer2;
    };
    const Refused refusals[] = {
        {"another token", token + "0", 11, "Pusur", 13, "Bergen"},
        {"one question twice", token, 11, "Pusur", 11, "Bergen"},
        {"an unknown question", token, 11, "Pusur", 99, "Bergen"},
        {"a blank answer", token, 11, "  ", 13, "Bergen"},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.why);
        auto screen = run([&](auto& s) {
            manager->createSetSecurityAnswersRequestWithQAToken(r.token, r.question1, r.answer1,
                                                                r.question2, r.answer2, s);
        });
        EXPECT_EQ(codeOf(*screen), 99);
    }
    auto set = run([&](auto& s) {
        manager->createSetSecurityAnswersRequestWithQAToken(token, 11, " Pusur ", 13, "Bergen", s);
    });
    EXPECT_TRUE(set->lastReply<VazaMid2SetSecurityAnswersRespMsg>()) << set->firstError();
    auto reused = run([&](auto& s) {
        manager->createSetSecurityAnswersRequestWithQAToken(token, 12, "Hansen", 14, "Olsen", s);
    });
    EXPECT_EQ(codeOf(*reused), 99);

    ASSERT_NO_FATAL_FAILURE(blockThePin());
    auto wrong = run([&](auto& s) {
        manager->createUnblockPinByRequestQuestion1(11, 13, "Pusur", "Oslo", "9753", s);
    });
    EXPECT_EQ(codeOf(*wrong), 13);
    EXPECT_EQ(holder().pinTries, 3);

    auto right = run([&](auto& s) {
        manager->createUnblockPinByRequestQuestion1(11, 13, "pusur", "BERGEN ", "9753", s);
    });
    EXPECT_TRUE(right->lastReply<VazaMid2UnblockPinBySecurityQuestionsRespMsg>())
        << right->firstError();
    EXPECT_EQ(holder().pinTries, 0);
    login("9753", 0);
}
