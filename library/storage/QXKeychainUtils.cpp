/*
 * Reads, stores and deletes keychain items, each found by user name and service name. An operation
 * checks its optional arguments, builds a query or an item with the helpers below, calls the
 * shared keychain and turns a failing status into an error that carries it as its code. The two
 * store operations first read the present item through the matching getter, and what that read
 * returns decides between leaving, updating, deleting and adding. No state is kept here between
 * calls, and a read and the write after it are separate keychain calls.
 */
#include "QXKeychainUtils.h"

#include "Keychain.h"
#include "TextEncoding.h"

namespace {

constexpr const char* kMissingParametersMessage =
    "Missing essential parameters for keychain service";

PlatformError makeError(std::int32_t code, std::string message = {}) {
    return PlatformError{QXKeychainUtils::kErrorDomain, code, std::move(message)};
}

KeychainOutcome failure(std::int32_t code, std::string message = {}) {
    return KeychainOutcome{false, makeError(code, std::move(message))};
}

// The label is set just for the three update calls; reads and deletes look an item up by account
// and service alone.
KeychainQuery queryFor(std::string_view username, std::string_view serviceName,
                       bool withLabel = false) {
    KeychainQuery query{std::string(username), std::string(serviceName), std::nullopt};
    if (withLabel) query.label = std::string(serviceName);
    return query;
}

KeychainItem itemFor(std::string_view username, std::string_view serviceName, Bytes data) {
    KeychainItem item;
    item.account = std::string(username);
    item.service = std::string(serviceName);
    item.label = std::string(serviceName);
    item.data = std::move(data);
    return item;
}

// Copies the bytes unchecked, so the caller must pass text that is already UTF-8:
// getPasswordForUsername answers kNoReadableData for other bytes.
Bytes utf8Bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

KeychainResult<std::string> QXKeychainUtils::getPasswordForUsername(
    std::optional<std::string_view> username, std::optional<std::string_view> serviceName) {
    // Only an absent argument is refused. An empty string counts as given and goes on to the
    // keychain.
    if (!username || !serviceName) return {std::nullopt, makeError(kMissingParameters)};
    const auto keychain = Keychain::shared();
    const KeychainQuery query = queryFor(*username, *serviceName);

    KeychainItem item;
    // Two lookups tell a missing item from one that exists but yields no data: the first settles
    // whether it is there, the second fetches the data.
    std::int32_t status = keychain->copyMatching(query, false, item);
    // Neither value nor error: storeUsername takes this answer as leave to add a new item.
    if (status == KeychainStatus::kItemNotFound) return {};
    if (status != KeychainStatus::kSuccess) return {std::nullopt, makeError(status)};

    status = keychain->copyMatching(query, true, item);
    if (status == KeychainStatus::kSuccess && item.data) {
        std::string text(item.data->begin(), item.data->end());
        if (isValidUtf8(text)) return {std::move(text), std::nullopt};
        return {std::nullopt, makeError(kNoReadableData)};
    }
    // The first lookup found the item, so "not found" here counts as unreadable, not as absent.
    // storeUsername answers this code by deleting before it adds.
    if (status == KeychainStatus::kSuccess || status == KeychainStatus::kItemNotFound) {
        return {std::nullopt, makeError(kNoReadableData)};
    }
    return {std::nullopt, makeError(status)};
}

KeychainResult<Bytes> QXKeychainUtils::getDataForUsername(
    std::optional<std::string_view> username, std::optional<std::string_view> serviceName) {
    if (!username || !serviceName) {
        return {std::nullopt, makeError(kMissingParameters, kMissingParametersMessage)};
    }
    KeychainItem item;
    const std::int32_t status =
        Keychain::shared()->copyMatching(queryFor(*username, *serviceName), true, item);
    if (status == KeychainStatus::kSuccess) {
        // Success without data becomes empty bytes, so a found item has a value in every case.
        // storeData relies on that to see that the item exists.
        return {item.data ? std::move(*item.data) : Bytes(), std::nullopt};
    }
    if (status == KeychainStatus::kItemNotFound) {
        return {std::nullopt, makeError(status, "Keychain data not found")};
    }
    return {std::nullopt, makeError(status, "Failed to retrieve keychain data")};
}

KeychainOutcome QXKeychainUtils::storeUsername(std::optional<std::string_view> username,
                                               std::optional<std::string_view> password,
                                               std::optional<std::string_view> serviceName,
                                               bool updateExisting) {
    if (!username || !password || !serviceName) return failure(kMissingParameters);

    KeychainResult<std::string> current = getPasswordForUsername(username, serviceName);
    if (current.error) {
        // Any other error ends the store here, so a keychain that merely fails to answer does not
        // cost the user the existing item.
        if (current.error->code != kNoReadableData) return {false, current.error};
        // An item without readable data is in the way of a fresh add.
        KeychainOutcome deleted = deleteItemForUsername(username, serviceName);
        if (!deleted) return deleted;
        // From here the item counts as absent, which leads to the add below.
        current = {};
    }

    const auto keychain = Keychain::shared();
    std::int32_t status;
    if (current.value) {
        // Success does not prove that `password` is what is stored: with "abc" in the keychain,
        // "xyz" passed and updateExisting false, the answer is true and "abc" stays.
        if (*current.value == *password || !updateExisting) return {true, std::nullopt};
        status = keychain->update(queryFor(*username, *serviceName, true),
                                  KeychainChanges{.label = std::string(*serviceName),
                                                  .data = utf8Bytes(*password),
                                                  .accessibility = std::nullopt});
    } else {
        status = keychain->add(itemFor(*username, *serviceName, utf8Bytes(*password)));
    }
    if (status != KeychainStatus::kSuccess) return failure(status);
    return {true, std::nullopt};
}

KeychainOutcome QXKeychainUtils::storeData(std::optional<ByteView> data,
                                           std::optional<std::string_view> username,
                                           std::optional<std::string_view> serviceName,
                                           bool updateExisting) {
    if (!data || !username || !serviceName) {
        return failure(kMissingParameters, kMissingParametersMessage);
    }
    const KeychainResult<Bytes> current = getDataForUsername(username, serviceName);
    const auto keychain = Keychain::shared();
    const Bytes bytes(data->begin(), data->end());
    std::int32_t status;
    // A missing item and a read that failed for another reason both leave no value and lead to the
    // add, whose own status then decides the result.
    if (!current.value || !updateExisting) {
        status = keychain->add(itemFor(*username, *serviceName, bytes));
    } else {
        status = keychain->update(
            queryFor(*username, *serviceName, true),
            KeychainChanges{
                .label = std::string(*serviceName), .data = bytes, .accessibility = std::nullopt});
    }
    if (status != KeychainStatus::kSuccess) return failure(status, "Failed to add keychain item");
    return {true, std::nullopt};
}

KeychainOutcome QXKeychainUtils::deleteItemForUsername(
    std::optional<std::string_view> username, std::optional<std::string_view> serviceName) {
    if (!username || !serviceName) return failure(kMissingParameters, kMissingParametersMessage);
    const std::int32_t status = Keychain::shared()->remove(queryFor(*username, *serviceName));
    if (status != KeychainStatus::kSuccess) {
        return failure(status, "Failed to delete keychain item");
    }
    return {true, std::nullopt};
}

// Here the service comes before the password, the reverse of storeUsername; all three have the
// same type, so swapped arguments still compile. There is no read first and no fallback to an add,
// so the item must already exist. This is the one write here that passes an accessibility.
KeychainOutcome QXKeychainUtils::updateKeychainFor(std::optional<std::string_view> username,
                                                   std::optional<std::string_view> service,
                                                   std::optional<std::string_view> password) {
    if (!username || !service || !password) return failure(kMissingParameters);
    const std::int32_t status =
        Keychain::shared()->update(queryFor(*username, *service, true),
                                   KeychainChanges{.label = std::string(*service),
                                                   .data = utf8Bytes(*password),
                                                   .accessibility = KeychainAccessibility::Always});
    if (status != KeychainStatus::kSuccess) return failure(status);
    return {true, std::nullopt};
}
