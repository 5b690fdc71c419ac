#include <gtest/gtest.h>

#include <memory>

#include "CVC.h"
#include "CommonUtil.h"
#include "EnrolledDeviceTest.h"
#include "FakeKeychain.h"
#include "IDManager.h"
#include "MainLoop.h"
#include "QXCryptoUtil.h"
#include "QXSActivationListener.h"
#include "TemporarySandbox.h"

namespace {

constexpr const char* kCard = "**** **** **** 4242";

class RememberedCardCodeTest : public ::testing::Test {
  protected:
    void SetUp() override { sandbox_.useKeychain(keychain_); }

    std::shared_ptr<FakeKeychain> keychain_ = std::make_shared<FakeKeychain>();
    TemporarySandbox sandbox_;
};

}  // namespace

TEST(CardCodeValue, ValidityEqualityAndAccountNames) {
    EXPECT_TRUE(CVC("007").valid());
    for (const char* bad : {"", "12", "1234", "12a", " 12", "١٢٣"})
        EXPECT_FALSE(CVC(bad).valid()) << bad;
    EXPECT_EQ(CVC::initWithInteger(7).cvc(), "007");
    EXPECT_TRUE(CVC("007").equals(CVC::initWithInteger(7)));
    EXPECT_FALSE(CVC("07").equals(CVC("007")));
    CVC code;
    code.setValue("123");
    EXPECT_EQ(code.cvc(), "123");

    // 40 upper-case hexadecimal digits; the expiry is part of the name.
    const auto account = CVC::hashedStringForCardNumber(kCard, "12/27");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->size(), 40u);
    EXPECT_EQ(account->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(account, CommonUtil::stringFromData(
                           *QXCryptoUtil::sha1FromString(std::string(kCard) + "-12/27"), false));
    EXPECT_NE(account, CVC::hashedStringForCardNumber(kCard, "01/28"));
}

TEST_F(RememberedCardCodeTest, KeepsTheRawCiphertextPerCardAsHexOnThisDeviceOnly) {
    EXPECT_FALSE(CVC::storedEncryptedCVC(kCard, "12/27"));
    // Bytes 0 and above 127 come back unchanged.
    const Bytes ciphertext{0x00, 0xFF, 0x80, 0x7F, 0x10, 0x00, 0xC3, 0xA5};
    ASSERT_TRUE(CVC::updateStoredCVC(ciphertext, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kCard, "12/27"), ciphertext);
    EXPECT_FALSE(CVC::storedEncryptedCVC(kCard, "01/28"));

    const auto item =
        keychain_->item(*CVC::hashedStringForCardNumber(kCard, "12/27"), CVC::kKeychainService);
    ASSERT_TRUE(item && item->data);
    EXPECT_EQ(std::string(item->data->begin(), item->data->end()), "00FF807F1000C3A5");
    EXPECT_EQ(item->accessibility, KeychainAccessibility::WhenUnlockedThisDeviceOnly);

    // A new remembering replaces the old; nothing is written for no bytes.
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kCard, "12/27"));
    EXPECT_FALSE(CVC::updateStoredCVC(std::nullopt, kCard, "12/27"));
    EXPECT_FALSE(CVC::updateStoredCVC(Bytes{}, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kCard, "12/27"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    EXPECT_TRUE(CVC::removeStoredCVC(kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kCard, "12/27"));
    EXPECT_FALSE(CVC::removeStoredCVC(kCard, "12/27"));
}

TEST_F(RememberedCardCodeTest, EnciphersUnderAFreshKeyThatDecipherItBack) {
    const auto first = CVC("042").encipher();
    const auto second = CVC("042").encipher();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->key.size(), 24u);
    EXPECT_NE(first->key, second->key);
    EXPECT_EQ(QXCryptoUtil::desDecrypt(first->ciphertext, first->key), (Bytes{'0', '4', '2'}));
    EXPECT_FALSE(CVC("42").encipher());

    const auto key = CVC("042").encryptAndStoreForCard(kCard, "12/27");
    ASSERT_TRUE(key);
    const auto stored = CVC::storedEncryptedCVC(kCard, "12/27");
    ASSERT_TRUE(stored);
    EXPECT_EQ(QXCryptoUtil::desDecrypt(*stored, CommonUtil::dataFromHexString(*key)),
              (Bytes{'0', '4', '2'}));
    EXPECT_FALSE(CVC().encryptAndStoreForCard(kCard, "01/28"));
}

TEST_F(RememberedCardCodeTest, KeychainFailuresCountAsNothingRemembered) {
    keychain_->setStatus(FakeKeychain::Operation::Add, KeychainStatus::kIO);
    EXPECT_FALSE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kCard, "12/27"));
    EXPECT_FALSE(CVC("123").encryptAndStoreForCard(kCard, "12/27"));
    keychain_->setStatus(FakeKeychain::Operation::Add, std::nullopt);
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kCard, "12/27"));
    keychain_->setStatus(FakeKeychain::Operation::CopyMatchingData, KeychainStatus::kIO);
    EXPECT_FALSE(CVC::storedEncryptedCVC(kCard, "12/27"));
}

TEST_F(RememberedCardCodeTest, ResetForgetsEveryCodeButKeepsTheDeviceIdentifierBesideThem) {
    const std::string deviceIdAccount = IDManager::kKeychainAccount;
    keychain_->putItem(
        KeychainItem{deviceIdAccount, CVC::kKeychainService, std::nullopt, Bytes{'i', 'd'}});
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kCard, "12/27"));
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{8, 7, 6, 5, 4, 3, 2, 1}, kCard, "01/28"));

    CVC::removeAllStoredCVCs();
    EXPECT_FALSE(CVC::storedEncryptedCVC(kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kCard, "01/28"));
    EXPECT_TRUE(keychain_->item(deviceIdAccount, CVC::kKeychainService));
    EXPECT_EQ(keychain_->itemCount(), 1u);
}

namespace {

class EnrolmentStates : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = 0;
};

class RememberedCodeAndEnrolment : public EnrolledDeviceTest {};

}  // namespace

TEST_F(RememberedCodeAndEnrolment, ANewEnrolmentForgetsTheCodesRememberedUnderTheLastOne) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kCard, "12/27"));
    auto states = std::make_shared<EnrolmentStates>();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, states);
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] { return states->last == QXSActivationStateShortCodeReceived; }, 10s));
    // Asking for a code changes nothing yet.
    EXPECT_TRUE(CVC::storedEncryptedCVC(kCard, "12/27"));
    manager->continueActivationWithShortcode(env.service().sentSms().back().shortCode, kPin, 2,
                                             states);
    ASSERT_TRUE(MainLoop::main().runUntil(
        [&] { return states->last == QXSActivationStateActivated; }, 10s));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kCard, "12/27"));
}
