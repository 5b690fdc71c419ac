/*
 * Runs the SQLite wrapper against real database files in temporary folders: binding and reading
 * values, reporting failures, transactions, statement reuse, the write-ahead log under durable
 * commits, and file permissions. The fixture opens a database with one table and gathers the
 * platform log's lines, so that a test can check both a call's result and what was logged about
 * it. The log tests close and reopen the same file repeatedly, as successive starts of a program
 * would, and compare the log file's size between them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "FMDatabase.h"
#include "PlatformLog.h"

namespace {

class FMDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/fmdb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        PlatformLog::setSinkForTesting([this](const std::string& line) { log.push_back(line); });
        db = FMDatabase::databaseWithPath(folder + "/test.sqlite");
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(
            db->executeUpdate("CREATE TABLE user_info (userId INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "commonName TEXT, midKeysetId BLOB, counter INTEGER)"));
    }
    void TearDown() override {
        // The connection goes before its folder is deleted. The sink captures this fixture, so it
        // must be taken out before the fixture is destroyed.
        db.reset();
        PlatformLog::setSinkForTesting({});
        std::filesystem::remove_all(folder);
    }

    // Looks for the text inside any line since SetUp. The lines are not cleared between steps, so
    // a text that an earlier step also logs would match too.
    bool logged(const std::string& text) const {
        for (const auto& line : log) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::string folder;
    std::vector<std::string> log;
    std::shared_ptr<FMDatabase> db;
};

TEST_F(FMDatabaseTest, BoundValuesRoundTripIncludingHostileTextAndBlobsWithNul) {
    // Starts with a zero byte and has another inside, so a length found by looking for a
    // terminator would cut it short.
    const Bytes blob{0x00, 0x01, 0x00, 0xFF};
    for (const char* name : {"O'Brien", "x' OR '1'='1", "\u00c5se"}) {
        // The counter, 1 shifted left by 40, does not fit in 32 bits, so it also shows that the
        // full 64 bits are bound and read.
        ASSERT_TRUE(db->executeUpdate(
            "INSERT INTO user_info (commonName, midKeysetId, counter) VALUES (?, ?, ?)",
            {std::string(name), blob, static_cast<long long>(1) << 40}));
    }
    auto rows = db->executeQuery("SELECT * FROM user_info WHERE commonName = ?",
                                 {std::string("x' OR '1'='1")});
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->stringForColumn("commonName"), "x' OR '1'='1");
    // Column names are found whatever their case.
    EXPECT_EQ(rows->dataForColumn("midKeySetId"), blob);
    EXPECT_EQ(rows->longLongIntForColumn("COUNTER"), static_cast<std::int64_t>(1) << 40);
    // Pasted into the SQL, the quoted text would have matched all three rows. Bound as a value it
    // matches just the one that holds it.
    EXPECT_FALSE(rows->next());

    ASSERT_TRUE(
        db->executeUpdate("DELETE FROM user_info WHERE commonName = ?", {std::string("O'Brien")}));
    // One of the three rows had this name, which leaves the two counted below.
    EXPECT_EQ(db->changes(), 1);
    auto count = db->executeQuery("SELECT COUNT(*) AS count FROM user_info");
    ASSERT_TRUE(count && count->next());
    EXPECT_EQ(count->intForColumn("count"), 2);
}

TEST_F(FMDatabaseTest, NullAndMissingValuesStayApart) {
    // The empty optional is bound as NULL, the empty Bytes as a blob of length zero, and each must
    // read back as what it was.
    ASSERT_TRUE(db->executeUpdate("INSERT INTO user_info (commonName, midKeysetId) VALUES (?, ?)",
                                  {std::optional<std::string>(), Bytes{}}));
    auto rows = db->executeQuery("SELECT commonName, midKeysetId FROM user_info");
    ASSERT_TRUE(rows && rows->next());
    EXPECT_TRUE(rows->columnIsNull("commonName"));
    EXPECT_EQ(rows->stringForColumn("commonName"), std::nullopt);
    EXPECT_EQ(rows->dataForColumn("midKeysetId"), Bytes{});
}

TEST_F(FMDatabaseTest, FailuresAreReportedNotThrown) {
    db->setLogsErrors(true);
    // A table that does not exist.
    EXPECT_EQ(db->executeQuery("SELECT * FROM missing"), nullptr);
    // 1 is SQLite's general error code, which it gives for a missing table.
    EXPECT_TRUE(logged("DB Error: 1"));
    // The wrong number of values.
    EXPECT_FALSE(db->executeUpdate("INSERT INTO user_info (commonName) VALUES (?)", {}));
    // An update that returns rows is refused, not a crash.
    EXPECT_FALSE(db->executeUpdate("SELECT 1"));
    EXPECT_TRUE(logged("returned rows"));
    // A constraint failure.
    ASSERT_TRUE(db->executeUpdate("INSERT INTO user_info (userId) VALUES (1)"));
    // userId is the primary key, so a second row with 1 breaks its uniqueness.
    EXPECT_FALSE(db->executeUpdate("INSERT INTO user_info (userId) VALUES (1)"));
    EXPECT_TRUE(db->hadError());
    // Busy with a statement already: refused with the in-use complaint.
    db->setInUse(true);
    // The flag set by hand plays the part of a running statement. It is cleared afterwards, or the
    // query further down would be refused as well.
    EXPECT_EQ(db->executeQuery("SELECT 1"), nullptr);
    EXPECT_TRUE(logged("is currently in use."));
    db->setInUse(false);
    // An unknown column reads as 0 with a warning.
    auto rows = db->executeQuery("SELECT userId FROM user_info");
    ASSERT_TRUE(rows && rows->next());
    EXPECT_EQ(rows->intForColumn("nothing"), 0);
    EXPECT_TRUE(logged("Warning: I could not find the column named 'nothing'."));
}

TEST_F(FMDatabaseTest, TransactionsCommitAndRollBack) {
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inUse());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO user_info (commonName) VALUES (?)", {"a"}));
    ASSERT_TRUE(db->rollback());
    EXPECT_FALSE(db->inTransaction());
    ASSERT_TRUE(db->beginTransaction());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO user_info (commonName) VALUES (?)", {"b"}));
    ASSERT_TRUE(db->commit());
    // The rolled back "a" had taken id 1. The rollback undoes the AUTOINCREMENT count too, so "b"
    // gets 1 again and not 2.
    EXPECT_EQ(db->lastInsertRowId(), 1);
    // A commit outside a transaction is refused by SQLite and reported.
    EXPECT_FALSE(db->commit());
}

TEST_F(FMDatabaseTest, CachedStatementsAreReused) {
    db->setShouldCacheStatements(true);
    for (int i = 0; i < 3; ++i) {
        // The same SQL text each time with a new value. The sum below must be 0 + 1 + 2 = 3, which
        // a reused statement still holding an earlier value would miss.
        ASSERT_TRUE(db->executeUpdate("INSERT INTO user_info (counter) VALUES (?)", {i}));
    }
    for (int i = 0; i < 2; ++i) {
        auto rows = db->executeQuery("SELECT SUM(counter) FROM user_info");
        ASSERT_TRUE(rows && rows->next());
        EXPECT_EQ(rows->intForColumnIndex(0), 3);
    }
    db->setShouldCacheStatements(false);
    // Statements kept for reuse must not stand in the way of closing.
    EXPECT_TRUE(db->close());
}

// Durable commits write their log from its start again after each checkpoint and keep it when
// the connection closes, so that a commit overwrites blocks the log already has: the log
// stops growing within a few dozen commits and keeps that size over later runs.
TEST_F(FMDatabaseTest, DurableCommitsReuseAKeptLogOfBoundedSize) {
    // Durable commits can be asked for only on an open connection.
    EXPECT_FALSE(
        FMDatabase::databaseWithPath(folder + "/never-opened.sqlite")->useDurableCommits());
    // This path hides the fixture's list of log lines, so logged() and this name mean different
    // things here.
    const std::string log = folder + "/test.sqlite-wal";
    std::uintmax_t grownTo = 0;
    for (int run = 0; run < 3; ++run) {
        // The first run uses the connection from SetUp. Later runs open the file again and must
        // ask for durable commits anew.
        if (run > 0) {
            db = FMDatabase::databaseWithPath(folder + "/test.sqlite");
            ASSERT_TRUE(db->open());
        }
        ASSERT_TRUE(db->useDurableCommits());
        // Replacing the same row keeps the table at one row, so any growth of the log comes from
        // the commits and not from more data.
        for (int i = 0; i < 150; ++i) {
            ASSERT_TRUE(db->beginTransaction());
            ASSERT_TRUE(
                db->executeUpdate("INSERT OR REPLACE INTO user_info (userId, counter) "
                                  "VALUES (1, ?)",
                                  {run * 150 + i}));
            ASSERT_TRUE(db->commit());
        }
        ASSERT_TRUE(db->close());
        // SQLite by default deletes this file when the last connection closes, so its presence
        // after close() shows that it was kept.
        ASSERT_TRUE(std::filesystem::exists(log)) << run;
        const auto size = std::filesystem::file_size(log);
        EXPECT_LT(size, 1u << 20);
        // The first run sets the size that the later runs must match to the byte, beyond the limit
        // of 1 MiB above.
        if (run == 0) grownTo = size;
        EXPECT_EQ(size, grownTo) << run;
    }
    db = FMDatabase::databaseWithPath(folder + "/test.sqlite");
    ASSERT_TRUE(db->openWithFlags(SQLITE_OPEN_READONLY));
    auto rows = db->executeQuery("SELECT counter FROM user_info WHERE userId = 1");
    ASSERT_TRUE(rows && rows->next());
    // The last commit is run 2 with i at 149, so 2 * 150 + 149 = 449: reusing the log lost no
    // commit.
    EXPECT_EQ(rows->intForColumnIndex(0), 449);
}

// A start that makes one commit, as a start with one login does: the kept log is written
// again from its start rather than grown by a page at each start.
TEST_F(FMDatabaseTest, OneCommitAStartKeepsTheLogBounded) {
    const std::string path = folder + "/test.sqlite";
    const std::string log = path + "-wal";
    std::uintmax_t afterFirstStarts = 0;
    for (int start = 0; start < 100; ++start) {
        if (start > 0) {
            db = FMDatabase::databaseWithPath(path);
            ASSERT_TRUE(db->open());
        }
        ASSERT_TRUE(db->useDurableCommits());
        ASSERT_TRUE(db->beginTransaction());
        ASSERT_TRUE(db->executeUpdate(
            "INSERT OR REPLACE INTO user_info (userId, counter) VALUES (1, ?)", {start}));
        ASSERT_TRUE(db->commit());
        ASSERT_TRUE(db->close());
        // Measured at the fifth start, once the log has had a few starts to reach its size. The 95
        // starts after it must add nothing.
        if (start == 4) afterFirstStarts = std::filesystem::file_size(log);
    }
    EXPECT_EQ(std::filesystem::file_size(log), afterFirstStarts)
        << "the log grew over 95 starts of one commit each";
    db = FMDatabase::databaseWithPath(path);
    ASSERT_TRUE(db->openWithFlags(SQLITE_OPEN_READONLY));
    auto rows = db->executeQuery("SELECT counter FROM user_info WHERE userId = 1");
    ASSERT_TRUE(rows && rows->next());
    EXPECT_EQ(rows->intForColumnIndex(0), 99);
}

// Needs no fixture: closing what was never opened counts as success, while opening in a folder
// that does not exist fails.
TEST(FMDatabase, ClosingANeverOpenedConnectionSucceedsAndFilesAreTheOwnersAlone) {
    EXPECT_TRUE(FMDatabase::databaseWithPath("/nonexistent/x.sqlite")->close());
    EXPECT_FALSE(FMDatabase::databaseWithPath("/nonexistent/x.sqlite")->open());

    char pattern[] = "/tmp/fmdb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/mode.sqlite";
    auto db = FMDatabase::databaseWithPath(path);
    ASSERT_TRUE(db->open());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits only and drops the file type. 0600 is read and write for
    // the owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    db.reset();
    std::filesystem::remove_all(pattern);
}

}  // namespace
