#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "PlatformError.h"

// One row of the users database: an enrolled identity with its keys, counters and SMS
// session. A plain value; "no value" and empty stay apart, as they do in the table.
class QxidUserInfo {
  public:
    // The keys are wiped with the record.
    ~QxidUserInfo();

    std::int64_t clientSequenceNo = 0;
    std::int64_t requestCounter = 0;
    std::int64_t userId = 0;
    std::int32_t wrongPinCounter = 0;
    std::optional<std::string> commonName;
    std::optional<std::string> customerId;
    std::optional<std::string> imagePath;
    std::optional<std::string> midExpiryDate;
    std::optional<std::string> midServerVersion;
    std::optional<std::string> midVersionActivate;
    std::optional<std::string> mobileNumber;
    std::optional<std::string> npsAccount;
    std::optional<Bytes> midBasisKey;
    std::optional<Bytes> midChallengeBindingKey;
    std::optional<Bytes> midChallengeRequestKey;
    std::optional<Bytes> midKeySetId;
    std::optional<Bytes> midSerialNumber;
    std::optional<Bytes> smsSessionData;
    std::optional<Bytes> smsSessionId;
    // Why a key of the row was refused when it was read (it did not authenticate): the key
    // then has no value. Not a column.
    std::optional<PlatformError> keyError;

    // "{name:value, ...}" over every property in declaration order. Byte fields (keys,
    // ids, session data) show only their length, so the text is safe to log.
    std::string description() const;
    std::string propDescription() const { return description(); }

    bool operator==(const QxidUserInfo&) const = default;
};
