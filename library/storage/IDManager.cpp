#include "IDManager.h"

#include <atomic>

#include "CommonUtil.h"
#include "DeviceProfile.h"
#include "Keychain.h"
#include "PlatformLog.h"
#include "QXCryptoUtil.h"
#include "QXDeviceInfo.h"
#include "QXKeychainUtils.h"
#include "RandomUUID.h"
#include "UserDefaults.h"

namespace {

constexpr const char* kKeychainUpdated = "KeychainUpdated";
constexpr const char* kUniqueIdVersion = "UniqueIdVersion";

bool isAllZeroUUID(const std::string& text) {
    return RandomUUID::isCanonical(text) && text.find_first_not_of("0-") == std::string::npos;
}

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

IdentifierResult IDManager::getUniqueUUIDv4_0() {
    IdentifierResult stored = readUUIDFromKeyChain();
    // Only an identifier that is not there is made anew: after any other failed read the
    // stored one may well exist, and writing over it would change the device's identity.
    if (stored.error) return stored;
    std::optional<std::string> identifier = stored.value;
    if (!identifier) {
        identifier = RandomUUID::uuidString();
        const KeychainOutcome outcome =
            QXKeychainUtils::storeUsername(kKeychainAccount, *identifier, kKeychainService, true);
        if (!outcome) {
            if (outcome.error) {
                PlatformLog::write("Error geting unique UUID for this device! " +
                                   describe(*outcome.error));
            }
            return {std::nullopt, outcome.error};
        }
    }
    const auto digest = QXCryptoUtil::sha256FromString(QXDeviceInfo::platform() + *identifier);
    if (!digest) return {};
    return {CommonUtil::dataToHexString(*digest), std::nullopt};
}

IdentifierResult IDManager::getUniqueUUID() {
    IdentifierResult stored = readUUIDFromKeyChain();
    if (stored.value || stored.error) return stored;
    std::optional<std::string> identifier = RandomUUID::uuidString();
    if (useMD5()) identifier = QXCryptoUtil::md5String(*identifier);
    if (!identifier) return {};
    const KeychainOutcome outcome =
        QXKeychainUtils::storeUsername(kKeychainAccount, *identifier, kKeychainService, true);
    if (!outcome) {
        if (outcome.error) {
            PlatformLog::write("Error getting unique UUID for this device! " +
                               describe(*outcome.error));
        }
        return {std::nullopt, outcome.error};
    }
    return {identifier, std::nullopt};
}

std::optional<std::string> IDManager::getUniqueID() {
    checkKeychainUpdated();
    const double version = UserDefaults::standard().doubleForKey(kUniqueIdVersion);
    if (version >= 5.0) return getUniqueUUIDv5_0().value;
    if (version >= 4.0) return getUniqueUUIDv4_0().value;
    const std::string advertising = DeviceProfile::current().advertisingIdentifier;
    if (!isAllZeroUUID(advertising)) return advertising;
    PlatformLog::write("Error: This device return buggy advertisingIdentifier.");
    return getUniqueUUID().value;
}
