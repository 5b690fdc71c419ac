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
        const devserver::ServiceStore::Transaction exchange(*store);
        auto read = store->userByNationalId(user.nationalId);
        ASSERT_TRUE(read);
        EXPECT_FALSE(other.changeMobileNumbers());
        read->requestCounter = 7;
        EXPECT_TRUE(store->putUser(*read));
    }
    EXPECT_EQ(store->userByNationalId(user.nationalId)->requestCounter, 7);
    // Once the exchange has committed, the other program writes.
    EXPECT_TRUE(other.changeMobileNumbers());
    EXPECT_EQ(store->userByNationalId(user.nationalId)->mobileNumber, "4700000000");
}
