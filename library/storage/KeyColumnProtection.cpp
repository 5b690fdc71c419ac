/*
 * Seals and opens the secret columns of one table as values pass between the caller and SQLite,
 * guided by one number, scheme_, read from the store. prepare() has to run first: until it has set
 * scheme_, every column counts as clear, and sealed bytes would be handed out as if they were the
 * value. Afterwards writeKeys() sends values through toStored() into a single UPDATE, and
 * fromStored() turns column bytes back into values. Both directions build the same identity
 * string, which ties a sealed value to its place. sealInPlace() upgrades an older store through
 * the same write path, changing scheme_ for the duration and restoring it on failure.
 */
#include "KeyColumnProtection.h"

#include <algorithm>
#include <limits>

#include "DataProtection.h"
#include "PlatformLog.h"
#include "SecretWipe.h"
#include "VAZLogger.h"

namespace {

// Sealed stores are recognised by this name. Under another one readScheme() would find no marker
// and take sealed bytes for clear values.
constexpr const char* kMarkerTable = "key_protection";

void logLine(const std::string& text) {
    PlatformLog::write(text);
}

}  // namespace

namespace {

// The order matters: writeKeys() pairs its values with this list by position.
std::vector<std::string> joined(const std::vector<std::string>& first,
                                const std::vector<std::string>& second) {
    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

}  // namespace

// protectedColumns_ is built from the members, since the parameters have been moved from by then.
// This relies on the class declaring it after both lists.
KeyColumnProtection::KeyColumnProtection(std::string store, std::string table,
                                         std::string rowIdColumn,
                                         std::vector<std::string> keyColumns,
                                         std::vector<std::string> sessionColumns)
    : store_(std::move(store)),
      table_(std::move(table)),
      rowIdColumn_(std::move(rowIdColumn)),
      keyColumns_(std::move(keyColumns)),
      sessionColumns_(std::move(sessionColumns)),
      protectedColumns_(joined(keyColumns_, sessionColumns_)) {}

// For row 7 the result is "STORE/TABLE/7/COLUMN". Existing values were sealed with this exact
// text, so changing its format, or a row's id, makes them fail to open.
std::string KeyColumnProtection::identity(std::int64_t rowId, std::string_view column) const {
    return store_ + "/" + table_ + "/" + std::to_string(rowId) + "/" + std::string(column);
}

std::int32_t KeyColumnProtection::sealedFrom(std::string_view column) const {
    const auto among = [column](const std::vector<std::string>& columns) {
        return std::find(columns.begin(), columns.end(), column) != columns.end();
    };
    if (among(keyColumns_)) return kKeysSealedScheme;
    if (among(sessionColumns_)) return kSealedScheme;
    // A column in neither list gets a threshold no real scheme reaches, so it is passed through in
    // the clear.
    return std::numeric_limits<std::int32_t>::max();
}

// With scheme 1 a key column is sealed (1 >= 1) and a session column is not (1 >= 2 fails). An
// unknown scheme 3 counts both as sealed, which leads toStored() and fromStored() to refuse their
// values.
bool KeyColumnProtection::isSealed(std::string_view column) const {
    return scheme_ != 0 && scheme_ >= sealedFrom(column);
}

bool KeyColumnProtection::prepare(FMDatabase& db) {
    // Deleted rows and replaced values are overwritten in the file, not left in free pages.
    if (auto rows = db.executeQuery("PRAGMA secure_delete = ON"); !rows || !rows->next()) {
        logLine(formatText("%s: deleted content cannot be set to be overwritten.", store_.c_str()));
    }
    if (!readScheme(db)) return false;
    // A scheme above kSealedScheme also stops here, so a newer store is never rewritten or marked
    // down.
    if (scheme_ >= kSealedScheme || !DataProtection::shared().sealsNewValues()) return true;
    if (!sealInPlace(db)) {
        logLine(formatText("%s: the secrets stay as they were for now; the next start seals them.",
                           store_.c_str()));
    }
    // A failed sealing still counts as prepared: scheme_ is back at its old value and matches what
    // the columns hold.
    return true;
}

bool KeyColumnProtection::readScheme(FMDatabase& db) {
    auto tables = db.executeQuery(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {kMarkerTable});
    if (!tables || !tables->next()) return false;
    const bool marked = tables->intForColumnIndex(0) > 0;
    // Ends the first statement before the next query runs on the same connection.
    tables.reset();
    scheme_ = 0;
    if (!marked) return true;
    auto rows = db.executeQuery(formatText("SELECT MAX(scheme) FROM %s", kMarkerTable));
    if (!rows || !rows->next()) return false;
    scheme_ = rows->intForColumnIndex(0);
    return true;
}

bool KeyColumnProtection::sealInPlace(FMDatabase& db) {
    const std::int32_t before = scheme_;
    std::vector<std::string> toSeal;
    for (const auto& column : protectedColumns_) {
        // From scheme 0 this takes every protected column; from scheme 1 only the session columns,
        // as sealing the keys again would wrap them twice. With no session columns the list is
        // empty, and only the marker changes.
        if (!isSealed(column)) toSeal.push_back(column);
    }
    // What was in the clear stays in the log and in the file's old pages until the log is
    // scrubbed, which must outlast a kill right after the commit. Without its record, a kill
    // after the commit would leave the store marked sealed and the clear values in the log
    // with nothing to scrub them, so the store is left as it is for the next start to seal.
    if (!db.beginLogScrub()) return false;
    if (!db.beginTransaction()) return false;
    std::string columns;
    for (const auto& column : toSeal) columns += ", " + column;
    bool ok = true;
    // Holds the clear values of the whole table until the loop below wipes them.
    std::vector<std::pair<std::int64_t, std::vector<std::optional<Bytes>>>> rows;
    {
        auto read = db.executeQuery(formatText("SELECT %s%s FROM %s", rowIdColumn_.c_str(),
                                               columns.c_str(), table_.c_str()));
        ok = read != nullptr;
        while (ok && read->next()) {
            auto& row = rows.emplace_back();
            row.first = read->longLongIntForColumnIndex(0);
            // Result column 0 is the row id, so toSeal[0] is read from column 1.
            for (std::size_t i = 0; i < toSeal.size(); ++i) {
                row.second.push_back(read->dataForColumnIndex(static_cast<int>(i) + 1));
            }
        }
        // Tells the end of the rows from a read error. Accepting a partial read would mark the
        // store sealed with some rows still in the clear.
        ok = ok && !read->failed();
    }
    // The store is marked first, so writeColumns() seals what it writes.
    scheme_ = kSealedScheme;
    // The marker changes in the same transaction as the values, so neither can be committed
    // without the other. Only scheme 0 lacks the table; scheme 1 has its row updated.
    ok = ok &&
         (before == 0
              ? db.executeUpdate(
                    formatText("CREATE TABLE %s (scheme INTEGER NOT NULL)", kMarkerTable)) &&
                    db.executeUpdate(formatText("INSERT INTO %s (scheme) VALUES (?)", kMarkerTable),
                                     {kSealedScheme})
              : db.executeUpdate(formatText("UPDATE %s SET scheme = ?", kMarkerTable),
                                 {kSealedScheme}));
    // After a failure the loop writes nothing more but keeps going, so that the remaining clear
    // values are wiped too.
    for (auto& [rowId, values] : rows) {
        ok = ok && writeColumns(db, rowId, toSeal, values);
        for (auto& value : values) wipeSecret(value);
    }
    if (ok && db.commit()) {
        db.scrubLog();
        logLine(
            formatText("%s: enciphered the secrets of %zu records.", store_.c_str(), rows.size()));
        return true;
    }
    db.rollback();
    // Without this, the clear values still in the table would be treated as sealed and refused.
    scheme_ = before;
    return false;
}

bool KeyColumnProtection::toStored(const std::optional<Bytes>& value, std::int64_t rowId,
                                   std::string_view column, std::optional<Bytes>& stored,
                                   PlatformError* error) const {
    if (!value || !isSealed(column)) {
        stored = value;
        return true;
    }
    // Sealing in the scheme 2 form here would mix two formats in a store whose marker promises
    // another.
    if (scheme_ > kSealedScheme) {
        if (error) {
            *error =
                PlatformError{DataProtection::kErrorDomain, DataProtection::kAuthenticationFailed,
                              "The store's keys are enciphered in a way this version does "
                              "not know."};
        }
        return false;
    }
    stored = DataProtection::shared().seal(*value, identity(rowId, column), error);
    return stored.has_value();
}

KeyColumnProtection::Read KeyColumnProtection::fromStored(const std::optional<Bytes>& stored,
                                                          std::int64_t rowId,
                                                          std::string_view column,
                                                          std::optional<Bytes>& value,
                                                          PlatformError* error) const {
    value.reset();
    if (!stored || !isSealed(column)) {
        value = stored;
        return Read::Value;
    }
    // Kept locally because the code decides the result and the text is logged even when the caller
    // passes no `error`.
    PlatformError failure;
    if (scheme_ <= kSealedScheme) {
        value = DataProtection::shared().open(*stored, identity(rowId, column), &failure);
        if (value) return Read::Value;
    } else {
        failure = PlatformError{DataProtection::kErrorDomain, DataProtection::kAuthenticationFailed,
                                "The store's keys are enciphered in a way this version does not "
                                "know."};
    }
    // Only these two codes mean that a later try may succeed. Any other, including that of an
    // unknown scheme, gives Refused.
    const bool unavailable = failure.code == DataProtection::kKeyUnavailable ||
                             failure.code == DataProtection::kCipherFailure;
    logLine(formatText("%s: %s of record %lld %s: %s", store_.c_str(), std::string(column).c_str(),
                       static_cast<long long>(rowId),
                       unavailable ? "cannot be read now" : "is refused",
                       failure.localizedDescription.c_str()));
    if (error) *error = failure;
    return unavailable ? Read::Unavailable : Read::Refused;
}

bool KeyColumnProtection::writeKeys(FMDatabase& db, std::int64_t rowId,
                                    const std::vector<std::optional<Bytes>>& values) const {
    return writeColumns(db, rowId, protectedColumns_, values);
}

bool KeyColumnProtection::writeColumns(FMDatabase& db, std::int64_t rowId,
                                       const std::vector<std::string>& columns,
                                       const std::vector<std::optional<Bytes>>& values) const {
    std::string sets;
    std::vector<FMValue> arguments;
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        std::optional<Bytes> stored;
        PlatformError error;
        // Returns before the UPDATE is issued, so one value that cannot be sealed leaves the whole
        // row untouched.
        if (!toStored(values[i], rowId, columns[i], stored, &error)) {
            logLine(formatText("%s: a secret of record %lld cannot be enciphered: %s",
                               store_.c_str(), static_cast<long long>(rowId),
                               error.localizedDescription.c_str()));
            return false;
        }
        // Columns a and b give "a = ?, b = ?", with the row id bound last for the WHERE clause.
        sets += (sets.empty() ? "" : ", ") + columns[i] + " = ?";
        arguments.emplace_back(stored);
    }
    if (sets.empty()) return true;
    arguments.emplace_back(static_cast<long long>(rowId));
    // An UPDATE that matches no row succeeds in SQLite, so the change count is what turns a
    // missing row into a failure.
    return db.executeUpdate(formatText("UPDATE %s SET %s WHERE %s = ?", table_.c_str(),
                                       sets.c_str(), rowIdColumn_.c_str()),
                            arguments) &&
           db.changes() == 1;
}
