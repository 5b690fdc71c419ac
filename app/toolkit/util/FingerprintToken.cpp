#include "FingerprintToken.h"

#include "QXDeviceInfo.h"
#include "QXKeychainUtils.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "VAZLogger.h"

std::optional<Bytes> FingerprintToken::stored() {
    auto result = QXKeychainUtils::getDataForUsername(names::keychain::kTouchIdAccount,
                                                      names::keychain::kTouchIdService);
    if (result.value && !result.value->empty()) return std::move(result.value);
    return std::nullopt;
}

bool FingerprintToken::store(ByteView token) {
    const auto outcome = QXKeychainUtils::storeData(token, names::keychain::kTouchIdAccount,
                                                    names::keychain::kTouchIdService, true);
    if (!outcome && outcome.error)
        VAZLogger::error("The Touch ID token could not be stored: %d", outcome.error->code);
    return outcome.success;
}

void FingerprintToken::forget() {
    (void)QXKeychainUtils::deleteItemForUsername(names::keychain::kTouchIdAccount,
                                                 names::keychain::kTouchIdService);
}

bool FingerprintToken::isInUse() {
    return SettingsManager::touchIdEnabled() && stored().has_value();
}

bool FingerprintToken::mayBeOffered() {
    return !stored() && SettingsManager::touchIdEnabled() && QXDeviceInfo::isTouchIDAvailable();
}
