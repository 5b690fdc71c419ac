#pragma once

#include <mutex>
#include <string>

#include "Keychain.h"

// The keychain kept by the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret, in its default collection. The service keeps the items enciphered under the
// user's login and out of the sandbox's files.
//
// Each item carries the sandbox it belongs to, so two sandboxes of one user never see each
// other's items. The item's label, accessibility and whether it has data travel with its
// data inside the secret: the service matches and replaces items by their attributes, and
// those are only the sandbox, the account and the service.
//
// Failures of the service map onto the keychain's status codes: a locked collection or a
// refused unlock gives kInteractionNotAllowed, a service that stopped answering
// kNotAvailable, anything else kIO. A locked collection may make the service ask the user
// to unlock it, and a call waits for that answer. Safe from any thread.
class SecretServiceKeychain final : public Keychain {
  public:
    // Whether a Secret Service answers on the session bus and has a default collection to
    // keep items in. Asks the bus each time; a missing bus answers quickly, and where no
    // session bus is named (DBUS_SESSION_BUS_ADDRESS, or the runtime folder's "bus") none is
    // started: the answer is no at once.
    static bool serviceAnswers();

    // Items of the sandbox named `sandbox` (its root folder's path).
    explicit SecretServiceKeychain(std::string sandbox);
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    std::int32_t copyMatching(const KeychainQuery& query, bool returnData,
                              KeychainItem& result) override;
    std::int32_t add(const KeychainItem& item) override;
    std::int32_t update(const KeychainQuery& query, const KeychainChanges& changes) override;
    std::int32_t remove(const KeychainQuery& query) override;
    bool protectsSecrets() const override { return true; }

    // Deletes every item of this sandbox: kSuccess, kItemNotFound when there was none, or
    // the failure's status. For tests that throw their sandbox away.
    std::int32_t removeAll();

    const std::string& sandbox() const { return sandbox_; }

  private:
    // Reads the item of `account` and `service` into `item`, data included.
    std::int32_t read(const std::string& account, const std::string& service, KeychainItem& item);
    std::int32_t write(const KeychainItem& item);

    const std::string sandbox_;
    std::mutex mutex_;
};
