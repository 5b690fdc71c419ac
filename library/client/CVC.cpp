/*
 * Holds a card security code as text, checks and compares it, and turns it into ciphertext that
 * can be remembered for a card. Enciphering yields ciphertext and key as a pair, and only the
 * ciphertext goes on to RememberedCardCodes, so whoever wants to read the code back must keep the
 * key. The storing methods keep no state of their own: they forward owner, card number and expiry
 * date to that store.
 */
#include "CVC.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "CommonUtil.h"
#include "QXCryptoUtil.h"
#include "SecretWipe.h"
#include "StorageSpace.h"
#include "VAZLogger.h"

// Pads with zeros to three characters, so 7 becomes "007". Nothing is rejected here: -5 becomes
// "-05", which valid() refuses because of the sign.
CVC CVC::initWithInteger(std::int64_t number) {
    // The longest 64-bit value takes 20 characters with its sign, so the text and its terminator
    // fit in 24.
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%03lld", static_cast<long long>(number));
    CVC code(std::string_view(text.data()));
    // The digits would otherwise stay behind on the stack; this wipe is one the compiler does not
    // optimise away.
    OPENSSL_cleanse(text.data(), text.size());
    return code;
}

bool CVC::valid() const {
    const std::string_view code = cvc_.view();
    return code.size() == kLength &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the length and never the digits, so the text can be logged.
std::string CVC::description() const {
    if (cvc_.empty()) return "CVC:{no code}";
    return formatText("CVC:{length= %zu}", cvc_.size());
}

bool CVC::equals(const CVC& other) const {
    const auto number = [](std::string_view text) -> std::optional<long long> {
        // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the sum below cannot
        // overflow.
        if (text.empty() || text.size() > 18) return std::nullopt;
        long long value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto mine = number(cvc_.view());
    // The sizes must match as well as the values: "012" and "12" are both 12 but differ. A code
    // that is empty or holds a non-digit equals nothing, itself included.
    return cvc_.size() == other.cvc_.size() && mine && mine == number(other.cvc_.view());
}

std::optional<std::string> CVC::hashedStringForCardNumber(std::string_view cardNumber,
                                                          std::string_view expiryDate) {
    return RememberedCardCodes::cardAccount(cardNumber, expiryDate);
}

// On success the key passes to the caller, who has to wipe it after use; on failure it is wiped
// here.
std::optional<CVC::Enciphered> CVC::encipher() const {
    if (!valid()) return std::nullopt;
    auto key = QXCryptoUtil::createDESKey();
    if (!key) return std::nullopt;
    const std::string_view code = cvc_.view();
    auto ciphertext = QXCryptoUtil::desEncrypt(
        ByteView(reinterpret_cast<const std::uint8_t*>(code.data()), code.size()), *key);
    if (!ciphertext) {
        wipeSecret(*key);
        return std::nullopt;
    }
    return Enciphered{std::move(*ciphertext), std::move(*key)};
}

// Returns the key as hex only once the ciphertext is stored, since a key without its ciphertext
// would open nothing. Null therefore means either that enciphering failed or that the store did
// not keep the code.
std::optional<std::string> CVC::encryptAndStoreForCard(const CardCodeOwner& owner,
                                                       std::string_view cardNumber,
                                                       std::string_view expiryDate) const {
    auto enciphered = encipher();
    if (!enciphered) return std::nullopt;
    std::optional<std::string> key;
    if (updateStoredCVC(enciphered->ciphertext, owner, cardNumber, expiryDate)) {
        key = CommonUtil::hexifiedString(enciphered->key);
    }
    // Reached whether or not storing worked, so the raw key is wiped on both paths.
    wipeSecret(enciphered->key);
    return key;
}

std::optional<Bytes> CVC::storedEncryptedCVC(const CardCodeOwner& owner,
                                             std::string_view cardNumber,
                                             std::string_view expiryDate) {
    return RememberedCardCodes::read(owner, cardNumber, expiryDate);
}

bool CVC::updateStoredCVC(const std::optional<Bytes>& ciphertext, const CardCodeOwner& owner,
                          std::string_view cardNumber, std::string_view expiryDate) {
    // Without ciphertext the result is false and the store is not touched.
    return ciphertext && RememberedCardCodes::keep(*ciphertext, owner, cardNumber, expiryDate);
}

bool CVC::rememberUnconfirmedCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                                 std::string_view cardNumber, std::string_view expiryDate) {
    return RememberedCardCodes::keepUnconfirmed(ciphertext, owner, cardNumber, expiryDate);
}

void CVC::confirmStoredCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                           std::string_view cardNumber, std::string_view expiryDate) {
    RememberedCardCodes::confirm(ciphertext, owner, cardNumber, expiryDate);
}

void CVC::discardUnconfirmedCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                                std::string_view cardNumber, std::string_view expiryDate) {
    RememberedCardCodes::discardUnconfirmed(ciphertext, owner, cardNumber, expiryDate);
}

void CVC::forgetRefusedCVC(const Bytes& ciphertext, const CardCodeOwner& owner,
                           std::string_view cardNumber, std::string_view expiryDate) {
    RememberedCardCodes::forgetRefused(ciphertext, owner, cardNumber, expiryDate);
}

// Takes no ciphertext, so a card's code can be dropped without knowing which one is held.
bool CVC::removeStoredCVC(const CardCodeOwner& owner, std::string_view cardNumber,
                          std::string_view expiryDate) {
    return RememberedCardCodes::remove(owner, cardNumber, expiryDate);
}

void CVC::removeAllStoredCVCs() {
    RememberedCardCodes::removeAll();
}

std::string CVC::notRememberedText() {
    // Asked at the moment of the message, so the full-storage wording reflects the device's state
    // now, not when storing failed.
    if (StorageSpace::isFull())
        return "Sikkerhetskoden kan ikke huskes, fordi lagringsplassen på enheten er full. Den "
               "brukes bare denne gangen.";
    return "Sikkerhetskoden kan ikke huskes på denne enheten. Den brukes bare denne gangen.";
}
