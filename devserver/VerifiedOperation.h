#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace devserver {

// What signed an operation, as the service found when it checked the MAC.
enum class SignedWith { HolderPin, PlaceholderPin, FingerprintToken, Unsigned };

// One operation the service accepted, as it checked it.
struct VerifiedOperation {
    std::uint8_t type = 0;
    std::string nationalId;
    // 0 for an operation sent unsigned.
    std::uint8_t signatureType = 0;
    // The text whose SHA-1 the signature covered; empty when unsigned.
    std::string challengeText;
    SignedWith signedWith = SignedWith::Unsigned;
    // The payment source's amount (øre) and currency, for a payment.
    std::optional<std::int64_t> amount;
    std::optional<std::string> currency;
};

}  // namespace devserver
