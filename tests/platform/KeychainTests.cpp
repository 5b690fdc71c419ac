#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "ChildTestProcess.h"
#include "FakeKeychain.h"
#include "FileIO.h"
#include "LogCapture.h"
#include "SQLiteKeychain.h"
#include "SandboxFolders.h"
#include "SecretServiceKeychain.h"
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

// Whether `haystack` holds `needle` anywhere.
bool holds(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The same behaviour is asked of the SQLite store, the Secret Service and the fake.
class KeychainContractTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            keychain_ = std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath());
        } else if (GetParam() == "secretservice") {
            keychain_ = sandbox_.useSecretService();
            if (!keychain_) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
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

TEST_P(KeychainContractTest, EveryAccessibilityReadsBackAndCanBeUpdated) {
    for (const auto accessibility :
         {KeychainAccessibility::WhenUnlocked, KeychainAccessibility::Always,
          KeychainAccessibility::WhenUnlockedThisDeviceOnly}) {
        const int number = static_cast<int>(accessibility);
        const std::string account = "acct" + std::to_string(number);
        KeychainItem item = makeItem(account, "svc", {1, 2});
        item.accessibility = accessibility;
        ASSERT_EQ(keychain_->add(item), KeychainStatus::kSuccess) << number;
        KeychainItem found;
        ASSERT_EQ(keychain_->copyMatching({account, "svc", std::nullopt}, true, found),
                  KeychainStatus::kSuccess)
            << number;
        EXPECT_EQ(found.accessibility, accessibility);
        EXPECT_EQ(keychain_->add(item), KeychainStatus::kDuplicateItem) << number;
        ASSERT_EQ(keychain_->update({account, "svc", std::nullopt},
                                    {.data = Bytes{3}, .accessibility = accessibility}),
                  KeychainStatus::kSuccess)
            << number;
        ASSERT_EQ(keychain_->copyMatching({account, "svc", std::nullopt}, true, found),
                  KeychainStatus::kSuccess)
            << number;
        EXPECT_EQ(found.data, Bytes{3});
        EXPECT_EQ(found.accessibility, accessibility);
    }
}

TEST_P(KeychainContractTest, LabelAndAccessibilityKeptWithTheData) {
    KeychainItem item = makeItem("acct", "svc", {0, 1, 0});
    item.label = std::nullopt;
    item.accessibility = KeychainAccessibility::Always;
    ASSERT_EQ(keychain_->add(item), KeychainStatus::kSuccess);
    KeychainItem found;
    ASSERT_EQ(keychain_->copyMatching({"acct", "svc", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
    EXPECT_FALSE(found.label);
    EXPECT_EQ(found.accessibility, KeychainAccessibility::Always);
    EXPECT_EQ(found.data, (Bytes{0, 1, 0}));
    // A query with a label does not match an item without one.
    EXPECT_EQ(keychain_->remove({"acct", "svc", "svc"}), KeychainStatus::kItemNotFound);
    EXPECT_EQ(keychain_->remove({"acct", "svc", std::nullopt}), KeychainStatus::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Stores, KeychainContractTest,
                         ::testing::Values("sqlite", "secretservice", "fake"),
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

TEST(SQLiteKeychainTest, DeletedItemsLeaveNoBytesInTheFile) {
    TemporarySandbox sandbox;
    const auto path = SQLiteKeychain::defaultPath();
    const Bytes token = {'T', 'O', 'K', 'E', 'N', '-', 0x5A, 0xA5, 0x3C, 0xC3, 0x69, 0x96};
    {
        SQLiteKeychain keychain(path);
        ASSERT_EQ(keychain.add(makeItem("QXIDKeychainUser", "fp", token)),
                  KeychainStatus::kSuccess);
        ASSERT_TRUE(holds(*FileIO::readFile(path), token)) << "the probe must see the item";
        ASSERT_EQ(keychain.remove({"QXIDKeychainUser", "fp", std::nullopt}),
                  KeychainStatus::kSuccess);
    }
    EXPECT_FALSE(holds(*FileIO::readFile(path), token));
}

TEST(KeychainSharedTest, SharedStoreCanBeReplaced) {
    TemporarySandbox sandbox;
    const auto shared = Keychain::shared();
    EXPECT_EQ(shared, Keychain::shared());
    EXPECT_FALSE(shared->protectsSecrets()) << "the sandbox pins its keychain file";

    auto fake = std::make_shared<FakeKeychain>();
    Keychain::setShared(fake);
    EXPECT_EQ(Keychain::shared(), fake);
}

TEST(KeychainSelectionTest, SecretServiceWhenOneAnswersAndTheFileItemsMoveIntoIt) {
    TemporarySandbox sandbox;
    const auto service = sandbox.useSecretService();
    if (!service) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    const Bytes deviceId = {'d', 'e', 'v', 'i', 'c', 'e', '-', 'i', 'd', '-', '4', '2'};
    const Bytes token = {0x70, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09};
    const auto path = SQLiteKeychain::defaultPath();
    {
        // What earlier starts without a Secret Service left behind; one item has a newer
        // copy in the service already.
        SQLiteKeychain file(path);
        ASSERT_EQ(file.add(makeItem("Mdafjdt07749804638", "Zovevuz398475", deviceId)),
                  KeychainStatus::kSuccess);
        ASSERT_EQ(file.add(makeItem("QXIDKeychainUser", "fp", token)), KeychainStatus::kSuccess);
        ASSERT_EQ(file.add(makeItem("card", "Zovevuz398475", {1})), KeychainStatus::kSuccess);
    }
    ASSERT_EQ(service->add(makeItem("card", "Zovevuz398475", {2})), KeychainStatus::kSuccess);

    LogCapture log;
    Keychain::setShared(nullptr);
    const auto chosen = Keychain::shared();
    EXPECT_TRUE(chosen->protectsSecrets());
    EXPECT_FALSE(log.contains(Keychain::kFilePermissionsOnlyWarning));

    KeychainItem found;
    ASSERT_EQ(
        chosen->copyMatching({"Mdafjdt07749804638", "Zovevuz398475", std::nullopt}, true, found),
        KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, deviceId);
    EXPECT_EQ(found.label, "Zovevuz398475");
    ASSERT_EQ(chosen->copyMatching({"QXIDKeychainUser", "fp", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, token);
    ASSERT_EQ(chosen->copyMatching({"card", "Zovevuz398475", std::nullopt}, true, found),
              KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, (Bytes{2})) << "the service's own item stays in use";
    // The file's item of that name held other data: it is kept beside the service's.
    const KeychainQuery setAside{"card", Keychain::setAsideService("Zovevuz398475", 1),
                                 std::nullopt};
    ASSERT_EQ(chosen->copyMatching(setAside, true, found), KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, (Bytes{1}));
    EXPECT_EQ(found.label, "Zovevuz398475");
    EXPECT_TRUE(
        log.contains("A keychain item in the keychain file differs from the Secret "
                     "Service's item of its name"));

    std::vector<KeychainItem> left;
    ASSERT_EQ(SQLiteKeychain(path).copyAll(left), KeychainStatus::kSuccess);
    EXPECT_TRUE(left.empty());
    const Bytes file = *FileIO::readFile(path);
    EXPECT_FALSE(holds(file, deviceId));
    EXPECT_FALSE(holds(file, token));

    // Moved once: a later start finds nothing left to move and changes nothing.
    Keychain::setShared(nullptr);
    ASSERT_EQ(
        Keychain::shared()->copyMatching({"QXIDKeychainUser", "fp", std::nullopt}, true, found),
        KeychainStatus::kSuccess);
    EXPECT_EQ(found.data, token);

    // A file item that differs again is kept under the next free name; one whose data is
    // kept already is not kept twice.
    const auto moveAgain = [&path](const KeychainItem& item) {
        ASSERT_EQ(SQLiteKeychain(path).add(item), KeychainStatus::kSuccess);
        Keychain::setShared(nullptr);
        Keychain::shared();
    };
    const auto kept = [&service](const std::string& account, const std::string& name, int n) {
        KeychainItem item;
        const auto status = service->copyMatching(
            {account, Keychain::setAsideService(name, n), std::nullopt}, true, item);
        return status == KeychainStatus::kSuccess ? item.data : std::nullopt;
    };
    moveAgain(makeItem("card", "Zovevuz398475", {3}));
    moveAgain(makeItem("card", "Zovevuz398475", {1}));
    moveAgain(makeItem("QXIDKeychainUser", "fp", {1}));
    EXPECT_EQ(kept("card", "Zovevuz398475", 1), (Bytes{1}));
    EXPECT_EQ(kept("card", "Zovevuz398475", 2), (Bytes{3}));
    EXPECT_EQ(kept("card", "Zovevuz398475", 3), std::nullopt);
    EXPECT_EQ(kept("QXIDKeychainUser", "fp", 1), (Bytes{1}));
    ASSERT_EQ(SQLiteKeychain(path).copyAll(left), KeychainStatus::kSuccess);
    EXPECT_TRUE(left.empty());
}

TEST(KeychainSelectionTest, SandboxesDoNotShareSecretServiceItems) {
    TemporarySandbox first;
    const auto one = first.useSecretService();
    if (!one) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    ASSERT_EQ(one->add(makeItem("u", "s", {1})), KeychainStatus::kSuccess);
    SecretServiceKeychain other(first.root().string() + "-other");
    KeychainItem found;
    EXPECT_EQ(other.copyMatching({"u", "s", std::nullopt}, true, found),
              KeychainStatus::kItemNotFound);
    EXPECT_EQ(other.remove({"u", "s", std::nullopt}), KeychainStatus::kItemNotFound);
    EXPECT_EQ(one->copyMatching({"u", "s", std::nullopt}, true, found), KeychainStatus::kSuccess);
}

// Run by the next test beside a Secret Service of its own, since it locks the collection.
TEST(SecretServiceKeychainChild, DISABLED_LockedCollectionIsNotMissingItems) {
    TemporarySandbox sandbox;
    const auto keychain = sandbox.useSecretService();
    ASSERT_TRUE(keychain) << TemporarySandbox::kNoSecretService;
    ASSERT_EQ(keychain->add(makeItem("u", "s", {1})), KeychainStatus::kSuccess);

    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection);
    GList* objects = g_list_append(nullptr, collection);
    const int locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(locked, 1);

    // Nobody can answer the unlock prompt here.
    KeychainItem found;
    EXPECT_EQ(keychain->copyMatching({"u", "s", std::nullopt}, true, found),
              KeychainStatus::kInteractionNotAllowed);
    EXPECT_EQ(keychain->add(makeItem("u", "s", {2})), KeychainStatus::kInteractionNotAllowed);
    EXPECT_EQ(keychain->copyMatching({"absent", "s", std::nullopt}, true, found),
              KeychainStatus::kItemNotFound);
}

TEST(SecretServiceKeychainTest, ALockedCollectionAnswersInteractionNotAllowed) {
    TemporarySandbox sandbox;
    if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    EXPECT_EQ(runChildTest("SecretServiceKeychainChild.DISABLED_LockedCollectionIsNotMissingItems",
                           {}, true),
              0);
}

// Run by the next test in a process whose session bus leads nowhere.
TEST(KeychainSelectionChild, DISABLED_FileKeychainAndOneWarningWithoutSecretService) {
    TemporarySandbox sandbox;
    LogCapture log;
    for (int start = 0; start < 2; ++start) {
        Keychain::setShared(nullptr);
        const auto keychain = Keychain::shared();
        EXPECT_FALSE(keychain->protectsSecrets());
        ASSERT_EQ(keychain->add(makeItem("u" + std::to_string(start), "s", {7})),
                  KeychainStatus::kSuccess);
        KeychainItem found;
        ASSERT_EQ(keychain->copyMatching({"u0", "s", std::nullopt}, true, found),
                  KeychainStatus::kSuccess);
        EXPECT_EQ(found.data, Bytes{7});
    }
    EXPECT_TRUE(std::filesystem::exists(SQLiteKeychain::defaultPath()));
    const auto warnings = std::count(log.lines().begin(), log.lines().end(),
                                     std::string(Keychain::kFilePermissionsOnlyWarning));
    EXPECT_EQ(warnings, 1) << log.all();
}

TEST(KeychainSelectionTest, WithoutSecretServiceTheFileKeychainWorksAndTheWarningAppearsOnce) {
    TemporarySandbox sandbox;
    const int status = runChildTest(
        "KeychainSelectionChild.DISABLED_FileKeychainAndOneWarningWithoutSecretService",
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (sandbox.root() / "no-bus").string()},
         {"DISPLAY", std::nullopt}});
    EXPECT_EQ(status, 0);
}

// Run by the next test in a process that names no session bus: GLib would launch one for
// the display, which the stand-in launcher on PATH records.
TEST(KeychainSelectionChild, DISABLED_NoSessionBusIsNoServiceAtOnce) {
    TemporarySandbox sandbox;
    EXPECT_FALSE(SecretServiceKeychain::serviceAnswers());
    Keychain::setShared(nullptr);
    EXPECT_FALSE(Keychain::shared()->protectsSecrets());
}

TEST(KeychainSelectionTest, WithoutASessionBusNoBusIsLaunched) {
    TemporarySandbox sandbox;
    const auto bin = sandbox.root() / "bin";
    const auto runtime = sandbox.root() / "runtime";
    const auto launched = sandbox.root() / "launched";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(runtime);
    std::ofstream(bin / "dbus-launch")
        << "#!/bin/sh\necho \"$@\" >> '" << launched.string() << "'\nexit 1\n";
    std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const int status =
        runChildTest("KeychainSelectionChild.DISABLED_NoSessionBusIsNoServiceAtOnce",
                     {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                      {"XDG_RUNTIME_DIR", runtime.string()},
                      {"DISPLAY", ":97"},
                      {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(launched)) << "a session bus was launched";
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
