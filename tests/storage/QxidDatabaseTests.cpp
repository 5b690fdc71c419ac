#include <gtest/gtest.h>

#include <fstream>

#include "FileIO.h"
#include "LogCapture.h"
#include "QxidDatabase.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"
#include "UserDefaults.h"
#include "UserManager.h"

namespace fs = std::filesystem;

namespace {

QxidUserInfo makeUser(std::string name, std::uint8_t seed) {
    QxidUserInfo user;
    user.clientSequenceNo = 7;
    user.requestCounter = static_cast<std::int64_t>(1) << 40;
    user.wrongPinCounter = 1;
    user.commonName = std::move(name);
    user.customerId = "C-1";
    user.midExpiryDate = "20301231";
    user.midServerVersion = "2";
    user.midVersionActivate = "2";
    user.mobileNumber = "91234567";
    user.npsAccount = "";  // empty, not absent
    user.midBasisKey = Bytes{0x00, seed, 0x00, 0xFF};
    user.midChallengeBindingKey = Bytes(16, seed);
    user.midChallengeRequestKey = Bytes(16, static_cast<std::uint8_t>(seed + 1));
    user.midKeySetId = Bytes{seed};
    user.midSerialNumber = Bytes{0x00, seed};
    user.smsSessionData = Bytes{};
    user.smsSessionId = Bytes{0x10, seed};
    return user;
}

std::vector<std::string> names(const std::vector<QxidUserInfo>& users) {
    std::vector<std::string> result;
    for (const auto& user : users) result.push_back(user.commonName.value_or("(none)"));
    return result;
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    auto bytes = FileIO::readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::vector<fs::path> setAside(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().starts_with("qxid.sqlite.broken-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

}  // namespace

TEST(QxidDatabase, FirstStartCreatesThePrivateDatabaseWithBothTables) {
    TemporarySandbox sandbox;
    auto db = QxidDatabase::sharedDatabase();
    ASSERT_TRUE(db->isOpen());
    const fs::path folder = sandbox.root() / "Library" / ".qxid";
    EXPECT_EQ(QxidDatabase::dazodozDatabasePath(), folder / "qxid.sqlite");
    EXPECT_EQ(TemporarySandbox::modeOf(folder), 0700);
    EXPECT_EQ(TemporarySandbox::modeOf(folder / "qxid.sqlite"), 0600);
    EXPECT_EQ(db->schemaVersion(), 1);
    auto info =
        db->dbConnection()->executeQuery("SELECT schema_version, component_version FROM qxid_info");
    ASSERT_TRUE(info && info->next());
    EXPECT_EQ(info->intForColumnIndex(0), 1);
    EXPECT_EQ(info->intForColumnIndex(1), 1);
    EXPECT_FALSE(info->next());
    EXPECT_EQ(db->getNumberOfUsers(), 0);
    EXPECT_TRUE(db->getAllUsers().empty());
}

TEST(QxidDatabase, UsersRoundTripAndNamesMatchOnlyByExactEquality) {
    TemporarySandbox sandbox;
    auto db = QxidDatabase::sharedDatabase();
    const std::vector<std::string> stored = {"O'Brien", "x' OR '1'='1", "x", "\u00c5se"};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ASSERT_TRUE(db->insertUser(makeUser(stored[i], static_cast<std::uint8_t>(i))));
    }
    const auto all = db->getAllUsers();
    EXPECT_EQ(names(all), stored);
    EXPECT_EQ(db->getNumberOfUsers(), 4);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].userId, static_cast<std::int64_t>(i + 1));
        QxidUserInfo expected = makeUser(stored[i], static_cast<std::uint8_t>(i));
        expected.userId = all[i].userId;
        // Every field, including NUL bytes, empty text and empty bytes, comes back as stored.
        EXPECT_EQ(all[i], expected) << all[i].description();
    }

    for (const auto& name : stored) {
        EXPECT_TRUE(db->userExistsWithName(name)) << name;
        auto found = db->getUserInfoForName(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->commonName, name);
    }
    for (const char* other : {"o'brien", "O''Brien", "' OR '1'='1", "%", ""}) {
        EXPECT_FALSE(db->userExistsWithName(other)) << other;
        EXPECT_FALSE(db->getUserInfoForName(other)) << other;
    }

    ASSERT_TRUE(db->deleteUser("x' OR '1'='1"));
    EXPECT_EQ(names(db->getAllUsers()), (std::vector<std::string>{"O'Brien", "x", "\u00c5se"}));
    // A name matching no row deletes nothing and is no failure.
    ASSERT_TRUE(db->deleteUser("' OR 1=1 --"));
    EXPECT_EQ(db->getNumberOfUsers(), 3);

    ASSERT_TRUE(db->deleteAll());
    EXPECT_EQ(db->getNumberOfUsers(), 0);
    EXPECT_EQ(db->schemaVersion(), 1);
}

TEST(QxidDatabase, ReplacingAndUpdatingWriteOneRow) {
    TemporarySandbox sandbox;
    auto db = QxidDatabase::sharedDatabase();
    ASSERT_TRUE(db->insertUser(makeUser("Kari", 1)));
    ASSERT_TRUE(db->insertUser(makeUser("Ola", 2)));
    // The row of the same serial number goes, whatever its name.
    auto again = makeUser("Kari", 9);
    again.midSerialNumber = Bytes{0x00, 0x01};
    ASSERT_TRUE(db->replaceUser(again));
    auto users = db->getAllUsers();
    ASSERT_EQ(names(users), (std::vector<std::string>{"Ola", "Kari"}));
    EXPECT_EQ(users[1].midKeySetId, Bytes{9});
    // Ids are never reused, also over a gap.
    EXPECT_EQ(users[1].userId, 3);

    ASSERT_TRUE(db->updateSequenceCounter(41, 3));
    ASSERT_TRUE(db->updateRequestCounter(42, 3));
    ASSERT_TRUE(db->updateSmsSessionData(Bytes{0x00, 0x01}, std::nullopt, 3));
    auto kari = db->getUserInfoForName("Kari");
    ASSERT_TRUE(kari);
    EXPECT_EQ(kari->clientSequenceNo, 41);
    EXPECT_EQ(kari->requestCounter, 42);
    EXPECT_EQ(kari->smsSessionData, (Bytes{0x00, 0x01}));
    EXPECT_EQ(kari->smsSessionId, std::nullopt);
    EXPECT_EQ(db->getUserInfoForName("Ola")->clientSequenceNo, 7);

    // Writing to a row that is not there is a failure, not a silent success.
    EXPECT_FALSE(db->updateSequenceCounter(5, 1));
    EXPECT_FALSE(db->updateSmsSessionData(Bytes{1}, Bytes{2}, 99));
}

TEST(QxidDatabase, AMissingVersionRowIsWrittenAgainAndTheUsersKept) {
    TemporarySandbox sandbox;
    auto db = QxidDatabase::sharedDatabase();
    ASSERT_TRUE(db->insertUser(makeUser("Kari", 1)));
    ASSERT_TRUE(db->dbConnection()->executeUpdate("DELETE FROM qxid_info"));
    EXPECT_EQ(db->schemaVersion(), 0);
    db.reset();
    sandbox.resetSingletons();

    db = QxidDatabase::sharedDatabase();
    EXPECT_EQ(db->schemaVersion(), 1);
    EXPECT_EQ(names(db->getAllUsers()), std::vector<std::string>{"Kari"});
}

TEST(QxidDatabase, TheCopyInCachesIsMovedOnce) {
    TemporarySandbox sandbox;
    ASSERT_TRUE(QxidDatabase::sharedDatabase()->insertUser(makeUser("Kari", 1)));
    sandbox.resetSingletons();
    const fs::path library = QxidDatabase::dazodozDatabasePath();
    const fs::path cached = QxidDatabase::cachedDatabasePath();
    fs::create_directories(cached.parent_path());
    fs::rename(library, cached);

    auto db = QxidDatabase::sharedDatabase();
    EXPECT_EQ(names(db->getAllUsers()), std::vector<std::string>{"Kari"});
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_EQ(TemporarySandbox::modeOf(library), 0600);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("KeyQxUserDataExportedFromCacheToLibDir"));

    // With a database in Library already, that one stays and the Caches copy goes.
    db.reset();
    sandbox.resetSingletons();
    UserDefaults::standard().removeObject("KeyQxUserDataExportedFromCacheToLibDir");
    writeText(cached, "an older copy");
    writeText(cached.string() + "-wal", "its log");
    LogCapture log;
    db = QxidDatabase::sharedDatabase();
    EXPECT_TRUE(log.contains("User might need to reactivate."));
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_FALSE(fs::exists(cached.string() + "-wal"));
    EXPECT_EQ(names(db->getAllUsers()), std::vector<std::string>{"Kari"});
    EXPECT_FALSE(UserDefaults::standard().boolForKey("KeyQxUserDataExportedFromCacheToLibDir"));
}

// A copy left by a process that ended without closing it holds its last users in its log
// only: they move with it, and no log stays behind in Caches.
TEST(QxidDatabase, TheCopyInCachesMovesWithWhatItsLogHolds) {
    TemporarySandbox sandbox;
    const fs::path library = QxidDatabase::dazodozDatabasePath();
    const fs::path cached = QxidDatabase::cachedDatabasePath();
    auto db = QxidDatabase::sharedDatabase();
    ASSERT_TRUE(db->insertUser(makeUser("Kari", 1)));
    ASSERT_TRUE(db->insertUser(makeUser("Ola", 2)));
    fs::create_directories(cached.parent_path());
    for (const char* suffix : {"", "-wal"}) {
        fs::copy_file(library.string() + suffix, cached.string() + suffix);
    }
    ASSERT_EQ(readText(cached).find("Kari"), std::string::npos) << "Kari is in the log only";
    db.reset();
    sandbox.resetSingletons();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(library.string() + suffix);

    db = QxidDatabase::sharedDatabase();
    EXPECT_EQ(names(db->getAllUsers()), (std::vector<std::string>{"Kari", "Ola"}));
    EXPECT_EQ(db->getUserInfoForName("Ola")->midChallengeBindingKey, Bytes(16, 2));
    for (const auto& entry : fs::directory_iterator(cached.parent_path())) {
        ADD_FAILURE() << "left behind in Caches: " << entry.path().filename();
    }
    EXPECT_EQ(TemporarySandbox::modeOf(library), 0600);
    EXPECT_FALSE(fs::exists(library.string() + ".moving"));
}

TEST(QxidDatabase, AnUnreadableCopyInCachesIsSetAsideNotLost) {
    TemporarySandbox sandbox;
    const fs::path cached = QxidDatabase::cachedDatabasePath();
    const std::string garbage(4096, 'G');
    writeText(cached, garbage);

    auto db = QxidDatabase::sharedDatabase();
    EXPECT_EQ(db->schemaVersion(), 1);
    const auto aside = setAside(QxidDatabase::dazodozDirectoryPath());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), garbage);
    EXPECT_FALSE(fs::exists(cached));
}

TEST(QxidDatabase, AnUnusableFileIsSetAsideNotDeleted) {
    TemporarySandbox sandbox;
    const fs::path path = QxidDatabase::dazodozDatabasePath();
    const std::string garbage(4096, 'G');
    writeText(path, garbage);

    LogCapture log;
    auto db = QxidDatabase::sharedDatabase();
    EXPECT_TRUE(log.contains("Could not open db."));
    ASSERT_TRUE(db->isOpen());
    EXPECT_EQ(db->schemaVersion(), 1);
    EXPECT_TRUE(db->insertUser(makeUser("Kari", 1)));

    const auto aside = setAside(path.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), garbage);
}

TEST(QxidDatabase, ALockedDatabaseKeepsItsUsersAndIsOpenedAgainLater) {
    TemporarySandbox sandbox;
    ASSERT_TRUE(QxidDatabase::sharedDatabase()->insertUser(makeUser("Kari", 1)));
    sandbox.resetSingletons();
    const fs::path path = QxidDatabase::dazodozDatabasePath();

    // Another connection holds the file in an exclusive transaction while we start. With a
    // write-ahead log only its exclusive locking mode keeps readers out.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    QxidDatabase::setBusyRetryTimeoutForTesting(5);
    LogCapture log;
    auto db = QxidDatabase::sharedDatabase();
    auto manager = UserManager::sharedManager();
    EXPECT_FALSE(db->isOpen());
    EXPECT_TRUE(log.contains("it is kept and tried again later"));
    EXPECT_FALSE(db->readAllUsers());
    EXPECT_FALSE(db->insertUser(makeUser("Ola", 2)));
    EXPECT_FALSE(manager->sqliteUser());
    EXPECT_FALSE(manager->increaseRequestCounter());
    EXPECT_TRUE(setAside(path.parent_path()).empty());

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(other), SQLITE_OK);
    // Free again: the next use opens it, with the user it always had.
    EXPECT_EQ(names(db->getAllUsers()), std::vector<std::string>{"Kari"});
    EXPECT_TRUE(db->isOpen());
    ASSERT_TRUE(manager->sqliteUser());
    EXPECT_EQ(manager->sqliteUser()->commonName, "Kari");
    EXPECT_TRUE(manager->increaseRequestCounter());
    EXPECT_TRUE(setAside(path.parent_path()).empty());
}

TEST(QxidDatabase, WithoutAFolderEveryOperationFailsWithoutACrash) {
    TemporarySandbox sandbox;
    // A file where the folder should be: nothing can be created below it.
    writeText(QxidDatabase::dazodozDirectoryPath(), "not a folder");

    auto db = QxidDatabase::sharedDatabase();
    EXPECT_FALSE(db->isOpen());
    EXPECT_EQ(db->schemaVersion(), 0);
    EXPECT_FALSE(db->insertUser(makeUser("Kari", 1)));
    EXPECT_FALSE(db->replaceUser(makeUser("Kari", 1)));
    EXPECT_FALSE(db->userExistsWithName("Kari"));
    EXPECT_TRUE(db->getAllUsers().empty());
    EXPECT_EQ(db->getNumberOfUsers(), 0);
    EXPECT_FALSE(db->deleteAll());
    EXPECT_FALSE(db->updateSequenceCounter(2, 1));
    EXPECT_EQ(readText(QxidDatabase::dazodozDirectoryPath()), "not a folder");
}

TEST(QxidUserInfo, DescriptionShowsNoKeyBytes) {
    QxidUserInfo user = makeUser("Kari", 'K');
    user.midBasisKey = Bytes{'S', 'E', 'C', 'R', 'E', 'T', 'K', 'E', 'Y'};
    const std::string text = user.description();
    EXPECT_TRUE(text.starts_with("{clientSequenceNo:7, requestCounter:"));
    EXPECT_NE(text.find("commonName:Kari"), std::string::npos);
    EXPECT_NE(text.find("midBasisKey:<9 bytes>"), std::string::npos);
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_EQ(text.find("KKKK"), std::string::npos);
    EXPECT_TRUE(text.ends_with("}"));
}
