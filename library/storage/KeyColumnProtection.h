#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "FMDatabase.h"
#include "PlatformError.h"

// The secret columns of one table of an SQLite store and whether they hold sealed values
// (DataProtection). A store says so by its table key_protection, whose one row names the
// scheme: 1, the key columns sealed under the data key; 2, the session columns (a session
// the device signs over) as well. A store without that table holds them in the clear, as
// stores written before did and as they still are where no keychain can keep the data key.
// Each value is sealed for its store, table, row and column, so a value copied to another
// row or column does not open. NULL stays NULL: there is no value then. Works on the
// connection it is given; main thread only.
class KeyColumnProtection {
  public:
    static constexpr std::int32_t kKeysSealedScheme = 1;
    static constexpr std::int32_t kSealedScheme = 2;

    // `store` names the file in identities ("qxid.sqlite"); `rowIdColumn` is the table's
    // integer primary key; `keyColumns` the columns that hold keys, `sessionColumns` those
    // that hold the session. Names are fixed by the caller, never outside input.
    KeyColumnProtection(std::string store, std::string table, std::string rowIdColumn,
                        std::vector<std::string> keyColumns,
                        std::vector<std::string> sessionColumns = {});

    // Turns on overwriting of deleted content for the connection, reads which columns are
    // sealed and, when some are in the clear and new values are sealed now
    // (DataProtection::sealsNewValues), seals them in place and marks the store, all in one
    // transaction: an interrupted start leaves them in the clear, and the next start seals
    // them. A failed sealing is logged and the store stays as it was. False when the store
    // cannot be read at all.
    bool prepare(FMDatabase& db);

    // Whether the key columns hold sealed values.
    bool isSealed() const { return scheme_ != 0; }
    // Whether `column` holds sealed values.
    bool isSealed(std::string_view column) const;
    const std::vector<std::string>& keyColumns() const { return keyColumns_; }
    // The key columns, then the session columns.
    const std::vector<std::string>& protectedColumns() const { return protectedColumns_; }

    // The value to write into `column` of row `rowId`: sealed when the column is sealed.
    // False with `error` when it cannot be sealed; nothing may be written then.
    bool toStored(const std::optional<Bytes>& value, std::int64_t rowId, std::string_view column,
                  std::optional<Bytes>& stored, PlatformError* error) const;

    enum class Read {
        // `value` holds the key (or no value for NULL).
        Value,
        // The stored value does not open (altered, moved, sealed under a key that is gone):
        // `value` is none and `error` says why. The other columns of the row are sound.
        Refused,
        // The data key is out of reach now (a locked or absent keychain): the row cannot be
        // read this time.
        Unavailable,
    };
    // What `stored`, read from `column` of row `rowId`, holds.
    Read fromStored(const std::optional<Bytes>& stored, std::int64_t rowId, std::string_view column,
                    std::optional<Bytes>& value, PlatformError* error) const;

    // Writes the protected columns of row `rowId` (a row just inserted without them),
    // sealed as the store wants; `values` in the order of protectedColumns(). Part of the
    // caller's transaction.
    bool writeKeys(FMDatabase& db, std::int64_t rowId,
                   const std::vector<std::optional<Bytes>>& values) const;

  private:
    std::string identity(std::int64_t rowId, std::string_view column) const;
    // The scheme from which `column` is sealed.
    std::int32_t sealedFrom(std::string_view column) const;
    // Writes `columns` of row `rowId` with `values`, sealed as the store wants.
    bool writeColumns(FMDatabase& db, std::int64_t rowId, const std::vector<std::string>& columns,
                      const std::vector<std::optional<Bytes>>& values) const;
    // Reads the scheme; false when the store cannot be read.
    bool readScheme(FMDatabase& db);
    bool sealInPlace(FMDatabase& db);

    const std::string store_;
    const std::string table_;
    const std::string rowIdColumn_;
    const std::vector<std::string> keyColumns_;
    const std::vector<std::string> sessionColumns_;
    const std::vector<std::string> protectedColumns_;
    std::int32_t scheme_ = 0;
};
