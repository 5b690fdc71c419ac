#include "CVC.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "CommonUtil.h"
#include "Keychain.h"
#include "QXCryptoUtil.h"
#include "QXKeychainUtils.h"
#include "SecretWipe.h"
#include "TextEncoding.h"
#include "VAZLogger.h"

namespace {

bool isHexText(std::string_view text) {
    return !text.empty() && text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

std::string errorText(const std::optional<PlatformError>& error) {
    return error ? error->localizedDescription : std::string("(unknown)");
}

// Adds or replaces the item with `text` as its data; only this device ever reads it.
std::int32_t putDeviceOnlyItem(const std::string& account, const std::string& text) {
    const auto keychain = Keychain::shared();
    const Bytes data(text.begin(), text.end());
    KeychainItem item{account, CVC::kKeychainService, std::string(CVC::kKeychainService), data,
                      KeychainAccessibility::WhenUnlockedThisDeviceOnly};
    std::int32_t status = keychain->add(item);
    if (status == KeychainStatus::kDuplicateItem) {
        KeychainChanges changes;
        changes.data = data;
        changes.accessibility = KeychainAccessibility::WhenUnlockedThisDeviceOnly;
        status =
            keychain->update(KeychainQuery{account, CVC::kKeychainService, std::nullopt}, changes);
    }
    return status;
}

// The accounts of the remembered codes, one a line.
std::vector<std::string> rememberedAccounts() {
    std::vector<std::string> accounts;
    const auto listed =
        QXKeychainUtils::getPasswordForUsername(CVC::kIndexAccount, CVC::kKeychainService);
    if (!listed.value) return accounts;
    std::string_view rest = *listed.value;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.size() == 40 && isHexText(line)) accounts.emplace_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return accounts;
}

void writeRememberedAccounts(const std::vector<std::string>& accounts) {
    std::string text;
    for (const std::string& account : accounts) text += account + "\n";
    if (putDeviceOnlyItem(CVC::kIndexAccount, text) != KeychainStatus::kSuccess) {
        VAZLogger::error("The list of remembered card codes could not be kept.");
    }
}

}  // namespace

CVC CVC::initWithInteger(std::int64_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(number));
    return CVC(text);
}

bool CVC::valid() const {
    return cvc_.size() == kLength &&
           std::all_of(cvc_.begin(), cvc_.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool CVC::equals(const CVC& other) const {
    const auto number = [](const std::string& text) -> std::optional<long long> {
        if (text.empty() || text.size() > 18) return std::nullopt;
        long long value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto mine = number(cvc_);
    return cvc_.size() == other.cvc_.size() && mine && mine == number(other.cvc_);
}

std::optional<std::string> CVC::hashedStringForCardNumber(std::string_view cardNumber,
                                                          std::string_view expiryDate) {
    std::string text;
    text.append(cardNumber).append("-").append(expiryDate);
    const auto digest = QXCryptoUtil::sha1FromString(text);
    if (!digest) return std::nullopt;
    return CommonUtil::stringFromData(*digest, false);
}

std::optional<CVC::Enciphered> CVC::encipher() const {
    if (!valid()) return std::nullopt;
    auto key = QXCryptoUtil::createDESKey();
    if (!key) return std::nullopt;
    const Bytes plain(cvc_.begin(), cvc_.end());
    auto ciphertext = QXCryptoUtil::desEncrypt(plain, *key);
    if (!ciphertext) {
        wipeSecret(*key);
        return std::nullopt;
    }
    return Enciphered{std::move(*ciphertext), std::move(*key)};
}

std::optional<std::string> CVC::encryptAndStoreForCard(std::string_view cardNumber,
                                                       std::string_view expiryDate) const {
    auto enciphered = encipher();
    if (!enciphered) return std::nullopt;
    std::optional<std::string> key;
    if (updateStoredCVC(enciphered->ciphertext, cardNumber, expiryDate)) {
        key = CommonUtil::hexifiedString(enciphered->key);
    }
    wipeSecret(enciphered->key);
    return key;
}

std::optional<Bytes> CVC::storedEncryptedCVC(std::string_view cardNumber,
                                             std::string_view expiryDate) {
    const auto account = hashedStringForCardNumber(cardNumber, expiryDate);
    if (!account) return std::nullopt;
    const auto stored = QXKeychainUtils::getPasswordForUsername(*account, kKeychainService);
    if (stored.error) {
        VAZLogger::error("Error reading keychain! %s", errorText(stored.error).c_str());
        return std::nullopt;
    }
    if (!stored.value) return std::nullopt;
    if (!isHexText(*stored.value)) {
        VAZLogger::error("Error reading keychain! The remembered card code is unreadable.");
        return std::nullopt;
    }
    return CommonUtil::dataFromHexString(*stored.value);
}

bool CVC::updateStoredCVC(const std::optional<Bytes>& ciphertext, std::string_view cardNumber,
                          std::string_view expiryDate) {
    if (!ciphertext || ciphertext->empty()) return false;
    const auto account = hashedStringForCardNumber(cardNumber, expiryDate);
    if (!account) return false;
    const std::int32_t status =
        putDeviceOnlyItem(*account, CommonUtil::hexifiedString(*ciphertext));
    if (status != KeychainStatus::kSuccess) {
        VAZLogger::error("Error reading keychain! status %d", static_cast<int>(status));
        return false;
    }
    auto accounts = rememberedAccounts();
    if (std::find(accounts.begin(), accounts.end(), *account) == accounts.end()) {
        accounts.push_back(*account);
        writeRememberedAccounts(accounts);
    }
    return true;
}

bool CVC::removeStoredCVC(std::string_view cardNumber, std::string_view expiryDate) {
    const auto account = hashedStringForCardNumber(cardNumber, expiryDate);
    if (!account) return false;
    const auto removed = QXKeychainUtils::deleteItemForUsername(*account, kKeychainService);
    if (!removed) {
        VAZLogger::error("Error deleting keychain item (cleaning CVC)! %s",
                         errorText(removed.error).c_str());
    }
    auto accounts = rememberedAccounts();
    const auto listed = std::find(accounts.begin(), accounts.end(), *account);
    if (listed != accounts.end()) {
        accounts.erase(listed);
        writeRememberedAccounts(accounts);
    }
    return removed.success;
}

void CVC::removeAllStoredCVCs() {
    for (const std::string& account : rememberedAccounts()) {
        const auto removed = QXKeychainUtils::deleteItemForUsername(account, kKeychainService);
        if (!removed && (!removed.error || removed.error->code != KeychainStatus::kItemNotFound)) {
            VAZLogger::error("Error deleting keychain item (cleaning CVC)! %s",
                             errorText(removed.error).c_str());
        }
    }
    QXKeychainUtils::deleteItemForUsername(kIndexAccount, kKeychainService);
}
