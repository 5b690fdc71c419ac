#include "FingerprintLogin.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "CommonUtil.h"
#include "Keychain.h"
#include "QXCryptoUtil.h"
#include "QXKeychainUtils.h"
#include "UserDefaults.h"
#include "VAZLogger.h"

namespace {

// The digest that stands for the person in the account and the key. A serial number is
// hashed with a prefix, as for the remembered card codes, so that it never hashes as a
// name would.
std::optional<std::string> ownerDigest(ByteView serialNumber) {
    if (serialNumber.empty()) return std::nullopt;
    const std::string text = "serial:" + CommonUtil::hexifiedString(serialNumber);
    return CommonUtil::stringFromData(
        QXCryptoUtil::sha1FromData(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        false);
}

std::optional<std::string> tokenAccount(ByteView serialNumber) {
    const auto digest = ownerDigest(serialNumber);
    if (!digest) return std::nullopt;
    return std::string(FingerprintLogin::kLegacyAccount) + "-" + *digest;
}

std::optional<std::string> choiceKey(ByteView serialNumber) {
    const auto digest = ownerDigest(serialNumber);
    if (!digest) return std::nullopt;
    return std::string(FingerprintLogin::kLegacySetting) + "-" + *digest;
}

std::optional<Bytes> readToken(const std::string& account) {
    auto read = QXKeychainUtils::getDataForUsername(account, FingerprintLogin::kKeychainService);
    if (read.error && read.error->code != KeychainStatus::kItemNotFound)
        VAZLogger::error("The Touch ID token could not be read: %d", read.error->code);
    if (read.value && !read.value->empty()) return std::move(read.value);
    return std::nullopt;
}

bool writeToken(const std::string& account, ByteView token) {
    const auto outcome =
        QXKeychainUtils::storeData(token, account, FingerprintLogin::kKeychainService, true);
    if (!outcome && outcome.error)
        VAZLogger::error("The Touch ID token could not be stored: %d", outcome.error->code);
    return outcome.success;
}

// A token that cannot be deleted is refused by the service anyway.
void deleteToken(const std::string& account) {
    (void)QXKeychainUtils::deleteItemForUsername(account, FingerprintLogin::kKeychainService);
}

std::vector<std::string> listedAccounts() {
    std::vector<std::string> accounts;
    const auto listed = QXKeychainUtils::getPasswordForUsername(FingerprintLogin::kIndexAccount,
                                                                FingerprintLogin::kKeychainService);
    if (!listed.value) return accounts;
    std::string_view rest = *listed.value;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.rfind(FingerprintLogin::kLegacyAccount, 0) == 0) accounts.emplace_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return accounts;
}

void writeListedAccounts(const std::vector<std::string>& accounts) {
    std::string text;
    for (const std::string& line : accounts) text += line + "\n";
    const auto outcome = QXKeychainUtils::storeUsername(FingerprintLogin::kIndexAccount, text,
                                                        FingerprintLogin::kKeychainService, true);
    if (!outcome) VAZLogger::error("The list of Touch ID tokens could not be kept.");
}

// Listed before its item is written: a process ended between the two leaves a line without
// an item, which removal passes over, rather than an item nothing can find.
void list(const std::string& account) {
    auto accounts = listedAccounts();
    if (std::find(accounts.begin(), accounts.end(), account) != accounts.end()) return;
    accounts.push_back(account);
    writeListedAccounts(accounts);
}

void unlist(const std::string& account) {
    auto accounts = listedAccounts();
    const auto end = std::remove(accounts.begin(), accounts.end(), account);
    if (end == accounts.end()) return;
    accounts.erase(end, accounts.end());
    writeListedAccounts(accounts);
}

UserDefaults& defaults() {
    return UserDefaults::standard();
}

}  // namespace

std::optional<Bytes> FingerprintLogin::token(ByteView serialNumber) {
    const auto account = tokenAccount(serialNumber);
    if (!account) return std::nullopt;
    return readToken(*account);
}

bool FingerprintLogin::storeToken(ByteView serialNumber, ByteView token) {
    const auto account = tokenAccount(serialNumber);
    if (!account || token.empty()) return false;
    list(*account);
    return writeToken(*account, token);
}

void FingerprintLogin::forgetToken(ByteView serialNumber) {
    if (const auto account = tokenAccount(serialNumber)) deleteToken(*account);
}

std::optional<bool> FingerprintLogin::choice(ByteView serialNumber) {
    const auto key = choiceKey(serialNumber);
    if (!key || !defaults().hasKey(*key)) return std::nullopt;
    return defaults().boolForKey(*key);
}

void FingerprintLogin::setChoice(ByteView serialNumber, bool on) {
    const auto key = choiceKey(serialNumber);
    if (!key) return;
    defaults().setBool(*key, on);
    defaults().synchronize();
}

void FingerprintLogin::removeOwner(ByteView serialNumber) {
    if (const auto account = tokenAccount(serialNumber)) {
        deleteToken(*account);
        unlist(*account);
    }
    if (const auto key = choiceKey(serialNumber)) {
        defaults().removeObject(*key);
        defaults().synchronize();
    }
}

void FingerprintLogin::removeAllTokens() {
    for (const std::string& account : listedAccounts()) deleteToken(account);
    (void)QXKeychainUtils::deleteItemForUsername(kIndexAccount, kKeychainService);
    deleteToken(kLegacyAccount);
}

bool FingerprintLogin::holdsLegacy() {
    return defaults().hasKey(kLegacySetting) || readToken(kLegacyAccount).has_value();
}

void FingerprintLogin::adoptLegacy(ByteView serialNumber) {
    if (serialNumber.empty()) return;
    if (auto legacy = readToken(kLegacyAccount); legacy && !token(serialNumber)) {
        // The device-wide item goes only once the person's own holds the token.
        if (!storeToken(serialNumber, *legacy)) return;
    }
    // "On" was every person's start and says nothing; "off" was the person's answer.
    if (defaults().hasKey(kLegacySetting) && !defaults().boolForKey(kLegacySetting) &&
        !choice(serialNumber)) {
        setChoice(serialNumber, false);
    }
    dropLegacy();
}

void FingerprintLogin::dropLegacy() {
    deleteToken(kLegacyAccount);
    if (defaults().hasKey(kLegacySetting)) {
        defaults().removeObject(kLegacySetting);
        defaults().synchronize();
    }
}
