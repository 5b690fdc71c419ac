/*
 * Turns plain arguments into finished request messages. Each builder default-constructs its
 * message type, moves or copies the arguments into the properties, and ends by passing the message
 * through `generated`, which has it produce its bytes. Nothing is kept between calls, so the
 * builders can be called in any order and the caller owns what it gets back. The same argument can
 * land under different property names depending on the message, so check the mapping in each
 * builder.
 */
#include "QxCodeRequestCreator.h"

#include <utility>

#include "VizMessage.h"

namespace {

// Works for any message type with a `generateMessage` member. The message is taken by value and
// returned from the parameter, so it is moved in and moved out again.
template <class Message>
Message generated(Message message) {
    // Must come after the last property is set, as the bytes are made from the properties as they
    // stand at this call.
    message.generateMessage();
    return message;
}

}  // namespace

// The fields come by value so their buffers can be moved out. A caller that passes its struct with
// std::move hands the buffers over, while one that passes a named struct keeps its own copy
// intact.
VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg QxCodeRequestCreator::establishSession(
    EstablishSessionFields fields) {
    VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg message;
    message.midSerialNumber = std::move(fields.serialNumber);
    message.hashedClientElements = std::move(fields.hashedClientElements);
    message.existingSmsSessionId = std::move(fields.existingSmsSessionId);
    message.policyId = std::move(fields.policy);
    // Both counters change from numbers to fixed-width bytes here: 258 goes out as 00 00 00 00 00
    // 00 01 02.
    message.midRequestCounter = VizMessage::longToBytes(fields.requestCounter);
    message.midSequenceNumber = VizMessage::longToBytes(fields.sequenceNumber);
    message.languageId = fields.languageId;
    message.productId = fields.appType;
    message.clientVersion = std::move(fields.clientVersion);
    return generated(std::move(message));
}

// The last three parameters share one type, so swapping them compiles without complaint. The order
// is SMS support, app type, language.
VazaQxCodeRequestActivationShortCodeReqMsg QxCodeRequestCreator::requestActivationShortCode(
    std::optional<std::string> mobileNumber, std::optional<std::string> useragent,
    std::int32_t clientSmsSupport, std::int32_t appType, std::int32_t languageId) {
    VazaQxCodeRequestActivationShortCodeReqMsg message;
    message.phonenumber = std::move(mobileNumber);
    message.useragent = std::move(useragent);
    message.clientSmsSupport = clientSmsSupport;
    // The app type is carried as the product id here and in `activate` too, while the OTP, PIN
    // status, unblock and change PIN messages have an `appType` of their own.
    message.productId = appType;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeActivateShortCodeReqMsg QxCodeRequestCreator::activate(ActivateFields fields) {
    VazaQxCodeActivateShortCodeReqMsg message;
    message.identifier = std::move(fields.identifier);
    // The PIN is only a view of the caller's text, so the message builds its own copy, and the
    // caller's text must stay alive until then. The test is needed because reading an optional
    // without a value is undefined. An empty PIN that is present is still set, unlike an absent
    // one.
    if (fields.pin) message.pin.emplace(*fields.pin);
    message.hwData = std::move(fields.hardwareData);
    message.encodedActivationCode = std::move(fields.activationCode);
    message.mobileNumber = std::move(fields.mobilenumber);
    // The user agent fills the platform id in this message, whereas `requestActivationShortCode`
    // puts it in a property of its own name.
    message.platformId = std::move(fields.useragent);
    message.productId = fields.appType;
    message.clientSmsSupport = fields.clientSmsSupport;
    message.languageId = fields.languageId;
    return generated(std::move(message));
}

VazaQxCodeGenerateOtpReqMsg QxCodeRequestCreator::generateOtp(GenerateOtpFields fields) {
    VazaQxCodeGenerateOtpReqMsg message;
    message.clientSignedMsg = std::move(fields.clientSignedMsg);
    message.policyId = std::move(fields.policy);
    message.appType = fields.appType;
    message.languageId = fields.languageId;
    // Both times are handed on as given, with no unit conversion and no check of one against the
    // other.
    message.sendTime = fields.startTime;
    message.responseTime = fields.responseTime;
    message.offsetSyncOnly = fields.offsetSync;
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
                                                         std::optional<std::string_view> newPin,
                                                         std::optional<std::string> policy,
                                                         std::int32_t appType,
                                                         std::int32_t languageId) {
    VazaQxCodeUnblockOtpReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.ubc = std::move(ubc);
    // As with the PIN in `activate`, the view is copied into the message, and an absent new PIN
    // leaves the property as constructed.
    if (newPin) message.pinCodeNew.emplace(*newPin);
    message.policyId = std::move(policy);
    message.appType = appType;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeChangePinReqMsg QxCodeRequestCreator::changePin(std::optional<Bytes> clientSignedMsg,
                                                          std::optional<std::string_view> newPin,
                                                          std::optional<std::string> policy,
                                                          std::int32_t appType,
                                                          std::int32_t languageId) {
    VazaQxCodeChangePinReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    if (newPin) message.pinCodeNew.emplace(*newPin);
    message.policyId = std::move(policy);
    message.appType = appType;
    message.languageId = languageId;
    return generated(std::move(message));
}

VazaQxCodeActivateFingerPrintReqMsg QxCodeRequestCreator::activateFingerprint(
    std::optional<Bytes> clientSignedMsg, std::int32_t languageId) {
    VazaQxCodeActivateFingerPrintReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.languageId = languageId;
    return generated(std::move(message));
}
