#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Bytes.h"

// One value bound to a "?" parameter. Every value reaches SQLite as a bound parameter,
// never as statement text.
class FMValue {
  public:
    FMValue() = default;  // NULL
    FMValue(std::nullptr_t) {}
    FMValue(bool value) : value_(static_cast<std::int64_t>(value ? 1 : 0)) {}
    FMValue(int value) : value_(static_cast<std::int64_t>(value)) {}
    FMValue(long value) : value_(static_cast<std::int64_t>(value)) {}
    FMValue(long long value) : value_(static_cast<std::int64_t>(value)) {}
    FMValue(double value) : value_(value) {}
    FMValue(std::chrono::system_clock::time_point date)
        : value_(std::chrono::duration<double>(date.time_since_epoch()).count()) {}
    FMValue(const char* text) : value_(std::string(text)) {}
    FMValue(std::string text) : value_(std::move(text)) {}
    FMValue(Bytes data) : value_(std::move(data)) {}
    template <class T>
    FMValue(const std::optional<T>& value) {
        if (value) *this = FMValue(*value);
    }

    // Binds this value to parameter `index` (1-based) of `statement`.
    int bind(sqlite3_stmt* statement, int index) const;
    std::string description() const;

  private:
    std::variant<std::monostate, std::int64_t, double, std::string, Bytes> value_;
};

// A prepared statement and how often it ran. Finalized when released.
class FMStatement {
  public:
    FMStatement(sqlite3_stmt* statement, std::string query)
        : statement_(statement), query_(std::move(query)) {}
    ~FMStatement() { close(); }
    FMStatement(const FMStatement&) = delete;
    FMStatement& operator=(const FMStatement&) = delete;

    sqlite3_stmt* statement() const { return statement_; }
    const std::string& query() const { return query_; }
    long useCount() const { return useCount_; }
    void setUseCount(long count) { useCount_ = count; }

    void close();
    void reset();
    std::string description() const;

  private:
    sqlite3_stmt* statement_;
    const std::string query_;
    long useCount_ = 0;
};

class FMDatabase;

// A cursor over the rows of one query. Closed when released or when the rows end.
class FMResultSet {
  public:
    FMResultSet(std::shared_ptr<FMStatement> statement, std::shared_ptr<FMDatabase> parent);
    ~FMResultSet() { close(); }
    FMResultSet(const FMResultSet&) = delete;
    FMResultSet& operator=(const FMResultSet&) = delete;

    // Moves to the next row; false at the end or on an error (the set is then closed).
    bool next();
    // Whether the rows ended on an error (busy past the retry bound, I/O, corruption)
    // rather than at their end.
    bool failed() const { return failed_; }
    bool hasAnotherRow() const;
    void close();

    // The index of a column by name, compared in lower case; -1 (with a warning) when
    // there is none.
    int columnIndexForName(const std::string& name);
    std::optional<std::string> columnNameForIndex(int index) const;

    std::int32_t intForColumnIndex(int index) const;
    std::int32_t intForColumn(const std::string& name) {
        return intForColumnIndex(columnIndexForName(name));
    }
    std::int64_t longLongIntForColumnIndex(int index) const;
    std::int64_t longLongIntForColumn(const std::string& name) {
        return longLongIntForColumnIndex(columnIndexForName(name));
    }
    bool boolForColumnIndex(int index) const { return intForColumnIndex(index) != 0; }
    bool boolForColumn(const std::string& name) {
        return boolForColumnIndex(columnIndexForName(name));
    }
    double doubleForColumnIndex(int index) const;
    double doubleForColumn(const std::string& name) {
        return doubleForColumnIndex(columnIndexForName(name));
    }
    // No value for NULL or an unknown column.
    std::optional<std::string> stringForColumnIndex(int index) const;
    std::optional<std::string> stringForColumn(const std::string& name) {
        return stringForColumnIndex(columnIndexForName(name));
    }
    std::optional<Bytes> dataForColumnIndex(int index) const;
    std::optional<Bytes> dataForColumn(const std::string& name) {
        return dataForColumnIndex(columnIndexForName(name));
    }
    std::optional<std::chrono::system_clock::time_point> dateForColumnIndex(int index) const;
    std::optional<std::chrono::system_clock::time_point> dateForColumn(const std::string& name) {
        return dateForColumnIndex(columnIndexForName(name));
    }
    bool columnIndexIsNull(int index) const;
    bool columnIsNull(const std::string& name) {
        return columnIndexIsNull(columnIndexForName(name));
    }

    const std::string& query() const { return query_; }

  private:
    bool validIndex(int index) const;

    std::shared_ptr<FMStatement> statement_;
    std::shared_ptr<FMDatabase> parent_;
    std::string query_;
    std::map<std::string, int> columnNameToIndexMap_;
    bool columnNamesSetup_ = false;
    bool failed_ = false;
};

// One SQLite connection with an optional prepared-statement cache, used from one
// thread at a time. Failures are reported by an empty result or false, with a line in
// the platform log; nothing throws.
class FMDatabase : public std::enable_shared_from_this<FMDatabase> {
  public:
    static std::shared_ptr<FMDatabase> databaseWithPath(std::string path);
    explicit FMDatabase(std::string path) : databasePath_(std::move(path)) {}
    ~FMDatabase();
    FMDatabase(const FMDatabase&) = delete;
    FMDatabase& operator=(const FMDatabase&) = delete;

    // Opens (creating when needed) the file; new files are readable by the owner only.
    // The connection takes no lock of SQLite's own around each call, since it is used from
    // one thread at a time, unless `flags` ask for SQLITE_OPEN_FULLMUTEX.
    bool open();
    bool openWithFlags(int flags);
    // True also when it was never opened. False, with the connection still open, when
    // it stays busy past the retry bound.
    bool close();

    // Runs a query with one value per "?". No result when the connection is in use,
    // the text does not prepare, or the values do not bind.
    std::shared_ptr<FMResultSet> executeQuery(const std::string& query,
                                              const std::vector<FMValue>& arguments = {});
    // Runs a statement that returns no rows; true when it ran to completion. A
    // statement that returns rows is refused and reported as a failure.
    bool executeUpdate(const std::string& query, const std::vector<FMValue>& arguments = {});

    // Makes each commit durable against a power cut at the cost of one sync: the file moves
    // to write-ahead logging (kept in the file) with a sync of the log at every commit;
    // SQLite syncs the folder once when it makes the log, which stays beside the file when
    // the connection closes, and a checkpoint every few dozen commits bounds it (about
    // three syncs, shared by the commits between). Where the file system cannot
    // share the log's index, the rollback journal is kept but truncated rather than
    // deleted, so that the commit does not hang on the folder's entry. False (logged)
    // when neither could be set.
    bool useDurableCommits();
    // Copies what the log holds into the file and empties the log, so that page images a
    // delete or a rewrite replaced do not linger in it. True without a log.
    bool checkpointLog();

    // A commit that removes or replaces secrets leaves their old page images in the log,
    // and in the file until a checkpoint copies the new ones over them. Before such a commit,
    // beginLogScrub() records on disk (a file beside the store, "<store>-scrub", synced with
    // its folder) that the log must be scrubbed; after it, scrubLog() copies the log into
    // the file, empties the log, syncs the emptied log and only then drops the record.
    // Should a kill or a power cut come between, the record is still there, and the next
    // useDurableCommits(), as the store opens, scrubs the log. Both false
    // (logged) when they could not do their part; the record then stays for a later try.
    bool beginLogScrub();
    bool scrubLog();
    // Whether a scrub is recorded and not yet done.
    bool logScrubPending() const;

    // Where scrubLog() has got to, for a test that stops a process there: the commit is made
    // and nothing is scrubbed yet; the log is emptied but that is not yet synced.
    enum class LogScrubStep { Committed, EmptiedNotSynced };
    // Called at each step with the store's path; none by default. Set it before the store
    // is used and clear it after.
    static void setLogScrubHookForTesting(
        std::function<void(const std::string& path, LogScrubStep step)> hook);

    bool beginTransaction();
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();

    bool inUse() const { return inUse_ || inTransaction_; }
    void setInUse(bool inUse) { inUse_ = inUse; }
    bool inTransaction() const { return inTransaction_; }

    bool shouldCacheStatements() const { return shouldCacheStatements_; }
    void setShouldCacheStatements(bool cache);
    void clearCachedStatements();

    const std::string& databasePath() const { return databasePath_; }
    sqlite3* sqliteHandle() const { return db_; }
    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool logs) { logsErrors_ = logs; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool trace) { traceExecution_ = trace; }
    // How many busy answers are retried (20 microseconds apart) before giving up;
    // 0 means the built-in bound, so a busy file never hangs the caller.
    std::int32_t busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(std::int32_t retries) { busyRetryTimeout_ = retries; }

    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    bool hadError() const;
    int changes() const;
    std::int64_t lastInsertRowId() const;
    static std::string sqliteLibVersion();

  private:
    friend class FMResultSet;

    // True while another retry is allowed after `retries` busy answers.
    bool mayRetryBusy(int retries) const;
    bool complainIfInUse() const;
    // Copies the log into the file, so that the next commit writes the log from its start.
    void restartLog();
    std::string logScrubRecordPath() const;
    sqlite3_stmt* prepare(const std::string& query, std::shared_ptr<FMStatement>& cached);
    bool bindArguments(sqlite3_stmt* statement, const std::vector<FMValue>& arguments) const;

    const std::string databasePath_;
    sqlite3* db_ = nullptr;
    bool logsErrors_ = false;
    bool traceExecution_ = false;
    bool inTransaction_ = false;
    bool inUse_ = false;
    std::int32_t busyRetryTimeout_ = 0;
    bool shouldCacheStatements_ = false;
    std::map<std::string, std::shared_ptr<FMStatement>> cachedStatements_;
};
