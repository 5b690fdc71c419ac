/*
 * Wraps one SQLite connection and runs SQL text with bound values either as an update, stepped to
 * its end at once, or as a query, whose statement first runs when the returned cursor is advanced.
 * Both take the same path: prepare() yields a handle, from the cache when caching is on,
 * bindArguments() fills its parameters, and a step that SQLite answers with busy is retried up to
 * a bound. A cursor shares ownership of its statement and connection. Secrets leave the log in a
 * fixed order: beginLogScrub(), the commit, then scrubLog(), with useDurableCommits() finishing an
 * interrupted scrub at the next opening.
 */
#include "FMDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include "AsciiText.h"
#include "FileIO.h"
#include "PlatformLog.h"
#include "VAZLogger.h"

namespace {

// Busy answers are retried 20 microseconds apart; without a bound of the caller's,
// give up after about a second rather than hang.
constexpr int kDefaultBusyRetries = 50000;
constexpr auto kBusyPause = std::chrono::microseconds(20);

// The write-ahead log's length, in pages, at which a commit copies it into the file.
constexpr int kLogPagesBeforeCheckpoint = 64;

void logLine(const std::string& text) {
    PlatformLog::write(text);
}

// The hook lives in a function-local static, built on first use and shared by every connection in
// the process. It has no lock of its own. While it is empty, scrubLog() skips both calls.
std::function<void(const std::string&, FMDatabase::LogScrubStep)>& logScrubHook() {
    static std::function<void(const std::string&, FMDatabase::LogScrubStep)> hook;
    return hook;
}

// Syncs the file at `path`, its length included; a file that is not there has nothing to
// sync. False when it could not be synced.
bool syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Counting a missing file as synced lets scrubLog() finish when the store runs on the rollback
    // journal and has no log.
    if (fd < 0) return errno == ENOENT;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// BUSY comes from a lock held by another connection, LOCKED from a conflict within the same one;
// both may pass, so both are retried. The comparison is with primary result codes, which SQLite
// returns unless extended codes are switched on.
bool isBusy(int rc) {
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

}  // namespace

// ---------------------------------------------------------------- FMValue

int FMValue::bind(sqlite3_stmt* statement, int index) const {
    return std::visit(
        [&](const auto& value) -> int {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(statement, index, value);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The length is passed explicitly, so text with a zero byte inside is bound whole.
                // An empty string still has a non-null data pointer and therefore stays empty text
                // instead of becoming NULL.
                return sqlite3_bind_text64(statement, index, value.data(), value.size(),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                // A null pointer would bind NULL: an empty blob must stay an empty blob.
                if (value.empty()) return sqlite3_bind_zeroblob(statement, index, 0);
                // SQLite keeps its own copy: the caller's bytes may go away before the step.
                return sqlite3_bind_blob64(statement, index, value.data(), value.size(),
                                           SQLITE_TRANSIENT);
            }
        },
        value_);
}

// Gives numbers in full but only the size of text and blobs, so that bindArguments() can trace its
// values without writing their contents to the log: a five-byte string reads "<text of 5 bytes>".
std::string FMValue::description() const {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "NULL";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(value);
            } else if constexpr (std::is_same_v<T, double>) {
                return std::to_string(value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return formatText("<text of %zu bytes>", value.size());
            } else {
                return formatText("<blob of %zu bytes>", value.size());
            }
        },
        value_);
}

// ---------------------------------------------------------------- FMStatement

void FMStatement::close() {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    // Clearing the pointer makes a second close, such as the destructor's, do nothing, and lets a
    // cursor that still holds this statement see that it is finished.
    statement_ = nullptr;
}

// Rewinds the statement so that it can be stepped again and ends its hold on the database. Bound
// values survive a reset, which is why prepare() clears them separately.
void FMStatement::reset() {
    if (statement_ != nullptr) sqlite3_reset(statement_);
}

std::string FMStatement::description() const {
    return formatText("FMStatement %ld hit(s) for query %s", useCount_, query_.c_str());
}

// ---------------------------------------------------------------- FMResultSet

FMResultSet::FMResultSet(std::shared_ptr<FMStatement> statement, std::shared_ptr<FMDatabase> parent)
    : statement_(std::move(statement)), parent_(std::move(parent)), query_(statement_->query()) {}

// Can be called repeatedly. The order matters: the statement is rewound first, because a cached
// one lives on; then this reference goes, which finalizes an uncached one; the connection goes
// last, because dropping its final reference closes it, and SQLite refuses to close while a
// statement is unfinalized.
void FMResultSet::close() {
    if (statement_) statement_->reset();
    statement_.reset();
    parent_.reset();
}

bool FMResultSet::next() {
    // A closed set stays at its end. The handle is also null when clearCachedStatements()
    // finalized a cached statement that this set still holds.
    if (!statement_ || !parent_ || statement_->statement() == nullptr) return false;
    int rc = SQLITE_OK;
    for (int retries = 0;; ++retries) {
        rc = sqlite3_step(statement_->statement());
        if (!isBusy(rc)) break;
        if (!parent_->mayRetryBusy(retries)) {
            // The path is read through parent_, so the logging has to come before close(), which
            // drops that reference.
            logLine(formatText("%s:%d Database busy (%s)", __func__, __LINE__,
                               parent_->databasePath().c_str()));
            logLine("Database busy");
            failed_ = true;
            close();
            return false;
        }
        std::this_thread::sleep_for(kBusyPause);
    }
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        const char* kind = (rc == SQLITE_ERROR || rc == SQLITE_MISUSE) ? "Error" : "Unknown error";
        logLine(formatText("%s calling sqlite3_step (%d: %s) rs", kind, rc,
                           parent_->lastErrorMessage().c_str()));
        // Set before close() and left alone by it, so failed() can still be asked once the rows
        // have ended.
        failed_ = true;
    }
    // The normal end and an error both close the set, so column values must be read before the
    // call that returns false; afterwards the accessors give 0 or no value.
    close();
    return false;
}

// Reads the connection's latest result code, not a state of this set: it is true right after a
// step that gave a row, and other work on the same connection changes the answer.
bool FMResultSet::hasAnotherRow() const {
    return parent_ && parent_->lastErrorCode() == SQLITE_ROW;
}

// The map of names is built at the first lookup and reused for the life of the set.
int FMResultSet::columnIndexForName(const std::string& name) {
    if (!statement_) return -1;
    if (!columnNamesSetup_) {
        const int count = sqlite3_column_count(statement_->statement());
        for (int i = 0; i < count; ++i) {
            if (const char* column = sqlite3_column_name(statement_->statement(), i)) {
                // emplace() keeps the first entry for a name, so for columns "a" and "A", at 0 and
                // 1, both spellings find index 0.
                columnNameToIndexMap_.emplace(AsciiText::lowercased(column), i);
            }
        }
        columnNamesSetup_ = true;
    }
    const auto found = columnNameToIndexMap_.find(AsciiText::lowercased(name));
    if (found != columnNameToIndexMap_.end()) return found->second;
    logLine(formatText("Warning: I could not find the column named '%s'.", name.c_str()));
    return -1;
}

std::optional<std::string> FMResultSet::columnNameForIndex(int index) const {
    if (!validIndex(index)) return std::nullopt;
    const char* name = sqlite3_column_name(statement_->statement(), index);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

// The common guard of the column accessors: it rejects a closed set and the -1 that
// columnIndexForName() gives for an unknown name. SQLite reports zero columns for a null handle,
// so a finalized statement has no valid index either.
bool FMResultSet::validIndex(int index) const {
    return statement_ && index >= 0 && index < sqlite3_column_count(statement_->statement());
}

// SQLite returns the low 32 bits of a larger integer: a stored 4294967301 reads as 5. Use
// longLongIntForColumnIndex() where values may exceed 32 bits. A result of 0 can also mean NULL or
// an invalid index.
std::int32_t FMResultSet::intForColumnIndex(int index) const {
    return validIndex(index) ? sqlite3_column_int(statement_->statement(), index) : 0;
}

std::int64_t FMResultSet::longLongIntForColumnIndex(int index) const {
    return validIndex(index) ? sqlite3_column_int64(statement_->statement(), index) : 0;
}

double FMResultSet::doubleForColumnIndex(int index) const {
    return validIndex(index) ? sqlite3_column_double(statement_->statement(), index) : 0.0;
}

bool FMResultSet::columnIndexIsNull(int index) const {
    // An invalid index counts as NULL, so the string, data and date accessors need no check of
    // their own beyond this one.
    return !validIndex(index) || sqlite3_column_type(statement_->statement(), index) == SQLITE_NULL;
}

std::optional<std::string> FMResultSet::stringForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    sqlite3_stmt* statement = statement_->statement();
    // The text is fetched before its length: this call may convert the value to UTF-8, and the
    // byte count must be that of the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    if (text == nullptr) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

std::optional<Bytes> FMResultSet::dataForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    sqlite3_stmt* statement = statement_->statement();
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
    const int length = sqlite3_column_bytes(statement, index);
    // SQLite gives a null pointer for a blob of no bytes. NULL was ruled out above, so this is an
    // empty value, the counterpart of the zero-length blob that FMValue::bind() writes.
    if (blob == nullptr || length <= 0) return Bytes{};
    return Bytes(blob, blob + length);
}

std::optional<std::chrono::system_clock::time_point> FMResultSet::dateForColumnIndex(
    int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    // Dates are stored as seconds since the epoch with a fraction, as FMValue writes them: 1.5 is
    // 1500 milliseconds after it. The cast cuts off whatever is finer than the clock's tick.
    const std::chrono::duration<double> seconds(doubleForColumnIndex(index));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds));
}

// ---------------------------------------------------------------- FMDatabase

std::shared_ptr<FMDatabase> FMDatabase::databaseWithPath(std::string path) {
    // The connection has to be owned by a shared_ptr, because executeQuery() hands each result set
    // a reference through shared_from_this().
    return std::make_shared<FMDatabase>(std::move(path));
}

FMDatabase::~FMDatabase() {
    close();
}

bool FMDatabase::open() {
    return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool FMDatabase::openWithFlags(int flags) {
    // A connection that is already open is kept as it is, and the new flags have no effect.
    if (db_ != nullptr) return true;
    if ((flags & SQLITE_OPEN_CREATE) != 0) {
        // Create the file ourselves so that it is the owner's alone from the start.
        const int fd = ::open(databasePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The descriptor only served to create the file. A failure here is not reported, since the
        // open by SQLite below gives its own result. A file that already exists keeps its
        // permissions.
        if (fd >= 0) ::close(fd);
    }
    if ((flags & SQLITE_OPEN_FULLMUTEX) == 0) flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(databasePath_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        logLine(formatText("error opening!: %d", rc));
        // SQLite usually hands out a handle even when opening fails, and it must be closed to free
        // its memory. Closing a null handle does nothing.
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

bool FMDatabase::close() {
    // Cached statements are finalized first, because sqlite3_close() answers busy while any
    // statement is left. An uncached statement held by an open result set has the same effect, so
    // result sets should be closed before this.
    clearCachedStatements();
    if (db_ == nullptr) return true;
    for (int retries = 0;; ++retries) {
        const int rc = sqlite3_close(db_);
        if (!isBusy(rc)) {
            if (rc != SQLITE_OK) logLine(formatText("error closing!: %d", rc));
            break;
        }
        if (!mayRetryBusy(retries)) {
            logLine(formatText("%s: Database busy, unable to close", __func__));
            // db_ is kept, so the connection can still be used or closed again later; only the
            // statement cache is gone.
            return false;
        }
        std::this_thread::sleep_for(kBusyPause);
    }
    db_ = nullptr;
    inTransaction_ = false;
    return true;
}

bool FMDatabase::mayRetryBusy(int retries) const {
    // `retries` counts from 0, so a bound of 3 allows retries at 0, 1 and 2, four attempts in all.
    // The default gives 50000 pauses of 20 microseconds, at least one second of waiting.
    return retries < (busyRetryTimeout_ > 0 ? busyRetryTimeout_ : kDefaultBusyRetries);
}

// Looks at inUse_ alone and not at inTransaction_, since statements have to run inside a
// transaction.
bool FMDatabase::complainIfInUse() const {
    if (!inUse_) return false;
    logLine(formatText("The FMDatabase %s is currently in use.", databasePath_.c_str()));
    return true;
}

// `cached` tells the caller who owns the handle: it is set on a cache hit, and left empty for a
// new handle, which the caller must then wrap in an FMStatement or finalize. Text without any
// statement prepares to a null handle, which callers treat as a failure.
sqlite3_stmt* FMDatabase::prepare(const std::string& query, std::shared_ptr<FMStatement>& cached) {
    if (shouldCacheStatements_) {
        const auto found = cachedStatements_.find(query);
        if (found != cachedStatements_.end() && found->second->statement() != nullptr) {
            cached = found->second;
            cached->reset();
            // Without this, a parameter could keep the value of the previous run.
            sqlite3_clear_bindings(cached->statement());
            return cached->statement();
        }
    }
    if (db_ == nullptr) {
        logLine("The FMDatabase is not open.");
        return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    for (int retries = 0;; ++retries) {
        const int rc = sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr);
        if (rc == SQLITE_OK) return statement;
        sqlite3_finalize(statement);
        statement = nullptr;
        if (isBusy(rc) && mayRetryBusy(retries)) {
            std::this_thread::sleep_for(kBusyPause);
            continue;
        }
        if (isBusy(rc)) {
            logLine(
                formatText("%s:%d Database busy (%s)", __func__, __LINE__, databasePath_.c_str()));
            logLine("Database busy");
        } else if (logsErrors_) {
            logLine(formatText("DB Error: %d \"%s\"", lastErrorCode(), lastErrorMessage().c_str()));
            logLine(formatText("DB Query: %s", query.c_str()));
        }
        return nullptr;
    }
}

bool FMDatabase::bindArguments(sqlite3_stmt* statement,
                               const std::vector<FMValue>& arguments) const {
    const int expected = sqlite3_bind_parameter_count(statement);
    // Checked before binding, because SQLite treats an unbound parameter as NULL and would run the
    // statement without complaint.
    if (expected != static_cast<int>(arguments.size())) {
        logLine(formatText("Error: the statement takes %d values but got %zu", expected,
                           arguments.size()));
        return false;
    }
    for (int i = 0; i < expected; ++i) {
        const FMValue& argument = arguments[static_cast<std::size_t>(i)];
        if (traceExecution_) logLine(formatText("obj: %s", argument.description().c_str()));
        if (argument.bind(statement, i + 1) != SQLITE_OK) {
            logLine(formatText("Error binding value %d: %s", i + 1, lastErrorMessage().c_str()));
            return false;
        }
    }
    return true;
}

std::shared_ptr<FMResultSet> FMDatabase::executeQuery(const std::string& query,
                                                      const std::vector<FMValue>& arguments) {
    if (complainIfInUse()) return nullptr;
    inUse_ = true;
    if (traceExecution_)
        logLine(formatText("%s executeQuery: %s", databasePath_.c_str(), query.c_str()));
    std::shared_ptr<FMStatement> statement;
    sqlite3_stmt* handle = prepare(query, statement);
    if (handle == nullptr || !bindArguments(handle, arguments)) {
        // Only a new handle is finalized here; one from the cache still belongs to its
        // FMStatement.
        if (!statement && handle != nullptr) sqlite3_finalize(handle);
        inUse_ = false;
        return nullptr;
    }
    if (!statement) {
        statement = std::make_shared<FMStatement>(handle, query);
        if (shouldCacheStatements_) cachedStatements_[query] = statement;
    }
    statement->setUseCount(statement->useCount() + 1);
    // The flag covers preparation only. Nothing has been stepped yet, and an open result set does
    // not keep other statements from running on the connection.
    inUse_ = false;
    return std::make_shared<FMResultSet>(statement, shared_from_this());
}

bool FMDatabase::executeUpdate(const std::string& query, const std::vector<FMValue>& arguments) {
    if (complainIfInUse()) return false;
    inUse_ = true;
    if (traceExecution_)
        logLine(formatText("%s executeUpdate: %s", databasePath_.c_str(), query.c_str()));
    std::shared_ptr<FMStatement> statement;
    sqlite3_stmt* handle = prepare(query, statement);
    if (handle == nullptr || !bindArguments(handle, arguments)) {
        if (!statement && handle != nullptr) sqlite3_finalize(handle);
        inUse_ = false;
        return false;
    }

    int rc = SQLITE_OK;
    for (int retries = 0;; ++retries) {
        rc = sqlite3_step(handle);
        if (!isBusy(rc)) break;
        if (!mayRetryBusy(retries)) {
            logLine(
                formatText("%s:%d Database busy (%s)", __func__, __LINE__, databasePath_.c_str()));
            logLine("Database busy");
            break;
        }
        std::this_thread::sleep_for(kBusyPause);
    }
    if (rc == SQLITE_ROW) {
        logLine("Error: an update statement returned rows");
        logLine(formatText("DB Query: %s", query.c_str()));
    } else if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE) {
        logLine(formatText("Error calling sqlite3_step (%d: %s) %s", rc, lastErrorMessage().c_str(),
                           rc == SQLITE_ERROR ? "SQLITE_ERROR" : "SQLITE_MISUSE"));
        logLine(formatText("DB Query: %s", query.c_str()));
    } else if (rc != SQLITE_DONE) {
        logLine(formatText("Unknown error calling sqlite3_step (%d: %s) eu", rc,
                           lastErrorMessage().c_str()));
        logLine(formatText("DB Query: %s", query.c_str()));
    }

    if (!statement && shouldCacheStatements_) {
        statement = std::make_shared<FMStatement>(handle, query);
        cachedStatements_[query] = statement;
    }
    if (statement) {
        statement->setUseCount(statement->useCount() + 1);
        // A cached statement is rewound at once, also after a failure, so that it holds no lock
        // while it waits for its next use.
        statement->reset();
    } else {
        sqlite3_finalize(handle);
    }
    inUse_ = false;
    return rc == SQLITE_DONE;
}

bool FMDatabase::useDurableCommits() {
    // The log outlives the connection and, after each checkpoint, is written again from its
    // start: a commit overwrites blocks the log already has, so its sync writes no block
    // allocation or file size, which halves the sync's cost on a disk. No size limit is
    // set: SQLite would empty a kept log at each close.
    int keepLog = 1;
    if (db_ != nullptr) sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keepLog);
    std::string mode;
    for (const char* wanted : {"wal", "truncate"}) {
        if (auto rows = executeQuery(formatText("PRAGMA journal_mode = %s", wanted));
            rows && rows->next()) {
            mode = AsciiText::lowercased(rows->stringForColumnIndex(0).value_or(""));
        }
        if (mode == wanted) break;
    }
    // FULL syncs the log at each commit; NORMAL, the default with a log, would leave the
    // last commits to the next checkpoint.
    const bool synced = executeUpdate("PRAGMA synchronous = FULL");
    if (mode == "wal") {
        // A login commits one page.
        if (auto rows = executeQuery(
                formatText("PRAGMA wal_autocheckpoint = %d", kLogPagesBeforeCheckpoint));
            rows) {
            rows->next();
            rows->close();
        }
    }
    // A scrub that a kill or a power cut interrupted is finished as the store opens.
    if (logScrubPending()) {
        // A failed scrub does not fail this call: its record stays, and the next opening tries
        // again.
        scrubLog();
    } else if (mode == "wal") {
        restartLog();
    }
    // Judged by the mode SQLite reported, so a database that keeps another mode, such as "memory",
    // is not called durable.
    if ((mode == "wal" || mode == "truncate") && synced) return true;
    logLine(formatText("%s: commits cannot be made durable (journal mode %s).",
                       databasePath_.c_str(), mode.c_str()));
    return false;
}

void FMDatabase::restartLog() {
    // Opening a kept log reads its commits again and forgets that they were copied into the
    // file, so the first commit would go after them and a log with one commit per start
    // would grow by a page at each. Copied now, the first commit writes it again from its
    // start.
    if (auto rows = executeQuery("PRAGMA wal_checkpoint(PASSIVE)"); rows) {
        // The outcome is not checked. A passive checkpoint waits for no one and copies what it
        // can; commits it leaves behind are still in the log, which only grows a little.
        rows->next();
        rows->close();
    }
}

bool FMDatabase::checkpointLog() {
    auto rows = executeQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    // One row: whether the checkpoint was blocked by another connection, then page counts.
    const bool done = rows && rows->next() && rows->intForColumnIndex(0) == 0;
    // Closed only after the first column was read, since the value goes with the statement.
    // Without a write-ahead log SQLite answers 0, -1, -1, which counts as done.
    if (rows) rows->close();
    return done;
}

std::string FMDatabase::logScrubRecordPath() const {
    return databasePath_ + "-scrub";
}

// Only the presence of the record counts; beginLogScrub() writes it empty.
bool FMDatabase::logScrubPending() const {
    struct stat info {};
    return ::lstat(logScrubRecordPath().c_str(), &info) == 0;
}

bool FMDatabase::beginLogScrub() {
    // Written and synced with its folder before the commit, so that no commit can outlast a
    // crash without it.
    PlatformError error;
    if (FileIO::writeFile(logScrubRecordPath(), {}, FileIO::WriteMode::Atomically, &error)) {
        return true;
    }
    logLine(formatText("%s: a scrub of the log cannot be recorded: %s", databasePath_.c_str(),
                       error.localizedDescription.c_str()));
    return false;
}

// Call it after the commit: SQLite does not checkpoint while this connection has a write
// transaction open. Each failure returns before the record is removed or with it still in place,
// so the work can be repeated from the start.
bool FMDatabase::scrubLog() {
    if (const auto& hook = logScrubHook()) hook(databasePath_, LogScrubStep::Committed);
    if (!checkpointLog()) {
        logLine(
            formatText("%s: the log cannot be scrubbed now; it is tried again at the next "
                       "start.",
                       databasePath_.c_str()));
        return false;
    }
    if (const auto& hook = logScrubHook()) hook(databasePath_, LogScrubStep::EmptiedNotSynced);
    // Until the emptied log is synced, a power cut may bring back its old length and the
    // page images in it: the record goes only after that sync.
    const std::string log = databasePath_ + "-wal";
    if (!syncFile(log)) {
        logLine(
            formatText("%s: the emptied log cannot be synced; it is scrubbed again at the "
                       "next start.",
                       databasePath_.c_str()));
        return false;
    }
    // A missing record is fine, as when no scrub was recorded. Should a power cut bring the
    // removed record back, the next opening merely scrubs once more.
    if (::unlink(logScrubRecordPath().c_str()) != 0 && errno != ENOENT) {
        logLine(formatText("%s: the record of a finished scrub cannot be removed.",
                           databasePath_.c_str()));
        return false;
    }
    return true;
}

void FMDatabase::setLogScrubHookForTesting(
    std::function<void(const std::string& path, LogScrubStep step)> hook) {
    logScrubHook() = std::move(hook);
}

bool FMDatabase::beginTransaction() {
    // Takes the write lock at the start, so a competing writer shows up here as busy and not
    // halfway through the work.
    const bool ok = executeUpdate("BEGIN EXCLUSIVE TRANSACTION;");
    if (ok) inTransaction_ = true;
    return ok;
}

bool FMDatabase::beginDeferredTransaction() {
    // Takes no lock yet: the first read or write in the transaction does, so that statement may be
    // the one that meets a busy database.
    const bool ok = executeUpdate("BEGIN DEFERRED TRANSACTION;");
    if (ok) inTransaction_ = true;
    return ok;
}

bool FMDatabase::commit() {
    const bool ok = executeUpdate("COMMIT TRANSACTION;");
    // The flag changes only on success. A commit refused as busy leaves the transaction open, to
    // be committed again or rolled back.
    if (ok) inTransaction_ = false;
    return ok;
}

bool FMDatabase::rollback() {
    const bool ok = executeUpdate("ROLLBACK TRANSACTION;");
    if (ok) inTransaction_ = false;
    return ok;
}

void FMDatabase::setShouldCacheStatements(bool cache) {
    shouldCacheStatements_ = cache;
    // Drops the cache's references without finalizing, so a result set that still uses one of
    // these statements can read on; the statement is finalized when the last holder lets go.
    if (!cache) cachedStatements_.clear();
}

void FMDatabase::clearCachedStatements() {
    // Finalizes each statement even if a result set still holds it, as closing the connection
    // requires. Such a set then acts as if it had ended.
    for (auto& [query, statement] : cachedStatements_) statement->close();
    cachedStatements_.clear();
}

int FMDatabase::lastErrorCode() const {
    return db_ ? sqlite3_errcode(db_) : SQLITE_OK;
}

std::string FMDatabase::lastErrorMessage() const {
    return db_ ? sqlite3_errmsg(db_) : "not an error";
}

bool FMDatabase::hadError() const {
    const int code = lastErrorCode();
    // SQLITE_ROW (100) and SQLITE_DONE (101) are normal answers to a step, so only the codes
    // between 0 and 100 count: SQLITE_BUSY (5) is an error, 101 is not.
    return code > SQLITE_OK && code < SQLITE_ROW;
}

int FMDatabase::changes() const {
    // Counts the rows of the latest completed INSERT, UPDATE or DELETE; other statements leave the
    // number as it was, so read it right after the update concerned.
    return db_ ? sqlite3_changes(db_) : 0;
}

std::int64_t FMDatabase::lastInsertRowId() const {
    // While a statement is being run the answer is 0, the same as when nothing has been inserted
    // on this connection.
    if (complainIfInUse()) return 0;
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

std::string FMDatabase::sqliteLibVersion() {
    return sqlite3_libversion();
}
