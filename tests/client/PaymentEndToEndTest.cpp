/*
 * Runs card payments from the client's manager through to a test service and checks both ends:
 * what the recording screen heard and what the service verified and booked. A payment needs a
 * registered card, so registerCard comes before the withdrawals that are expected to succeed.
 * Sending is asynchronous, so the request queue is drained before the screen or the service is
 * read. Amounts count hundredths of a krone, 15000 being 150 kroner, and balances carry over from
 * one step of a test to the next.
 */
#include <gtest/gtest.h>

#include "CVC.h"
#include "EnrolledDeviceTest.h"
#include "LogCapture.h"
#include "Mid2PaymentRequest.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/PaymentMessages.h"

namespace {

constexpr const char* kCardNumber = "4925000000001234";
constexpr const char* kBankAccount = "15031234567";
constexpr const char* kWrongPin = "1111";

class PaymentEndToEndTest : public EnrolledDeviceTest {
  protected:
    // The ASSERT lines return from this helper only, so the calling test continues even when
    // registration failed. The reply carries the card number masked: of 16 digits, twelve become
    // asterisks and 1234 stays.
    void registerCard() {
        auto screen = std::make_shared<RecordingScreen>();
        manager->createSetCreditcardInfoRequestWithCardNumber(kCardNumber, "12/29", kPin,
                                                              holder().dazodozId, screen);
        ASSERT_TRUE(drained());
        const auto* card = screen->lastReply<VazaMid2SetCreditCardInfoRespMsg>();
        ASSERT_NE(card, nullptr) << screen->firstError();
        EXPECT_EQ(card->cardNumber, "************1234");
        EXPECT_EQ(card->expiryDate, "12/29");
    }

    // Returns a value, so a queue that does not drain can only be reported with EXPECT; ASSERT
    // needs a void function. Callers then judge the screen, which may hold a reply, error codes or
    // a transport failure.
    std::shared_ptr<RecordingScreen> withdraw(std::int64_t amount, const std::string& pin) {
        auto screen = std::make_shared<RecordingScreen>();
        manager->createWithdrawRequestWithAmount(amount, "123", std::nullopt, std::nullopt, pin,
                                                 screen);
        EXPECT_TRUE(drained());
        return screen;
    }

    // Gives an empty record when nothing was verified, so the caller's comparisons fail instead of
    // back() being called on an empty list.
    devserver::VerifiedOperation lastVerified() {
        const auto verified = env.service().verifiedOperations();
        if (verified.empty()) return {};
        return verified.back();
    }
};

}  // namespace

TEST_F(PaymentEndToEndTest, AWithdrawalAndPaybacksAreVerifiedWithTheAmountsTheServiceRecorded) {
    const unsigned level = VAZLogger::logLevel();
    VAZLogger::setLogLevel(5);
    // Held in an optional so that capturing can end in the middle of the test with reset(). It
    // starts before the card is registered, so the two checks further down cover the registration
    // as well as the withdrawal.
    std::optional<LogCapture> log(std::in_place);
    registerCard();
    auto users = UserManager::sharedManager();
    // Read after the card registration, which has its own traffic, so the differences checked
    // below belong to the withdrawal alone.
    const std::int64_t sequenceBefore = users->getClientSequenceNo();
    const std::int64_t counterBefore = users->getRequestCounter();
    const std::size_t postsBefore = env.server().requests().size();

    // 150 kroner from the card.
    const auto fetched = withdraw(15000, kPin);
    const auto* withdrawal = fetched->lastReply<VazaMid2WithdrawRespMsg>();
    ASSERT_NE(withdrawal, nullptr) << fetched->firstError();
    EXPECT_EQ(withdrawal->newBalance, 15000);
    EXPECT_EQ(withdrawal->currency, "NOK");
    // One exchange is for the session and the next carries the payment, hence two sent messages
    // and two posts for a single withdrawal.
    EXPECT_EQ(fetched->sent, 2);
    EXPECT_EQ(env.server().requests().size() - postsBefore, 2u);
    auto verified = lastVerified();
    EXPECT_EQ(verified.type, 63);
    EXPECT_EQ(verified.amount, 15000);
    EXPECT_EQ(verified.currency, "NOK");
    EXPECT_EQ(verified.signatureType, 50);
    EXPECT_EQ(verified.challengeText, "WithdrawMoney");
    EXPECT_EQ(verified.signedWith, devserver::SignedWith::HolderPin);
    VAZLogger::setLogLevel(level);
    EXPECT_FALSE(log->contains(kPin));
    EXPECT_FALSE(log->contains(kCardNumber));
    log.reset();

    // A payment spends two sequence numbers and one request counter, on both sides.
    EXPECT_EQ(users->getClientSequenceNo(), sequenceBefore + 2);
    EXPECT_EQ(users->getRequestCounter(), counterBefore + 1);
    EXPECT_EQ(holder().sequenceNumber, sequenceBefore + 2);
    EXPECT_EQ(holder().requestCounter, counterBefore + 1);

    // 50 kroner back to a named bank account, whose number is the signed text.
    auto named = std::make_shared<RecordingScreen>();
    manager->createDepositRequestWithBankAccount(kBankAccount, 5000, kPin, named);
    ASSERT_TRUE(drained());
    const auto* payback = named->lastReply<VazaMid2DepositRespMsg>();
    ASSERT_NE(payback, nullptr) << named->firstError();
    EXPECT_EQ(payback->newBalance, 10000);
    verified = lastVerified();
    EXPECT_EQ(verified.type, 65);
    EXPECT_EQ(verified.amount, 5000);
    EXPECT_EQ(verified.challengeText, kBankAccount);

    // 25 kroner back to the account the service knows, signed over "Deposit".
    auto plain = std::make_shared<RecordingScreen>();
    manager->createDepositRequestWithAmount(2500, kPin, plain);
    ASSERT_TRUE(drained());
    ASSERT_NE(plain->lastReply<VazaMid2DepositRespMsg>(), nullptr) << plain->firstError();
    EXPECT_EQ(plain->lastReply<VazaMid2DepositRespMsg>()->newBalance, 7500);
    verified = lastVerified();
    EXPECT_EQ(verified.amount, 2500);
    EXPECT_EQ(verified.challengeText, "Deposit");

    const auto wallet = env.service().wallet(kIdNumber);
    ASSERT_TRUE(wallet);
    EXPECT_EQ(wallet->balance, 7500);
    // Paybacks do not restore the card's allowance: 7500 went back, yet the limit is still lower
    // by the full 15000.
    EXPECT_EQ(wallet->cardLimit, devserver::AccountOperations::kCardLimit - 15000);
    ASSERT_EQ(wallet->transactions.size(), 3u);
    // Withdrawals are booked positive and paybacks negative, oldest first, so the entries add up
    // to the balance: 15000 - 5000 - 2500 = 7500.
    EXPECT_EQ(wallet->transactions[0].amount, 15000);
    EXPECT_EQ(wallet->transactions[1].amount, -5000);
    EXPECT_EQ(wallet->transactions[2].amount, -2500);
}

TEST_F(PaymentEndToEndTest, RefusedPaymentsMoveNoMoney) {
    // No card to fetch from yet.
    EXPECT_EQ(withdraw(1000, kPin)->codes, std::vector<std::int32_t>{14});
    registerCard();
    ASSERT_NE(withdraw(10000, kPin)->lastReply<VazaMid2WithdrawRespMsg>(), nullptr);

    // The wrong PIN, more than the balance, more than the card allows.
    const auto wrongPin = withdraw(1000, kWrongPin);
    ASSERT_EQ(wrongPin->codes, std::vector<std::int32_t>{2});
    EXPECT_EQ(wrongPin->texts[0], "Feil PIN-kode. Prøv igjen.");
    auto tooMuch = std::make_shared<RecordingScreen>();
    // One more than the balance of 10000, the smallest amount that must be refused.
    manager->createDepositRequestWithAmount(10001, kPin, tooMuch);
    ASSERT_TRUE(drained());
    ASSERT_EQ(tooMuch->codes, std::vector<std::int32_t>{5});
    EXPECT_EQ(tooMuch->errors[0], "MID2ERR_INSUFFICIENT_FUNDS");
    // The first withdrawal already used 10000 of the card's limit, so asking for the whole limit
    // overshoots what is left by 10000.
    EXPECT_EQ(withdraw(devserver::AccountOperations::kCardLimit, kPin)->codes,
              std::vector<std::int32_t>{5});

    EXPECT_EQ(env.service().wallet(kIdNumber)->balance, 10000);
    EXPECT_EQ(env.service().wallet(kIdNumber)->transactions.size(), 1u);
}

TEST_F(PaymentEndToEndTest, UnreadableRepliesAndLostConnectionsAreToldApartAndLeaveTheTouchIdFlag) {
    registerCard();
    manager->setIsFingerprintLogin(true);

    env.server().injectFault({TestFault::Kind::GarbageBody});
    const auto garbled = withdraw(1000, kPin);
    ASSERT_EQ(garbled->codes, std::vector<std::int32_t>{0});
    EXPECT_EQ(garbled->errors[0], "MessgeDecodeFailed");
    EXPECT_EQ(garbled->texts[0], "Kan ikke overføre melding");
    EXPECT_EQ(garbled->finished, 1);

    // The session's exchange lost: the payment never went, a plain transport failure.
    env.server().injectFault({TestFault::Kind::DropConnection});
    const auto lost = withdraw(1000, kPin);
    // A transport failure is counted in failed and brings no code, unlike the garbled reply above,
    // which came as error code 0.
    EXPECT_EQ(lost->failed, 1);
    EXPECT_TRUE(lost->codes.empty());
    EXPECT_EQ(lost->finished, 1);
    EXPECT_EQ(env.service().wallet(kIdNumber)->balance, 0);

    // The payment's own answer lost after the service took it: told as a reply that could
    // not be read, never as a payment that did not go.
    TestFault afterTheService{TestFault::Kind::DropConnection};
    // Lets the session's exchange through and hits the second post, the payment itself.
    afterTheService.skip = 1;
    env.server().injectFault(afterTheService);
    const auto taken = withdraw(1000, kPin);
    EXPECT_EQ(taken->failed, 0);
    ASSERT_EQ(taken->codes, std::vector<std::int32_t>{0});
    EXPECT_EQ(taken->errors[0], "MessgeDecodeFailed");
    EXPECT_EQ(taken->finished, 1);
    // The money moved although the screen heard an error, so repeating the withdrawal at this
    // point would move another 1000.
    EXPECT_EQ(env.service().wallet(kIdNumber)->balance, 1000);

    EXPECT_TRUE(manager->isFingerprintLogin());
}

TEST_F(PaymentEndToEndTest, ACardCodeRememberedWithAWithdrawalPaysTheNextOneAlone) {
    registerCard();
    // Varies how the card code is supplied while amount and PIN stay fixed. Each withdrawal that
    // succeeds adds 1000 to the balance.
    const auto send = [&](const std::optional<std::string>& typed,
                          const std::optional<Bytes>& ciphertext, const std::optional<Bytes>& key) {
        auto screen = std::make_shared<RecordingScreen>();
        manager->createWithdrawRequestWithAmount(1000, typed, ciphertext, key, kPin, screen);
        EXPECT_TRUE(drained());
        return screen;
    };
    const auto enciphered = CVC("737").encipher();
    ASSERT_TRUE(enciphered);

    // The ciphertext alone means nothing before a key is remembered.
    EXPECT_EQ(send(std::nullopt, enciphered->ciphertext, std::nullopt)->codes,
              std::vector<std::int32_t>{99});
    EXPECT_FALSE(env.service().wallet(kIdNumber)->cvcStored);

    // Remembered: the service keeps the key and says so; the ciphertext alone then pays.
    const auto remembering = send(std::nullopt, enciphered->ciphertext, enciphered->key);
    ASSERT_TRUE(remembering->lastReply<VazaMid2WithdrawRespMsg>()) << remembering->firstError();
    EXPECT_TRUE(env.service().wallet(kIdNumber)->cvcStored);
    const auto alone = send(std::nullopt, enciphered->ciphertext, std::nullopt);
    ASSERT_TRUE(alone->lastReply<VazaMid2WithdrawRespMsg>()) << alone->firstError();
    // Two of the three withdrawals so far were paid, 2 x 1000; the refused first one added
    // nothing.
    EXPECT_EQ(env.service().wallet(kIdNumber)->balance, 2000);

    // Another ciphertext does not open with the kept key; a new card forgets it.
    const auto other = CVC("737").encipher();
    ASSERT_TRUE(other);
    EXPECT_EQ(send(std::nullopt, other->ciphertext, std::nullopt)->codes,
              std::vector<std::int32_t>{99});
    registerCard();
    EXPECT_FALSE(env.service().wallet(kIdNumber)->cvcStored);
}
