#pragma once

#include <filesystem>
#include <memory>

#include "FMDatabase.h"
#include "KeyColumnProtection.h"
#include "UserStoreContext.h"

// The user store in use: "UserDB.sqlite" in Documents (mode 0600) holding the table of
// users, and the one context through which the user manager reads and writes it. A store
// that cannot be opened is left as it is on disk and logged; the context then has no
// store, so every fetch fails and every save reports failure. The key columns and the SMS
// session are enciphered once a keychain can keep the data key: the first open with one
// seals what a store holds in the clear in place (KeyColumnProtection). Deleted rows are
// overwritten in the file. Main thread only.
class DataBaseManager {
  public:
    static constexpr const char* kStoreFileName = "UserDB.sqlite";

    // The one stack, made on first use; safe from any thread.
    static std::shared_ptr<DataBaseManager> sharedInstance();
    // Drops the shared stack; the next sharedInstance() opens (or creates) the store anew.
    static void resetManager();

    DataBaseManager() = default;
    ~DataBaseManager();
    DataBaseManager(const DataBaseManager&) = delete;
    DataBaseManager& operator=(const DataBaseManager&) = delete;

    // The context, made on first use over the store.
    std::shared_ptr<UserStoreContext> managedObjectContext();
    // The open store, opened on first use; none when it cannot be opened.
    std::shared_ptr<FMDatabase> persistentStoreCoordinator();

    static std::filesystem::path applicationDocumentsDirectory();
    static std::filesystem::path storePath();

    // Whether the open store's key columns hold enciphered values.
    bool keysSealed() const { return protection_ && protection_->isSealed(); }

  private:
    bool storeTried_ = false;
    std::shared_ptr<FMDatabase> store_;
    std::shared_ptr<KeyColumnProtection> protection_;
    std::shared_ptr<UserStoreContext> context_;
};
