/*
 * Maps the rows of the User table to shared user objects and writes their changes back in one
 * transaction. A fetch registers one object per row, together with a snapshot of what the store
 * holds; callers edit the object freely, and a save compares it with the snapshot to find the
 * columns to write. New users wait in a list of their own and deletes wait as a flag until that
 * save, so a failed save leaves the pending work as it was. Key columns pass through the
 * protection object, when there is one, on the way in and out. The schema setup must have run on
 * the store first, as the statements name all the columns.
 */
#include "UserStoreContext.h"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

#include "PlatformLog.h"
#include "SecretWipe.h"
#include "VAZLogger.h"

namespace {

// Both texts are spliced unquoted into SQL, as a name or type cannot be bound to a placeholder;
// they must stay plain constants.
struct Column {
    const char* name;
    const char* type;
};

// The attribute columns in the order of attributeValues() and readAttributes().
constexpr std::array<Column, 19> kColumns = {{
    {"userID", "INTEGER"},
    {"commonName", "TEXT"},
    {"mobileNumber", "TEXT"},
    {"customerID", "TEXT"},
    {"npsAccount", "TEXT"},
    {"midSerialNumber", "BLOB"},
    {"midKeySetID", "BLOB"},
    {"midBasisKey", "BLOB"},
    {"midChallengeBindingKey", "BLOB"},
    {"midChallengeRequestKey", "BLOB"},
    {"midExpiryDate", "TEXT"},
    {"midVersionActivated", "TEXT"},
    {"midServerVersion", "TEXT"},
    {"smsSessionData", "BLOB"},
    {"smsSessionID", "BLOB"},
    {"clientSequenceNo", "INTEGER"},
    {"requestCounter", "INTEGER"},
    {"wrongPinCounter", "INTEGER"},
    {"imagePath", "TEXT"},
}};

// The value of the attribute in column `index` of kColumns: a change writes only its own
// columns, so it copies no other value (keys among them).
FMValue attributeValue(const CDUserAttributes& user, std::size_t index) {
    // The case numbers are positions in kColumns, so index 7 is midBasisKey. A column added or
    // moved there must be moved here, in changedColumns(), in readAttributes() and, for the sealed
    // ones, in kKeyColumnIndexes.
    switch (index) {
        case 0:
            return user.userID;
        case 1:
            return user.commonName;
        case 2:
            return user.mobileNumber;
        case 3:
            return user.customerID;
        case 4:
            return user.npsAccount;
        case 5:
            return user.midSerialNumber;
        case 6:
            return user.midKeySetID;
        case 7:
            return user.midBasisKey;
        case 8:
            return user.midChallengeBindingKey;
        case 9:
            return user.midChallengeRequestKey;
        case 10:
            return user.midExpiryDate;
        case 11:
            return user.midVersionActivated;
        case 12:
            return user.midServerVersion;
        case 13:
            return user.smsSessionData;
        case 14:
            return user.smsSessionID;
        case 15:
            return user.clientSequenceNo;
        case 16:
            return user.requestCounter;
        case 17:
            return user.wrongPinCounter;
        case 18:
            return user.imagePath;
        // Callers loop up to kColumns.size(), so this is reached when a column was added without
        // its case: a 20th entry would arrive here as index 19.
        default:
            throw std::logic_error("no such user column");
    }
}

// The full row for an insert; the order must match the placeholders of insertStatement().
std::vector<FMValue> attributeValues(const CDUserAttributes& user) {
    std::vector<FMValue> values;
    values.reserve(kColumns.size());
    for (std::size_t i = 0; i < kColumns.size(); ++i) values.push_back(attributeValue(user, i));
    return values;
}

// The sealed columns in kColumns (the keys, then the SMS session), and their attributes.
constexpr std::size_t kKeyCount = 3;
// Positions 7 to 9 are the three keys, 13 and 14 the SMS session. A column put in before them
// shifts these numbers, and the wrong columns would then be sealed.
constexpr std::array<std::size_t, 5> kKeyColumnIndexes = {7, 8, 9, 13, 14};
// Runs parallel to kKeyColumnIndexes: entry 3 is smsSessionData, as index 13 is. writeChanges()
// goes from column to attribute through the shared position.
constexpr std::array<std::optional<Bytes> CDUserAttributes::*, 5> kKeyAttributes = {
    &CDUserAttributes::midBasisKey,
    &CDUserAttributes::midChallengeBindingKey,
    &CDUserAttributes::midChallengeRequestKey,
    &CDUserAttributes::smsSessionData,
    &CDUserAttributes::smsSessionID,
};

// Taken from kColumns so that a name is spelled in one place. The order is that of kKeyAttributes,
// which openKeys() relies on when it pairs the two by index.
const std::vector<std::string>& protectedColumnNames() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        for (const std::size_t index : kKeyColumnIndexes) names.emplace_back(kColumns[index].name);
        return names;
    }();
    return columns;
}

// Which attributes differ, in kColumns order.
std::array<bool, kColumns.size()> changedColumns(const CDUserAttributes& a,
                                                 const CDUserAttributes& b) {
    // Optionals compare unequal when just one of them has a value, so clearing a field counts as a
    // change. An entry left out at the end would be false without a compile error, and changes to
    // that column would not be saved.
    return {a.userID != b.userID,
            a.commonName != b.commonName,
            a.mobileNumber != b.mobileNumber,
            a.customerID != b.customerID,
            a.npsAccount != b.npsAccount,
            a.midSerialNumber != b.midSerialNumber,
            a.midKeySetID != b.midKeySetID,
            a.midBasisKey != b.midBasisKey,
            a.midChallengeBindingKey != b.midChallengeBindingKey,
            a.midChallengeRequestKey != b.midChallengeRequestKey,
            a.midExpiryDate != b.midExpiryDate,
            a.midVersionActivated != b.midVersionActivated,
            a.midServerVersion != b.midServerVersion,
            a.smsSessionData != b.smsSessionData,
            a.smsSessionID != b.smsSessionID,
            a.clientSequenceNo != b.clientSequenceNo,
            a.requestCounter != b.requestCounter,
            a.wrongPinCounter != b.wrongPinCounter,
            a.imagePath != b.imagePath};
}

// Keeps NULL apart from 0: a counter that was not stored comes back as no value.
std::optional<std::int64_t> integerAt(const FMResultSet& row, int index) {
    if (row.columnIndexIsNull(index)) return std::nullopt;
    return row.longLongIntForColumnIndex(index);
}

// Reads the columns selected in kColumns order from index `first` on.
CDUserAttributes readAttributes(const FMResultSet& row, int first) {
    CDUserAttributes user;
    // Each read advances the index, so the statements must stay in column order. With `first` 1,
    // as the fetch passes it, userID is read at 1, midBasisKey at 8 and imagePath at 19.
    int i = first;
    user.userID = integerAt(row, i++);
    user.commonName = row.stringForColumnIndex(i++);
    user.mobileNumber = row.stringForColumnIndex(i++);
    user.customerID = row.stringForColumnIndex(i++);
    user.npsAccount = row.stringForColumnIndex(i++);
    user.midSerialNumber = row.dataForColumnIndex(i++);
    user.midKeySetID = row.dataForColumnIndex(i++);
    user.midBasisKey = row.dataForColumnIndex(i++);
    user.midChallengeBindingKey = row.dataForColumnIndex(i++);
    user.midChallengeRequestKey = row.dataForColumnIndex(i++);
    user.midExpiryDate = row.stringForColumnIndex(i++);
    user.midVersionActivated = row.stringForColumnIndex(i++);
    user.midServerVersion = row.stringForColumnIndex(i++);
    user.smsSessionData = row.dataForColumnIndex(i++);
    user.smsSessionID = row.dataForColumnIndex(i++);
    user.clientSequenceNo = integerAt(row, i++);
    user.requestCounter = integerAt(row, i++);
    // The column is read as 64 bits but the attribute is set from a 32-bit value; NULL leaves the
    // attribute at its default.
    if (auto counter = integerAt(row, i++)) {
        user.wrongPinCounter = static_cast<std::int32_t>(*counter);
    }
    user.imagePath = row.stringForColumnIndex(i++);
    return user;
}

// Shared by the SELECT and the INSERT, which keeps both in the order that readAttributes() and
// attributeValues() expect.
std::string columnList() {
    std::string text;
    for (const Column& column : kColumns) {
        if (!text.empty()) text += ", ";
        text += column.name;
    }
    return text;
}

// Z_PK is left out, so SQLite assigns the row id, which writeInsert() then asks for.
std::string insertStatement() {
    std::string marks;
    for (std::size_t i = 0; i < kColumns.size(); ++i) marks += i == 0 ? "?" : ", ?";
    return "INSERT INTO User (" + columnList() + ") VALUES (" + marks + ")";
}

// Callers may pass no error string; the text is then dropped.
void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

// The first kKeyCount protected names: midBasisKey, midChallengeBindingKey and
// midChallengeRequestKey. The split holds as long as the keys stand before the session columns.
const std::vector<std::string>& UserStoreContext::keyColumns() {
    static const std::vector<std::string> columns(protectedColumnNames().begin(),
                                                  protectedColumnNames().begin() + kKeyCount);
    return columns;
}

// The rest after the keys: smsSessionData and smsSessionID.
const std::vector<std::string>& UserStoreContext::sessionColumns() {
    static const std::vector<std::string> columns(protectedColumnNames().begin() + kKeyCount,
                                                  protectedColumnNames().end());
    return columns;
}

// Either pointer may be null. Without a store, fetches fail, and so do saves; without protection,
// key values are read and written unchanged.
UserStoreContext::UserStoreContext(std::shared_ptr<FMDatabase> store,
                                   std::shared_ptr<const KeyColumnProtection> protection)
    : store_(std::move(store)), protection_(std::move(protection)) {}

bool UserStoreContext::prepareStore(FMDatabase& store, std::string* error) {
    // A new SQLite file reports version 0, so -1 tells a failed read apart from a store still to
    // be set up.
    std::int64_t version = -1;
    if (auto rows = store.executeQuery("PRAGMA user_version"); rows && rows->next()) {
        version = rows->longLongIntForColumnIndex(0);
    }
    if (version < 0) {
        fail(error, formatText("cannot read the schema version (%d: %s)", store.lastErrorCode(),
                               store.lastErrorMessage().c_str()));
        return false;
    }
    // A newer store is refused before anything is written to it.
    if (version > kModelVersion) {
        fail(error, formatText("the store has schema version %lld, newer than %d",
                               static_cast<long long>(version), kModelVersion));
        return false;
    }
    if (version == kModelVersion) return true;

    // A store of an earlier version gains the columns it lacks; its rows stay as they are.
    if (!store.beginTransaction()) {
        fail(error, store.lastErrorMessage());
        return false;
    }
    bool ok = store.executeUpdate(
        "CREATE TABLE IF NOT EXISTS User (Z_PK INTEGER PRIMARY KEY "
        "AUTOINCREMENT)");
    std::set<std::string> present;
    if (ok) {
        // SQLite refuses to add a column that exists, so the present names are collected first. On
        // a new table that is just Z_PK, and all 19 columns are added.
        auto rows = store.executeQuery("PRAGMA table_info(User)");
        ok = rows != nullptr;
        while (rows && rows->next()) {
            if (auto name = rows->stringForColumn("name")) present.insert(*name);
        }
    }
    for (const Column& column : kColumns) {
        // After a first failure the remaining rounds do nothing, so no further statement runs
        // before the rollback.
        if (!ok || present.count(column.name) != 0) continue;
        ok = store.executeUpdate(
            formatText("ALTER TABLE User ADD COLUMN %s %s", column.name, column.type));
    }
    // The version is part of the same transaction as the columns: a setup cut short keeps the old
    // number and is run again at the next call.
    ok = ok && store.executeUpdate(formatText("PRAGMA user_version = %d", kModelVersion));
    if (ok && store.commit()) return true;
    // The error is read before the rollback, which is a statement of its own and may replace it.
    fail(error, formatText("cannot set up the schema (%d: %s)", store.lastErrorCode(),
                           store.lastErrorMessage().c_str()));
    store.rollback();
    return false;
}

// The object has no row yet; save() gives it an id and moves it to the registered users. Until
// then fetches already return it.
std::shared_ptr<CDUser> UserStoreContext::insertNewUser() {
    auto user = std::make_shared<CDUser>();
    user->pendingInsert_ = true;
    inserted_.push_back(user);
    return user;
}

// Takes effect in the store at the next save(). A user this context does not hold is ignored
// without a sign to the caller, who can ask owns() beforehand.
void UserStoreContext::deleteObject(const std::shared_ptr<CDUser>& user) {
    if (!user) return;
    // A user not yet saved has no row, so taking it off the list is the whole delete; undoDelete()
    // cannot bring it back.
    if (user->pendingInsert_) {
        std::erase(inserted_, user);
        user->pendingInsert_ = false;
        return;
    }
    if (std::find(registered_.begin(), registered_.end(), user) != registered_.end()) {
        user->pendingDelete_ = true;
    }
}

// Works until the delete is saved; after that the object is no longer registered and the call does
// nothing.
void UserStoreContext::undoDelete(const std::shared_ptr<CDUser>& user) {
    if (user && std::find(registered_.begin(), registered_.end(), user) != registered_.end()) {
        user->pendingDelete_ = false;
    }
}

std::optional<std::vector<std::shared_ptr<CDUser>>> UserStoreContext::executeFetchRequest(
    const UserFetchRequest& request, std::string* error) {
    if (!store_) {
        fail(error, "The user store could not be opened.");
        return std::nullopt;
    }
    // Filter, order and limit are not put into the SQL, because the rows lack the changes not yet
    // saved; they are applied below to the objects. The order by Z_PK settles ties in userID.
    auto rows = store_->executeQuery("SELECT Z_PK, " + columnList() + " FROM User ORDER BY Z_PK");
    if (!rows) {
        fail(error,
             formatText("%d: %s", store_->lastErrorCode(), store_->lastErrorMessage().c_str()));
        return std::nullopt;
    }
    std::vector<std::shared_ptr<CDUser>> found;
    while (rows->next()) {
        const std::int64_t id = rows->longLongIntForColumnIndex(0);
        // One object per row: a second object for the same id would have its own snapshot, and the
        // two could overwrite each other's changes.
        auto known = std::find_if(registered_.begin(), registered_.end(),
                                  [id](const auto& user) { return user->objectID_ == id; });
        std::shared_ptr<CDUser> user;
        if (known != registered_.end()) {
            // The context's object, with any change not yet saved.
            user = *known;
        } else {
            user = std::make_shared<CDUser>();
            user->objectID_ = id;
            user->saved_ = readAttributes(*rows, 1);
            // openKeys() writes its results into saved_, so the values as stored are copied out
            // first. The copies are wiped before the result is looked at, so the early return does
            // not skip it.
            std::vector<std::optional<Bytes>> stored;
            for (const auto attribute : kKeyAttributes) stored.push_back(user->saved_.*attribute);
            const bool opened = openKeys(*user, stored);
            for (auto& value : stored) wipeSecret(value);
            // One row whose keys are out of reach fails the whole fetch. Its object is not
            // registered yet, so a later fetch reads that row afresh.
            if (!opened) {
                fail(error,
                     "The keys of the user store cannot be read now: the data key is "
                     "out of reach.");
                return std::nullopt;
            }
            // The working values start equal to the snapshot, so a user just read counts as
            // unchanged.
            static_cast<CDUserAttributes&>(*user) = user->saved_;
            registered_.push_back(user);
        }
        // A user marked for deletion still has its row until the save, but is already hidden from
        // the result.
        if (!user->pendingDelete_) found.push_back(user);
    }
    // The loop may also end on an error, and a partial list must not pass for all users.
    if (store_->hadError()) {
        fail(error,
             formatText("%d: %s", store_->lastErrorCode(), store_->lastErrorMessage().c_str()));
        return std::nullopt;
    }
    found.insert(found.end(), inserted_.begin(), inserted_.end());

    // Compares the current values: a user renamed but not yet saved is found under the new name.
    if (request.commonName) {
        std::erase_if(found,
                      [&](const auto& user) { return user->commonName != request.commonName; });
    }
    // A missing userID sorts below any number: first when ascending, last when descending.
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        return request.userIDDescending ? b->userID < a->userID : a->userID < b->userID;
    });
    // The cut comes after sorting, so userIDs 3, 7 and 5 in descending order with limit 1 give the
    // user with 7.
    if (request.fetchLimit && found.size() > *request.fetchLimit) {
        found.resize(*request.fetchLimit);
    }
    return found;
}

// A user marked for deletion no longer counts as owned, although its row is still there until the
// save.
bool UserStoreContext::owns(const std::shared_ptr<CDUser>& user) const {
    if (!user) return false;
    if (user->pendingInsert_) {
        return std::find(inserted_.begin(), inserted_.end(), user) != inserted_.end();
    }
    return !user->pendingDelete_ &&
           std::find(registered_.begin(), registered_.end(), user) != registered_.end();
}

// There is no dirty flag: a value set and then set back to the stored one is no change.
bool UserStoreContext::hasChanges() const {
    if (!inserted_.empty()) return true;
    return std::any_of(registered_.begin(), registered_.end(), [](const auto& user) {
        return user->pendingDelete_ || static_cast<const CDUserAttributes&>(*user) != user->saved_;
    });
}

// Fills the key attributes of saved_ from the stored forms. False means the data key is out of
// reach; saved_ may then be filled in part, so the caller must discard the object.
bool UserStoreContext::openKeys(CDUser& user,
                                const std::vector<std::optional<Bytes>>& stored) const {
    user.keyError_.reset();
    for (std::size_t i = 0; i < kKeyAttributes.size(); ++i) {
        auto& value = user.saved_.*kKeyAttributes[i];
        if (!protection_) {
            value = stored[i];
            continue;
        }
        PlatformError error;
        switch (protection_->fromStored(stored[i], user.objectID_, protectedColumnNames()[i], value,
                                        &error)) {
            case KeyColumnProtection::Read::Value:
                break;
            case KeyColumnProtection::Read::Refused:
                // A refused value does not stop the read: the first error is kept on the user, and
                // the other columns are still opened.
                if (!user.keyError_) user.keyError_ = error;
                break;
            case KeyColumnProtection::Read::Unavailable:
                return false;
        }
    }
    return true;
}

// Updates just the columns that differ from the snapshot. If only requestCounter went from 4 to 5,
// the statement is "UPDATE User SET requestCounter = ? WHERE Z_PK = ?" with 5 and the row id.
bool UserStoreContext::writeChanges(const CDUser& user) {
    const auto changed = changedColumns(user, user.saved_);
    std::string sets;
    std::vector<FMValue> arguments;
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        if (!changed[i]) continue;
        if (!sets.empty()) sets += ", ";
        sets += kColumns[i].name;
        sets += " = ?";
        const auto key = std::find(kKeyColumnIndexes.begin(), kKeyColumnIndexes.end(), i);
        if (key == kKeyColumnIndexes.end() || !protection_) {
            arguments.push_back(attributeValue(user, i));
            continue;
        }
        std::optional<Bytes> stored;
        PlatformError error;
        // The row id and column name go into the sealing, and openKeys() passes the same pair when
        // reading. A failure here makes save() roll back the other users' changes as well.
        if (!protection_->toStored(user.*kKeyAttributes[key - kKeyColumnIndexes.begin()],
                                   user.objectID_, kColumns[i].name, stored, &error)) {
            PlatformLog::write("A key of the user store cannot be enciphered: " +
                               error.localizedDescription);
            return false;
        }
        arguments.emplace_back(stored);
    }
    // With no column to set, the UPDATE would not be valid SQL.
    if (sets.empty()) return true;
    // The row id belongs to the last placeholder, so it is added after the column values.
    arguments.emplace_back(static_cast<long long>(user.objectID_));
    return store_->executeUpdate("UPDATE User SET " + sets + " WHERE Z_PK = ?", arguments);
}

bool UserStoreContext::writeInsert(const CDUser& user, std::int64_t& rowID) {
    // Sealed keys are bound to the row, whose id the insert assigns: they follow it.
    const bool sealed = protection_ && protection_->isSealed();
    auto values = attributeValues(user);
    if (sealed) {
        // The clear values are taken out of the insert, so they do not reach the row; writeKeys()
        // adds the sealed ones below, inside the transaction that save() opened.
        for (const std::size_t index : kKeyColumnIndexes) values[index] = FMValue();
    }
    if (!store_->executeUpdate(insertStatement(), values)) return false;
    // Must be read before another insert on this connection, which would change it.
    rowID = store_->lastInsertRowId();
    if (!sealed) return true;
    std::vector<std::optional<Bytes>> secrets;
    for (const auto attribute : kKeyAttributes) secrets.push_back(user.*attribute);
    return protection_->writeKeys(*store_, rowID, secrets);
}

// Writes to the store without touching the objects, so they still hold their pending state if the
// transaction is rolled back. The ids are collected in the order of inserted_, by which save()
// pairs them.
bool UserStoreContext::writePending(std::vector<std::int64_t>& insertedIDs) {
    for (const auto& user : registered_) {
        if (user->pendingDelete_) {
            if (!store_->executeUpdate("DELETE FROM User WHERE Z_PK = ?",
                                       {static_cast<long long>(user->objectID_)})) {
                return false;
            }
        } else if (!writeChanges(*user)) {
            return false;
        }
    }
    for (const auto& user : inserted_) {
        std::int64_t rowID = 0;
        if (!writeInsert(*user, rowID)) return false;
        insertedIDs.push_back(rowID);
    }
    return true;
}

// The objects are brought up to date after the commit and not before. On failure the edits, new
// users and delete marks stay pending, for another save() or for rollback().
bool UserStoreContext::save(std::string* error) {
    if (!store_) {
        fail(error, "The user store could not be opened.");
        return false;
    }
    if (!hasChanges()) return true;
    std::vector<std::int64_t> insertedIDs;
    // Deleted rows are overwritten in the file by the checkpoint; the log must not keep
    // them either, also when the process ends right after the commit: without the record
    // that makes the next start scrub it, nothing is written.
    const bool deletes = std::any_of(registered_.begin(), registered_.end(),
                                     [](const auto& user) { return user->pendingDelete_; });
    if (deletes && !store_->beginLogScrub()) {
        fail(error, "the scrub of the log that must follow the delete cannot be recorded");
        return false;
    }
    if (!store_->beginTransaction()) {
        fail(error,
             formatText("%d: %s", store_->lastErrorCode(), store_->lastErrorMessage().c_str()));
        return false;
    }
    if (!writePending(insertedIDs) || !store_->commit()) {
        fail(error,
             formatText("%d: %s", store_->lastErrorCode(), store_->lastErrorMessage().c_str()));
        store_->rollback();
        return false;
    }
    if (deletes) store_->scrubLog();
    // Written: the objects now match the store.
    std::erase_if(registered_, [](const auto& user) {
        // Callers may still hold a deleted object. Its id becomes 0, which no row has, as
        // AUTOINCREMENT ids start at 1.
        if (!user->pendingDelete_) return false;
        user->pendingDelete_ = false;
        user->objectID_ = 0;
        return true;
    });
    // The committed values become the new snapshot; otherwise the next save would write the same
    // columns again.
    for (const auto& user : registered_) user->saved_ = *user;
    for (std::size_t i = 0; i < inserted_.size(); ++i) {
        const auto& user = inserted_[i];
        user->objectID_ = insertedIDs[i];
        user->pendingInsert_ = false;
        user->saved_ = *user;
        registered_.push_back(user);
    }
    inserted_.clear();
    return true;
}

// Undoes changes in memory only, as the store has not seen them. New users leave the context,
// though their holders keep the objects; registered users return to their last saved values.
void UserStoreContext::rollback() {
    for (const auto& user : inserted_) user->pendingInsert_ = false;
    inserted_.clear();
    for (const auto& user : registered_) {
        user->pendingDelete_ = false;
        static_cast<CDUserAttributes&>(*user) = user->saved_;
    }
}
