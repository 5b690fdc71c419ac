#include <gtest/gtest.h>

#include <memory>

#include "FakeKeychain.h"
#include "QXKeychainUtils.h"
#include "SQLiteKeychain.h"
#include "TemporarySandbox.h"

namespace {

constexpr const char* kUser = "QXIDKeychainUser";
constexpr const char* kService = "QXIDKeychainServiceFingerPrint";

void expectError(const std::optional<PlatformError>& error, std::int32_t code,
                 const std::string& message) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "KeychainUtilsErrorDomain");
    EXPECT_EQ(error->code, code);
    EXPECT_EQ(error->localizedDescription, message);
}

// The same table runs on the SQLite store that the application uses and on the fake.
class KeychainUtilsTableTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "fake") Keychain::setShared(std::make_shared<FakeKeychain>());
    }

    TemporarySandbox sandbox_;
};

}  // namespace

TEST_P(KeychainUtilsTableTest, TextItems) {
    // Missing: no value and no error.
    auto read = QXKeychainUtils::getPasswordForUsername(kUser, kService);
    EXPECT_FALSE(read.value);
    EXPECT_FALSE(read.error);

    // Add, then the same text again.
    for (int i = 0; i < 2; ++i) {
        const KeychainOutcome stored =
            QXKeychainUtils::storeUsername(kUser, "first", kService, true);
        EXPECT_TRUE(stored.success);
        EXPECT_FALSE(stored.error);
    }
    // Another text without updateExisting leaves the old one, as success.
    EXPECT_TRUE(QXKeychainUtils::storeUsername(kUser, "second", kService, false));
    EXPECT_EQ(QXKeychainUtils::getPasswordForUsername(kUser, kService).value, "first");
    // With updateExisting it replaces it.
    EXPECT_TRUE(QXKeychainUtils::storeUsername(kUser, "blåbær", kService, true));
    read = QXKeychainUtils::getPasswordForUsername(kUser, kService);
    EXPECT_EQ(read.value, "blåbær");
    EXPECT_FALSE(read.error);

    // Delete, then delete again: the second reports the missing item.
    EXPECT_TRUE(QXKeychainUtils::deleteItemForUsername(kUser, kService));
    const KeychainOutcome again = QXKeychainUtils::deleteItemForUsername(kUser, kService);
    EXPECT_FALSE(again.success);
    expectError(again.error, KeychainStatus::kItemNotFound, "Failed to delete keychain item");
    EXPECT_FALSE(QXKeychainUtils::getPasswordForUsername(kUser, kService).value);
}

TEST_P(KeychainUtilsTableTest, DataItems) {
    auto read = QXKeychainUtils::getDataForUsername(kUser, kService);
    EXPECT_FALSE(read.value);
    expectError(read.error, KeychainStatus::kItemNotFound, "Keychain data not found");

    const Bytes token = {0x00, 0xFF, 0x10};
    EXPECT_TRUE(QXKeychainUtils::storeData(token, kUser, kService, false));
    read = QXKeychainUtils::getDataForUsername(kUser, kService);
    EXPECT_EQ(read.value, token);
    EXPECT_FALSE(read.error);

    // Without updateExisting the platform refuses the second add as a duplicate.
    const KeychainOutcome duplicate = QXKeychainUtils::storeData(Bytes{1}, kUser, kService, false);
    EXPECT_FALSE(duplicate.success);
    expectError(duplicate.error, KeychainStatus::kDuplicateItem, "Failed to add keychain item");
    EXPECT_EQ(QXKeychainUtils::getDataForUsername(kUser, kService).value, token);

    EXPECT_TRUE(QXKeychainUtils::storeData(Bytes{1, 2}, kUser, kService, true));
    EXPECT_EQ(QXKeychainUtils::getDataForUsername(kUser, kService).value, (Bytes{1, 2}));
    // Empty data is a value too.
    EXPECT_TRUE(QXKeychainUtils::storeData(Bytes{}, kUser, kService, true));
    EXPECT_EQ(QXKeychainUtils::getDataForUsername(kUser, kService).value, Bytes{});
}

TEST_P(KeychainUtilsTableTest, MissingArguments) {
    const std::string none = "Missing essential parameters for keychain service";
    expectError(QXKeychainUtils::getPasswordForUsername(std::nullopt, kService).error, -2000, "");
    expectError(QXKeychainUtils::getPasswordForUsername(kUser, std::nullopt).error, -2000, "");
    expectError(QXKeychainUtils::getDataForUsername(std::nullopt, kService).error, -2000, none);

    const KeychainOutcome outcomes[] = {
        QXKeychainUtils::storeUsername(std::nullopt, "x", kService, true),
        QXKeychainUtils::storeUsername(kUser, std::nullopt, kService, true),
        QXKeychainUtils::storeUsername(kUser, "x", std::nullopt, true),
        QXKeychainUtils::storeData(std::nullopt, kUser, kService, true),
        QXKeychainUtils::storeData(Bytes{1}, kUser, std::nullopt, true),
        QXKeychainUtils::deleteItemForUsername(std::nullopt, kService),
        QXKeychainUtils::updateKeychainFor(kUser, kService, std::nullopt),
    };
    for (const KeychainOutcome& outcome : outcomes) {
        EXPECT_FALSE(outcome.success);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, -2000);
    }
}

TEST_P(KeychainUtilsTableTest, RewriteMakesTheItemReadableWhileLocked) {
    const KeychainOutcome missing = QXKeychainUtils::updateKeychainFor(kUser, kService, "id");
    EXPECT_FALSE(missing.success);
    expectError(missing.error, KeychainStatus::kItemNotFound, "");

    ASSERT_TRUE(QXKeychainUtils::storeUsername(kUser, "id", kService, true));
    EXPECT_TRUE(QXKeychainUtils::updateKeychainFor(kUser, kService, "id2"));
    KeychainItem item;
    ASSERT_EQ(Keychain::shared()->copyMatching({kUser, kService, std::nullopt}, true, item),
              KeychainStatus::kSuccess);
    EXPECT_EQ(item.accessibility, KeychainAccessibility::Always);
    EXPECT_EQ(item.label, kService);
    EXPECT_EQ(QXKeychainUtils::getPasswordForUsername(kUser, kService).value, "id2");
}

INSTANTIATE_TEST_SUITE_P(Stores, KeychainUtilsTableTest, ::testing::Values("sqlite", "fake"),
                         [](const auto& info) { return info.param; });

class KeychainUtilsFakeTest : public ::testing::Test {
  protected:
    void SetUp() override { Keychain::setShared(fake_); }

    TemporarySandbox sandbox_;
    std::shared_ptr<FakeKeychain> fake_ = std::make_shared<FakeKeychain>();
};

TEST_F(KeychainUtilsFakeTest, SameTextTwiceWritesOnceAndMissingArgumentsTouchNothing) {
    ASSERT_TRUE(QXKeychainUtils::storeUsername(kUser, "t", kService, true));
    ASSERT_TRUE(QXKeychainUtils::storeUsername(kUser, "t", kService, true));
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Add), 1);
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Update), 0);

    const int before = fake_->callCount(FakeKeychain::Operation::CopyMatching);
    QXKeychainUtils::storeUsername(std::nullopt, "t", kService, true);
    QXKeychainUtils::getPasswordForUsername(std::nullopt, kService);
    QXKeychainUtils::deleteItemForUsername(kUser, std::nullopt);
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::CopyMatching), before);
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Remove), 0);
}

TEST_F(KeychainUtilsFakeTest, FailingWritesAndDeletesReportFailure) {
    using Op = FakeKeychain::Operation;
    fake_->setStatus(Op::Add, KeychainStatus::kInteractionNotAllowed);
    KeychainOutcome outcome = QXKeychainUtils::storeUsername(kUser, "t", kService, true);
    EXPECT_FALSE(outcome.success);
    expectError(outcome.error, KeychainStatus::kInteractionNotAllowed, "");
    outcome = QXKeychainUtils::storeData(Bytes{1}, kUser, kService, true);
    EXPECT_FALSE(outcome.success);
    expectError(outcome.error, KeychainStatus::kInteractionNotAllowed,
                "Failed to add keychain item");
    fake_->setStatus(Op::Add, std::nullopt);

    ASSERT_TRUE(QXKeychainUtils::storeUsername(kUser, "t", kService, true));
    ASSERT_TRUE(QXKeychainUtils::storeData(Bytes{1}, "other", kService, true));
    fake_->setStatus(Op::Update, KeychainStatus::kIO);
    EXPECT_FALSE(QXKeychainUtils::storeUsername(kUser, "changed", kService, true));
    EXPECT_FALSE(QXKeychainUtils::storeData(Bytes{2}, "other", kService, true));
    EXPECT_FALSE(QXKeychainUtils::updateKeychainFor(kUser, kService, "x"));

    fake_->setStatus(Op::Remove, KeychainStatus::kInteractionNotAllowed);
    outcome = QXKeychainUtils::deleteItemForUsername(kUser, kService);
    EXPECT_FALSE(outcome.success);
    expectError(outcome.error, KeychainStatus::kInteractionNotAllowed,
                "Failed to delete keychain item");
    EXPECT_TRUE(fake_->item(kUser, kService));
}

TEST_F(KeychainUtilsFakeTest, ReadFailuresOtherThanNotFoundAreErrors) {
    ASSERT_TRUE(QXKeychainUtils::storeUsername(kUser, "t", kService, true));
    fake_->setStatus(FakeKeychain::Operation::CopyMatching, KeychainStatus::kInteractionNotAllowed);
    auto read = QXKeychainUtils::getPasswordForUsername(kUser, kService);
    EXPECT_FALSE(read.value);
    expectError(read.error, KeychainStatus::kInteractionNotAllowed, "");
    // A store cannot tell what is there, so it writes nothing.
    EXPECT_FALSE(QXKeychainUtils::storeUsername(kUser, "new", kService, true));
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Update), 0);

    fake_->setStatus(FakeKeychain::Operation::CopyMatching, std::nullopt);
    fake_->setStatus(FakeKeychain::Operation::CopyMatchingData, KeychainStatus::kIO);
    expectError(QXKeychainUtils::getPasswordForUsername(kUser, kService).error, KeychainStatus::kIO,
                "");
    expectError(QXKeychainUtils::getDataForUsername(kUser, kService).error, KeychainStatus::kIO,
                "Failed to retrieve keychain data");
}

TEST_F(KeychainUtilsFakeTest, TextItemWithoutReadableDataIsReplaced) {
    for (const std::optional<Bytes>& unreadable :
         {std::optional<Bytes>(), std::optional<Bytes>(Bytes{0xC3, 0x28})}) {
        KeychainItem item{kUser, kService, kService, unreadable,
                          KeychainAccessibility::WhenUnlocked};
        fake_->putItem(item);
        expectError(QXKeychainUtils::getPasswordForUsername(kUser, kService).error, -1999, "");

        EXPECT_TRUE(QXKeychainUtils::storeUsername(kUser, "fresh", kService, false));
        EXPECT_EQ(QXKeychainUtils::getPasswordForUsername(kUser, kService).value, "fresh");
    }

    // When the delete fails, that failure is the answer and nothing is added.
    fake_->putItem({kUser, kService, kService, std::nullopt, KeychainAccessibility::WhenUnlocked});
    fake_->setStatus(FakeKeychain::Operation::Remove, KeychainStatus::kIO);
    const int adds = fake_->callCount(FakeKeychain::Operation::Add);
    const KeychainOutcome outcome = QXKeychainUtils::storeUsername(kUser, "fresh", kService, true);
    EXPECT_FALSE(outcome.success);
    expectError(outcome.error, KeychainStatus::kIO, "Failed to delete keychain item");
    EXPECT_EQ(fake_->callCount(FakeKeychain::Operation::Add), adds);
}
