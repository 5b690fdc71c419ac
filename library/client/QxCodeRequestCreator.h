#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

    struct EstablishSessionFields {
        std::optional<Bytes> serialNumber{};
        std::optional<Bytes> hashedClientElements{};
        std::optional<Bytes> existingSmsSessionId{};
        std::optional<std::string> policy{};
        std::int64_t requestCounter = 0;
        std::int64_t sequenceNumber = 0;
        std::int32_t languageId = 0;
        std::int32_t appType = 0;
        std::optional<std::string> clientVersion{};
    };
    // The counters travel as 8 big-endian bytes each; the app type goes out as the
    // product id.
    static VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg establishSession(
        EstablishSessionFields fields);

    static VazaQxCodeRequestActivationShortCodeReqMsg requestActivationShortCode(
        std::optional<std::string> mobileNumber, std::optional<std::string> useragent,
        std::int32_t clientSmsSupport, std::int32_t appType, std::int32_t languageId);

    struct ActivateFields {
        std::optional<std::string> identifier{};
        // Borrowed and copied once, into the message.
        std::optional<std::string_view> pin{};
        std::optional<Bytes> hardwareData{};
        std::optional<Bytes> activationCode{};
        std::optional<std::string> mobilenumber{};
        std::optional<std::string> useragent{};
        std::int32_t appType = 0;
        std::int32_t clientSmsSupport = 0;
        std::int32_t languageId = 0;
    };
    static VazaQxCodeActivateShortCodeReqMsg activate(ActivateFields fields);

    struct GenerateOtpFields {
        std::optional<Bytes> clientSignedMsg{};
        std::optional<std::string> policy{};
        std::int32_t appType = 0;
        std::int32_t languageId = 0;
        // Goes out as the message's send time.
        std::uint64_t startTime = 0;
        std::uint64_t responseTime = 0;
        bool offsetSync = false;
    };
    static VazaQxCodeGenerateOtpReqMsg generateOtp(GenerateOtpFields fields);

    static VazaQxCodePinStatusReqMsg getPinStatus(std::optional<Bytes> clientSignedMsg,
                                                  std::optional<std::string> policy,
                                                  std::int32_t appType, std::int32_t languageId);

    static VazaQxCodeUnblockOtpReqMsg unblock(std::optional<Bytes> clientSignedMsg,
                                              std::optional<std::string> ubc,
                                              std::optional<std::string_view> newPin,
                                              std::optional<std::string> policy,
                                              std::int32_t appType, std::int32_t languageId);

    static VazaQxCodeChangePinReqMsg changePin(std::optional<Bytes> clientSignedMsg,
                                               std::optional<std::string_view> newPin,
                                               std::optional<std::string> policy,
                                               std::int32_t appType, std::int32_t languageId);

    // The message has no place for a policy or an app type.
    static VazaQxCodeActivateFingerPrintReqMsg activateFingerprint(
        std::optional<Bytes> clientSignedMsg, std::int32_t languageId);
};
