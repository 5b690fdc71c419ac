#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Keychain.h"

// An in-memory keychain for tests. Behaves like the real store, except that a test can
// make any operation answer a status of its choosing, count the calls, and plant items
// the code under test could not make itself (for example one without data).
class FakeKeychain final : public Keychain {
  public:
    enum class Operation { CopyMatching, CopyMatchingData, Add, Update, Remove };

    std::int32_t copyMatching(const KeychainQuery& query, bool returnData,
                              KeychainItem& result) override;
    std::int32_t add(const KeychainItem& item) override;
    std::int32_t update(const KeychainQuery& query, const KeychainChanges& changes) override;
    std::int32_t remove(const KeychainQuery& query) override;
    bool protectsSecrets() const override { return protectsSecrets_; }

    // Makes the fake stand for a keychain that protects its items (the Secret Service), so
    // that the stores encipher their keys under a data key kept here.
    void setProtectsSecrets(bool protects) { protectsSecrets_ = protects; }

    // From now on `operation` answers `status` without touching the items; no status
    // restores normal behaviour. CopyMatchingData covers look-ups that ask for data, and
    // CopyMatching those that do not.
    void setStatus(Operation operation, std::optional<std::int32_t> status);

    // How many times `operation` was called.
    int callCount(Operation operation) const;

    // Puts `item` in place as it is, replacing any item with its account and service.
    void putItem(const KeychainItem& item);
    // The stored item, or none.
    std::optional<KeychainItem> item(const std::string& account, const std::string& service) const;
    std::size_t itemCount() const;
    // Every stored item, by account and service.
    std::vector<KeychainItem> items() const;

  private:
    using Key = std::pair<std::string, std::string>;
    static bool matches(const KeychainItem& item, const KeychainQuery& query);
    // Counts the call and returns a forced status, if any.
    std::optional<std::int32_t> enter(Operation operation);

    mutable std::mutex mutex_;
    std::map<Key, KeychainItem> items_;
    std::map<Operation, std::int32_t> forced_;
    std::map<Operation, int> calls_;
    bool protectsSecrets_ = false;
};
