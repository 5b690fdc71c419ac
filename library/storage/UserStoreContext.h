#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CDUser.h"
#include "FMDatabase.h"
#include "KeyColumnProtection.h"

// What a fetch of users asks for.
struct UserFetchRequest {
    // Only users whose commonName equals this exactly; every user when none.
    std::optional<std::string> commonName;
    // By userID, highest first; otherwise lowest first, so the last user is the latest.
    bool userIDDescending = false;
    std::optional<std::size_t> fetchLimit;
};

// The user objects of the user store with their pending inserts, deletes and changes. A
// save writes all of them in one transaction, and a fetch sees them before they are
// saved; it writes only the columns that changed. Over no store (one that could not be
// opened), every fetch and save fails. The key and SMS session columns are sealed and
// opened as the store's KeyColumnProtection says: a value that does not open is refused (no value,
// the reason in CDUser::keyError()), and while the data key is out of reach a fetch fails. Main
// thread only.
class UserStoreContext {
  public:
    // The table and its columns; the schema version says which of them a store file has.
    static constexpr int kModelVersion = 1;

    // The key columns, in the order of the attributes.
    static const std::vector<std::string>& keyColumns();
    // The SMS session's columns, sealed like the keys.
    static const std::vector<std::string>& sessionColumns();

    // Works on `store`, an open connection whose schema is at kModelVersion, or on none,
    // with its keys as `protection` (prepared on it) says; without one they are in the
    // clear.
    explicit UserStoreContext(std::shared_ptr<FMDatabase> store,
                              std::shared_ptr<const KeyColumnProtection> protection = nullptr);
    UserStoreContext(const UserStoreContext&) = delete;
    UserStoreContext& operator=(const UserStoreContext&) = delete;

    // Brings the schema of an open store up to kModelVersion, keeping every row: creates
    // the table, adds columns a store of an earlier version lacks. False (with `error`)
    // when it cannot, or when the store was written by a later version.
    static bool prepareStore(FMDatabase& store, std::string* error);

    bool hasStore() const { return store_ != nullptr; }

    // A new user, inserted with the next save.
    std::shared_ptr<CDUser> insertNewUser();
    // Marks `user` for deletion with the next save; an unsaved insert is simply dropped.
    void deleteObject(const std::shared_ptr<CDUser>& user);
    // Takes back the deletion of a saved `user` that no save has written, leaving the
    // context's other changes as they are.
    void undoDelete(const std::shared_ptr<CDUser>& user);

    // The users that match, pending changes included (deleted ones left out, inserted ones
    // added). No result, with `error` filled, when the store cannot be read.
    std::optional<std::vector<std::shared_ptr<CDUser>>> executeFetchRequest(
        const UserFetchRequest& request, std::string* error = nullptr);

    // Whether a save writes `user`: an insert waiting in this context, or a saved object of
    // this context that is not marked for deletion.
    bool owns(const std::shared_ptr<CDUser>& user) const;

    bool hasChanges() const;
    // Writes every pending insert, delete and change in one transaction. On failure
    // (reported with `error`) nothing is written and the changes stay pending; a delete
    // also fails when the scrub of the log that must follow it cannot be recorded.
    bool save(std::string* error = nullptr);
    // Drops every pending change: inserts are forgotten, deletes undone, attributes set
    // back to what the store holds.
    void rollback();

  private:
    bool writePending(std::vector<std::int64_t>& insertedIDs);
    bool writeChanges(const CDUser& user);
    bool writeInsert(const CDUser& user, std::int64_t& rowID);
    // Reads the key columns of `user`'s row (stored values in `stored`); false when the
    // data key is out of reach.
    bool openKeys(CDUser& user, const std::vector<std::optional<Bytes>>& stored) const;

    std::shared_ptr<FMDatabase> store_;
    std::shared_ptr<const KeyColumnProtection> protection_;
    // Saved objects by their row, and the inserts waiting for the next save.
    std::vector<std::shared_ptr<CDUser>> registered_;
    std::vector<std::shared_ptr<CDUser>> inserted_;
};
