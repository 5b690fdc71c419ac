#include "SQLiteKeychain.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatformLog.h"
#include "SandboxFolders.h"
#include "SecretWipe.h"

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        PlatformLog::write(std::string("Keychain store: cannot prepare statement: ") +
                           sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool bindOptionalText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
    return text ? bindText(statement, index, *text)
                : sqlite3_bind_null(statement, index) == SQLITE_OK;
}

bool bindOptionalBlob(sqlite3_stmt* statement, int index,
                      const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return sqlite3_bind_null(statement, index) == SQLITE_OK;
    // A null pointer would bind SQL NULL; empty data must stay distinct from no data.
    if (data->empty()) return sqlite3_bind_zeroblob(statement, index, 0) == SQLITE_OK;
    return sqlite3_bind_blob(statement, index, data->data(), static_cast<int>(data->size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

// Binds account, service and the optional label of a query as parameters 1 to 3.
bool bindQuery(sqlite3_stmt* statement, const KeychainQuery& query) {
    return bindText(statement, 1, query.account) && bindText(statement, 2, query.service) &&
           bindOptionalText(statement, 3, query.label);
}

constexpr const char* kMatch =
    " WHERE account = ?1 AND service = ?2 AND (?3 IS NULL OR label = ?3)";

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text,
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

}  // namespace

void SQLiteKeychain::DatabaseCloser::operator()(sqlite3* db) const {
    sqlite3_close(db);
}

std::filesystem::path SQLiteKeychain::defaultPath() {
    return SandboxFolders::library() / "keychain.sqlite3";
}

SQLiteKeychain::SQLiteKeychain(std::filesystem::path path) : path_(std::move(path)) {}

SQLiteKeychain::~SQLiteKeychain() = default;

bool SQLiteKeychain::open() {
    if (db_) return true;
    // SQLite would create the file readable by everyone; create it private first. Its
    // journal files take the mode of the database file.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        PlatformLog::write("Keychain store cannot be created: " + path_.string());
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
    if (opened != SQLITE_OK) {
        PlatformLog::write("Keychain store cannot be opened: " +
                           std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
        return false;
    }
    sqlite3_busy_timeout(db.get(), 2000);
    char* message = nullptr;
    // A deleted item's bytes are overwritten in the file rather than left in a free page.
    const int created = sqlite3_exec(db.get(),
                                     "PRAGMA secure_delete = ON;"
                                     "CREATE TABLE IF NOT EXISTS items ("
                                     " account TEXT NOT NULL,"
                                     " service TEXT NOT NULL,"
                                     " label TEXT,"
                                     " data BLOB,"
                                     " accessibility INTEGER NOT NULL DEFAULT 0,"
                                     " PRIMARY KEY (account, service))",
                                     nullptr, nullptr, &message);
    if (created != SQLITE_OK) {
        PlatformLog::write(std::string("Keychain store cannot be set up: ") +
                           (message ? message : sqlite3_errstr(created)));
        sqlite3_free(message);
        return false;
    }
    db_ = std::move(db);
    return true;
}

namespace {

KeychainItem itemFromRow(sqlite3_stmt* statement, int first, bool withData) {
    KeychainItem item;
    if (sqlite3_column_type(statement, first) != SQLITE_NULL) {
        item.label = columnText(statement, first);
    }
    if (withData && sqlite3_column_type(statement, first + 1) != SQLITE_NULL) {
        const auto* bytes =
            static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, first + 1));
        const int size = sqlite3_column_bytes(statement, first + 1);
        item.data =
            bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>();
    }
    item.accessibility =
        static_cast<KeychainAccessibility>(sqlite3_column_int(statement, first + 2));
    return item;
}

}  // namespace

std::int32_t SQLiteKeychain::copyMatching(const KeychainQuery& query, bool returnData,
                                          KeychainItem& result) {
    std::lock_guard lock(mutex_);
    if (!open()) return KeychainStatus::kNotAvailable;
    const Statement statement = prepare(
        db_.get(), (std::string("SELECT label, data, accessibility FROM items") + kMatch).c_str());
    if (!statement || !bindQuery(statement.get(), query)) return KeychainStatus::kIO;
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) return KeychainStatus::kItemNotFound;
    if (step != SQLITE_ROW) return KeychainStatus::kIO;

    KeychainItem item = itemFromRow(statement.get(), 0, returnData);
    item.account = query.account;
    item.service = query.service;
    result = std::move(item);
    return KeychainStatus::kSuccess;
}

std::int32_t SQLiteKeychain::copyAll(std::vector<KeychainItem>& items) {
    std::lock_guard lock(mutex_);
    if (!open()) return KeychainStatus::kNotAvailable;
    const Statement statement =
        prepare(db_.get(), "SELECT account, service, label, data, accessibility FROM items");
    if (!statement) return KeychainStatus::kIO;
    std::vector<KeychainItem> found;
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        KeychainItem item = itemFromRow(statement.get(), 2, true);
        item.account = columnText(statement.get(), 0);
        item.service = columnText(statement.get(), 1);
        found.push_back(std::move(item));
    }
    if (step != SQLITE_DONE) {
        for (KeychainItem& item : found) wipeSecret(item.data);
        return KeychainStatus::kIO;
    }
    items = std::move(found);
    return KeychainStatus::kSuccess;
}

std::int32_t SQLiteKeychain::add(const KeychainItem& item) {
    std::lock_guard lock(mutex_);
    if (!open()) return KeychainStatus::kNotAvailable;
    const Statement statement = prepare(db_.get(),
                                        "INSERT INTO items (account, service, label, data, "
                                        "accessibility) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!statement || !bindText(statement.get(), 1, item.account) ||
        !bindText(statement.get(), 2, item.service) ||
        !bindOptionalText(statement.get(), 3, item.label) ||
        !bindOptionalBlob(statement.get(), 4, item.data) ||
        sqlite3_bind_int(statement.get(), 5, static_cast<int>(item.accessibility)) != SQLITE_OK) {
        return KeychainStatus::kIO;
    }
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) return KeychainStatus::kSuccess;
    if (step == SQLITE_CONSTRAINT) return KeychainStatus::kDuplicateItem;
    return KeychainStatus::kIO;
}

std::int32_t SQLiteKeychain::update(const KeychainQuery& query, const KeychainChanges& changes) {
    std::lock_guard lock(mutex_);
    if (!open()) return KeychainStatus::kNotAvailable;
    const Statement statement =
        prepare(db_.get(), (std::string("UPDATE items SET"
                                        " label = CASE WHEN ?4 THEN ?5 ELSE label END,"
                                        " data = CASE WHEN ?6 THEN ?7 ELSE data END,"
                                        " accessibility = COALESCE(?8, accessibility)") +
                            kMatch)
                               .c_str());
    if (!statement || !bindQuery(statement.get(), query) ||
        sqlite3_bind_int(statement.get(), 4, changes.label ? 1 : 0) != SQLITE_OK ||
        !bindOptionalText(statement.get(), 5, changes.label) ||
        sqlite3_bind_int(statement.get(), 6, changes.data ? 1 : 0) != SQLITE_OK ||
        !bindOptionalBlob(statement.get(), 7, changes.data)) {
        return KeychainStatus::kIO;
    }
    const int accessibilityBound =
        changes.accessibility
            ? sqlite3_bind_int(statement.get(), 8, static_cast<int>(*changes.accessibility))
            : sqlite3_bind_null(statement.get(), 8);
    if (accessibilityBound != SQLITE_OK) return KeychainStatus::kIO;
    if (sqlite3_step(statement.get()) != SQLITE_DONE) return KeychainStatus::kIO;
    return sqlite3_changes(db_.get()) > 0 ? KeychainStatus::kSuccess
                                          : KeychainStatus::kItemNotFound;
}

std::int32_t SQLiteKeychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    if (!open()) return KeychainStatus::kNotAvailable;
    const Statement statement =
        prepare(db_.get(), (std::string("DELETE FROM items") + kMatch).c_str());
    if (!statement || !bindQuery(statement.get(), query)) return KeychainStatus::kIO;
    if (sqlite3_step(statement.get()) != SQLITE_DONE) return KeychainStatus::kIO;
    return sqlite3_changes(db_.get()) > 0 ? KeychainStatus::kSuccess
                                          : KeychainStatus::kItemNotFound;
}
