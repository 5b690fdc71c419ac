#pragma once

#include <cstdint>

#include "Bytes.h"

// The error replies of the binary service's signed operations: the codes the device
// knows (its screens react to several of them), and a few of the service's own, whose
// texts the device shows as they stand.
namespace devserver::errors {

constexpr std::int32_t kUserNotFound = 1;
constexpr std::int32_t kSignatureFailed = 2;
constexpr std::int32_t kTooManyPinRetries = 3;
constexpr std::int32_t kInsufficientFunds = 5;
constexpr std::int32_t kSignatureTypeNotAccepted = 7;
constexpr std::int32_t kPinSequence = 8;
constexpr std::int32_t kUpperBalanceLimit = 9;
constexpr std::int32_t kWrongUnblockCode = 12;
constexpr std::int32_t kWrongSecurityAnswers = 13;
constexpr std::int32_t kNoPaymentCard = 14;
constexpr std::int32_t kSequence = 46;
constexpr std::int32_t kFingerprintTokenRejected = 137;
// The enrolment check and the passive 2cc request ask for a pending 2cc assignment:
// there is none, or the one there was has expired.
constexpr std::int32_t kNoPendingAssignment = 138;
constexpr std::int32_t kAssignmentExpired = 139;
// The service has no skin for that merchant and skin pair.
constexpr std::int32_t kSkinNotFound = 97;
constexpr std::int32_t kNotStored = 98;
constexpr std::int32_t kBadRequest = 99;

// The error reply frame for `code`, with its texts; an unknown code answers as a
// request not understood.
Bytes reply(std::int32_t code);

}  // namespace devserver::errors
