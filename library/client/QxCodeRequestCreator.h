#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "catalogue/QxCodeMessages.h"

// Builds the request messages of the one-time-code service. Like the binary service's
// builders, every operation returns its message with the properties set from the
// arguments and the bytes already generated (or, for a text outside ISO 8859-1, not
// generated, so that it is never sent); `clientSignedMsg` may be left without a value
// until the request signs.
class QxCodeRequestCreator {
  public:
    QxCodeRequestCreator() = delete;

    // The counters travel as 8 big-endian bytes each; the app type goes out as the
    // product id.
    static VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg establishSession(
        std::optional<Bytes> serialNumber, std::optional<Bytes> hashedClientElements,
        std::optional<Bytes> existingSmsSessionId, std::optional<std::string> policy,
        std::int64_t requestCounter, std::int64_t sequenceNumber, std::int32_t languageId,
        std::int32_t appType, std::optional<std::string> clientVersion);

    static VazaQxCodeRequestActivationShortCodeReqMsg requestActivationShortCode(
        std::optional<std::string> mobileNumber, std::optional<std::string> useragent,
        std::int32_t clientSmsSupport, std::int32_t appType, std::int32_t languageId);

    static VazaQxCodeActivateShortCodeReqMsg activate(
        std::optional<std::string> identifier, std::optional<std::string> pin,
        std::optional<Bytes> hardwareData, std::optional<Bytes> activationCode,
        std::optional<std::string> mobilenumber, std::optional<std::string> useragent,
        std::int32_t appType, std::int32_t clientSmsSupport, std::int32_t languageId);

    // `startTime` goes out as the message's send time.
    static VazaQxCodeGenerateOtpReqMsg generateOtp(std::optional<Bytes> clientSignedMsg,
                                                   std::optional<std::string> policy,
                                                   std::int32_t appType, std::int32_t languageId,
                                                   std::uint64_t startTime,
                                                   std::uint64_t responseTime, bool offsetSync);

    static VazaQxCodePinStatusReqMsg getPinStatus(std::optional<Bytes> clientSignedMsg,
                                                  std::optional<std::string> policy,
                                                  std::int32_t appType, std::int32_t languageId);

    static VazaQxCodeUnblockOtpReqMsg unblock(std::optional<Bytes> clientSignedMsg,
                                              std::optional<std::string> ubc,
                                              std::optional<std::string> newPin,
                                              std::optional<std::string> policy,
                                              std::int32_t appType, std::int32_t languageId);

    static VazaQxCodeChangePinReqMsg changePin(std::optional<Bytes> clientSignedMsg,
                                               std::optional<std::string> newPin,
                                               std::optional<std::string> policy,
                                               std::int32_t appType, std::int32_t languageId);

    // The message has no place for the policy or the app type; they are accepted so that
    // every one-time-code builder takes the same leading arguments, and are not sent.
    static VazaQxCodeActivateFingerPrintReqMsg activateFingerprint(
        std::optional<Bytes> clientSignedMsg, std::optional<std::string> policy,
        std::int32_t appType, std::int32_t languageId);
};
