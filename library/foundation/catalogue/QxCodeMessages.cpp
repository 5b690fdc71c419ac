/*
 * Gives the QxCode messages their field numbers, their readable text and their place in the
 * reply-type table. Each mapFields runs in both directions, and map.generating() tells which one
 * is under way. Members are handed to the map by reference, except pinStatus, sendTime and
 * responseTime, whose types differ from their fields: a local stands in for each and is copied
 * back only when reading. The descriptions build on one another, from the OTP replies through the
 * unblock info down to each blocked merchant.
 */
#include "catalogue/QxCodeMessages.h"

#include "VAZLogger.h"

namespace {

// The pointer leads into the string's own buffer, so use it before that string changes or goes
// away. An empty string gives empty text, while an absent one gives "(null)".
const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : "(null)";
}

}  // namespace

VazaQxCodeMerchantInfo VazaQxCodeMerchantInfo::merchantInfoWithName(
    std::optional<std::string> name, std::optional<std::string> details, std::int32_t status) {
    VazaQxCodeMerchantInfo info;
    info.name = std::move(name);
    info.details = std::move(details);
    // Keeps the low byte only: 1 stays 1, but 257 also becomes 1. imageForState takes the full
    // number, so it has an image for 1 and none for 257.
    info.status = static_cast<std::uint8_t>(status);
    return info;
}

std::optional<std::string> VazaQxCodeMerchantInfo::imageForState(std::int32_t state) {
    switch (state) {
        case 0:
            return "brukersted_ok.png";
        case 1:
            return "brukersted_blokkert.png";
        case 2:
            return "brukersted_offline.png";
        default:
            // Any other state has no image, so callers must be ready for an absent result.
            return std::nullopt;
    }
}

std::string VazaQxCodeMerchantInfo::description() const {
    return formatText("Status: %i, Name: %s, Details: %s", status, textOrNull(name),
                      textOrNull(details));
}

void VazaQxCodeMerchantInfo::mapFields(VizFieldMap& map) {
    map.byteField(0, status);
    map.stringField(1, name);
    map.stringField(2, details);
}

std::string VazaQxCodeUnblockInfo::description() const {
    std::string merchants = "(null)";
    // An absent list stays "(null)", while a present but empty list puts nothing between the
    // braces.
    if (blockedMerchants) {
        merchants.clear();
        for (const auto& merchant : *blockedMerchants) {
            // Works as a test for the first merchant because a merchant's description is never
            // empty: it begins with "Status: ".
            if (!merchants.empty()) merchants += ", ";
            merchants += merchant.description();
        }
    }
    return formatText("[ %s : {PinStatus = %i, Merchants = {%s}]", className().c_str(), pinStatus,
                      merchants.c_str());
}

void VazaQxCodeUnblockInfo::mapFields(VizFieldMap& map) {
    // The field is a single byte and pinStatus is wider, so a local byte is mapped in its place:
    // 258 would go out as 2.
    auto lowByte = static_cast<std::uint8_t>(pinStatus);
    map.byteField(0, lowByte);
    // Only reading changes the member. While generating it keeps its full value, even if just the
    // low byte went out.
    if (!map.generating()) pinStatus = lowByte;
    map.vizArrayField(1, blockedMerchants);
}

void VazaQxCodeRequestActivationShortCodeReqMsg::mapFields(VizFieldMap& map) {
    map.stringField(0, phonenumber);
    map.stringField(1, useragent);
    map.stringField(2, identifier);
    map.intField(3, clientSmsSupport);
    map.intField(4, productId);
    map.intField(5, languageId);
}

void VazaQxCodeRequestActivationShortCodeRespMsg::mapFields(VizFieldMap& map) {
    map.byteField(0, status);
    map.stringField(1, smsTextToSendForPhoneNumberAutoDetect);
    map.stringField(2, phoneNumberWhereToSendSms);
    map.boolField(3, canSetPin);
}

void VazaQxCodeActivateShortCodeReqMsg::mapFields(VizFieldMap& map) {
    map.stringField(0, identifier);
    map.secretStringField(1, pin);
    map.rawField(2, hwData);
    map.rawField(3, encodedActivationCode);
    map.stringField(4, mobileNumber);
    map.stringField(5, platformId);
    map.intField(6, productId);
    map.intField(7, clientSmsSupport);
    map.intField(8, languageId);
}

std::string VazaQxCodeActivateShortCodeRespMsg::description() const {
    // Uses just the name and the customer id, which keeps the keys and session data of the reply
    // out of the text.
    return formatText("Name: %s, ID: %s", textOrNull(commonName), textOrNull(customerId));
}

void VazaQxCodeActivateShortCodeRespMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, midSerialNumber);
    map.rawField(1, midKeySetId);
    map.rawField(2, midBasisKey);
    map.rawField(3, midChallengeBindingKey);
    map.rawField(4, midChallengeRequestKey);
    map.stringField(5, qxNpsAccount);
    map.stringField(6, customerId);
    map.stringField(7, midExpiryDate);
    map.stringField(8, commonName);
    map.rawField(9, smsSessionId);
    map.rawField(10, smsSessionData);
}

void VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, midSerialNumber);
    map.rawField(1, hashedClientElements);
    map.rawField(2, existingSmsSessionId);
    map.stringField(3, policyId);
    map.rawField(4, midRequestCounter);
    map.rawField(5, midSequenceNumber);
    map.intField(6, productId);
    map.stringField(7, clientVersion);
    map.intField(8, languageId);
}

void VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg::mapFields(VizFieldMap& map) {
    map.byteField(0, sessionStatus);
    map.rawField(1, challengeId);
    map.rawField(2, challenge);
    map.rawField(3, sessionDataEncrypted);
    map.intField(4, updateStatus);
    map.stringField(5, updateMessage);
}

void VazaQxCodeGenerateOtpReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.stringField(1, policyId);
    map.intField(2, appType);
    map.intField(3, languageId);
    // The members are unsigned, but longField works on a signed 64-bit value. The casts keep the
    // bit pattern, so the highest unsigned value goes out as -1 and comes back unchanged.
    auto send = static_cast<std::int64_t>(sendTime);
    auto response = static_cast<std::int64_t>(responseTime);
    map.longField(4, send);
    map.longField(5, response);
    // When reading, the map has put the results in the two locals, and without this step the
    // members would keep their old values. When generating there is nothing to bring back.
    if (!map.generating()) {
        sendTime = static_cast<std::uint64_t>(send);
        responseTime = static_cast<std::uint64_t>(response);
    }
    map.boolField(6, offsetSyncOnly);
}

std::string VazaQxCodeGenerateOtpRespMsg::description() const {
    const std::string info = unblockInfo ? unblockInfo->description() : "(null)";
    // Shows how long the code is and not the code itself: a code of six characters reads "6
    // characters".
    const std::string code =
        otpCode ? formatText("%zu characters", otpCode->size()) : std::string("(null)");
    return formatText("[%s : {unblockInfo = %s, otpCode = %s}]", className().c_str(), info.c_str(),
                      code.c_str());
}

void VazaQxCodeGenerateOtpRespMsg::mapFields(VizFieldMap& map) {
    map.stringField(0, otpCode);
    map.vizField(1, unblockInfo);
}

std::string VazaQxCodeGenerateOtpPinBlockedRespMsg::description() const {
    return unblockInfo ? unblockInfo->description() : "(null)";
}

void VazaQxCodeGenerateOtpPinBlockedRespMsg::mapFields(VizFieldMap& map) {
    // Field 0 here, but field 1 in VazaQxCodeGenerateOtpRespMsg, where the code comes first.
    map.vizField(0, unblockInfo);
}

void VazaQxCodeUnblockOtpReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.stringField(1, ubc);
    map.secretStringField(2, pinCodeNew);
    map.stringField(3, policyId);
    map.intField(4, appType);
    map.intField(5, languageId);
}

void VazaQxCodeUnblockOtpRespMsg::mapFields(VizFieldMap& map) {
    map.stringField(0, userMessage);
}

void VazaQxCodeChangePinReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.secretStringField(1, pinCodeNew);
    map.stringField(2, policyId);
    map.intField(3, appType);
    map.intField(4, languageId);
}

void VazaQxCodePinStatusReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.stringField(1, policyId);
    map.intField(2, appType);
    map.intField(3, languageId);
}

void VazaQxCodeSmsActivateReqMsg::mapFields(VizFieldMap& map) {
    map.stringField(0, phonenumber);
    map.stringField(1, activateSessionUid);
}

void VazaQxCodeActivateFingerPrintReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.intField(1, languageId);
}

void VazaQxCodeActivateFingerPrintRespMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, fingerprintToken);
}

void registerQxCodeReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaQxCodeRequestActivationShortCodeRespMsg>();
    registry.add<VazaQxCodeActivateShortCodeRespMsg>();
    registry.add<VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg>();
    registry.add<VazaQxCodeGenerateOtpRespMsg>();
    registry.add<VazaQxCodeUnblockOtpRespMsg>();
    registry.add<VazaQxCodeChangePinRespMsg>();
    registry.add<VazaQxCodePinStatusRespMsg>();
    registry.add<VazaQxCodeSmsActivateRespMsg>();
    registry.add<VazaQxCodeGenerateOtpPinBlockedRespMsg>();
    registry.add<VazaQxCodeMerchantInfo>();
    // Also travels as a nested element, through vizField, in both OTP replies above; the table
    // lists it next to the replies that carry it.
    registry.add<VazaQxCodeUnblockInfo>();
    registry.add<VazaQxCodeActivateFingerPrintRespMsg>();
}
