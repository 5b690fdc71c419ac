#include "CVC.h"

#include <algorithm>
#include <cstdio>

#include "CommonUtil.h"
#include "QXCryptoUtil.h"
#include "SecretWipe.h"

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
    return RememberedCardCodes::cardAccount(cardNumber, expiryDate);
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

std::optional<std::string> CVC::encryptAndStoreForCard(const CardCodeOwner& owner,
                                                       std::string_view cardNumber,
                                                       std::string_view expiryDate) const {
    auto enciphered = encipher();
    if (!enciphered) return std::nullopt;
    std::optional<std::string> key;
    if (updateStoredCVC(enciphered->ciphertext, owner, cardNumber, expiryDate)) {
        key = CommonUtil::hexifiedString(enciphered->key);
    }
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

bool CVC::removeStoredCVC(const CardCodeOwner& owner, std::string_view cardNumber,
                          std::string_view expiryDate) {
    return RememberedCardCodes::remove(owner, cardNumber, expiryDate);
}

void CVC::removeAllStoredCVCs() {
    RememberedCardCodes::removeAll();
}
