#include "Keychain.h"

#include <mutex>

#include "SQLiteKeychain.h"

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Keychain>& sharedKeychain() {
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared() {
    std::lock_guard lock(sharedMutex());
    if (!sharedKeychain()) {
        sharedKeychain() = std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath());
    }
    return sharedKeychain();
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(sharedMutex());
    sharedKeychain() = std::move(keychain);
}
