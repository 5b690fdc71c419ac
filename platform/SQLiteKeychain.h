#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "Keychain.h"

struct sqlite3;

// The keychain kept in an SQLite file, used where no Secret Service answers. The file lies
// in the sandbox's Library folder, outside Documents, so that emptying Documents keeps the
// items; it is created with mode 0600, and deleted items are overwritten in the file.
class SQLiteKeychain final : public Keychain {
  public:
    // The default file: "keychain.sqlite3" in SandboxFolders::library().
    static std::filesystem::path defaultPath();

    // Opens (on first use) the store at `path`. A store that cannot be opened answers
    // every operation with kNotAvailable.
    explicit SQLiteKeychain(std::filesystem::path path);
    ~SQLiteKeychain() override;
    SQLiteKeychain(const SQLiteKeychain&) = delete;
    SQLiteKeychain& operator=(const SQLiteKeychain&) = delete;

    std::int32_t copyMatching(const KeychainQuery& query, bool returnData,
                              KeychainItem& result) override;
    std::int32_t add(const KeychainItem& item) override;
    std::int32_t update(const KeychainQuery& query, const KeychainChanges& changes) override;
    std::int32_t remove(const KeychainQuery& query) override;

    // Every item, data included, in no particular order.
    std::int32_t copyAll(std::vector<KeychainItem>& items);

  private:
    // Opens the database when it is not open yet; false when it cannot.
    bool open();

    struct DatabaseCloser {
        void operator()(sqlite3* db) const;
    };

    const std::filesystem::path path_;
    std::mutex mutex_;
    std::unique_ptr<sqlite3, DatabaseCloser> db_;
};
