/*
 * Checks the card check and the withdrawals against the simulated service, with requests sent
 * through the manager and the page worked by CardCheckBrowser. A card has to be registered first,
 * because the address of the page is built from the number and expiry the service reports. A
 * confirmed check then moves the card from kVerifiedManually to kVerified3DSecure. Requests are
 * asynchronous, so the helpers drain them before they read what a RecordingScreen received.
 */
#include <gtest/gtest.h>

#include "CardCheckBrowser.h"
#include "CardUtil.h"
#include "CommonUtil.h"
#include "EnrolledDeviceTest.h"
#include "QXCryptoUtil.h"
#include "URLParser.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/PaymentMessages.h"

namespace {

constexpr const char* kReturnAddress = "ridizavodurirav://verifycard3d?openscreen=accountoverview";

// The service's side of the wallet roads: the card check and the three forms of a withdrawal.
class CardCheckServiceTest : public EnrolledDeviceTest {
  protected:
    // A failed ASSERT only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void registerCard() {
        auto screen = std::make_shared<RecordingScreen>();
        manager->createSetCreditcardInfoRequestWithCardNumber("4925000000001234", "1229", kPin,
                                                              holder().npsAccount, screen);
        ASSERT_TRUE(drained());
        ASSERT_NE(screen->lastReply<VazaMid2SetCreditCardInfoRespMsg>(), nullptr)
            << screen->firstError();
    }

    // Asks the service anew on each call, so an expectation sees the state left by the step before
    // it. Without a reply a default message comes back, which keeps the callers from dereferencing
    // null.
    VazaMid2GetCreditCardInfoRespMsg cardInfo() {
        auto screen = std::make_shared<RecordingScreen>();
        manager->createCreditcardInfoRequestWithDelegate(screen);
        EXPECT_TRUE(drained());
        const auto* info = screen->lastReply<VazaMid2GetCreditCardInfoRespMsg>();
        return info ? *info : VazaMid2GetCreditCardInfoRespMsg{};
    }

    // The address the card screen opens, for the card as the service shows it.
    std::string checkAddress(const std::string& returnAddress = kReturnAddress) {
        const auto info = cardInfo();
        std::string hash = CardUtil::generateHashWithCard(info.creditcardNumber.value_or(""),
                                                          info.expiryDate.value_or(""));
        // The cast keeps the argument in the range std::tolower accepts; a negative char would be
        // undefined behaviour.
        for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return CommonUtil::generateVerficationUrl(manager->getQXServerDomain(), hash,
                                                  holder().dazodozId, returnAddress)
            .value_or("");
    }

    // The arguments that are set choose the form: plain alone is a typed code, cipher with key is
    // a code to be remembered, and cipher alone relies on the key the service already keeps. The
    // screen is returned for a refused withdrawal too, so the caller tells the outcome by
    // lastReply.
    std::shared_ptr<RecordingScreen> withdraw(std::int64_t amount,
                                              const std::optional<std::string>& plain,
                                              const std::optional<Bytes>& cipher,
                                              const std::optional<Bytes>& key) {
        auto screen = std::make_shared<RecordingScreen>();
        manager->createWithdrawRequestWithAmount(amount, plain, cipher, key, kPin, screen);
        EXPECT_TRUE(drained());
        return screen;
    }
};

TEST_F(CardCheckServiceTest, ARegisteredCardIsCheckedOnThePageAndTheWayBackIsTheAppsLink) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    EXPECT_EQ(cardInfo().paymentCardVerified, CardUtil::kVerifiedManually);
    const std::string address = checkAddress();
    // Searching backwards from position 0 can match at index 0 only, which makes this a test of
    // the prefix.
    EXPECT_EQ(address.rfind("https://www.test1.dazodoz.no/minside-api/public/v1/verifycard/?", 0),
              0u)
        << address;

    const auto shown = CardCheckBrowser::load("GET", address);
    ASSERT_TRUE(shown.ok()) << shown.error->localizedDescription;
    EXPECT_NE(CardCheckBrowser::pageOf(shown).find("Bekreft kortet"), std::string::npos);

    EXPECT_EQ(CardCheckBrowser::confirmCard(address), kReturnAddress);
    EXPECT_EQ(cardInfo().paymentCardVerified, CardUtil::kVerified3DSecure);

    // Once checked, the page says so in the application's words.
    const auto again = CardCheckBrowser::confirmCard(address);
    ASSERT_TRUE(again);
    EXPECT_EQ(URLParser(*again).valueForVariable("error"), "CARD_ALREADY_VERIFIED");
    EXPECT_EQ(URLParser(*again).valueForVariable("openscreen"), "accountoverview");
}

TEST_F(CardCheckServiceTest, AWrongHashOrACancelComesBackWithAnErrorAndAForeignReturnIsRefused) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    const std::string address = checkAddress();
    const auto cancelled = CardCheckBrowser::confirmCard(address, true);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(URLParser(*cancelled).valueForVariable("error"), "CARD_VERIFICATION_CANCELED");

    std::string wrongCard = address;
    // The 5 skips "card=" and lands on the first character of the hash. It becomes 'b' if it was
    // 'a' and 'a' otherwise, so the hash differs while its length stays the same.
    const auto card = wrongCard.find("card=") + 5;
    wrongCard[card] = wrongCard[card] == 'a' ? 'b' : 'a';
    const auto refused = CardCheckBrowser::confirmCard(wrongCard);
    ASSERT_TRUE(refused);
    EXPECT_EQ(URLParser(*refused).valueForVariable("error"), "INVALID_CARD_NUMBER");
    // Neither the cancelled check nor the wrong hash has changed the card's status.
    EXPECT_EQ(cardInfo().paymentCardVerified, CardUtil::kVerifiedManually);

    // Uses load directly because the status is what is tested; confirmCard would turn the 400 into
    // an empty result.
    const auto foreign = CardCheckBrowser::load("GET", checkAddress("https://example.com/x"));
    ASSERT_TRUE(foreign.ok());
    EXPECT_EQ(foreign.status, 400);
}

TEST_F(CardCheckServiceTest, TheServiceKeepsTheKeyOfARememberedCodeAndOpensTheCiphertextAlone) {
    ASSERT_NO_FATAL_FAILURE(registerCard());
    ASSERT_EQ(CardCheckBrowser::confirmCard(checkAddress()), kReturnAddress);

    auto typed = withdraw(10000, "123", std::nullopt, std::nullopt);
    ASSERT_NE(typed->lastReply<VazaMid2WithdrawRespMsg>(), nullptr) << typed->firstError();
    // A code sent in plain leaves no key behind, so the flag seen further down comes from the
    // remembered code alone.
    EXPECT_FALSE(cardInfo().cvcKeyStored);

    const Bytes key = *QXCryptoUtil::createDESKey();
    const std::string code = "321";
    const Bytes cipher = *QXCryptoUtil::desEncrypt(Bytes(code.begin(), code.end()), key);
    auto remembered = withdraw(20000, std::nullopt, cipher, key);
    ASSERT_NE(remembered->lastReply<VazaMid2WithdrawRespMsg>(), nullptr)
        << remembered->firstError();
    EXPECT_TRUE(cardInfo().cvcKeyStored);

    // No key goes along this time, so this succeeds only if the service kept the one from the
    // withdrawal before.
    auto stored = withdraw(5000, std::nullopt, cipher, std::nullopt);
    ASSERT_NE(stored->lastReply<VazaMid2WithdrawRespMsg>(), nullptr) << stored->firstError();
    // Each withdrawal adds to the wallet: 10000 + 20000 + 5000 = 35000.
    EXPECT_EQ(stored->lastReply<VazaMid2WithdrawRespMsg>()->newBalance, 35000);

    // A ciphertext the kept key does not open is refused and moves nothing.
    const Bytes other =
        *QXCryptoUtil::desEncrypt(Bytes(code.begin(), code.end()), *QXCryptoUtil::createDESKey());
    auto wrong = withdraw(5000, std::nullopt, other, std::nullopt);
    EXPECT_EQ(wrong->lastReply<VazaMid2WithdrawRespMsg>(), nullptr);
    // Read from the service itself, since a refused withdrawal brings no reply with a balance.
    EXPECT_EQ(env.service().wallet(kIdNumber)->balance, 35000);
}

}  // namespace
