/*
 * Keeps keychain items in memory, one for each pair of account and service. Each keychain
 * operation takes the mutex, passes through enter(), which counts the call and may answer with a
 * forced status, and only then looks at the items. Tests prepare it with setStatus and putItem and
 * inspect it with callCount, item, itemCount and items, none of which is counted or forced.
 */
#include "FakeKeychain.h"

// The label narrows the match only when the query has one; without it an item with any label
// matches.
bool FakeKeychain::matches(const KeychainItem& item, const KeychainQuery& query) {
    return item.account == query.account && item.service == query.service &&
           (!query.label || item.label == query.label);
}

// The caller must hold mutex_. The call is counted even when a status is forced, and that status
// stays in force for later calls until setStatus removes it.
std::optional<std::int32_t> FakeKeychain::enter(Operation operation) {
    ++calls_[operation];
    const auto forced = forced_.find(operation);
    if (forced == forced_.end()) return std::nullopt;
    return forced->second;
}

std::int32_t FakeKeychain::copyMatching(const KeychainQuery& query, bool returnData,
                                        KeychainItem& result) {
    std::lock_guard lock(mutex_);
    // Reads with and without data are counted and forced separately, so a test can let the lookup
    // succeed and the reading of the secret fail.
    if (auto forced = enter(returnData ? Operation::CopyMatchingData : Operation::CopyMatching)) {
        return *forced;
    }
    const auto found = items_.find({query.account, query.service});
    // The pair finds the item; matches() is still needed for the label.
    if (found == items_.end() || !matches(found->second, query)) {
        return KeychainStatus::kItemNotFound;
    }
    result = found->second;
    // Without returnData the caller gets the attributes alone. The stored item keeps its data, as
    // `result` is a copy.
    if (!returnData) result.data.reset();
    return KeychainStatus::kSuccess;
}

std::int32_t FakeKeychain::add(const KeychainItem& item) {
    std::lock_guard lock(mutex_);
    if (auto forced = enter(Operation::Add)) return *forced;
    // emplace leaves an existing item as it was. The label is not in the key, so a second item
    // that differs only in its label is a duplicate.
    if (!items_.emplace(Key{item.account, item.service}, item).second) {
        return KeychainStatus::kDuplicateItem;
    }
    return KeychainStatus::kSuccess;
}

std::int32_t FakeKeychain::update(const KeychainQuery& query, const KeychainChanges& changes) {
    std::lock_guard lock(mutex_);
    if (auto forced = enter(Operation::Update)) return *forced;
    const auto found = items_.find({query.account, query.service});
    if (found == items_.end() || !matches(found->second, query)) {
        return KeychainStatus::kItemNotFound;
    }
    KeychainItem& item = found->second;
    // Fields absent from `changes` keep their values. Account and service are not touched here, so
    // the item still agrees with its key.
    if (changes.label) item.label = changes.label;
    if (changes.data) item.data = changes.data;
    if (changes.accessibility) item.accessibility = *changes.accessibility;
    return KeychainStatus::kSuccess;
}

std::int32_t FakeKeychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    if (auto forced = enter(Operation::Remove)) return *forced;
    const auto found = items_.find({query.account, query.service});
    if (found == items_.end() || !matches(found->second, query)) {
        return KeychainStatus::kItemNotFound;
    }
    // Erased by its position, so one call removes one item at most.
    items_.erase(found);
    return KeychainStatus::kSuccess;
}

// A forced status answers before the items are looked at, so a forced failure of add, for example,
// stores nothing. No value brings back normal behaviour.
void FakeKeychain::setStatus(Operation operation, std::optional<std::int32_t> status) {
    std::lock_guard lock(mutex_);
    if (status) {
        forced_[operation] = *status;
    } else {
        forced_.erase(operation);
    }
}

int FakeKeychain::callCount(Operation operation) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(operation);
    // An operation that was never called has no entry and counts as 0.
    return found == calls_.end() ? 0 : found->second;
}

void FakeKeychain::putItem(const KeychainItem& item) {
    std::lock_guard lock(mutex_);
    // Replaces an item already there and ignores forced statuses, so a test can set its starting
    // point even while add is made to fail.
    items_.insert_or_assign(Key{item.account, item.service}, item);
}

std::optional<KeychainItem> FakeKeychain::item(const std::string& account,
                                               const std::string& service) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find({account, service});
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

std::size_t FakeKeychain::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

// Returns copies, which the caller can read without the lock and which later operations do not
// change.
std::vector<KeychainItem> FakeKeychain::items() const {
    std::lock_guard lock(mutex_);
    std::vector<KeychainItem> all;
    for (const auto& [key, item] : items_) all.push_back(item);
    return all;
}
