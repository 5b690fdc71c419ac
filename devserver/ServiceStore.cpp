/*
 * Keeps the service's users, enrolments, challenges, wallet states, assignments and placed
 * requests in one SQLite database. open sets up the connection, hands it to a store and checks or
 * creates the schema before the store is returned. Reads and writes prepare a fresh Statement,
 * bind values in placeholder order and map columns to struct fields by position, so column lists,
 * bind chains and read indexes must change together. Writes report success as a bool, while
 * single-row lookups return nullopt both for no row and for a failed query. A Transaction makes
 * several calls on the connection stand or fall together.
 */
#include "ServiceStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace devserver {

namespace {

// Marks a database as this service's store ("DZDS").
constexpr int kApplicationId = 0x445A4453;
// createSchema refuses a store with another number and does not convert it, so raising this shuts
// out the files already made.
constexpr int kSchemaVersion = 2;

// The PRIMARY KEY and UNIQUE columns decide which earlier rows a put replaces. No table refers to
// another by foreign key, so removing a row from one leaves related rows elsewhere in place.
constexpr const char* kSchema = R"(
CREATE TABLE users (
  national_id TEXT PRIMARY KEY, mobile TEXT, common_name TEXT, dazodoz_id TEXT UNIQUE,
  customer_id TEXT, nps_account TEXT, serial BLOB, key_set_id BLOB, basis_key BLOB,
  binding_key BLOB, request_key BLOB, expiry TEXT, sms_session_id BLOB, sms_session_data BLOB,
  pin TEXT, request_counter INTEGER, sequence_number INTEGER, pin_tries INTEGER,
  product_id INTEGER, hardware_id BLOB, push_token TEXT, fingerprint_token BLOB);
CREATE TABLE pending_enrolments (
  national_id TEXT PRIMARY KEY, mobile TEXT, short_code TEXT, session_key BLOB,
  failed_tries INTEGER);
CREATE TABLE by_app_enrolments (
  request_id TEXT PRIMARY KEY, pse TEXT UNIQUE, pe TEXT, national_id TEXT, mobile TEXT,
  common_name TEXT, dazodoz_id TEXT, activation_code TEXT, failed_tries INTEGER);
CREATE TABLE challenges (
  challenge_id BLOB PRIMARY KEY, serial BLOB, challenge BLOB, sequence_number INTEGER,
  used INTEGER);
)";

// Tables added since the schema's version: made when missing, so that an older store of
// the same version gains them.
constexpr const char* kAddedTables = R"(
CREATE TABLE IF NOT EXISTS wallets (national_id TEXT PRIMARY KEY, state TEXT);
CREATE TABLE IF NOT EXISTS assignments (
  request_id TEXT PRIMARY KEY, national_id TEXT, type INTEGER, text TEXT, challenge TEXT,
  reference TEXT, amount INTEGER, currency TEXT, dtbs BLOB, ssid_challenge BLOB,
  policy3d INTEGER, control_code TEXT, request_key BLOB, session_id BLOB, challenge_id BLOB,
  expires_at INTEGER, state INTEGER, answer INTEGER, challenge_text TEXT, cvc2 TEXT,
  encrypted_cvc BLOB, cvc_key BLOB);
CREATE TABLE IF NOT EXISTS placed_requests (request_id TEXT PRIMARY KEY, record TEXT);
)";

// Used for both the INSERT and the SELECT, so a name's place here fixes its place in putUser's
// bind chain and its index in selectUsers: request_counter is the 16th name, is bound 16th and is
// read at index 15.
constexpr const char* kUserColumns =
    "national_id, mobile, common_name, dazodoz_id, customer_id, nps_account, serial, "
    "key_set_id, basis_key, binding_key, request_key, expiry, sms_session_id, sms_session_data, "
    "pin, request_counter, sequence_number, pin_tries, product_id, hardware_id, push_token, "
    "fingerprint_token";

// Shared by putByAppEnrolment and selectByApp under the same rule of position; failed_tries, the
// ninth name, is read at index 8.
constexpr const char* kByAppColumns =
    "request_id, pse, pe, national_id, mobile, common_name, dazodoz_id, activation_code, "
    "failed_tries";

// Shared by putAssignment and selectAssignments. A column put in the middle shifts the read index
// of those after it: state is the 17th name and is read at index 16.
constexpr const char* kAssignmentColumns =
    "request_id, national_id, type, text, challenge, reference, amount, currency, dtbs, "
    "ssid_challenge, policy3d, control_code, request_key, session_id, challenge_id, expires_at, "
    "state, answer, challenge_text, cvc2, encrypted_cvc, cvc_key";

}  // namespace

// One prepared statement with its values bound in order.
class ServiceStore::Statement {
  public:
    // A statement that cannot be prepared, through an SQL error or the authorizer's refusal, stays
    // null. The binders then do nothing and run and next return false, so callers need to check
    // just the final result.
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    // sqlite3_finalize does nothing for a null statement, so a failed preparation needs no case of
    // its own.
    ~Statement() { sqlite3_finalize(statement_); }
    // A copy would finalize the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLite counts parameters from 1, hence the increment before use. SQLITE_TRANSIENT makes
    // SQLite take its own copy, so the value need not outlive the call.
    Statement& text(const std::string& value) {
        if (statement_)
            sqlite3_bind_text(statement_, ++index_, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    // An empty view may have a null data pointer, which SQLite binds as NULL; blobAt gives empty
    // Bytes for NULL and for an empty blob alike.
    Statement& blob(ByteView value) {
        if (statement_)
            sqlite3_bind_blob(statement_, ++index_, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(std::int64_t value) {
        if (statement_) sqlite3_bind_int64(statement_, ++index_, value);
        return *this;
    }

    // Runs a statement that returns no rows.
    bool run() { return statement_ && sqlite3_step(statement_) == SQLITE_DONE; }
    // The next row; false at the end or on failure.
    bool next() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }

    // Columns count from 0, unlike parameters, and next must have returned true first. The pointer
    // is fetched before the size, because the fetch may convert the value and so change its size.
    // Building the string with that size keeps NUL characters inside it, and SQL NULL reads as an
    // empty string.
    std::string textAt(int column) const {
        const auto* data = sqlite3_column_text(statement_, column);
        const int length = sqlite3_column_bytes(statement_, column);
        return data ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
    }
    Bytes blobAt(int column) const {
        const auto* data =
            static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
        const int length = sqlite3_column_bytes(statement_, column);
        return data ? Bytes(data, data + length) : Bytes();
    }
    // SQL NULL reads as 0 here, so it cannot be told from a stored zero.
    std::int64_t integerAt(int column) const { return sqlite3_column_int64(statement_, column); }

  private:
    sqlite3_stmt* statement_ = nullptr;
    // The number of the last parameter bound, shared by the three binders so that a chain mixing
    // text, blobs and integers follows the placeholders.
    int index_ = 0;
};

// Each call makes a separate database that disappears when its store is closed. The error text is
// dropped, so a null pointer is the one sign of failure.
std::unique_ptr<ServiceStore> ServiceStore::inMemory() {
    std::string error;
    return open(":memory:", error);
}

// The mode passed to ::open applies when the file is created, so the fchmod after it also narrows
// a file that was there already. The descriptor is closed again before SQLite opens the file by
// name.
std::unique_ptr<ServiceStore> ServiceStore::openFile(const std::filesystem::path& file,
                                                     std::string& error) {
    // Made beforehand so that SQLite, which keeps a file's mode, never makes it readable to
    // others: it holds keys and PINs.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + file.string();
        return nullptr;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    return open(file.string(), error);
}

std::unique_ptr<ServiceStore> ServiceStore::open(const std::string& name, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and that handle carries the
        // error text and must be closed. It is null when there was no memory for it. The text is
        // copied before the close, which ends its life.
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // A statement that meets another connection's lock keeps trying for up to 2000 milliseconds
    // before it fails as busy.
    sqlite3_busy_timeout(db, 2000);
    // One sync per commit, through a power cut: a log synced at each commit (a store in
    // memory keeps its own journal).
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr,
                 nullptr);
    // From here the store owns the connection, so the return after a failed schema closes it
    // through the destructor.
    auto store = std::make_unique<ServiceStore>(Adopt{}, db);
    if (!store->createSchema(error)) return nullptr;
    return store;
}

// SQLite keeps `this` as the hook's context, so the store must stay at one address for as long as
// the connection is open; open creates it on the heap for its whole life. The hook is in place
// before createSchema runs, so the commit that makes a new schema is counted too.
ServiceStore::ServiceStore(Adopt, sqlite3* db) : db_(db) {
    sqlite3_commit_hook(
        db_,
        [](void* context) {
            // std::exchange clears the flag while reading it, so a single commit is turned back
            // and the next goes through. The refused commit is not counted.
            auto* store = static_cast<ServiceStore*>(context);
            // Non-zero turns the commit into a rollback.
            if (std::exchange(store->failNextCommit_, false)) return 1;
            ++store->commits_;
            return 0;
        },
        this);
}

// Makes row writes to one table fail until an empty name lifts the refusal. Reads, and writes to
// other tables, go on as before. The name is kept in the store because the callback compares
// against it later, long after this call has returned.
void ServiceStore::refuseWritesForTesting(std::string table) {
    refusedTable_ = std::move(table);
    if (refusedTable_.empty()) {
        sqlite3_set_authorizer(db_, nullptr, nullptr);
        return;
    }
    // Asked as each statement is prepared, which every write does afresh.
    sqlite3_set_authorizer(
        db_,
        [](void* context, int action, const char* table, const char*, const char*, const char*) {
            const auto* store = static_cast<const ServiceStore*>(context);
            // SQLite asks about many kinds of action, some without a table name, hence the null
            // test before the comparison. SQLITE_DENY makes the preparation fail, so the Statement
            // stays null and the write returns false, just as for a real failure.
            const bool write =
                action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
            return write && table != nullptr && store->refusedTable_ == table ? SQLITE_DENY
                                                                              : SQLITE_OK;
        },
        this);
}

// sqlite3_close refuses a connection that still has unfinalized statements. Statements here are
// locals or temporaries, so they are gone by the time the store is destroyed; a Transaction must
// likewise end before its store does.
ServiceStore::~ServiceStore() {
    sqlite3_close(db_);
}

// Sorts the database by its two header numbers, both 0 in a new one. The service's own id with the
// current version gets the added tables, and with another version it is refused. A database with a
// different id is accepted when it holds no tables at all, so that these tables are not mixed into
// another program's data.
bool ServiceStore::createSchema(std::string& error) {
    Statement applicationId(db_, "PRAGMA application_id");
    Statement version(db_, "PRAGMA user_version");
    if (!applicationId.next() || !version.next()) {
        error = "not an SQLite database";
        return false;
    }
    if (applicationId.integerAt(0) == kApplicationId) {
        if (version.integerAt(0) == kSchemaVersion) return addTables(error);
        error = "a store of another version";
        return false;
    }
    Statement tables(db_, "SELECT count(*) FROM sqlite_master");
    if (!tables.next() || tables.integerAt(0) != 0) {
        error = "a database of something else";
        return false;
    }
    // The tables and both header numbers go into one transaction. Were the process to stop between
    // them, the file would hold tables without the id, and the next start would refuse it as a
    // database of something else.
    const std::string script = std::string("BEGIN IMMEDIATE;") + kSchema +
                               "PRAGMA application_id = " + std::to_string(kApplicationId) +
                               "; PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                               "; COMMIT;";
    char* message = nullptr;
    if (sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied into `error` and then freed. sqlite3_exec
        // stops at the first statement that fails and can leave the transaction open, which the
        // ROLLBACK below ends.
        error = message ? message : "schema not created";
        sqlite3_free(message);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return addTables(error);
}

// Runs at each opening, for a new store and an existing one. IF NOT EXISTS leaves a table that is
// there untouched, so a column added to one of these definitions would not reach stores that
// already have the table.
bool ServiceStore::addTables(std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, kAddedTables, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "tables not added";
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Immediate: a deferred transaction that reads first and then writes cannot wait for
// another process's write (SQLite refuses it at once, as waiting could deadlock), so a
// devserver --assign beside the running service would fail an exchange.
ServiceStore::Transaction::Transaction(ServiceStore& store)
    : db_(store.db_),
      joined_(sqlite3_get_autocommit(db_) == 0),
      began_(!joined_ &&
             sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {}

// Leaving the scope without commit, by an early return or an exception, undoes the writes made
// since BEGIN. A joined transaction did not begin one itself, so it leaves the outcome to the
// outer transaction.
ServiceStore::Transaction::~Transaction() {
    if (began_ && !ended_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool ServiceStore::Transaction::commit() {
    // Joined means that a transaction was already open on this connection when this one was made.
    // True here says just that nothing stands in the way; the writes last when the outer
    // transaction commits.
    if (joined_) return true;
    if (!began_ || ended_) return false;
    // Set before COMMIT is tried, so that the destructor does not roll back afterwards and a
    // second call returns false. The failure path below does its own rollback.
    ended_ = true;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // A commit that fails may leave the transaction open (busy) or already rolled back.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Replaces the rows that share either the national id or the dazodoz id. Clearing both means the
// insert cannot clash with the primary key or the UNIQUE column: a dazodoz id that moves to
// another national id takes the old row away with it.
bool ServiceStore::putUser(const EnrolledUser& user) {
    // A savepoint, so that the delete and the insert stand or fall together also inside an
    // exchange's transaction.
    if (sqlite3_exec(db_, "SAVEPOINT put_user", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    // Deleting no rows also counts as success, so a first enrolment passes through here like a
    // repeated one.
    bool ok = Statement(db_, "DELETE FROM users WHERE national_id = ? OR dazodoz_id = ?")
                  .text(user.nationalId)
                  .text(user.dazodozId)
                  .run();
    if (ok) {
        Statement insert(db_, std::string("INSERT INTO users (") + kUserColumns +
                                  ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        insert.text(user.nationalId)
            .text(user.mobileNumber)
            .text(user.commonName)
            .text(user.dazodozId)
            .text(user.customerId)
            .text(user.npsAccount)
            .blob(user.serialNumber)
            .blob(user.keySetId)
            .blob(user.basisKey)
            .blob(user.challengeBindingKey)
            .blob(user.challengeRequestKey)
            .text(user.expiryDate)
            .blob(user.smsSessionId)
            .blob(user.smsSessionData)
            .text(user.pin)
            .integer(user.requestCounter)
            .integer(user.sequenceNumber)
            .integer(user.pinTries)
            .integer(user.productId)
            .blob(user.hardwareId)
            .text(user.pushToken)
            .blob(user.fingerprintToken);
        ok = insert.run();
    }
    if (!ok) sqlite3_exec(db_, "ROLLBACK TO put_user", nullptr, nullptr, nullptr);
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so the release is needed after
    // a failure as well. Outside a transaction the release is itself the commit and can fail,
    // which is why its result counts along with `ok`.
    return sqlite3_exec(db_, "RELEASE put_user", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// `where` is pasted into the SQL and must be a fixed clause with a leading space; values go in
// through `bind`. A query that fails ends the loop like the last row does, so the result may be
// empty or cut short without a sign of it.
std::vector<EnrolledUser> ServiceStore::selectUsers(const char* where,
                                                    const std::function<void(Statement&)>& bind) {
    Statement select(db_, std::string("SELECT ") + kUserColumns + " FROM users" + where);
    // users() passes no binder, as its clause has no placeholder, and calling an empty
    // std::function would throw.
    if (bind) bind(select);
    std::vector<EnrolledUser> users;
    while (select.next()) {
        EnrolledUser user;
        user.nationalId = select.textAt(0);
        user.mobileNumber = select.textAt(1);
        user.commonName = select.textAt(2);
        user.dazodozId = select.textAt(3);
        user.customerId = select.textAt(4);
        user.npsAccount = select.textAt(5);
        user.serialNumber = select.blobAt(6);
        user.keySetId = select.blobAt(7);
        user.basisKey = select.blobAt(8);
        user.challengeBindingKey = select.blobAt(9);
        user.challengeRequestKey = select.blobAt(10);
        user.expiryDate = select.textAt(11);
        user.smsSessionId = select.blobAt(12);
        user.smsSessionData = select.blobAt(13);
        user.pin = select.textAt(14);
        user.requestCounter = select.integerAt(15);
        user.sequenceNumber = select.integerAt(16);
        user.pinTries = static_cast<std::int32_t>(select.integerAt(17));
        user.productId = static_cast<std::int32_t>(select.integerAt(18));
        user.hardwareId = select.blobAt(19);
        user.pushToken = select.textAt(20);
        user.fingerprintToken = select.blobAt(21);
        users.push_back(std::move(user));
    }
    return users;
}

namespace {

// Takes the rows by value so that the first can be moved out. Where the searched column need not
// be unique, as with a user's serial, the caller gets whichever match SQLite returns first.
template <class T>
std::optional<T> first(std::vector<T> rows) {
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

}  // namespace

std::optional<EnrolledUser> ServiceStore::userByNationalId(const std::string& nationalId) {
    return first(
        selectUsers(" WHERE national_id = ?", [&](Statement& select) { select.text(nationalId); }));
}

std::optional<EnrolledUser> ServiceStore::userByDazodozId(const std::string& dazodozId) {
    // A user can be stored with an empty dazodoz id, and an empty argument would find that row.
    if (dazodozId.empty()) return std::nullopt;
    return first(
        selectUsers(" WHERE dazodoz_id = ?", [&](Statement& select) { select.text(dazodozId); }));
}

std::optional<EnrolledUser> ServiceStore::userBySerialNumber(ByteView serialNumber) {
    return first(
        selectUsers(" WHERE serial = ?", [&](Statement& select) { select.blob(serialNumber); }));
}

// Rowids grow as rows are inserted, so this is the order of storing. putUser deletes and inserts
// anew, which moves an updated user to the end.
std::vector<EnrolledUser> ServiceStore::users() {
    return selectUsers(" ORDER BY rowid", nullptr);
}

// There is one pending enrolment for each national id, and a new one replaces the old one whole,
// its count of failed tries included. The temporary Statement lives to the end of the full
// expression, so it is finalized after run has returned.
bool ServiceStore::putPendingEnrolment(const PendingEnrolment& enrolment) {
    return Statement(db_,
                     "INSERT OR REPLACE INTO pending_enrolments (national_id, mobile, short_code, "
                     "session_key, failed_tries) VALUES (?,?,?,?,?)")
        .text(enrolment.nationalId)
        .text(enrolment.mobileNumber)
        .text(enrolment.shortCode)
        .blob(enrolment.sessionKey)
        .integer(enrolment.failedTries)
        .run();
}

std::optional<PendingEnrolment> ServiceStore::pendingEnrolment(const std::string& nationalId) {
    Statement select(db_,
                     "SELECT national_id, mobile, short_code, session_key, failed_tries FROM "
                     "pending_enrolments WHERE national_id = ?");
    select.text(nationalId);
    if (!select.next()) return std::nullopt;
    PendingEnrolment enrolment;
    enrolment.nationalId = select.textAt(0);
    enrolment.mobileNumber = select.textAt(1);
    enrolment.shortCode = select.textAt(2);
    enrolment.sessionKey = select.blobAt(3);
    enrolment.failedTries = static_cast<std::int32_t>(select.integerAt(4));
    return enrolment;
}

// True means that the statement ran, also when no such user existed. The person's wallet state,
// assignments and pending enrolment are in other tables and stay.
bool ServiceStore::removeUser(const std::string& nationalId) {
    return Statement(db_, "DELETE FROM users WHERE national_id = ?").text(nationalId).run();
}

bool ServiceStore::removePendingEnrolment(const std::string& nationalId) {
    return Statement(db_, "DELETE FROM pending_enrolments WHERE national_id = ?")
        .text(nationalId)
        .run();
}

// The challenge id is the key, so putting a challenge again with `used` changed overwrites its
// row. The flag is stored as 1 or 0, because SQLite has no boolean type.
bool ServiceStore::putChallenge(const IssuedChallenge& challenge) {
    return Statement(db_,
                     "INSERT OR REPLACE INTO challenges (challenge_id, serial, challenge, "
                     "sequence_number, used) VALUES (?,?,?,?,?)")
        .blob(challenge.challengeId)
        .blob(challenge.serialNumber)
        .blob(challenge.challenge)
        .integer(challenge.sequenceNumber)
        .integer(challenge.used ? 1 : 0)
        .run();
}

std::optional<IssuedChallenge> ServiceStore::challenge(ByteView challengeId) {
    Statement select(db_,
                     "SELECT challenge_id, serial, challenge, sequence_number, used FROM "
                     "challenges WHERE challenge_id = ?");
    select.blob(challengeId);
    if (!select.next()) return std::nullopt;
    IssuedChallenge challenge;
    challenge.challengeId = select.blobAt(0);
    challenge.serialNumber = select.blobAt(1);
    challenge.challenge = select.blobAt(2);
    challenge.sequenceNumber = select.integerAt(3);
    // Any stored number other than 0 reads as used, and so does not depend on the exact 1 that
    // putChallenge writes.
    challenge.used = select.integerAt(4) != 0;
    return challenge;
}

// Both request_id and pse are unique, and REPLACE clears the rows that clash on either. A put
// whose request id matches one row and whose pse matches another removes both and leaves the new
// one.
bool ServiceStore::putByAppEnrolment(const ByAppEnrolment& enrolment) {
    return Statement(db_, std::string("INSERT OR REPLACE INTO by_app_enrolments (") +
                              kByAppColumns + ") VALUES (?,?,?,?,?,?,?,?,?)")
        .text(enrolment.requestId)
        .text(enrolment.pse)
        .text(enrolment.pe)
        .text(enrolment.nationalId)
        .text(enrolment.mobileNumber)
        .text(enrolment.commonName)
        .text(enrolment.dazodozId)
        .text(enrolment.activationCode)
        .integer(enrolment.failedTries)
        .run();
}

// `where` must hold exactly one placeholder, which receives `value` as text. As in selectUsers, a
// failed query looks like the end of the rows.
std::vector<ByAppEnrolment> ServiceStore::selectByApp(const char* where, const std::string& value) {
    Statement select(db_,
                     std::string("SELECT ") + kByAppColumns + " FROM by_app_enrolments" + where);
    select.text(value);
    std::vector<ByAppEnrolment> rows;
    while (select.next()) {
        ByAppEnrolment enrolment;
        enrolment.requestId = select.textAt(0);
        enrolment.pse = select.textAt(1);
        enrolment.pe = select.textAt(2);
        enrolment.nationalId = select.textAt(3);
        enrolment.mobileNumber = select.textAt(4);
        enrolment.commonName = select.textAt(5);
        enrolment.dazodozId = select.textAt(6);
        enrolment.activationCode = select.textAt(7);
        enrolment.failedTries = static_cast<std::int32_t>(select.integerAt(8));
        rows.push_back(std::move(enrolment));
    }
    return rows;
}

std::optional<ByAppEnrolment> ServiceStore::byAppEnrolment(const std::string& requestId) {
    return first(selectByApp(" WHERE request_id = ?", requestId));
}

std::optional<ByAppEnrolment> ServiceStore::byAppEnrolmentByPse(const std::string& pse) {
    return first(selectByApp(" WHERE pse = ?", pse));
}

std::optional<ByAppEnrolment> ServiceStore::byAppEnrolmentByDazodozId(
    const std::string& dazodozId) {
    // Enrolments may be stored with an empty dazodoz id, so an empty argument is turned away
    // before it can match one. The column is not unique in this table, and with several matches
    // one of them is returned.
    if (dazodozId.empty()) return std::nullopt;
    return first(selectByApp(" WHERE dazodoz_id = ?", dazodozId));
}

bool ServiceStore::removeByAppEnrolment(const std::string& requestId) {
    return Statement(db_, "DELETE FROM by_app_enrolments WHERE request_id = ?")
        .text(requestId)
        .run();
}

bool ServiceStore::putWalletState(const std::string& nationalId, const std::string& state) {
    return Statement(db_, "INSERT OR REPLACE INTO wallets (national_id, state) VALUES (?,?)")
        .text(nationalId)
        .text(state)
        .run();
}

std::optional<std::string> ServiceStore::walletState(const std::string& nationalId) {
    Statement select(db_, "SELECT state FROM wallets WHERE national_id = ?");
    select.text(nationalId);
    // No row gives nullopt, while a state stored as an empty string comes back as an empty string,
    // so the caller can tell the two apart.
    if (!select.next()) return std::nullopt;
    return select.textAt(0);
}

// REPLACE deletes the earlier row and inserts a new one with a higher rowid, so a request that is
// put again moves to the end of placedRequestRecords.
bool ServiceStore::putPlacedRequest(const std::string& requestId, const std::string& record) {
    return Statement(db_,
                     "INSERT OR REPLACE INTO placed_requests (request_id, record) VALUES (?,?)")
        .text(requestId)
        .text(record)
        .run();
}

bool ServiceStore::removePlacedRequest(const std::string& requestId) {
    return Statement(db_, "DELETE FROM placed_requests WHERE request_id = ?").text(requestId).run();
}

// Returns the records in the order they were stored, without their request ids; a caller that
// needs the id must be able to get it from the record itself.
std::vector<std::string> ServiceStore::placedRequestRecords() {
    Statement select(db_, "SELECT record FROM placed_requests ORDER BY rowid");
    std::vector<std::string> records;
    while (select.next()) records.push_back(select.textAt(0));
    return records;
}

// Writes the whole row, so a change of state or answer is stored by loading the assignment,
// altering it and putting it back. Putting a struct with just a few fields filled in would
// overwrite the other columns with its defaults.
bool ServiceStore::putAssignment(const Assignment& assignment) {
    return Statement(db_, std::string("INSERT OR REPLACE INTO assignments (") + kAssignmentColumns +
                              ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .text(assignment.requestId)
        .text(assignment.nationalId)
        .integer(assignment.type)
        .text(assignment.text)
        .text(assignment.challenge)
        .text(assignment.reference)
        .integer(assignment.amount)
        .text(assignment.currency)
        .blob(assignment.dtbs)
        .blob(assignment.ssidChallenge)
        .integer(assignment.policy3d)
        .text(assignment.controlCode)
        .blob(assignment.requestKey)
        .blob(assignment.sessionId)
        .blob(assignment.challengeId)
        .integer(assignment.expiresAt)
        .integer(static_cast<std::int64_t>(assignment.state))
        .integer(static_cast<std::int64_t>(assignment.answer))
        .text(assignment.challengeText)
        .text(assignment.cvc2)
        .blob(assignment.encryptedCvc)
        .blob(assignment.cvcEncryptionKey)
        .run();
}

std::vector<Assignment> ServiceStore::selectAssignments(
    const char* where, const std::function<void(Statement&)>& bind) {
    Statement select(db_,
                     std::string("SELECT ") + kAssignmentColumns + " FROM assignments" + where);
    // Called without a test, unlike in selectUsers, so a caller must pass a binder; an empty
    // std::function would throw here.
    bind(select);
    std::vector<Assignment> rows;
    while (select.next()) {
        Assignment assignment;
        assignment.requestId = select.textAt(0);
        assignment.nationalId = select.textAt(1);
        assignment.type = select.integerAt(2);
        assignment.text = select.textAt(3);
        assignment.challenge = select.textAt(4);
        assignment.reference = select.textAt(5);
        assignment.amount = select.integerAt(6);
        assignment.currency = select.textAt(7);
        assignment.dtbs = select.blobAt(8);
        assignment.ssidChallenge = select.blobAt(9);
        assignment.policy3d = static_cast<std::int32_t>(select.integerAt(10));
        assignment.controlCode = select.textAt(11);
        assignment.requestKey = select.blobAt(12);
        assignment.sessionId = select.blobAt(13);
        assignment.challengeId = select.blobAt(14);
        assignment.expiresAt = select.integerAt(15);
        // State and answer are stored as their enumerators' numbers, which makes those numbers
        // part of the file format: renumbering the enumerators would change the meaning of rows
        // already stored.
        assignment.state = static_cast<Assignment::State>(select.integerAt(16));
        assignment.answer = static_cast<Assignment::Answer>(select.integerAt(17));
        assignment.challengeText = select.textAt(18);
        assignment.cvc2 = select.textAt(19);
        assignment.encryptedCvc = select.blobAt(20);
        assignment.cvcEncryptionKey = select.blobAt(21);
        rows.push_back(std::move(assignment));
    }
    return rows;
}

std::optional<Assignment> ServiceStore::assignment(const std::string& requestId) {
    return first(selectAssignments(" WHERE request_id = ?",
                                   [&](Statement& select) { select.text(requestId); }));
}

// Both values must match, so a session id finds nothing when it is paired with another person's
// national id. The binder sets text and then blob, in the order of the two placeholders.
std::optional<Assignment> ServiceStore::assignmentBySession(const std::string& nationalId,
                                                            ByteView sessionId) {
    return first(
        selectAssignments(" WHERE national_id = ? AND session_id = ?",
                          [&](Statement& select) { select.text(nationalId).blob(sessionId); }));
}

}  // namespace devserver
