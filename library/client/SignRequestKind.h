#pragma once

#include <cstdint>

// What a sign request asks the person to approve, as its `type` names it. The type comes
// from outside as a signed 64-bit number and may hold any value, so it travels as
// `std::int64_t` and is compared with these names (or switched on as
// `static_cast<SignRequestKind>(type)`).
enum class SignRequestKind : std::int64_t {
    // Not yet known: the request has not been read.
    Unknown = 0,
    // A payment from the person's stored-value account.
    Payment = 1,
    Identification = 2,
    // A payment with the person's card and its card code.
    LoadAndPay = 3,
    // An identification that carries an SSID challenge.
    SsidIdentification = 4,
};

// Whether the type a request carries is `kind`.
constexpr bool operator==(std::int64_t type, SignRequestKind kind) {
    return type == static_cast<std::int64_t>(kind);
}

constexpr std::int64_t typeNumber(SignRequestKind kind) {
    return static_cast<std::int64_t>(kind);
}
