/*
 * Stores a card code in the keychain under an account name built from the card and, if given, the
 * digest of a name, then enters it in the index item, which holds one account per line.
 */
#include "EarlierCardCodes.h"

#include "CommonUtil.h"
#include "QXCryptoUtil.h"
#include "QXKeychainUtils.h"
#include "RememberedCardCodes.h"

std::string keepCardCodeAsEarlierVersionsDid(const std::optional<std::string>& name,
                                             const std::string& cardNumber,
                                             const std::string& expiryDate, const Bytes& code,
                                             bool unconfirmed) {
    // The result is dereferenced unchecked, so the number and expiry date must be ones that give
    // an account.
    const std::string card = *RememberedCardCodes::cardAccount(cardNumber, expiryDate);
    std::string listed = card;
    if (name) {
        const Bytes nameBytes(name->begin(), name->end());
        listed =
            *CommonUtil::stringFromData(QXCryptoUtil::sha1FromData(nameBytes), false) + "-" + card;
    }
    // Only the stored item carries the suffix; the index line is `listed` without it, for
    // confirmed and unconfirmed codes alike.
    const std::string account = unconfirmed ? listed + "-unconfirmed" : listed;
    const auto service = RememberedCardCodes::kKeychainService;
    QXKeychainUtils::storeUsername(account, CommonUtil::hexifiedString(code), service, true);
    const auto index =
        QXKeychainUtils::getPasswordForUsername(RememberedCardCodes::kIndexAccount, service);
    // With no index yet, the list starts empty.
    std::string lines = index.value.value_or("");
    if (lines.find(listed + "\n") == std::string::npos) lines += listed + "\n";
    QXKeychainUtils::storeUsername(RememberedCardCodes::kIndexAccount, lines, service, true);
    return account;
}
