#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Status codes of keychain operations. The numbers are the ones stored errors and the
// code above compare against, so they never change.
namespace KeychainStatus {
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kIO = -36;
inline constexpr std::int32_t kParam = -50;
inline constexpr std::int32_t kNotAvailable = -25291;
inline constexpr std::int32_t kDuplicateItem = -25299;
inline constexpr std::int32_t kItemNotFound = -25300;
inline constexpr std::int32_t kInteractionNotAllowed = -25308;
}  // namespace KeychainStatus

// When an item may be read.
enum class KeychainAccessibility : std::int32_t {
    // The default: while the device is unlocked.
    WhenUnlocked = 0,
    // Also while the device is locked.
    Always = 1,
    // While the device is unlocked, and never carried to another device or keychain.
    WhenUnlockedThisDeviceOnly = 2,
};

// A generic-password item. Account and service together name it: there is at most one
// item per pair.
struct KeychainItem {
    std::string account;
    std::string service;
    std::optional<std::string> label = std::nullopt;
    // An item may exist without data.
    std::optional<std::vector<std::uint8_t>> data = std::nullopt;
    KeychainAccessibility accessibility = KeychainAccessibility::WhenUnlocked;
};

// Which items an operation is about: those with this account and service and, when a
// label is given, this label.
struct KeychainQuery {
    std::string account;
    std::string service;
    std::optional<std::string> label = std::nullopt;
};

// What an update changes; fields without a value stay as they are.
struct KeychainChanges {
    std::optional<std::string> label = std::nullopt;
    std::optional<std::vector<std::uint8_t>> data = std::nullopt;
    std::optional<KeychainAccessibility> accessibility = std::nullopt;
};

// The store of generic-password items that survives the app's documents folder. Every
// operation returns a KeychainStatus code. Implementations are safe from any thread.
class Keychain {
  public:
    virtual ~Keychain() = default;

    // Looks the item up. On kSuccess `result` holds its attributes, and its data too when
    // `returnData` is true. kItemNotFound when nothing matches.
    virtual std::int32_t copyMatching(const KeychainQuery& query, bool returnData,
                                      KeychainItem& result) = 0;

    // Adds an item; kDuplicateItem when one with the same account and service exists.
    virtual std::int32_t add(const KeychainItem& item) = 0;

    // Changes the items matching `query`; kItemNotFound when none matches.
    virtual std::int32_t update(const KeychainQuery& query, const KeychainChanges& changes) = 0;

    // Deletes the items matching `query`; kItemNotFound when none matches.
    virtual std::int32_t remove(const KeychainQuery& query) = 0;

    // Whether the items are kept by a service that protects them beyond the file
    // permissions of the sandbox (the Secret Service). Only such a keychain can keep the
    // key that enciphers key material in the sandbox's files.
    virtual bool protectsSecrets() const { return false; }

    // The keychain of the process, made on first use for the sandbox root of that moment,
    // or what setShared() installed. Which store is decided once per process: the Secret
    // Service when one answers on the session bus (the items of the SQLite store are then
    // moved into it, and the sandbox is marked as keeping its items there), else the SQLite
    // store in the sandbox's Library folder, and the log says once that secrets are
    // protected by file permissions only. A sandbox marked as keeping its items in the
    // Secret Service gets no SQLite store while the service does not answer: its keychain
    // then answers kNotAvailable to everything, and the log says so once.
    static std::shared_ptr<Keychain> shared();

    // The name under which moving the SQLite store's items into the Secret Service keeps
    // the `n`th (from 1) item of `service` whose data differed from the service's own item
    // of that name: neither is discarded.
    static std::string setAsideService(const std::string& service, int n);

    // Installs another store as the process's keychain; null goes back to the store
    // chosen as above, made on next use for the sandbox root of that moment.
    static void setShared(std::shared_ptr<Keychain> keychain);

    // The line the log gets once when there is no Secret Service.
    static constexpr const char* kFilePermissionsOnlyWarning =
        "No Secret Service answers on the session bus: secrets are protected by file "
        "permissions only.";

    // The line the log gets once when the Secret Service that keeps the sandbox's items
    // does not answer.
    static constexpr const char* kSecretServiceUnreachableWarning =
        "The Secret Service that keeps this application's secrets does not answer on the "
        "session bus: they cannot be read now, and nothing is written to the keychain until "
        "it answers again.";
};
