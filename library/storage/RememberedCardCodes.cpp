#include "RememberedCardCodes.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "CommonUtil.h"
#include "Keychain.h"
#include "QXCryptoUtil.h"
#include "QXKeychainUtils.h"
#include "VAZLogger.h"

namespace {

constexpr std::size_t kDigestDigits = 40;
constexpr const char* kUnconfirmedSuffix = "-unconfirmed";

bool isHexText(std::string_view text) {
    return !text.empty() && text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

// "<card digest>" (a code kept before codes had owners) or "<owner digest>-<card digest>".
bool isListedAccount(std::string_view line) {
    if (line.size() == kDigestDigits) return isHexText(line);
    return line.size() == 2 * kDigestDigits + 1 && line[kDigestDigits] == '-' &&
           isHexText(line.substr(0, kDigestDigits)) && isHexText(line.substr(kDigestDigits + 1));
}

bool isOwnedAccount(std::string_view line) {
    return line.size() > kDigestDigits;
}

std::string unconfirmedAccount(const std::string& owned) {
    return owned + kUnconfirmedSuffix;
}

std::string errorText(const std::optional<PlatformError>& error) {
    return error ? error->localizedDescription : std::string("(unknown)");
}

// The digest that stands for a person in the accounts, so that neither a name nor a serial
// number is written in the keychain's account names. A serial number is hashed with a
// prefix, so that it never hashes as a name would.
std::optional<std::string> personDigest(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return CommonUtil::stringFromData(
        QXCryptoUtil::sha1FromData(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        false);
}

std::optional<std::string> serialDigest(const CardCodeOwner& owner) {
    if (owner.serialNumber.empty()) return std::nullopt;
    return personDigest("serial:" + CommonUtil::hexifiedString(owner.serialNumber));
}

std::optional<std::string> formerNameDigest(const CardCodeOwner& owner) {
    if (!owner.formerName) return std::nullopt;
    return personDigest(*owner.formerName);
}

std::optional<std::string> ownedAccount(const std::optional<std::string>& person,
                                        std::string_view cardNumber, std::string_view expiryDate) {
    const auto card = RememberedCardCodes::cardAccount(cardNumber, expiryDate);
    if (!person || !card) return std::nullopt;
    return *person + "-" + *card;
}

// Adds or replaces the item with `text` as its data; only this device ever reads it.
std::int32_t putDeviceOnlyItem(const std::string& account, const std::string& text) {
    const auto keychain = Keychain::shared();
    const Bytes data(text.begin(), text.end());
    KeychainItem item{account, RememberedCardCodes::kKeychainService,
                      std::string(RememberedCardCodes::kKeychainService), data,
                      KeychainAccessibility::WhenUnlockedThisDeviceOnly};
    std::int32_t status = keychain->add(item);
    if (status == KeychainStatus::kDuplicateItem) {
        KeychainChanges changes;
        changes.data = data;
        changes.accessibility = KeychainAccessibility::WhenUnlockedThisDeviceOnly;
        status = keychain->update(
            KeychainQuery{account, RememberedCardCodes::kKeychainService, std::nullopt}, changes);
    }
    return status;
}

// The ciphertext kept under `account`; none when there is none or it cannot be read (logged).
std::optional<Bytes> readCode(const std::string& account) {
    const auto stored =
        QXKeychainUtils::getPasswordForUsername(account, RememberedCardCodes::kKeychainService);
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

bool writeCode(const std::string& account, ByteView ciphertext) {
    const std::int32_t status = putDeviceOnlyItem(account, CommonUtil::hexifiedString(ciphertext));
    if (status != KeychainStatus::kSuccess) {
        VAZLogger::error("Error writing keychain! status %d", static_cast<int>(status));
        return false;
    }
    return true;
}

// True when an item was deleted; a missing item is no failure, other failures are logged.
bool deleteCode(const std::string& account, bool* failed = nullptr) {
    const auto removed =
        QXKeychainUtils::deleteItemForUsername(account, RememberedCardCodes::kKeychainService);
    if (removed) return true;
    if (!removed.error || removed.error->code != KeychainStatus::kItemNotFound) {
        VAZLogger::error("Error deleting keychain item (cleaning CVC)! %s",
                         errorText(removed.error).c_str());
        if (failed) *failed = true;
    }
    return false;
}

// The accounts of the remembered codes, one a line.
std::vector<std::string> listedAccounts() {
    std::vector<std::string> accounts;
    const auto listed = QXKeychainUtils::getPasswordForUsername(
        RememberedCardCodes::kIndexAccount, RememberedCardCodes::kKeychainService);
    if (!listed.value) return accounts;
    std::string_view rest = *listed.value;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (isListedAccount(line)) accounts.emplace_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return accounts;
}

void writeListedAccounts(const std::vector<std::string>& accounts) {
    std::string text;
    for (const std::string& account : accounts) text += account + "\n";
    if (putDeviceOnlyItem(RememberedCardCodes::kIndexAccount, text) != KeychainStatus::kSuccess) {
        VAZLogger::error("The list of remembered card codes could not be kept.");
    }
}

// Listed before its item is written: a process ended between the two leaves a line
// without an item, which removal passes over, rather than an item nothing can find.
void list(const std::string& account) {
    auto accounts = listedAccounts();
    if (std::find(accounts.begin(), accounts.end(), account) != accounts.end()) return;
    accounts.push_back(account);
    writeListedAccounts(accounts);
}

void unlistIf(const std::function<bool(const std::string&)>& gone) {
    auto accounts = listedAccounts();
    const auto end = std::remove_if(accounts.begin(), accounts.end(), gone);
    if (end == accounts.end()) return;
    accounts.erase(end, accounts.end());
    writeListedAccounts(accounts);
}

}  // namespace

std::optional<std::string> RememberedCardCodes::cardAccount(std::string_view cardNumber,
                                                            std::string_view expiryDate) {
    std::string text;
    text.append(cardNumber).append("-").append(expiryDate);
    const auto digest = QXCryptoUtil::sha1FromString(text);
    if (!digest) return std::nullopt;
    return CommonUtil::stringFromData(*digest, false);
}

std::optional<Bytes> RememberedCardCodes::read(const CardCodeOwner& owner,
                                               std::string_view cardNumber,
                                               std::string_view expiryDate) {
    const auto owned = ownedAccount(serialDigest(owner), cardNumber, expiryDate);
    if (!owned) return std::nullopt;
    if (auto unconfirmed = readCode(unconfirmedAccount(*owned))) return unconfirmed;
    if (auto confirmed = readCode(*owned)) return confirmed;
    // Codes kept under the person's name move under their serial number, both places as
    // they were; the old items go only once the new ones are written.
    if (const auto former = ownedAccount(formerNameDigest(owner), cardNumber, expiryDate)) {
        const auto unconfirmed = readCode(unconfirmedAccount(*former));
        const auto confirmed = readCode(*former);
        if (confirmed || unconfirmed) {
            bool moved = !confirmed || keep(*confirmed, owner, cardNumber, expiryDate);
            moved = moved &&
                    (!unconfirmed || keepUnconfirmed(*unconfirmed, owner, cardNumber, expiryDate));
            if (moved) {
                deleteCode(*former);
                deleteCode(unconfirmedAccount(*former));
                unlistIf([&](const std::string& account) { return account == *former; });
            }
            return unconfirmed ? unconfirmed : confirmed;
        }
    }
    // A code kept before codes had owners becomes this person's.
    const std::string ownerless = *cardAccount(cardNumber, expiryDate);
    auto adopted = readCode(ownerless);
    if (adopted && keep(*adopted, owner, cardNumber, expiryDate)) {
        deleteCode(ownerless);
        unlistIf([&](const std::string& account) { return account == ownerless; });
    }
    return adopted;
}

bool RememberedCardCodes::keep(ByteView ciphertext, const CardCodeOwner& owner,
                               std::string_view cardNumber, std::string_view expiryDate) {
    const auto owned = ownedAccount(serialDigest(owner), cardNumber, expiryDate);
    if (ciphertext.empty() || !owned) return false;
    list(*owned);
    if (!writeCode(*owned, ciphertext)) return false;
    deleteCode(unconfirmedAccount(*owned));
    return true;
}

bool RememberedCardCodes::keepUnconfirmed(ByteView ciphertext, const CardCodeOwner& owner,
                                          std::string_view cardNumber,
                                          std::string_view expiryDate) {
    const auto owned = ownedAccount(serialDigest(owner), cardNumber, expiryDate);
    if (ciphertext.empty() || !owned) return false;
    list(*owned);
    return writeCode(unconfirmedAccount(*owned), ciphertext);
}

void RememberedCardCodes::confirm(ByteView ciphertext, const CardCodeOwner& owner,
                                  std::string_view cardNumber, std::string_view expiryDate) {
    const auto owned = ownedAccount(serialDigest(owner), cardNumber, expiryDate);
    if (ciphertext.empty() || !owned) return;
    const auto unconfirmed = readCode(unconfirmedAccount(*owned));
    if (unconfirmed && std::equal(unconfirmed->begin(), unconfirmed->end(), ciphertext.begin(),
                                  ciphertext.end())) {
        keep(ciphertext, owner, cardNumber, expiryDate);
    }
}

void RememberedCardCodes::discardUnconfirmed(ByteView ciphertext, const CardCodeOwner& owner,
                                             std::string_view cardNumber,
                                             std::string_view expiryDate) {
    const auto owned = ownedAccount(serialDigest(owner), cardNumber, expiryDate);
    if (ciphertext.empty() || !owned) return;
    const auto unconfirmed = readCode(unconfirmedAccount(*owned));
    if (unconfirmed && std::equal(unconfirmed->begin(), unconfirmed->end(), ciphertext.begin(),
                                  ciphertext.end())) {
        deleteCode(unconfirmedAccount(*owned));
    }
}

void RememberedCardCodes::forgetRefused(ByteView ciphertext, const CardCodeOwner& owner,
                                        std::string_view cardNumber, std::string_view expiryDate) {
    const auto owned = ownedAccount(serialDigest(owner), cardNumber, expiryDate);
    if (ciphertext.empty() || !owned) return;
    const auto holds = [&](const std::string& account) {
        const auto stored = readCode(account);
        return stored &&
               std::equal(stored->begin(), stored->end(), ciphertext.begin(), ciphertext.end());
    };
    // A code read from an older place (the former name's, or no owner's) that could not be
    // moved is sent from there: it goes from there too.
    std::vector<std::string> accounts{*owned};
    if (const auto former = ownedAccount(formerNameDigest(owner), cardNumber, expiryDate)) {
        accounts.push_back(*former);
    }
    std::vector<std::string> emptied;
    for (const std::string& account : accounts) {
        if (holds(unconfirmedAccount(account))) deleteCode(unconfirmedAccount(account));
        if (holds(account) && deleteCode(account)) emptied.push_back(account);
    }
    const std::string ownerless = *cardAccount(cardNumber, expiryDate);
    if (holds(ownerless) && deleteCode(ownerless)) emptied.push_back(ownerless);
    unlistIf([&](const std::string& account) {
        return std::find(emptied.begin(), emptied.end(), account) != emptied.end() &&
               !readCode(unconfirmedAccount(account));
    });
}

bool RememberedCardCodes::remove(const CardCodeOwner& owner, std::string_view cardNumber,
                                 std::string_view expiryDate) {
    const auto owned = ownedAccount(serialDigest(owner), cardNumber, expiryDate);
    if (!owned) return false;
    // A code forgotten must not come back from an older place either.
    const auto former = ownedAccount(formerNameDigest(owner), cardNumber, expiryDate);
    const std::string ownerless = *cardAccount(cardNumber, expiryDate);
    std::vector<std::string> accounts{*owned, ownerless};
    if (former) accounts.push_back(*former);
    bool failed = false;
    bool removed = false;
    for (const std::string& account : accounts) {
        removed = deleteCode(account, &failed) || removed;
        if (isOwnedAccount(account))
            removed = deleteCode(unconfirmedAccount(account), &failed) || removed;
    }
    unlistIf([&](const std::string& account) {
        return std::find(accounts.begin(), accounts.end(), account) != accounts.end();
    });
    return removed && !failed;
}

void RememberedCardCodes::removeOwner(const CardCodeOwner& owner) {
    std::vector<std::string> prefixes;
    for (const auto& person : {serialDigest(owner), formerNameDigest(owner)}) {
        if (person) prefixes.push_back(*person + "-");
    }
    if (prefixes.empty()) return;
    const auto isTheOwners = [&](const std::string& account) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
            return account.rfind(prefix, 0) == 0;
        });
    };
    for (const std::string& account : listedAccounts()) {
        if (!isTheOwners(account)) continue;
        deleteCode(account);
        deleteCode(unconfirmedAccount(account));
    }
    unlistIf(isTheOwners);
}

void RememberedCardCodes::removeAll() {
    for (const std::string& account : listedAccounts()) {
        deleteCode(account);
        if (isOwnedAccount(account)) deleteCode(unconfirmedAccount(account));
    }
    QXKeychainUtils::deleteItemForUsername(kIndexAccount, kKeychainService);
}
