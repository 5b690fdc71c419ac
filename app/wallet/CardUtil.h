#pragma once

#include <optional>
#include <string>

#include "Bytes.h"

// Helpers shared by the payment-card screens and the card-check return: whether a card's
// status lets it be used, the card hash the card-check page is given, and the texts of the
// card-check page's error codes.
class CardUtil {
  public:
    CardUtil() = delete;

    // The two statuses of a checked card; any other status, or none, is not checked.
    static constexpr const char* kVerifiedManuallyOk = "VERIFIED_MANUALLY_OK";
    static constexpr const char* kVerified3DSecure = "VERIFIED_VISA_3DSECURE";
    // Registered and waiting for the check in the browser.
    static constexpr const char* kVerifiedManually = "VERIFIED_MANUALLY";
    // Shown for an error code the application does not know: the text of a failed check.
    static constexpr const char* kUnknownErrorText = "Feil med kort verifisering";

    // True exactly for the two checked statuses (case matters).
    static bool isValidStatus(const std::string& status);

    // SHA-256 over the ISO 8859-1 bytes of the card number followed directly by the expiry,
    // as 64 upper-case hexadecimal digits. A text that cannot be written in ISO 8859-1 is
    // hashed as its UTF-8 bytes.
    static std::string generateHashWithCard(const std::string& cardNumber,
                                            const std::string& expiryDate);

    // The card-check page on the service's `domain` for a card: its hash in lower case, the
    // person's Dazodoz id and the address the check leads back to, each value escaped on its
    // own. None when a value is not UTF-8 text.
    static std::optional<std::string> cardCheckAddress(const std::string& domain,
                                                       const std::string& cardNumber,
                                                       const std::string& expiryDate,
                                                       const std::string& dazodozId,
                                                       const std::string& returnAddress);

    // The alert text for an error code of the card-check return address. A code outside
    // the known table gives a generic text: what a link carries is never shown as it is.
    static std::string cardValidationErrorString(const std::string& code);

    // The person with the identity serial number `serialNumber` starts a card check: its way
    // back, which names nobody, leads to their home, on a pad shared by several too. Kept
    // among the settings as a digest of the serial number, never the number itself.
    static void noteCheckStartedBy(ByteView serialNumber);
    // Whether the person with `serialNumber` started the last card check.
    static bool checkStartedBy(ByteView serialNumber);
};
