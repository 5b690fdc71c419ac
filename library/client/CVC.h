#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "RememberedCardCodes.h"
#include "SecretWipe.h"

// A payment card's three-digit security code, and the one way the screens reach a
// remembered code (kept by RememberedCardCodes).
//
// Remembering never keeps the code whole on the device: it is enciphered under a fresh
// triple-DES key, the key goes to the server with the payment that asked to remember it,
// and only the ciphertext stays here, for the person who remembered it and their card. The
// card's part of the item's account is the upper-case hexadecimal SHA-1 of
// "<card number>-<expiry>" (the texts exactly as the server sends them), so a new card or
// a new expiry has no remembered code. Its value is the upper-case hexadecimal text of the
// raw ciphertext: the one stored form, which the wallet and the approval screen each turn
// into what their request carries. The item never leaves this device (no backup, no move
// to another keychain), and it shares its service with the device identifier: items are
// deleted one account at a time, never by service.
//
// A person (`owner`) is the one UserManager::cardCodeOwner() names. Keychain failures go
// to the log and count as "nothing remembered"; the user sees none. Main thread only.
class CVC {
  public:
    static constexpr const char* kKeychainService = RememberedCardCodes::kKeychainService;
    // The account of the item that lists the accounts of remembered codes, so that a reset
    // can delete them without touching the device identifier beside them.
    static constexpr const char* kIndexAccount = RememberedCardCodes::kIndexAccount;
    // The code's length.
    static constexpr std::size_t kLength = 3;
    // What a card-code field shows while a remembered code stands in for a typed one; it is
    // never sent.
    static constexpr const char* kStoredCodePlaceholder = "685";

    // The code is a secret: it is held as one, wiped when the value goes, and a value is
    // moved, never copied.
    CVC() = default;
    explicit CVC(std::string_view code) : cvc_(code) {}
    explicit CVC(SecretText code) : cvc_(std::move(code)) {}
    // The number written with three digits ("%03d").
    static CVC initWithInteger(std::int64_t number);

    // `cvc` and `value` are two names of the same text, borrowed while the value lives.
    std::string_view cvc() const { return cvc_.view(); }
    std::string_view value() const { return cvc_.view(); }
    void setCvc(std::string_view code) { cvc_ = SecretText(code); }
    void setValue(std::string_view code) { cvc_ = SecretText(code); }
    // Exactly three ASCII digits.
    bool valid() const;
    // Same length and same number.
    bool equals(const CVC& other) const;
    // Whether there is a code, and its length: the code itself never goes into a log.
    std::string description() const;

    // The item's account for a card: 40 characters of 0-9 and A-F. None when the texts
    // cannot be written in ISO 8859-1.
    static std::optional<std::string> hashedStringForCardNumber(std::string_view cardNumber,
                                                                std::string_view expiryDate);

    // A fresh 24-byte key and this code enciphered under it. None for an invalid code or
    // when the random source fails.
    struct Enciphered {
        Bytes ciphertext;
        Bytes key;
    };
    std::optional<Enciphered> encipher() const;

    // Enciphers the code under a fresh key, remembers the ciphertext for the owner's card
    // (replacing what was there) and returns the key as upper-case hexadecimal text. None,
    // with nothing stored, without a valid code or owner or when the keychain refuses
    // (logged).
    std::optional<std::string> encryptAndStoreForCard(const CardCodeOwner& owner,
                                                      std::string_view cardNumber,
                                                      std::string_view expiryDate) const;

    // ---- The remembered ciphertext of a person's card ----
    // The raw ciphertext to send; none when nothing is remembered or the item cannot be
    // read (logged as "Error reading keychain! ...").
    static std::optional<Bytes> storedEncryptedCVC(const CardCodeOwner& owner,
                                                   std::string_view cardNumber,
                                                   std::string_view expiryDate);
    // Keeps `ciphertext` for the card, replacing what was there: the service holds its key.
    // Nothing is written for no or empty bytes. False when the keychain refuses (logged).
    static bool updateStoredCVC(const std::optional<Bytes>& ciphertext, const CardCodeOwner& owner,
                                std::string_view cardNumber, std::string_view expiryDate);
    // Written before sending the exchange that hands the service the key of `ciphertext`, so
    // that a process ended before the answer still finds the code the service most likely
    // holds; the code kept so far stays beside it until the answer settles which one holds.
    // False when it could not be written: the exchange must then not hand the service a key,
    // or the service would hold a code the device does not (the code goes as typed instead,
    // and the person is told notRememberedText()).
    static bool rememberUnconfirmedCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                                       std::string_view cardNumber, std::string_view expiryDate);
    // The service accepted an exchange that carried `ciphertext` without its key: a code
    // still unconfirmed is now the one the service holds.
    static void confirmStoredCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                                 std::string_view cardNumber, std::string_view expiryDate);
    // The service refused an exchange that carried `ciphertext`: an unconfirmed code of that
    // ciphertext is dropped, and the code kept before it is used again.
    static void discardUnconfirmedCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                                      std::string_view cardNumber, std::string_view expiryDate);
    // The service refused an exchange because it cannot open `ciphertext`: that code is
    // forgotten, whether it was still unconfirmed or the one the service was known to hold,
    // so that it is neither sent again nor stands in the field for a code to type.
    static void forgetRefusedCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                                 std::string_view cardNumber, std::string_view expiryDate);
    // Forgets the owner's code for the card. False when there was none or the keychain
    // refuses (logged as "Error deleting keychain item (cleaning CVC)! ...").
    static bool removeStoredCVC(const CardCodeOwner& owner, std::string_view cardNumber,
                                std::string_view expiryDate);
    // Forgets every remembered code of every person: the device is reset. A person's own
    // codes go with the person (UserManager).
    static void removeAllStoredCVCs();

    // What the person is told when a code they asked to remember could not be written: why,
    // when the device's storage is full (StorageSpace), and that the code serves this once.
    static std::string notRememberedText();

  private:
    SecretText cvc_;
};
