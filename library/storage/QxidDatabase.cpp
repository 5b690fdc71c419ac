/*
 * Keeps the enrolled users, their counters and their keys in one SQLite file in the library
 * folder. Construction first moves a database left in the caches folder, then opens the file;
 * operations on users call ensureReady first, so an open that failed is tried again at the next
 * call. Reads turn rows into user records and pass the key columns through protection_, while
 * writes run in a transaction and deletes have the log scrubbed as well. A file that proves
 * corrupt or no database is set aside for a new one; other failures leave it in place.
 */
#include "QxidDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>

#include "FileIO.h"
#include "PlatformLog.h"
#include "SandboxFolders.h"
#include "UserDefaults.h"
#include "VAZLogger.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDirectoryName = ".qxid";
constexpr const char* kDatabaseName = "qxid";
constexpr const char* kExportedKey = "KeyQxUserDataExportedFromCacheToLibDir";

// The columns an insert writes, in order; userId is assigned by the table.
constexpr const char* kInsertUser =
    "INSERT INTO user_info (clientSequenceNo, wrongPinCounter, commonName, customerId, "
    "imagePath, midExpiryDate, midServerVersion, midVersionActivate, mobileNumber, npsAccount, "
    "requestCounter, midBasisKey, midChallengeBindingKey, midChallengeRequestKey, midKeysetId, "
    "midSerialNumber, smsSessionData, smsSessionId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?)";

void logLine(const std::string& text) {
    PlatformLog::write(text);
}

struct Shared {
    std::mutex mutex;
    std::shared_ptr<QxidDatabase> database;
    // Atomic because openConnection reads it without the mutex. It has to: the first open runs in
    // the constructor, while sharedDatabase already holds that mutex, and locking it again would
    // deadlock.
    std::atomic<std::int32_t> busyRetries{0};
};

Shared& shared() {
    static Shared instance;
    return instance;
}

// Only these answers say the file itself is bad; anything else (busy, locked, I/O,
// permissions, a full disk) may pass, and the users in the file must not be given up.
bool isUnusableFile(int code) {
    // SQLite's extended codes keep the primary code in the low byte: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xFF is 11, SQLITE_CORRUPT, while 266 (SQLITE_IOERR_READ) gives 10, an I/O error, and the
    // file is kept.
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

// The lock covers the making of the instance, including the move from the caches folder and the
// first open, so other callers wait for both. It does not cover what callers then do with the
// database.
std::shared_ptr<QxidDatabase> QxidDatabase::sharedDatabase() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    if (!state.database) state.database = std::make_shared<QxidDatabase>();
    return state.database;
}

// Drops the shared reference only: a caller that still holds the pointer keeps the old object and
// its connection alive beside the next one.
void QxidDatabase::resetForTesting() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    state.database.reset();
    state.busyRetries = 0;
}

// Read when a connection is opened, so one that is already open keeps its former setting.
void QxidDatabase::setBusyRetryTimeoutForTesting(std::int32_t retries) {
    shared().busyRetries = retries;
}

fs::path QxidDatabase::dazodozDirectoryPath() {
    return SandboxFolders::library() / kDirectoryName;
}

fs::path QxidDatabase::dazodozDatabasePath() {
    return dazodozDirectoryPath() / formatText("%s.sqlite", kDatabaseName);
}

fs::path QxidDatabase::cachedDatabasePath() {
    return SandboxFolders::caches() / kDirectoryName / formatText("%s.sqlite", kDatabaseName);
}

// Members are initialised in the order the class declares them, so dbPath_ must stay declared
// before dbConnection_, which is built from it.
QxidDatabase::QxidDatabase()
    : dbPath_(dazodozDatabasePath().string()),
      dbConnection_(FMDatabase::databaseWithPath(dbPath_)),
      protection_(formatText("%s.sqlite", kDatabaseName), "user_info", "userId",
                  {"midBasisKey", "midChallengeBindingKey", "midChallengeRequestKey"},
                  {"smsSessionData", "smsSessionId"}) {
    SandboxFolders::createPrivateFolder(dazodozDirectoryPath());
    // Must come before ensureReady, which creates the target file: once a target exists, the
    // export deletes the cached copy instead of moving it.
    exportCachedDataIfExists();
    // A failure is not fatal here, because later operations call this again.
    ensureReady();
}

QxidDatabase::~QxidDatabase() {
    // Commits a transaction that is still open; closing the connection without this would roll it
    // back.
    save();
    dbConnection_->close();
}

// Ready means that the file is open, the schema is there and the key protection is prepared. If
// one of these fails, ready_ stays false and the connection is not left open, so the next call
// starts again from the beginning.
bool QxidDatabase::ensureReady() {
    if (ready_) return true;
    SandboxFolders::createPrivateFolder(dazodozDirectoryPath());
    OpenResult opened = openConnection();
    if (opened == OpenResult::Unusable) {
        logLine("Could not open db.");
        // The users in a file we cannot read are not thrown away: the file is kept aside
        // for a later rescue, and the device starts over with an empty database.
        if (!setBrokenFileAside()) return false;
        // The path is free now, so this open starts a new, empty file. It is tried once; a second
        // failure leaves the work to a later call.
        opened = openConnection();
        if (opened != OpenResult::Opened) logLine("db open retry failed too!");
    }
    if (opened != OpenResult::Opened) return false;
    dbConnection_->useDurableCommits();
    // Version 0 means no qxid_info table or no row in it, as in a new file; createSchema then
    // writes version 1. On a file that already has its tables this keeps their rows.
    ready_ = queryVersion() > 0 || createSchema();
    if (!ready_) {
        logLine("The users database has no schema and it could not be made; trying again later.");
        dbConnection_->close();
        return false;
    }
    // Comes after the schema, because the protection is set up for columns of user_info, which
    // must exist by then.
    ready_ = protection_.prepare(*dbConnection_);
    if (!ready_) {
        logLine("The users database cannot be read now; trying again later.");
        dbConnection_->close();
    }
    return ready_;
}

// Answers Unusable only when SQLite itself calls the content corrupt or not a database, since that
// answer makes ensureReady move the file away. Every other failure is Unavailable and leaves the
// file where it is.
QxidDatabase::OpenResult QxidDatabase::openConnection() {
    dbConnection_->setBusyRetryTimeout(shared().busyRetries);
    // The same few statements run at every exchange: prepared once, they cost a login no
    // parsing.
    dbConnection_->setShouldCacheStatements(true);
    if (!dbConnection_->open()) {
        logLine(formatText("Database %s cannot be opened now; it is kept and tried again later.",
                           dbPath_.c_str()));
        return OpenResult::Unavailable;
    }
    // SQLite opens any file lazily; reading the schema shows whether it is a database.
    auto rows = dbConnection_->executeQuery("SELECT COUNT(*) FROM sqlite_master");
    // COUNT(*) gives one row even for an empty database, so no row here means an error, not a lack
    // of tables.
    if (rows && rows->next()) return OpenResult::Opened;
    // Let go before the close below, since an unfinished statement keeps an SQLite connection
    // busy.
    rows.reset();
    // The code and the message belong to the open connection, so both are read before it is
    // closed.
    const int code = dbConnection_->lastErrorCode();
    const bool unusable = isUnusableFile(code);
    logLine(formatText("Database %s is not usable (%d: %s)%s", dbPath_.c_str(), code,
                       dbConnection_->lastErrorMessage().c_str(),
                       unusable ? "" : "; it is kept and tried again later."));
    dbConnection_->close();
    return unusable ? OpenResult::Unusable : OpenResult::Unavailable;
}

// True means that the path is free for a new database, which includes the case that no file was
// there.
bool QxidDatabase::setBrokenFileAside() {
    if (!FileIO::fileExists(dbPath_)) return true;
    PlatformError error;
    const auto aside = FileIO::setAside(dbPath_, &error);
    if (!aside) {
        logLine(formatText("Could not move the unusable database %s aside: %s", dbPath_.c_str(),
                           error.localizedDescription.c_str()));
        return false;
    }
    logLine(formatText("Moved the unusable database aside to %s", aside->c_str()));
    // A journal belongs to the file it was written for.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        // The companion gets the new name of its file plus the same suffix, so the set stays
        // together for a rescue. Left behind, SQLite could take an old journal for that of the new
        // database.
        const std::string companion = dbPath_ + suffix;
        std::error_code ignored;
        if (fs::exists(companion, ignored)) {
            fs::rename(companion, aside->string() + suffix, ignored);
        }
    }
    return true;
}

// Has three outcomes. If the library folder already holds a database, that one wins and the cached
// copy is deleted unread; if a copy succeeds, the flag is set and the cached files are deleted; if
// none succeeds, they stay. Nothing is merged.
void QxidDatabase::exportCachedDataIfExists() {
    const fs::path cached = cachedDatabasePath();
    const fs::path target = dazodozDatabasePath();
    std::error_code error;
    if (!fs::exists(cached, error)) return;

    bool removeCached = false;
    if (fs::exists(target, error)) {
        logLine(formatText("Could not export db from %s to %s. User might need to reactivate.",
                           cached.c_str(), target.c_str()));
        removeCached = true;
    } else if (bool unusable = false;
               copyWhole(cached, target, unusable) || (unusable && copyFiles(cached, target))) {
        UserDefaults::standard().setBool(kExportedKey, true);
        UserDefaults::standard().synchronize();
        removeCached = true;
    } else {
        // The only copy of the users stays in Caches until a later start moves it.
        logLine(formatText("Could not export db from %s to %s. User might need to reactivate.",
                           cached.c_str(), target.c_str()));
    }
    // The copy in Caches and its log hold the users' names, numbers and keys.
    if (removeCached) removeWithCompanions(cached);
}

// Makes the copy with SQLite's backup into a ".moving" file. `unusable` is written only when the
// copying itself fails, so the caller must start it at false. It turns true for a corrupt source
// alone, and only then does the caller fall back to copyFiles.
bool QxidDatabase::copyWhole(const fs::path& from, const fs::path& to, bool& unusable) {
    // Written beside the target and renamed into place once whole, so that a start cut
    // short leaves no target to mistake for the moved users.
    const fs::path moving = to.string() + ".moving";
    // Clears what an interrupted attempt left; with O_EXCL the create below would otherwise fail
    // at every later start.
    removeWithCompanions(moving);
    // The file is created here, not by SQLite, so that it is readable by its owner alone before
    // any user data goes in.
    const int fd = ::open(moving.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    // Both start as null because sqlite3_close accepts null: the two closes below can run
    // whichever open failed.
    sqlite3* source = nullptr;
    sqlite3* copy = nullptr;
    // The backup reads what the file and its log hold together, as any reader would.
    int rc = sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_open_v2(moving.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr);
    }
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
        if (backup == nullptr) {
            rc = sqlite3_errcode(copy);
        } else {
            // -1 copies all pages in one step, so no loop is needed.
            rc = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            // A complete step answers SQLITE_DONE (101), not SQLITE_OK, so the result of the
            // finish takes its place. After a step that ended with, say, SQLITE_BUSY, that code
            // stays and the copy counts as failed.
            if (rc == SQLITE_DONE) rc = finished;
        }
    }
    sqlite3_close(source);
    // A copy that does not close properly is not trusted, but an earlier error code is kept, since
    // it decides `unusable`. SQLITE_ERROR does not count as an unusable file.
    if (sqlite3_close(copy) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_ERROR;
    const bool copied = rc == SQLITE_OK;
    if (!copied) {
        unusable = isUnusableFile(rc);
        logLine(formatText("Copying the users database failed (%d)", rc));
    }
    std::error_code error;
    if (copied) fs::rename(moving, to, error);
    // After a failed rename `unusable` is still false, so the caller does not try a raw copy and
    // the cached files stay.
    if (!copied || error) {
        removeWithCompanions(moving);
        return false;
    }
    // The rename lasts through a crash only once the folder is synced.
    if (const int folder = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Fallback for a source that SQLite cannot read: the raw bytes are moved as they are, and
// ensureReady can then set them aside for a rescue. The "-shm" file is left out because SQLite
// rebuilds it from the "-wal" file.
bool QxidDatabase::copyFiles(const fs::path& from, const fs::path& to) {
    // The file itself comes last: until it is there, the next start copies them again.
    for (const char* suffix : {"-journal", "-wal", ""}) {
        const fs::path source = from.string() + suffix;
        if (!FileIO::fileExists(source)) continue;
        const fs::path copy = to.string() + suffix;
        std::error_code error;
        if (!fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error)) {
            // Takes away the companions already copied too, so that no log is left without its
            // database.
            removeWithCompanions(to);
            return false;
        }
        // copy_file gives the copy the mode of its source, so access is narrowed to the owner
        // afterwards.
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, error);
    }
    return true;
}

// Each file is handled on its own: a missing one is skipped, and one that cannot be removed is
// logged while the rest still go. The caller is not told.
void QxidDatabase::removeWithCompanions(const fs::path& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm", "-scrub"}) {
        const fs::path file = path.string() + suffix;
        if (!FileIO::fileExists(file)) continue;
        PlatformError error;
        if (!FileIO::overwriteAndRemove(file, &error)) {
            logLine(formatText("Could not delete file %s, Error = %s", file.c_str(),
                               error.localizedDescription.c_str()));
        }
    }
}

std::int32_t QxidDatabase::schemaVersion() {
    if (!ensureReady()) return 0;
    return queryVersion();
}

// Does not call ensureReady, which itself calls this; schemaVersion is the entry for use from
// elsewhere. A missing table gives no result, and an empty one gives a row with NULL, which SQLite
// reads as 0. MAX also copes with several version rows.
std::int32_t QxidDatabase::queryVersion() {
    auto rows = dbConnection_->executeQuery("SELECT MAX(schema_version) FROM qxid_info");
    if (!rows || !rows->next()) return 0;
    return rows->intForColumnIndex(0);
}

bool QxidDatabase::createSchema() {
    // SQLite can roll back CREATE TABLE, so one transaction yields both tables and the version
    // row, or none of them. That matters because ensureReady takes the version row as proof of a
    // complete schema.
    return inTransaction([this] {
        // AUTOINCREMENT keeps the id of a deleted user from being given out again, which suits
        // sealed keys that are bound to their row's id.
        return dbConnection_->executeUpdate(
                   "CREATE TABLE IF NOT EXISTS qxid_info (schema_version INTEGER, "
                   "component_version INTEGER, app_key TEXT, custom_field1 TEXT, custom_field2 "
                   "TEXT )") &&
               dbConnection_->executeUpdate(
                   "CREATE TABLE IF NOT EXISTS user_info (userId INTEGER PRIMARY KEY "
                   "AUTOINCREMENT, wrongPinCounter INTEGER, clientSequenceNo INTEGER, "
                   "requestCounter INTEGER, commonName TEXT, customerId TEXT, imagePath TEXT, "
                   "midBasisKey BLOB, midChallengeBindingKey BLOB, midChallengeRequestKey BLOB, "
                   "midExpiryDate TEXT, midKeysetId BLOB, midSerialNumber BLOB, midServerVersion "
                   "TEXT, midVersionActivate TEXT, mobileNumber TEXT, npsAccount TEXT, "
                   "smsSessionId BLOB, smsSessionData BLOB )") &&
               dbConnection_->executeUpdate(
                   "INSERT INTO qxid_info (schema_version, component_version) VALUES (1, ?)", {1});
    });
}

// `work` must report failure by returning false, which undoes all it did; a failed commit is
// rolled back as well. SQLite does not nest BEGIN, so `work` must not call a method that opens its
// own transaction: replaceUser therefore uses insertRow, not insertUser.
bool QxidDatabase::inTransaction(const std::function<bool()>& work) {
    if (!dbConnection_->beginTransaction()) return false;
    if (work() && dbConnection_->commit()) return true;
    dbConnection_->rollback();
    return false;
}

bool QxidDatabase::deleting(const std::function<bool()>& work) {
    // The log must not keep deleted rows, also when the process ends right after the
    // commit: without the record that makes the next start scrub it, nothing is deleted.
    // Once recorded, the delete stands whatever the scrub says: one not done now is done at
    // the next start.
    if (!dbConnection_->beginLogScrub()) return false;
    if (!inTransaction(work)) return false;
    dbConnection_->scrubLog();
    return true;
}

// Must run inside a transaction: if writing the keys fails, the caller's rollback is what removes
// the row that was inserted without them. The userId in `user` is ignored.
bool QxidDatabase::insertRow(const QxidUserInfo& user) {
    // Sealed keys are bound to their row, whose id the insert assigns: they follow it in the
    // same transaction.
    const bool sealed = protection_.isSealed();
    const std::optional<Bytes> none;
    // The values are matched to the 18 columns of kInsertUser by position alone, so both lists
    // must change together. When the keys are sealed, their five columns are first written as
    // NULL.
    const bool inserted = dbConnection_->executeUpdate(
        kInsertUser,
        {static_cast<long long>(user.clientSequenceNo), static_cast<int>(user.wrongPinCounter),
         user.commonName, user.customerId, user.imagePath, user.midExpiryDate,
         user.midServerVersion, user.midVersionActivate, user.mobileNumber, user.npsAccount,
         static_cast<long long>(user.requestCounter), sealed ? none : user.midBasisKey,
         sealed ? none : user.midChallengeBindingKey, sealed ? none : user.midChallengeRequestKey,
         user.midKeySetId, user.midSerialNumber, sealed ? none : user.smsSessionData,
         sealed ? none : user.smsSessionId});
    if (!inserted || !sealed) return inserted;
    // The keys come in the order in which the constructor names their columns. The row id must be
    // read before another insert on this connection changes it.
    return protection_.writeKeys(
        *dbConnection_, dbConnection_->lastInsertRowId(),
        {user.midBasisKey, user.midChallengeBindingKey, user.midChallengeRequestKey,
         user.smsSessionData, user.smsSessionId});
}

// Does not look for an existing user: the same name or serial number gives a second row.
bool QxidDatabase::insertUser(const QxidUserInfo& user) {
    if (!ensureReady()) return false;
    return inTransaction([&] { return insertRow(user); });
}

// Delete and insert share one transaction, so a failed insert brings the old row back. The new row
// has a new userId, and an id the caller kept from before no longer matches.
bool QxidDatabase::replaceUser(const QxidUserInfo& user) {
    if (!ensureReady()) return false;
    return deleting([&] {
        // The serial number names the enrolled identity; two people may share a name. A
        // user without one replaces nobody.
        return (!user.midSerialNumber ||
                dbConnection_->executeUpdate("DELETE FROM user_info WHERE midSerialNumber = ?",
                                             {user.midSerialNumber})) &&
               insertRow(user);
    });
}

bool QxidDatabase::userExistsWithName(std::string_view name) {
    if (!ensureReady()) return false;
    auto rows = dbConnection_->executeQuery("SELECT * FROM user_info WHERE commonName = ?",
                                            {std::string(name)});
    return rows && rows->next();
}

// With several rows of one name the newest wins: for userIds 3 and 7 the user with 7 is returned
// and one line is logged. No value can mean that no such user exists or that the database could
// not be read.
std::optional<QxidUserInfo> QxidDatabase::getUserInfoForName(std::string_view name) {
    if (!ensureReady()) return std::nullopt;
    auto rows = dbConnection_->executeQuery(
        "SELECT * FROM user_info WHERE commonName = ? ORDER BY userId ASC", {std::string(name)});
    if (!rows) return std::nullopt;
    std::optional<QxidUserInfo> found;
    while (rows->next()) {
        if (found) {
            logLine(formatText(
                "DB integrity failure, should not containt more records with same name... %s",
                std::string(name).c_str()));
        }
        // Starts from a blank record, so nothing from an earlier row of the same name remains.
        found.emplace();
        if (!populateUserInfo(*found, *rows)) return std::nullopt;
    }
    return found;
}

// On false the record is only partly filled and must be dropped, as both callers do.
bool QxidDatabase::populateUserInfo(QxidUserInfo& user, FMResultSet& row) const {
    user.clientSequenceNo = row.longLongIntForColumn("clientSequenceNo");
    user.requestCounter = row.longLongIntForColumn("requestCounter");
    user.userId = row.longLongIntForColumn("userId");
    user.wrongPinCounter = row.intForColumn("wrongPinCounter");
    user.commonName = row.stringForColumn("commonName");
    user.customerId = row.stringForColumn("customerId");
    user.imagePath = row.stringForColumn("imagePath");
    user.midExpiryDate = row.stringForColumn("midExpiryDate");
    user.midServerVersion = row.stringForColumn("midServerVersion");
    user.midVersionActivate = row.stringForColumn("midVersionActivate");
    user.mobileNumber = row.stringForColumn("mobileNumber");
    user.npsAccount = row.stringForColumn("npsAccount");
    user.midKeySetId = row.dataForColumn("midKeysetId");
    user.midSerialNumber = row.dataForColumn("midSerialNumber");
    user.keyError.reset();
    // userId has to be filled in before this loop, because each key is checked against the row it
    // belongs to. The pairs tie a column name to the member that receives its value.
    for (auto [column, key] :
         {std::pair{"midBasisKey", &QxidUserInfo::midBasisKey},
          std::pair{"midChallengeBindingKey", &QxidUserInfo::midChallengeBindingKey},
          std::pair{"midChallengeRequestKey", &QxidUserInfo::midChallengeRequestKey},
          std::pair{"smsSessionData", &QxidUserInfo::smsSessionData},
          std::pair{"smsSessionId", &QxidUserInfo::smsSessionId}}) {
        PlatformError error;
        switch (protection_.fromStored(row.dataForColumn(column), user.userId, column, user.*key,
                                       &error)) {
            case KeyColumnProtection::Read::Value:
                break;
            case KeyColumnProtection::Read::Refused:
                // A refused key does not lose the user: the other fields are still delivered, and
                // keyError holds the first refusal, later ones being dropped.
                if (!user.keyError) user.keyError = error;
                break;
            case KeyColumnProtection::Read::Unavailable:
                return false;
        }
    }
    return true;
}

// A failed read looks like an empty list here. Code that must tell the two apart, for instance
// before it enrols anew, needs readAllUsers.
std::vector<QxidUserInfo> QxidDatabase::getAllUsers() {
    return readAllUsers().value_or(std::vector<QxidUserInfo>{});
}

std::optional<std::vector<QxidUserInfo>> QxidDatabase::readAllUsers() {
    if (!ensureReady()) return std::nullopt;
    auto rows = dbConnection_->executeQuery("SELECT * FROM user_info ORDER BY userId ASC");
    if (!rows) return std::nullopt;
    std::vector<QxidUserInfo> users;
    while (rows->next()) {
        // One user whose keys are unavailable voids the whole answer, so that a short list is not
        // mistaken for all users.
        if (!populateUserInfo(users.emplace_back(), *rows)) return std::nullopt;
    }
    // The loop ends in the same way after the last row and after an error; without this check a
    // list cut short would pass as complete.
    if (rows->failed()) return std::nullopt;
    return users;
}

// 0 is also the answer when the database cannot be read, so it does not prove that there are no
// users.
std::int32_t QxidDatabase::getNumberOfUsers() {
    if (!ensureReady()) return 0;
    auto rows = dbConnection_->executeQuery("SELECT COUNT(*) AS count FROM user_info");
    if (!rows || !rows->next()) return 0;
    return rows->intForColumn("count");
}

// Removes every row with this name. Unlike the updates, it does not check the number of changed
// rows, so a name that matches nobody is no failure.
bool QxidDatabase::deleteUser(std::string_view name) {
    if (!ensureReady()) return false;
    return deleting([&] {
        return dbConnection_->executeUpdate("DELETE FROM user_info WHERE commonName = ?",
                                            {std::string(name)});
    });
}

// Only the users go: the tables and the version row stay, so the database remains ready.
bool QxidDatabase::deleteAll() {
    if (!ensureReady()) return false;
    return deleting([this] { return dbConnection_->executeUpdate("DELETE FROM user_info"); });
}

// Both values are sealed before the transaction begins, so a failure there changes nothing. The
// userId given to the protection must be that of the updated row, since populateUserInfo passes
// the row's own id when it reads them back.
bool QxidDatabase::updateSmsSessionData(const std::optional<Bytes>& data,
                                        const std::optional<Bytes>& id, std::int64_t userId) {
    if (!ensureReady()) return false;
    std::optional<Bytes> storedData;
    std::optional<Bytes> storedId;
    PlatformError error;
    if (!protection_.toStored(data, userId, "smsSessionData", storedData, &error) ||
        !protection_.toStored(id, userId, "smsSessionId", storedId, &error)) {
        logLine("The SMS session cannot be enciphered: " + error.localizedDescription);
        return false;
    }
    // An UPDATE that matches no row still succeeds in SQLite. The count of changes turns an
    // unknown userId into a failure: 0 changed rows gives false and a rollback.
    return inTransaction([&] {
        return dbConnection_->executeUpdate(
                   "UPDATE user_info SET smsSessionData = ?, smsSessionId = ? WHERE userId = ?",
                   {storedData, storedId, static_cast<long long>(userId)}) &&
               dbConnection_->changes() == 1;
    });
}

// SQL cannot bind a column name as a parameter, so it is formatted into the text, while both
// values are bound. For "requestCounter" this gives "UPDATE user_info SET requestCounter = ? WHERE
// userId = ?".
bool QxidDatabase::updateUser(std::int64_t userId, const char* column, std::int64_t value) {
    // `column` is one of this class's own fixed names, never outside input.
    const std::string statement =
        formatText("UPDATE user_info SET %s = ? WHERE userId = ?", column);
    if (!ensureReady()) return false;
    return inTransaction([&] {
        return dbConnection_->executeUpdate(
                   statement, {static_cast<long long>(value), static_cast<long long>(userId)}) &&
               dbConnection_->changes() == 1;
    });
}

bool QxidDatabase::updateSequenceCounter(std::int64_t value, std::int64_t userId) {
    return updateUser(userId, "clientSequenceNo", value);
}

bool QxidDatabase::updateRequestCounter(std::int64_t value, std::int64_t userId) {
    return updateUser(userId, "requestCounter", value);
}

// Sets both counters in one statement, so an interruption cannot leave one new and the other old,
// as two separate updates could.
bool QxidDatabase::updateCounters(std::int64_t sequence, std::int64_t request,
                                  std::int64_t userId) {
    if (!ensureReady()) return false;
    return inTransaction([&] {
        return dbConnection_->executeUpdate(
                   "UPDATE user_info SET clientSequenceNo = ?, requestCounter = ? WHERE userId = ?",
                   {static_cast<long long>(sequence), static_cast<long long>(request),
                    static_cast<long long>(userId)}) &&
               dbConnection_->changes() == 1;
    });
}

// Finds files in the database folder whose names begin with "qxid.sqlite.broken-"; "qxid.sqlite"
// itself does not match. A missing folder gives an empty list, and an error on the way ends the
// walk with what was found so far.
std::vector<fs::path> QxidDatabase::storesSetAside() {
    std::vector<fs::path> found;
    const std::string prefix = formatText("%s.sqlite.broken-", kDatabaseName);
    std::error_code error;
    for (fs::directory_iterator entry(dazodozDirectoryPath(), error), end; !error && entry != end;
         entry.increment(error)) {
        // rfind with position 0 tries the match at the start of the name only, so it works as a
        // prefix test.
        if (entry->path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry->path());
    }
    // The order of a directory walk is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Goes on after a failure, so one stubborn file does not keep the others. True also when there was
// nothing to remove.
bool QxidDatabase::removeStoresSetAside() {
    bool removed = true;
    for (const auto& path : storesSetAside()) {
        PlatformError error;
        if (FileIO::overwriteAndRemove(path, &error)) {
            logLine(formatText("Removed %s, set aside before a fresh enrolment.", path.c_str()));
        } else {
            logLine(error.localizedDescription);
            removed = false;
        }
    }
    return removed;
}

// Having no open transaction counts as saved, since inTransaction has by then committed or rolled
// back its own work.
bool QxidDatabase::save() {
    if (!dbConnection_->inTransaction()) return true;
    return dbConnection_->commit();
}
