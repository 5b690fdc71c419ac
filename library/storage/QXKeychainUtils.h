#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "PlatformError.h"

// The answer of a keychain read: the value, or none with the error that explains why.
// A read of an item that does not exist may give neither (see each operation).
template <class T>
struct KeychainResult {
    std::optional<T> value;
    std::optional<PlatformError> error;
};

// The answer of a keychain change: whether it took effect, and the error when not.
struct KeychainOutcome {
    bool success = false;
    std::optional<PlatformError> error;

    explicit operator bool() const { return success; }
};

// Generic-password items of the shared keychain (Keychain::shared()), each named by a user
// name (the item's account) and a service name. Items written here carry the service
// name as their label too. Errors have the domain "KeychainUtilsErrorDomain" and the code
// -2000 (a missing argument), -1999 (a text item without readable data) or the keychain's
// own status. Nothing is retried or logged here: callers decide.
//
// Every change reports failure as failure: a store or delete that did not take effect
// returns success false with its error.
class QXKeychainUtils {
  public:
    static constexpr const char* kErrorDomain = "KeychainUtilsErrorDomain";
    static constexpr std::int32_t kMissingParameters = -2000;
    static constexpr std::int32_t kNoReadableData = -1999;

    // The item's data as UTF-8 text. An item that does not exist gives no value and no
    // error; one that exists without data (or with data that is not UTF-8) gives -1999.
    static KeychainResult<std::string> getPasswordForUsername(
        std::optional<std::string_view> username, std::optional<std::string_view> serviceName);

    // The item's data. An item that does not exist gives the error -25300 "Keychain data
    // not found".
    static KeychainResult<Bytes> getDataForUsername(std::optional<std::string_view> username,
                                                    std::optional<std::string_view> serviceName);

    // Stores `password` as UTF-8. An item holding the same text, or any text when
    // `updateExisting` is false, is left as it is and counts as success. An item without
    // readable data is deleted and added anew.
    static KeychainOutcome storeUsername(std::optional<std::string_view> username,
                                         std::optional<std::string_view> password,
                                         std::optional<std::string_view> serviceName,
                                         bool updateExisting);

    // Stores `data`. With `updateExisting` false an existing item makes the add fail with
    // the duplicate-item status.
    static KeychainOutcome storeData(std::optional<ByteView> data,
                                     std::optional<std::string_view> username,
                                     std::optional<std::string_view> serviceName,
                                     bool updateExisting);

    // Deletes the item; an item that does not exist fails with -25300.
    static KeychainOutcome deleteItemForUsername(std::optional<std::string_view> username,
                                                 std::optional<std::string_view> serviceName);

    // Rewrites an existing item's data with `password` as UTF-8 and makes it readable
    // while the device is locked.
    static KeychainOutcome updateKeychainFor(std::optional<std::string_view> username,
                                             std::optional<std::string_view> service,
                                             std::optional<std::string_view> password);
};
