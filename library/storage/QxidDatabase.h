#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "FMDatabase.h"
#include "KeyColumnProtection.h"
#include "QxidUserInfo.h"

// The SQLite store of enrolled users: Library/.qxid/qxid.sqlite with the tables qxid_info
// (schema version) and user_info (one row per user). Every value reaches SQL as a bound
// parameter, so a user's name, which comes from the server, cannot change a statement.
// Each write runs in its own exclusive transaction. Failures are logged to the platform
// log and reported by false, no result, 0 or an empty list. A database that cannot be
// opened for the moment (busy, locked, an I/O error) stays as it is, and every operation
// tries to open it again.
//
// The key columns (midBasisKey, midChallengeBindingKey, midChallengeRequestKey) and the
// SMS session (smsSessionData, smsSessionId) are enciphered under the data key once a
// keychain can keep it (KeyColumnProtection): the first open with one seals what a store
// holds in the clear in place. A key that does not open is
// refused: the row reads without it and with the reason in `keyError`. While the data key
// is out of reach, reads fail and are tried again at the next use. Deleted rows are
// overwritten in the file. Main thread only.
class QxidDatabase {
  public:
    // The one database, opened (created, moved or set aside) on first use; safe from any
    // thread.
    static std::shared_ptr<QxidDatabase> sharedDatabase();
    // Drops the shared database, so the next use opens it again on the sandbox root in use.
    // For a test with a fresh sandbox root.
    static void resetForTesting();

    // Library/.qxid, and qxid.sqlite in it.
    static std::filesystem::path dazodozDirectoryPath();
    static std::filesystem::path dazodozDatabasePath();
    // The earlier location of the same file, Library/Caches/.qxid/qxid.sqlite.
    static std::filesystem::path cachedDatabasePath();

    // Opens the database, first moving an earlier copy out of Caches. Only a file SQLite
    // reports as not a database or corrupt is renamed aside with a time stamp (never
    // deleted) and a new one created. Any other failure is logged and the file kept; the
    // database then stays closed, its operations fail, and each one tries to open it again.
    QxidDatabase();
    ~QxidDatabase();
    QxidDatabase(const QxidDatabase&) = delete;
    QxidDatabase& operator=(const QxidDatabase&) = delete;

    // Moves Caches/.qxid/qxid.sqlite, with what its log holds, into Library unless a
    // database is there already. The Caches copy and its companion files are overwritten
    // and removed only when the move worked or the target already existed.
    static void exportCachedDataIfExists();

    bool isOpen() const { return dbConnection_->sqliteHandle() != nullptr; }
    const std::string& dbPath() const { return dbPath_; }
    const std::shared_ptr<FMDatabase>& dbConnection() const { return dbConnection_; }

    // The largest schema_version of qxid_info; 0 when there is none or the query fails.
    std::int32_t schemaVersion();
    // Creates both tables (where missing) and the version row (1, 1) in one transaction.
    bool createSchema();

    // Inserts `user` (its userId is ignored: the table assigns one).
    bool insertUser(const QxidUserInfo& user);
    // Deletes every row of `user`'s serial number (the same enrolled identity) and inserts
    // `user`, in one transaction: when it fails, the old rows are still there. This and the
    // deletes below fail, deleting nothing, when the scrub of the log that must follow
    // cannot be recorded.
    bool replaceUser(const QxidUserInfo& user);
    bool userExistsWithName(std::string_view name);
    // The row named `name`; none when there is none. Should several rows share the name,
    // the last one is returned and the duplication logged.
    std::optional<QxidUserInfo> getUserInfoForName(std::string_view name);
    // Every row by ascending userId; empty when there is none or the query fails.
    std::vector<QxidUserInfo> getAllUsers();
    // Every row by ascending userId; none when the database cannot be read.
    std::optional<std::vector<QxidUserInfo>> readAllUsers();
    std::int32_t getNumberOfUsers();
    // Deletes the rows whose commonName equals `name` exactly; true also when none did.
    bool deleteUser(std::string_view name);
    bool deleteAll();

    // These write one row; false also when no row has the id `userId`.
    bool updateSmsSessionData(const std::optional<Bytes>& data, const std::optional<Bytes>& id,
                              std::int64_t userId);
    bool updateSequenceCounter(std::int64_t value, std::int64_t userId);
    bool updateRequestCounter(std::int64_t value, std::int64_t userId);
    // Both counters in one statement and one commit.
    bool updateCounters(std::int64_t sequence, std::int64_t request, std::int64_t userId);

    // Commits a transaction left open; every write commits its own, so this is true
    // unless such a commit fails.
    bool save();

    // Whether the key columns hold enciphered values.
    bool keysSealed() const { return protection_.isSealed(); }
    // Whether the SMS session columns do too.
    bool sessionSealed() const { return protection_.isSealed("smsSessionData"); }

    // The files a broken database was set aside to (Library/.qxid/qxid.sqlite.broken-...,
    // with their journals).
    static std::vector<std::filesystem::path> storesSetAside();
    // Overwrites and deletes them: once a fresh enrolment has succeeded, the users they
    // held are no longer worth a rescue, and their keys must not stay on disk. False when
    // one could not be removed (logged); the rest are removed all the same.
    static bool removeStoresSetAside();

    // How many busy answers each connection retries before giving up (see
    // FMDatabase::setBusyRetryTimeout); 0, the default, is the built-in bound. For tests
    // that hold the file from another connection.
    static void setBusyRetryTimeoutForTesting(std::int32_t retries);

  private:
    // Copies the database at `from` with its log into a new file at `to` (the owner's only).
    // False, with nothing at `to`, when it could not; `unusable` then says whether SQLite
    // found the file not a database or corrupt.
    static bool copyWhole(const std::filesystem::path& from, const std::filesystem::path& to,
                          bool& unusable);
    // Copies a file SQLite cannot read, with its journal and log, as it is, so that opening
    // it sets it aside for a rescue as any unusable database.
    static bool copyFiles(const std::filesystem::path& from, const std::filesystem::path& to);
    // Overwrites and removes `path` and its journal, log, index and scrub record.
    static void removeWithCompanions(const std::filesystem::path& path);
    enum class OpenResult { Opened, Unusable, Unavailable };
    // Opens the database and makes sure it has its schema, unless that was done already.
    // False when it cannot be used now; the next call tries again.
    bool ensureReady();
    OpenResult openConnection();
    bool setBrokenFileAside();
    // The largest schema_version, 0 when there is none or the query fails.
    std::int32_t queryVersion();
    bool updateUser(std::int64_t userId, const char* column, std::int64_t value);
    // Runs `work` inside an exclusive transaction; commits when it succeeds, otherwise
    // rolls back.
    bool inTransaction(const std::function<bool()>& work);
    bool insertRow(const QxidUserInfo& user);
    // Runs `work`, which deletes rows, as inTransaction() does, and scrubs the log after the
    // commit, so the deleted rows live on in no file. False, with nothing deleted, when the
    // scrub cannot be recorded first.
    bool deleting(const std::function<bool()>& work);
    // False when the row cannot be read now (the data key is out of reach).
    bool populateUserInfo(QxidUserInfo& user, FMResultSet& row) const;

    std::string dbPath_;
    std::shared_ptr<FMDatabase> dbConnection_;
    KeyColumnProtection protection_;
    bool ready_ = false;
};
