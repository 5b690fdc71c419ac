/*
 * Decides whether a card counts as checked, builds the address of the card-check page and turns
 * its error codes into texts. The address carries a hash of the card in place of its number. Who
 * started a check is noted in the settings, so that checkStartedBy can later compare a person with
 * that note.
 */
#include "CardUtil.h"

#include <map>

#include "AsciiText.h"
#include "CommonUtil.h"
#include "KeptRecords.h"
#include "QXCryptoUtil.h"
#include "TextEncoding.h"
#include "UserDefaults.h"

bool CardUtil::isValidStatus(const std::string& status) {
    return status == kVerifiedManuallyOk || status == kVerified3DSecure;
}

std::string CardUtil::generateHashWithCard(const std::string& cardNumber,
                                           const std::string& expiryDate) {
    // Joined with no separator, unlike the dash in CVC's hash: "1234" and "0127" give "12340127".
    const std::string joined = cardNumber + expiryDate;
    const auto latin1 = latin1FromText(joined);
    const Bytes source = latin1 ? *latin1 : Bytes(joined.begin(), joined.end());
    return CommonUtil::hexifiedString(QXCryptoUtil::sha256FromData(source));
}

std::optional<std::string> CardUtil::cardCheckAddress(const std::string& domain,
                                                      const std::string& cardNumber,
                                                      const std::string& expiryDate,
                                                      const std::string& dazodozId,
                                                      const std::string& returnAddress) {
    return CommonUtil::generateVerficationUrl(
        domain, AsciiText::lowercased(generateHashWithCard(cardNumber, expiryDate)), dazodozId,
        returnAddress);
}

std::string CardUtil::cardValidationErrorString(const std::string& code) {
    // Built on the first call and shared by the later ones.
    static const std::map<std::string, std::string> texts = {
        {"ERROR_WHILE_VERIFYING_CARD", "Feil med kort verifisering"},
        {"MISSING_ACCOUNT_NUMBER", "Mangler konto nummer"},
        {"INVALID_CARD_NUMBER", "Feil kort nummer"},
        {"CARD_COULD_NOT_BE_VERIFIED", "Kunne ikke verifisere kort"},
        {"CARD_VERIFICATION_CANCELED", "Kort verifisering avbrytes"},
        {"MISSING_DAZODOZ_ID", "Mangler Dazodoz ID"},
        {"INVALID_DAZODOZ_ID", "Feil Dazodoz ID"},
        {"INVALID_ACCOUNT_TYPE", "Feil konto"},
        {"CARD_ALREADY_VERIFIED", "Kortet er allerede verifisert"},
        {"CARD_NOT_FOUND", "Kort finnes ikke"},
    };
    const auto found = texts.find(code);
    return found == texts.end() ? kUnknownErrorText : found->second;
}

namespace {

constexpr const char* kCheckStarterKey = "CardCheckStartedBy";

}  // namespace

void CardUtil::noteCheckStartedBy(ByteView serialNumber) {
    auto& defaults = UserDefaults::standard();
    if (const auto person = KeptRecords::personKeyOf(serialNumber)) {
        defaults.setString(kCheckStarterKey, *person);
    } else {
        // With no key for this person the older note goes too, so that an earlier person's check
        // is not taken for the latest one.
        defaults.removeObject(kCheckStarterKey);
    }
}

bool CardUtil::checkStartedBy(ByteView serialNumber) {
    const auto person = KeptRecords::personKeyOf(serialNumber);
    // A serial number that yields no key never matches, even when no check has been noted.
    return person && UserDefaults::standard().stringForKey(kCheckStarterKey) == *person;
}
