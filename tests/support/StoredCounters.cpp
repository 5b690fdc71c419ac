#include "StoredCounters.h"

#include <sqlite3.h>

std::pair<std::int64_t, std::int64_t> storedCounters(const std::filesystem::path& store) {
    sqlite3* db = nullptr;
    std::pair<std::int64_t, std::int64_t> counters{-1, -1};
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT clientSequenceNo, requestCounter FROM User", -1,
                               &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            counters = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)};
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return counters;
}
