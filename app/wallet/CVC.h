#pragma once

#include <optional>
#include <string>

#include "Bytes.h"

// The remembered card code: the ciphertext of a card's three-digit code, kept in the
// keychain under a name derived from the card's number and expiry texts, while the key
// that opens it is held only by the service. The wallet writes and reads it as raw
// ciphertext bytes, one ISO 8859-1 character per byte. Keychain errors are logged (never
// the value) and count as no item. Main thread only.
class CVC {
  public:
    CVC() = delete;

    static constexpr const char* kServiceName = "Zovevuz398475";

    // The item's account: SHA-1 of "<card>-<expiry>" (ISO 8859-1) as 40 upper-case hex digits.
    static std::string hashedStringForCardNumber(const std::string& cardNumber,
                                                 const std::string& expiryDate);

    // The remembered ciphertext of the card, or none (no item, or the keychain refused).
    static std::optional<Bytes> storedEncryptedCVC(const std::string& cardNumber,
                                                   const std::string& expiryDate);
    // Stores `ciphertext` for the card, replacing what was there; nothing for no bytes.
    // False when the keychain refused.
    static bool updateStoredCVC(const std::string& cardNumber, const std::string& expiryDate,
                                const Bytes& ciphertext);
    // Deletes the card's item; a keychain error is logged.
    static void removeStoredCVC(const std::string& cardNumber, const std::string& expiryDate);
};
