#include <gtest/gtest.h>

#include "CommonUtil.h"
#include "DeviceProfile.h"
#include "FakeKeychain.h"
#include "IDManager.h"
#include "OpenSslReference.h"
#include "PlatformLog.h"
#include "QXKeychainUtils.h"
#include "TemporarySandbox.h"
#include "UserDefaults.h"

namespace {

class IDManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Keychain::setShared(fake_);
        IDManager::resetForTesting();
        // A phone that limits ad tracking, so that the oldest scheme reaches the keychain.
        DeviceProfile::setCurrent(DeviceProfile{});
        PlatformLog::setSinkForTesting([this](const std::string& line) { log_.push_back(line); });
    }
    void TearDown() override { PlatformLog::setSinkForTesting(nullptr); }

    KeychainItem identifierItem(std::string text) const {
        return {IDManager::kKeychainAccount, IDManager::kKeychainService,
                IDManager::kKeychainService, Bytes(text.begin(), text.end()),
                KeychainAccessibility::WhenUnlocked};
    }

    TemporarySandbox sandbox_;
    std::shared_ptr<FakeKeychain> fake_ = std::make_shared<FakeKeychain>();
    std::vector<std::string> log_;
};

Bytes asBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

TEST_F(IDManagerTest, VendorScheme) {
    DeviceProfile profile;
    profile.vendorIdentifier = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(IDManager::getUniqueUUIDv5_0().value, profile.vendorIdentifier);

    profile.vendorIdentifier.reset();
    DeviceProfile::setCurrent(profile);
    const IdentifierResult none = IDManager::getUniqueUUIDv5_0();
    EXPECT_FALSE(none.value);
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->domain, "DazodozCode");
    EXPECT_EQ(none.error->code, -1);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("Identifier for vendor is nil"), std::string::npos);
}

TEST_F(IDManagerTest, ReadingTheKeychainIdentifier) {
    EXPECT_FALSE(IDManager::readUUIDFromKeyChain().value);
    EXPECT_FALSE(IDManager::readUUIDFromKeyChain().error);
    EXPECT_TRUE(log_.empty());

    fake_->putItem(identifierItem("ABC"));
    EXPECT_EQ(IDManager::readUUIDFromKeyChain().value, "ABC");

    fake_->setStatus(FakeKeychain::Operation::CopyMatching, KeychainStatus::kInteractionNotAllowed);
    const IdentifierResult locked = IDManager::readUUIDFromKeyChain();
    EXPECT_FALSE(locked.value);
    ASSERT_TRUE(locked.error);
    EXPECT_EQ(locked.error->code, KeychainStatus::kInteractionNotAllowed);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("Error geting unique UUID for this device! ", 0), 0u);
}

TEST_F(IDManagerTest, OneTimeRewriteIsRetriedUntilItWorks) {
    fake_->putItem(identifierItem("ABC"));
    fake_->setStatus(FakeKeychain::Operation::Update, KeychainStatus::kIO);
    IDManager::checkKeychainUpdated();
    EXPECT_FALSE(UserDefaults::standard().boolForKey("KeychainUpdated"));
    EXPECT_EQ(fake_->item(IDManager::kKeychainAccount, IDManager::kKeychainService)->accessibility,
              KeychainAccessibility::WhenUnlocked);

    fake_->setStatus(FakeKeychain::Operation::Update, std::nullopt);
    IDManager::checkKeychainUpdated();
    EXPECT_TRUE(UserDefaults::standard().boolForKey("KeychainUpdated"));
    const auto item = fake_->item(IDManager::kKeychainAccount, IDManager::kKeychainService);
    EXPECT_EQ(item->accessibility, KeychainAccessibility::Always);
    EXPECT_EQ(item->data, (Bytes{'A', 'B', 'C'}));

    // Done once: later calls do not touch the keychain.
    const int updates = fake_->callCount(FakeKeychain::Operation::Update);
    IDManager::checkKeychainUpdated();
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Update), updates);
}

TEST_F(IDManagerTest, AbsentItemCountsAsRewrittenButALockedKeychainDoesNot) {
    fake_->setStatus(FakeKeychain::Operation::CopyMatching, KeychainStatus::kInteractionNotAllowed);
    IDManager::checkKeychainUpdated();
    EXPECT_FALSE(UserDefaults::standard().hasKey("KeychainUpdated"));

    fake_->setStatus(FakeKeychain::Operation::CopyMatching, std::nullopt);
    IDManager::checkKeychainUpdated();
    EXPECT_TRUE(UserDefaults::standard().boolForKey("KeychainUpdated"));
    EXPECT_EQ(fake_->itemCount(), 0u);
}

TEST_F(IDManagerTest, Md5FlagStartsOff) {
    EXPECT_FALSE(IDManager::useMD5());
    IDManager::setUseMD5(true);
    EXPECT_TRUE(IDManager::useMD5());
}

TEST_F(IDManagerTest, SchemeFourHashesTheMachineAndAStableKeychainIdentifier) {
    UserDefaults::standard().setDouble("UniqueIdVersion", 4.0);
    const std::optional<std::string> first = IDManager::getUniqueID();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(first->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(fake_->itemCount(), 1u);
    EXPECT_EQ(IDManager::getUniqueID(), first);

    // The digest covers the machine identifier followed directly by the stored text.
    const std::string stored = *IDManager::readUUIDFromKeyChain().value;
    const std::string expected = *CommonUtil::dataToHexString(
        reference::digest("SHA256", asBytes(DeviceProfile::current().machine + stored)));
    EXPECT_EQ(*first, expected);
}

TEST_F(IDManagerTest, SchemeFourWithALockedKeychainMakesNothing) {
    UserDefaults::standard().setDouble("UniqueIdVersion", 4.0);
    UserDefaults::standard().setBool("KeychainUpdated", true);
    fake_->setStatus(FakeKeychain::Operation::CopyMatching, KeychainStatus::kInteractionNotAllowed);
    EXPECT_EQ(IDManager::getUniqueID(), std::nullopt);
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Add), 0);
}

TEST_F(IDManagerTest, AFreshInstallationHasAnAdvertisingIdentifierOfItsOwn) {
    DeviceProfile::resetForTesting();
    const auto identifier = IDManager::getUniqueID();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(*identifier, DeviceProfile::current().advertisingIdentifier);
    for (const auto& line : log_) EXPECT_EQ(line.find("buggy"), std::string::npos) << line;
    EXPECT_EQ(fake_->itemCount(), 0u);
}

TEST_F(IDManagerTest, OldestSchemeFallsBackToAKeychainIdentifierForAZeroAdvertisingId) {
    for (const bool md5 : {false, true}) {
        SCOPED_TRACE(md5);
        fake_ = std::make_shared<FakeKeychain>();
        Keychain::setShared(fake_);
        IDManager::setUseMD5(md5);
        const std::optional<std::string> first = IDManager::getUniqueID();
        ASSERT_TRUE(first);
        if (md5) {
            EXPECT_EQ(first->size(), 32u);
            EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
        } else {
            EXPECT_EQ(first->size(), 36u);
        }
        EXPECT_EQ(IDManager::getUniqueID(), first);
    }

    DeviceProfile profile;
    profile.advertisingIdentifier = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(IDManager::getUniqueID(), profile.advertisingIdentifier);
}

namespace {

// A keychain whose next reads fail with an I/O error and then work again, as a store
// that is briefly unavailable.
class BrieflyFailingKeychain final : public Keychain {
  public:
    explicit BrieflyFailingKeychain(std::shared_ptr<FakeKeychain> items)
        : items_(std::move(items)) {}
    void failNextReads(int count) { failingReads_ = count; }

    std::int32_t copyMatching(const KeychainQuery& query, bool returnData,
                              KeychainItem& result) override {
        if (failingReads_ > 0) {
            --failingReads_;
            return KeychainStatus::kIO;
        }
        return items_->copyMatching(query, returnData, result);
    }
    std::int32_t add(const KeychainItem& item) override { return items_->add(item); }
    std::int32_t update(const KeychainQuery& query, const KeychainChanges& changes) override {
        return items_->update(query, changes);
    }
    std::int32_t remove(const KeychainQuery& query) override { return items_->remove(query); }

  private:
    std::shared_ptr<FakeKeychain> items_;
    int failingReads_ = 0;
};

}  // namespace

TEST_F(IDManagerTest, AKeychainReadErrorKeepsTheStoredIdentifier) {
    UserDefaults::standard().setBool("KeychainUpdated", true);
    const std::string stored = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    fake_->putItem(identifierItem(stored));
    auto flaky = std::make_shared<BrieflyFailingKeychain>(fake_);
    Keychain::setShared(flaky);

    for (const double scheme : {4.0, 0.0}) {
        SCOPED_TRACE(scheme);
        UserDefaults::standard().setDouble("UniqueIdVersion", scheme);
        const std::optional<std::string> expected = IDManager::getUniqueID();
        ASSERT_TRUE(expected);

        flaky->failNextReads(1);
        EXPECT_EQ(IDManager::getUniqueID(), std::nullopt);
        flaky->failNextReads(1);
        const IdentifierResult failed =
            scheme == 4.0 ? IDManager::getUniqueUUIDv4_0() : IDManager::getUniqueUUID();
        EXPECT_FALSE(failed.value);
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->code, KeychainStatus::kIO);
        EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Add), 0);
        EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Update), 0);
        EXPECT_EQ(fake_->item(IDManager::kKeychainAccount, IDManager::kKeychainService)->data,
                  asBytes(stored));
        // Once the keychain answers again, the device has the identifier it always had.
        EXPECT_EQ(IDManager::getUniqueID(), expected);
    }
}

TEST_F(IDManagerTest, AFailedStoreGivesNoIdentifier) {
    UserDefaults::standard().setBool("KeychainUpdated", true);
    fake_->setStatus(FakeKeychain::Operation::Add, KeychainStatus::kIO);
    EXPECT_EQ(IDManager::getUniqueID(), std::nullopt);
    UserDefaults::standard().setDouble("UniqueIdVersion", 4.0);
    EXPECT_EQ(IDManager::getUniqueID(), std::nullopt);
}
