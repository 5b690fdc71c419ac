#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "FakeKeychain.h"
#include "SQLiteKeychain.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

KeychainItem makeItem(std::string account, std::string service, Bytes data) {
    KeychainItem item;
    item.account = std::move(account);
    item.service = std::move(service);
    item.label = item.service;
    item.data = std::move(data);
    return item;
}

// The same behaviour is asked of the SQLite store and of the fake.
class KeychainContractTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            keychain_ = std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath());
        } else {
            keychain_ = std::make_shared<FakeKeychain>();
        }
    }

    TemporarySandbox sandbox_;
    std::shared_ptr<Keychain> keychain_;
};

}  // namespace

TEST_P(KeychainContractTest, StatusTable) {
    Keychain& k = *keychain_;
    KeychainItem found;
    const KeychainQuery query{"user", "svc", std::nullopt};

    EXPECT_EQ(k.copyMatching(query, true, found), KeychainStatus::kItemNotFound);
    EXPECT_EQ(k.update(query, {.data = Bytes{1}}), KeychainStatus::kItemNotFound);
    EXPECT_EQ(k.remove(query), KeychainStatus::kItemNotFound);

    EXPECT_EQ(k.add(makeItem("user", "svc", {1, 2, 3})), KeychainStatus::kSuccess);
    EXPECT_EQ(k.add(makeItem("user", "svc", {9})), KeychainStatus::kDuplicateItem);
    // Same account, other service, is another item.
    EXPECT_EQ(k.add(makeItem("user", "svc2", {7})), KeychainStatus::kSuccess);

    ASSERT_EQ(k.copyMatching(query, false, found), KeychainStatus::kSuccess);
    EXPECT_EQ(found.label, "svc");
    EXPECT_FALSE(found.data) << "attributes only";
    ASSERT_EQ(k.copyMatching(query, true, found), KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, (Bytes{1, 2, 3}));
    EXPECT_EQ(found.accessibility, KeychainAccessibility::WhenUnlocked);

    // A label in the query must match too.
    const KeychainQuery wrongLabel{"user", "svc", "other"};
    EXPECT_EQ(k.update(wrongLabel, {.data = Bytes{5}}), KeychainStatus::kItemNotFound);
    const KeychainQuery rightLabel{"user", "svc", "svc"};
    EXPECT_EQ(
        k.update(rightLabel, {.data = Bytes{4, 5}, .accessibility = KeychainAccessibility::Always}),
        KeychainStatus::kSuccess);
    ASSERT_EQ(k.copyMatching(query, true, found), KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, (Bytes{4, 5}));
    EXPECT_EQ(found.label, "svc") << "untouched by the update";
    EXPECT_EQ(found.accessibility, KeychainAccessibility::Always);

    EXPECT_EQ(k.remove(query), KeychainStatus::kSuccess);
    EXPECT_EQ(k.copyMatching(query, false, found), KeychainStatus::kItemNotFound);
    EXPECT_EQ(k.copyMatching({"user", "svc2", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, (Bytes{7}));
}

TEST_P(KeychainContractTest, EmptyDataIsNotMissingData) {
    KeychainItem empty = makeItem("a", "s", {});
    KeychainItem none = makeItem("b", "s", {});
    none.data.reset();
    ASSERT_EQ(keychain_->add(empty), KeychainStatus::kSuccess);
    ASSERT_EQ(keychain_->add(none), KeychainStatus::kSuccess);
    KeychainItem found;
    ASSERT_EQ(keychain_->copyMatching({"a", "s", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, Bytes{});
    ASSERT_EQ(keychain_->copyMatching({"b", "s", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
    EXPECT_FALSE(found.data);
}

TEST_P(KeychainContractTest, NamesAreMatchedAsValuesNotAsQueryText) {
    ASSERT_EQ(keychain_->add(makeItem("victim", "svc", {1})), KeychainStatus::kSuccess);
    KeychainItem found;
    for (const char* account : {"' OR '1'='1", "victim' --", "%", "VICTIM", "victim "}) {
        EXPECT_EQ(keychain_->copyMatching({account, "svc", std::nullopt}, true, found),
                  KeychainStatus::kItemNotFound)
            << account;
        EXPECT_EQ(keychain_->remove({account, "svc", std::nullopt}), KeychainStatus::kItemNotFound);
    }
    const std::string odd = std::string("x'\"; DROP TABLE items; --\0y", 27);
    ASSERT_EQ(keychain_->add(makeItem(odd, "svc", {2})), KeychainStatus::kSuccess);
    ASSERT_EQ(keychain_->copyMatching({odd, "svc", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
    EXPECT_EQ(found.account, odd);
    EXPECT_EQ(keychain_->copyMatching({"victim", "svc", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Stores, KeychainContractTest, ::testing::Values("sqlite", "fake"),
                         [](const auto& info) { return info.param; });

TEST(SQLiteKeychainTest, PrivateFileInLibraryThatSurvivesAnotherInstance) {
    TemporarySandbox sandbox;
    const auto path = SQLiteKeychain::defaultPath();
    EXPECT_EQ(path, sandbox.root() / "Library" / "keychain.sqlite3");
    {
        SQLiteKeychain keychain(path);
        ASSERT_EQ(keychain.add(makeItem("u", "s", {42})), KeychainStatus::kSuccess);
    }
    EXPECT_EQ(TemporarySandbox::modeOf(path), 0600);
    std::filesystem::remove_all(SandboxFolders::documents());  // as the forced re-enrolment does

    SQLiteKeychain again(path);
    KeychainItem found;
    ASSERT_EQ(again.copyMatching({"u", "s", std::nullopt}, true, found), KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, (Bytes{42}));
}

TEST(SQLiteKeychainTest, UnopenableStoreAnswersNotAvailable) {
    TemporarySandbox sandbox;
    SQLiteKeychain keychain(sandbox.root() / "no-such-folder" / "k.sqlite3");
    KeychainItem found;
    EXPECT_EQ(keychain.copyMatching({"u", "s", std::nullopt}, true, found),
              KeychainStatus::kNotAvailable);
    EXPECT_EQ(keychain.add(makeItem("u", "s", {1})), KeychainStatus::kNotAvailable);
}

TEST(KeychainSharedTest, SharedStoreFollowsTheSandboxAndCanBeReplaced) {
    TemporarySandbox sandbox;
    const auto shared = Keychain::shared();
    EXPECT_EQ(shared, Keychain::shared());
    ASSERT_EQ(shared->add(makeItem("u", "s", {1})), KeychainStatus::kSuccess);
    EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "Library" / "keychain.sqlite3"));

    auto fake = std::make_shared<FakeKeychain>();
    Keychain::setShared(fake);
    EXPECT_EQ(Keychain::shared(), fake);
    Keychain::setShared(nullptr);
    EXPECT_NE(Keychain::shared(), fake);
}

TEST(FakeKeychainTest, ForcedStatusesAndCallCounts) {
    FakeKeychain fake;
    ASSERT_EQ(fake.add(makeItem("u", "s", {1})), KeychainStatus::kSuccess);
    fake.setStatus(FakeKeychain::Operation::CopyMatchingData,
                   KeychainStatus::kInteractionNotAllowed);
    KeychainItem found;
    EXPECT_EQ(fake.copyMatching({"u", "s", std::nullopt}, true, found),
              KeychainStatus::kInteractionNotAllowed);
    EXPECT_EQ(fake.copyMatching({"u", "s", std::nullopt}, false, found), KeychainStatus::kSuccess);
    fake.setStatus(FakeKeychain::Operation::Remove, KeychainStatus::kIO);
    EXPECT_EQ(fake.remove({"u", "s", std::nullopt}), KeychainStatus::kIO);
    EXPECT_EQ(fake.itemCount(), 1u) << "a forced status touches no item";

    fake.setStatus(FakeKeychain::Operation::Remove, std::nullopt);
    EXPECT_EQ(fake.remove({"u", "s", std::nullopt}), KeychainStatus::kSuccess);
    EXPECT_EQ(fake.callCount(FakeKeychain::Operation::Remove), 2);
    EXPECT_EQ(fake.callCount(FakeKeychain::Operation::CopyMatching), 1);
    EXPECT_EQ(fake.callCount(FakeKeychain::Operation::Update), 0);
}
