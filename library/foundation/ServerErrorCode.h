#pragma once

#include <cstdint>

// The error codes of the service's error reply that the library and the screens react to,
// named once. A reply carries its code as a signed 32-bit number and the service may send
// any number, so a code travels as `std::int32_t` and is compared with these names (or
// switched on as `static_cast<ServerErrorCode>(code)`); a number without a name here is
// shown with the service's own text.
enum class ServerErrorCode : std::int32_t {
    // Failures on this side: no usable answer came, or a screen reports its own refusal
    // through the same road.
    LocalFailure = -1,
    UserNotFound = 1,
    // The service could not verify the request's signature: a wrong PIN.
    ClientSignatureVerificationFailed = 2,
    // The PIN is blocked.
    TooManyPinRetries = 3,
    IdRevoked = 4,
    InsufficientFunds = 5,
    AmountMatch = 6,
    SignatureTypeNotAccepted = 7,
    // The device's counters and the service's disagree; the enrolment no longer holds.
    PinSequenceError = 8,
    UpperBalanceLimitWillBeExceeded = 9,
    SmsSendFailed = 10,
    SequenceError = 46,
    QxcodeOtpTooManyPinRetries = 48,
    // The identity has been enrolled on another device.
    IdInactive = 62,
    // A request the service cannot act on.
    BadRequest = 99,
    // The Touch ID token was refused.
    FingerprintTokenRejected = 137,
    // No 2cc assignment waits, or the one that did has expired.
    NoPendingAssignment = 138,
    AssignmentExpired = 139,
    // Two refusals of a signature without a name in the service's table; the screens
    // answer them as a wrong PIN.
    SignatureRejected = 140,
    SignatureRejectedToo = 141,
};

// Whether the code a reply carried is `named`.
constexpr bool operator==(std::int32_t code, ServerErrorCode named) {
    return code == static_cast<std::int32_t>(named);
}
