/*
 * Keeps a card's encrypted code as a keychain text, one entry for each pair of card number and
 * expiry. Reading, writing and deleting derive the account name through the same hash, so an entry
 * is found again only with exactly the same two texts. Bytes become Latin-1 text on the way in and
 * are turned back on the way out.
 */
#include "CVC.h"

#include "CommonUtil.h"
#include "QXCryptoUtil.h"
#include "QXKeychainUtils.h"
#include "TextEncoding.h"
#include "VAZLogger.h"

namespace {

std::string keychainErrorText(const std::optional<PlatformError>& error) {
    return error ? error->localizedDescription : std::string("(null)");
}

}  // namespace

std::string CVC::hashedStringForCardNumber(const std::string& cardNumber,
                                           const std::string& expiryDate) {
    // The dash is part of what is hashed: "1234" and "0127" give "1234-0127". A change to this
    // form would leave the entries already stored unreachable.
    const std::string joined = cardNumber + "-" + expiryDate;
    const auto latin1 = latin1FromText(joined);
    const Bytes source = latin1 ? *latin1 : Bytes(joined.begin(), joined.end());
    return CommonUtil::hexifiedString(QXCryptoUtil::sha1FromData(source));
}

std::optional<Bytes> CVC::storedEncryptedCVC(const std::string& cardNumber,
                                             const std::string& expiryDate) {
    const auto read = QXKeychainUtils::getPasswordForUsername(
        hashedStringForCardNumber(cardNumber, expiryDate), kServiceName);
    if (read.error) {
        VAZLogger::error("Error reading keychain! %s", keychainErrorText(read.error).c_str());
        return std::nullopt;
    }
    // An empty value counts as no item, in line with updateStoredCVC, which refuses to write one.
    if (!read.value || read.value->empty()) return std::nullopt;
    return latin1FromText(*read.value);
}

bool CVC::updateStoredCVC(const std::string& cardNumber, const std::string& expiryDate,
                          const Bytes& ciphertext) {
    if (ciphertext.empty()) return false;
    const auto outcome =
        QXKeychainUtils::storeUsername(hashedStringForCardNumber(cardNumber, expiryDate),
                                       textFromLatin1(ciphertext), kServiceName, true);
    if (!outcome) {
        VAZLogger::error("Error reading keychain! %s", keychainErrorText(outcome.error).c_str());
    }
    return outcome.success;
}

void CVC::removeStoredCVC(const std::string& cardNumber, const std::string& expiryDate) {
    const auto outcome = QXKeychainUtils::deleteItemForUsername(
        hashedStringForCardNumber(cardNumber, expiryDate), kServiceName);
    if (!outcome) {
        VAZLogger::error("Error deleting keychain item (cleaning CVC)! %s",
                         keychainErrorText(outcome.error).c_str());
    }
}
