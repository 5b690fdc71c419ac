/*
 * Exercises the user store through the shared manager's context: creating it, fetching over
 * unsaved changes, rolling back, saving, upgrading an older table and refusing a file it cannot
 * use. Each test first makes a TemporarySandbox, under whose root the store then lies. Resetting
 * the manager makes the next context() open the store anew, so what a test reads after that has
 * come from the disk and not from objects still in memory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DataBaseManager.h"
#include "FileIO.h"
#include "LogCapture.h"
#include "TemporarySandbox.h"

namespace fs = std::filesystem;

namespace {

// Asked for afresh at each use, so that after resetManager() a test gets the new stack's context
// and not the one from before.
std::shared_ptr<UserStoreContext> context() {
    return DataBaseManager::sharedInstance()->managedObjectContext();
}

// A failed fetch and one that finds nobody both give an empty list, so a test that must tell them
// apart checks the optional itself. An unset name shows as "(none)", while an empty one stays
// empty.
std::vector<std::string> names(const std::optional<std::vector<std::shared_ptr<CDUser>>>& users) {
    std::vector<std::string> result;
    if (users) {
        for (const auto& user : *users) result.push_back(user->commonName.value_or("(none)"));
    }
    return result;
}

// The user is only pending in the context until the caller saves.
std::shared_ptr<CDUser> insert(UserStoreContext& ctx, std::string name, std::int64_t id) {
    auto user = ctx.insertNewUser();
    user->commonName = std::move(name);
    user->userID = id;
    return user;
}

std::string readText(const fs::path& path) {
    auto bytes = FileIO::readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

TEST(DataBaseManager, FirstUseCreatesAPrivateStoreAndAResetStartsOver) {
    TemporarySandbox sandbox;
    const fs::path store = sandbox.root() / "Documents" / "UserDB.sqlite";
    EXPECT_EQ(DataBaseManager::storePath(), store);
    auto ctx = context();
    ASSERT_TRUE(ctx->hasStore());
    EXPECT_EQ(TemporarySandbox::modeOf(store), 0600);
    EXPECT_EQ(TemporarySandbox::modeOf(store.parent_path()), 0700);
    insert(*ctx, "Kari", 1);
    ASSERT_TRUE(ctx->save());

    // The forced re-enrolment empties Documents and resets the stack.
    ctx.reset();
    // Reset before the folder is removed, so that the next context() makes a new store rather than
    // going on with the deleted file's connection.
    DataBaseManager::resetManager();
    fs::remove_all(store.parent_path());
    auto users = context()->executeFetchRequest({});
    ASSERT_TRUE(users);
    EXPECT_TRUE(users->empty());
    EXPECT_TRUE(fs::exists(store));
}

TEST(DataBaseManager, FetchesSeePendingChangesAndASaveWritesThemAll) {
    TemporarySandbox sandbox;
    auto ctx = context();
    auto kari = insert(*ctx, "Kari", 1);
    auto ola = insert(*ctx, "Ola", 2);
    EXPECT_TRUE(kari->isInserted());
    EXPECT_EQ(names(ctx->executeFetchRequest({})), (std::vector<std::string>{"Kari", "Ola"}));
    ASSERT_TRUE(ctx->save());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_GT(kari->objectID(), 0);

    // A delete, an update and an insert are pending together here, none of them saved, and the
    // next fetch must already reflect them.
    ctx->deleteObject(kari);
    ola->requestCounter = 5;
    auto per = insert(*ctx, "Per", 3);
    EXPECT_EQ(names(ctx->executeFetchRequest({})), (std::vector<std::string>{"Ola", "Per"}));
    UserFetchRequest highest;
    // Sorting and limit must count unsaved users too: of Ola's id 2 and Per's pending id 3, the
    // highest is Per's.
    highest.userIDDescending = true;
    highest.fetchLimit = 1;
    EXPECT_EQ(names(ctx->executeFetchRequest(highest)), std::vector<std::string>{"Per"});
    // A fetch hands out the context's own object, unsaved change and all.
    UserFetchRequest byName;
    byName.commonName = "Ola";
    auto found = ctx->executeFetchRequest(byName);
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(found->front(), ola);

    // Undone changes do not reach the store.
    ctx->rollback();
    // The rollback works on the very object the test holds: the counter returns to no value, not
    // to 0. Per leaves the context and the deleted Kari is back.
    EXPECT_EQ(ola->requestCounter, std::nullopt);
    EXPECT_FALSE(ctx->owns(per));
    EXPECT_EQ(names(ctx->executeFetchRequest({})), (std::vector<std::string>{"Kari", "Ola"}));

    // The same delete and update once more, now saved, then checked after a reopening.
    ctx->deleteObject(kari);
    ola->requestCounter = 5;
    ASSERT_TRUE(ctx->save());
    ctx.reset();
    DataBaseManager::resetManager();
    auto users = context()->executeFetchRequest({});
    ASSERT_EQ(names(users), std::vector<std::string>{"Ola"});
    EXPECT_EQ(users->front()->requestCounter, 5);
}

TEST(DataBaseManager, NoValueAndEmptyStayApartAcrossReopening) {
    TemporarySandbox sandbox;
    auto user = context()->insertNewUser();
    user->commonName = "";
    user->midBasisKey = Bytes{};
    // Leading zero bytes would be lost if the key were handled as text or as a number.
    user->midKeySetID = Bytes{0x00, 0x00, 0x01};
    user->wrongPinCounter = 0;
    // A copy of the attributes alone, taken before the save, so the later comparison does not lean
    // on the live object.
    const CDUserAttributes written = *user;
    ASSERT_TRUE(context()->save());
    DataBaseManager::resetManager();

    auto users = context()->executeFetchRequest({});
    ASSERT_TRUE(users && users->size() == 1);
    EXPECT_EQ(static_cast<const CDUserAttributes&>(*users->front()), written);
    EXPECT_EQ(users->front()->mobileNumber, std::nullopt);
    EXPECT_EQ(users->front()->userID, std::nullopt);
}

TEST(DataBaseManager, AnEarlierStoreGainsItsMissingColumnsAndKeepsItsRows) {
    TemporarySandbox sandbox;
    {
        // The inner scope lets go of this connection before the manager opens the same file.
        auto old = FMDatabase::databaseWithPath(DataBaseManager::storePath().string());
        ASSERT_TRUE(old->open());
        ASSERT_TRUE(
            old->executeUpdate("CREATE TABLE User (Z_PK INTEGER PRIMARY KEY "
                               "AUTOINCREMENT, userID INTEGER, commonName TEXT)"));
        ASSERT_TRUE(old->executeUpdate("INSERT INTO User (userID, commonName) VALUES (?, ?)",
                                       {4, "O'Brien"}));
    }
    auto users = context()->executeFetchRequest({});
    ASSERT_EQ(names(users), std::vector<std::string>{"O'Brien"});
    EXPECT_EQ(users->front()->userID, 4);
    // The old table has no column for this counter, so the save succeeds only if the column was
    // really added.
    users->front()->requestCounter = 2;
    ASSERT_TRUE(context()->save());
}

TEST(DataBaseManager, AStoreThatCannotOpenFailsEveryFetchAndSaveAndIsLeftAsItIs) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& documents);
    };
    const Case cases[] = {
        {"garbage file",
         [](const fs::path& documents) {
             fs::create_directories(documents);
             std::ofstream(documents / "UserDB.sqlite", std::ios::binary) << std::string(2048, 'G');
         }},
        {"store of a later version",
         [](const fs::path& documents) {
             fs::create_directories(documents);
             auto later = FMDatabase::databaseWithPath((documents / "UserDB.sqlite").string());
             ASSERT_TRUE(later->open());
             // A sound SQLite database in every other way: the version number alone must get it
             // refused.
             ASSERT_TRUE(later->executeUpdate("PRAGMA user_version = 9"));
         }},
        {"no folder",
         [](const fs::path& documents) {
             // A plain file takes the folder's name, so the store has nowhere to be made.
             std::ofstream(documents, std::ios::binary) << "not a folder";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporarySandbox sandbox;
        const fs::path documents = sandbox.root() / "Documents";
        c.prepare(documents);
        // Without a folder, the file standing in its place is the one that must stay unchanged.
        const fs::path probe =
            fs::is_directory(documents) ? documents / "UserDB.sqlite" : documents;
        const std::string before = readText(probe);

        // In place before context(), because the complaint is logged while the store is being
        // opened.
        LogCapture log;
        auto ctx = context();
        EXPECT_FALSE(ctx->hasStore());
        EXPECT_TRUE(log.contains("Could Not Start Peristent Store"));
        std::string error;
        EXPECT_FALSE(ctx->executeFetchRequest({}, &error));
        EXPECT_FALSE(error.empty());
        insert(*ctx, "Kari", 1);
        EXPECT_FALSE(ctx->save());
        // A failed save keeps the changes pending instead of dropping them.
        EXPECT_TRUE(ctx->hasChanges());
        EXPECT_EQ(readText(probe), before);
    }
}
