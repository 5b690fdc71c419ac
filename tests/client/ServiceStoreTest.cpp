#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ServiceStore.h"
#include "TemporarySandbox.h"

namespace {

// Another program on the same store file, as a second start of the service that makes an
// assignment; it does not wait for a lock.
class OtherWriter {
  public:
    explicit OtherWriter(const std::filesystem::path& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~OtherWriter() { sqlite3_close(db_); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    // Takes the write and keeps it until release(); true when it got it.
    bool holdWrite() {
        return sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void release() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

    // True when the change reached the file.
    bool changeMobileNumbers() {
        const char* sql = "BEGIN IMMEDIATE; UPDATE users SET mobile = '4700000000'; COMMIT;";
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace

// An exchange reads its records, then writes them back. Had another program written between
// the two, its write would be refused at once (no waiting can help a reader whose view is
// stale) and the exchange would fail; so the exchange holds the write from its start and the
// other program waits instead.
TEST(ServiceStoreTest, AnExchangeHoldsTheWriteFromItsStartAgainstAnotherProgram) {
    TemporarySandbox sandbox;
    const auto file = sandbox.root() / "service.sqlite";
    std::string error;
    const auto store = devserver::ServiceStore::openFile(file, error);
    ASSERT_NE(store, nullptr) << error;
    devserver::EnrolledUser user;
    user.nationalId = "01017012345";
    user.dazodozId = "D1";
    user.mobileNumber = "4791234567";
    ASSERT_TRUE(store->putUser(user));

    OtherWriter other(file);
    {
        devserver::ServiceStore::Transaction exchange(*store);
        auto read = store->userByNationalId(user.nationalId);
        ASSERT_TRUE(read);
        EXPECT_FALSE(other.changeMobileNumbers());
        read->requestCounter = 7;
        EXPECT_TRUE(store->putUser(*read));
        EXPECT_TRUE(exchange.commit());
    }
    EXPECT_EQ(store->userByNationalId(user.nationalId)->requestCounter, 7);
    // Once the exchange has committed, the other program writes.
    EXPECT_TRUE(other.changeMobileNumbers());
    EXPECT_EQ(store->userByNationalId(user.nationalId)->mobileNumber, "4700000000");
}

// An exchange answers only with what the store holds: a transaction that cannot begin (the
// other program kept the write past the wait) says so before anything is written, and one
// whose commit fails says so with everything undone.
TEST(ServiceStoreTest, ATransactionThatCannotBeginOrCommitSaysSo) {
    TemporarySandbox sandbox;
    const auto file = sandbox.root() / "service.sqlite";
    std::string error;
    const auto store = devserver::ServiceStore::openFile(file, error);
    ASSERT_NE(store, nullptr) << error;
    devserver::EnrolledUser user;
    user.nationalId = "01017012345";
    user.dazodozId = "D1";
    user.requestCounter = 3;
    ASSERT_TRUE(store->putUser(user));

    OtherWriter other(file);
    ASSERT_TRUE(other.holdWrite());
    {
        devserver::ServiceStore::Transaction exchange(*store);
        EXPECT_FALSE(exchange.held());
        EXPECT_FALSE(exchange.commit());
    }
    other.release();

    const std::int64_t commitsBefore = store->commits();
    store->failNextCommitForTesting();
    {
        devserver::ServiceStore::Transaction exchange(*store);
        ASSERT_TRUE(exchange.held());
        {
            // A scope inside the exchange joins it and leaves the commit to it.
            devserver::ServiceStore::Transaction inner(*store);
            EXPECT_TRUE(inner.held());
            user.requestCounter = 4;
            EXPECT_TRUE(store->putUser(user));
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_FALSE(exchange.commit());
    }
    EXPECT_EQ(store->userByNationalId(user.nationalId)->requestCounter, 3);
    EXPECT_EQ(store->commits(), commitsBefore);

    // The next exchange commits as ever.
    {
        devserver::ServiceStore::Transaction exchange(*store);
        user.requestCounter = 5;
        EXPECT_TRUE(store->putUser(user));
        EXPECT_TRUE(exchange.commit());
    }
    EXPECT_EQ(store->userByNationalId(user.nationalId)->requestCounter, 5);
}
