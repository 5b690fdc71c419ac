#include "IDManager.h"

#include <atomic>

#include "DeviceProfile.h"
#include "PlatformLog.h"
#include "QXKeychainUtils.h"
#include "UserDefaults.h"

namespace {

constexpr const char* kKeychainUpdated = "KeychainUpdated";

std::atomic<bool>& md5Flag() {
    static std::atomic<bool> flag = false;
    return flag;
}

std::string describe(const PlatformError& error) {
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
           error.localizedDescription + "\"";
}

}  // namespace

void IDManager::setUseMD5(bool useMD5) {
    md5Flag() = useMD5;
}

bool IDManager::useMD5() {
    return md5Flag();
}

void IDManager::resetForTesting() {
    md5Flag() = false;
}

IdentifierResult IDManager::getUniqueUUIDv5_0() {
    std::optional<std::string> vendor = DeviceProfile::current().vendorIdentifier;
    if (vendor) return {std::move(vendor), std::nullopt};
    const PlatformError error{"DazodozCode", -1, "Identifier for vendor is nil"};
    PlatformLog::write("Error Domain=DazodozCode Code=-1 UserInfo={ErrorMessage=" +
                       error.localizedDescription + "}");
    return {std::nullopt, error};
}

IdentifierResult IDManager::readUUIDFromKeyChain() {
    KeychainResult<std::string> read =
        QXKeychainUtils::getPasswordForUsername(kKeychainAccount, kKeychainService);
    if (read.error) {
        PlatformLog::write("Error geting unique UUID for this device! " + describe(*read.error));
        return {std::nullopt, read.error};
    }
    return {std::move(read.value), std::nullopt};
}

bool IDManager::updateKeychain() {
    const IdentifierResult current = readUUIDFromKeyChain();
    if (current.error) return false;
    if (!current.value) return true;
    return QXKeychainUtils::updateKeychainFor(kKeychainAccount, kKeychainService, *current.value)
        .success;
}

void IDManager::checkKeychainUpdated() {
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kKeychainUpdated)) return;
    if (!updateKeychain()) return;
    defaults.setBool(kKeychainUpdated, true);
    defaults.synchronize();
}
