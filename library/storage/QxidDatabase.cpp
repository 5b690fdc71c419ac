#include "QxidDatabase.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <system_error>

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
};

Shared& shared() {
    static Shared instance;
    return instance;
}

std::string timeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

void restrictToOwner(const fs::path& path) {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ignored);
}

}  // namespace

std::shared_ptr<QxidDatabase> QxidDatabase::sharedDatabase() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    if (!state.database) state.database = std::make_shared<QxidDatabase>();
    return state.database;
}

void QxidDatabase::resetForTesting() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    state.database.reset();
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

QxidDatabase::QxidDatabase() : dbPath_(dazodozDatabasePath().string()) {
    SandboxFolders::createPrivateFolder(dazodozDirectoryPath());
    exportCachedDataIfExists();
    dbConnection_ = FMDatabase::databaseWithPath(dbPath_);
    if (!openConnection()) {
        logLine("Could not open db.");
        // The users in a file we cannot read are not thrown away: the file is kept aside
        // for a later rescue, and the device starts over with an empty database.
        if (setBrokenFileAside()) {
            dbConnection_ = FMDatabase::databaseWithPath(dbPath_);
            if (!openConnection()) logLine("db open retry failed too!");
        }
    }
    if (isOpen() && schemaVersion() == 0) createSchema();
}

QxidDatabase::~QxidDatabase() {
    save();
    dbConnection_->close();
}

bool QxidDatabase::openConnection() {
    if (!dbConnection_->open()) return false;
    // SQLite opens any file lazily; reading the schema shows whether it is a database.
    auto rows = dbConnection_->executeQuery("SELECT COUNT(*) FROM sqlite_master");
    if (rows && rows->next()) return true;
    rows.reset();
    const int code = dbConnection_->lastErrorCode();
    logLine(formatText("Database %s is not usable (%d: %s)", dbPath_.c_str(), code,
                       dbConnection_->lastErrorMessage().c_str()));
    dbConnection_->close();
    return false;
}

bool QxidDatabase::setBrokenFileAside() {
    std::error_code error;
    if (!fs::exists(dbPath_, error)) return !error;
    std::string aside = dbPath_ + ".broken-" + timeStamp();
    for (int n = 2; fs::exists(aside, error); ++n) {
        aside = dbPath_ + ".broken-" + timeStamp() + "-" + std::to_string(n);
    }
    fs::rename(dbPath_, aside, error);
    if (error) {
        logLine(formatText("Could not move the unusable database %s aside: %s", dbPath_.c_str(),
                           error.message().c_str()));
        return false;
    }
    logLine(formatText("Moved the unusable database aside to %s", aside.c_str()));
    // A journal belongs to the file it was written for.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string companion = dbPath_ + suffix;
        std::error_code ignored;
        if (fs::exists(companion, ignored)) fs::rename(companion, aside + suffix, ignored);
    }
    return true;
}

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
    } else if (fs::copy_file(cached, target, fs::copy_options::none, error)) {
        restrictToOwner(target);
        UserDefaults::standard().setBool(kExportedKey, true);
        UserDefaults::standard().synchronize();
        removeCached = true;
    } else {
        // The only copy of the users stays in Caches until a later start moves it.
        logLine(formatText("Could not export db from %s to %s. User might need to reactivate.",
                           cached.c_str(), target.c_str()));
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    if (removeCached && !fs::remove(cached, error)) {
        logLine(formatText("Could not delete file %s, Error = %s", cached.c_str(),
                           error.message().c_str()));
    }
}

std::int32_t QxidDatabase::schemaVersion() {
    auto rows = dbConnection_->executeQuery("SELECT MAX(schema_version) FROM qxid_info");
    if (!rows || !rows->next()) return 0;
    return rows->intForColumnIndex(0);
}

bool QxidDatabase::createSchema() {
    return inTransaction([this] {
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

bool QxidDatabase::inTransaction(const std::function<bool()>& work) {
    if (!dbConnection_->beginTransaction()) return false;
    if (work() && dbConnection_->commit()) return true;
    dbConnection_->rollback();
    return false;
}

bool QxidDatabase::insertRow(const QxidUserInfo& user) {
    return dbConnection_->executeUpdate(
        kInsertUser,
        {static_cast<long long>(user.clientSequenceNo), static_cast<int>(user.wrongPinCounter),
         user.commonName, user.customerId, user.imagePath, user.midExpiryDate,
         user.midServerVersion, user.midVersionActivate, user.mobileNumber, user.npsAccount,
         static_cast<long long>(user.requestCounter), user.midBasisKey, user.midChallengeBindingKey,
         user.midChallengeRequestKey, user.midKeySetId, user.midSerialNumber, user.smsSessionData,
         user.smsSessionId});
}

bool QxidDatabase::insertUser(const QxidUserInfo& user) {
    return inTransaction([&] { return insertRow(user); });
}

bool QxidDatabase::replaceUser(const QxidUserInfo& user) {
    return inTransaction([&] {
        return dbConnection_->executeUpdate("DELETE FROM user_info WHERE commonName = ?",
                                            {user.commonName}) &&
               insertRow(user);
    });
}

bool QxidDatabase::userExistsWithName(std::string_view name) {
    auto rows = dbConnection_->executeQuery("SELECT * FROM user_info WHERE commonName = ?",
                                            {std::string(name)});
    return rows && rows->next();
}

std::optional<QxidUserInfo> QxidDatabase::getUserInfoForName(std::string_view name) {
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
        found.emplace();
        populateUserInfo(*found, *rows);
    }
    return found;
}

void QxidDatabase::populateUserInfo(QxidUserInfo& user, FMResultSet& row) {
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
    user.midBasisKey = row.dataForColumn("midBasisKey");
    user.midChallengeBindingKey = row.dataForColumn("midChallengeBindingKey");
    user.midChallengeRequestKey = row.dataForColumn("midChallengeRequestKey");
    user.midKeySetId = row.dataForColumn("midKeysetId");
    user.midSerialNumber = row.dataForColumn("midSerialNumber");
    user.smsSessionData = row.dataForColumn("smsSessionData");
    user.smsSessionId = row.dataForColumn("smsSessionId");
}

std::vector<QxidUserInfo> QxidDatabase::getAllUsers() {
    std::vector<QxidUserInfo> users;
    auto rows = dbConnection_->executeQuery("SELECT * FROM user_info ORDER BY userId ASC");
    while (rows && rows->next()) {
        populateUserInfo(users.emplace_back(), *rows);
    }
    return users;
}

std::int32_t QxidDatabase::getNumberOfUsers() {
    auto rows = dbConnection_->executeQuery("SELECT COUNT(*) AS count FROM user_info");
    if (!rows || !rows->next()) return 0;
    return rows->intForColumn("count");
}

bool QxidDatabase::deleteUser(std::string_view name) {
    return inTransaction([&] {
        return dbConnection_->executeUpdate("DELETE FROM user_info WHERE commonName = ?",
                                            {std::string(name)});
    });
}

bool QxidDatabase::deleteAll() {
    return inTransaction([this] { return dbConnection_->executeUpdate("DELETE FROM user_info"); });
}

bool QxidDatabase::updateSmsSessionData(const std::optional<Bytes>& data,
                                        const std::optional<Bytes>& id, std::int64_t userId) {
    return inTransaction([&] {
        return dbConnection_->executeUpdate(
                   "UPDATE user_info SET smsSessionData = ?, smsSessionId = ? WHERE userId = ?",
                   {data, id, static_cast<long long>(userId)}) &&
               dbConnection_->changes() == 1;
    });
}

bool QxidDatabase::updateUser(std::int64_t userId, const char* column, std::int64_t value) {
    // `column` is one of this class's own fixed names, never outside input.
    const std::string statement =
        formatText("UPDATE user_info SET %s = ? WHERE userId = ?", column);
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

bool QxidDatabase::save() {
    if (!dbConnection_->inTransaction()) return true;
    return dbConnection_->commit();
}
