#include "QxCodeRequestCreator.h"

#include <utility>

#include "VizMessage.h"

namespace {

template <class Message>
Message generated(Message message) {
    message.generateMessage();
    return message;
}

}  // namespace

VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg QxCodeRequestCreator::establishSession(
    std::optional<Bytes> serialNumber, std::optional<Bytes> hashedClientElements,
    std::optional<Bytes> existingSmsSessionId, std::optional<std::string> policy,
    std::int64_t requestCounter, std::int64_t sequenceNumber, std::int32_t languageId,
    std::int32_t appType, std::optional<std::string> clientVersion) {
    VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg message;
    message.midSerialNumber = std::move(serialNumber);
    message.hashedClientElements = std::move(hashedClientElements);
    message.existingSmsSessionId = std::move(existingSmsSessionId);
    message.policyId = std::move(policy);
    message.midRequestCounter = VizMessage::longToBytes(requestCounter);
    message.midSequenceNumber = VizMessage::longToBytes(sequenceNumber);
    message.languageId = languageId;
    message.productId = appType;
    message.clientVersion = std::move(clientVersion);
    return generated(std::move(message));
}

VazaQxCodeRequestActivationShortCodeReqMsg QxCodeRequestCreator::requestActivationShortCode(
    std::optional<std::string> mobileNumber, std::optional<std::string> useragent,
    std::int32_t clientSmsSupport, std::int32_t appType, std::int32_t languageId) {
    VazaQxCodeRequestActivationShortCodeReqMsg message;
    message.phonenumber = std::move(mobileNumber);
    message.useragent = std::move(useragent);
    message.clientSmsSupport = clientSmsSupport;
    message.productId = appType;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeActivateShortCodeReqMsg QxCodeRequestCreator::activate(
    std::optional<std::string> identifier, std::optional<std::string> pin,
    std::optional<Bytes> hardwareData, std::optional<Bytes> activationCode,
    std::optional<std::string> mobilenumber, std::optional<std::string> useragent,
    std::int32_t appType, std::int32_t clientSmsSupport, std::int32_t languageId) {
    VazaQxCodeActivateShortCodeReqMsg message;
    message.identifier = std::move(identifier);
    message.pin = std::move(pin);
    message.hwData = std::move(hardwareData);
    message.encodedActivationCode = std::move(activationCode);
    message.mobileNumber = std::move(mobilenumber);
    message.platformId = std::move(useragent);
    message.productId = appType;
    message.clientSmsSupport = clientSmsSupport;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeGenerateOtpReqMsg QxCodeRequestCreator::generateOtp(
    std::optional<Bytes> clientSignedMsg, std::optional<std::string> policy, std::int32_t appType,
    std::int32_t languageId, std::uint64_t startTime, std::uint64_t responseTime, bool offsetSync) {
    VazaQxCodeGenerateOtpReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.policyId = std::move(policy);
    message.appType = appType;
    message.languageId = languageId;
    message.sendTime = startTime;
    message.responseTime = responseTime;
    message.offsetSyncOnly = offsetSync;
    return generated(std::move(message));
}

VazaQxCodePinStatusReqMsg QxCodeRequestCreator::getPinStatus(std::optional<Bytes> clientSignedMsg,
                                                             std::optional<std::string> policy,
                                                             std::int32_t appType,
                                                             std::int32_t languageId) {
    VazaQxCodePinStatusReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.policyId = std::move(policy);
    message.appType = appType;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeUnblockOtpReqMsg QxCodeRequestCreator::unblock(std::optional<Bytes> clientSignedMsg,
                                                         std::optional<std::string> ubc,
                                                         std::optional<std::string> newPin,
                                                         std::optional<std::string> policy,
                                                         std::int32_t appType,
                                                         std::int32_t languageId) {
    VazaQxCodeUnblockOtpReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.ubc = std::move(ubc);
    message.pinCodeNew = std::move(newPin);
    message.policyId = std::move(policy);
    message.appType = appType;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeChangePinReqMsg QxCodeRequestCreator::changePin(std::optional<Bytes> clientSignedMsg,
                                                          std::optional<std::string> newPin,
                                                          std::optional<std::string> policy,
                                                          std::int32_t appType,
                                                          std::int32_t languageId) {
    VazaQxCodeChangePinReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.pinCodeNew = std::move(newPin);
    message.policyId = std::move(policy);
    message.appType = appType;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeActivateFingerPrintReqMsg QxCodeRequestCreator::activateFingerprint(
    std::optional<Bytes> clientSignedMsg, std::optional<std::string> /*policy*/,
    std::int32_t /*appType*/, std::int32_t languageId) {
    VazaQxCodeActivateFingerPrintReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.languageId = languageId;
    return generated(std::move(message));
}
