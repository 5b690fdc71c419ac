#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// The one-time-code service: enrolment, SMS session and challenge, one-time codes, PIN
// status, unblock and change, and Touch ID. Same frame and envelope as the binary
// service, with type codes of its own. The values of the status, product, app type
// and language fields are the server's; they are carried as given.

// One merchant of the unblock information.
class VazaQxCodeMerchantInfo : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 122;
    VazaQxCodeMerchantInfo() : VazaMsg(kType) {}

    // A new element; the status is cut to its low byte.
    static VazaQxCodeMerchantInfo merchantInfoWithName(std::optional<std::string> name,
                                                       std::optional<std::string> details,
                                                       std::int32_t status);

    // The name of the bundle image for a merchant state: 0 ok, 1 blocked, 2 offline;
    // no image for any other value.
    static std::optional<std::string> imageForState(std::int32_t state);
    std::optional<std::string> statusImage() const { return imageForState(status); }

    std::uint8_t status = 0;
    std::optional<std::string> name;
    std::optional<std::string> details;

    // "Status: <status>, Name: <name>, Details: <details>"
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// The PIN status and the merchants for which the PIN is blocked.
class VazaQxCodeUnblockInfo : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 123;
    VazaQxCodeUnblockInfo() : VazaMsg(kType) {}

    std::int32_t pinStatus = 0;  // only its low byte travels
    std::optional<VizArray<VazaQxCodeMerchantInfo>> blockedMerchants;

    // "[ <class> : {PinStatus = <n>, Merchants = {<merchants>}]"
    std::string description() const override;

  protected:
    explicit VazaQxCodeUnblockInfo(std::uint8_t type) : VazaMsg(type) {}
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeRequestActivationShortCodeReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 93;
    VazaQxCodeRequestActivationShortCodeReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> phonenumber;
    std::optional<std::string> useragent;
    std::optional<std::string> identifier;
    std::int32_t clientSmsSupport = 0;
    std::int32_t productId = 0;
    std::int32_t languageId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeRequestActivationShortCodeRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 94;
    VazaQxCodeRequestActivationShortCodeRespMsg() : VazaMsg(kType) {}

    std::uint8_t status = 0;
    std::optional<std::string> smsTextToSendForPhoneNumberAutoDetect;
    std::optional<std::string> phoneNumberWhereToSendSms;
    bool canSetPin = false;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeActivateShortCodeReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 95;
    VazaQxCodeActivateShortCodeReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> identifier;
    std::optional<SecretText> pin;
    std::optional<Bytes> hwData;
    std::optional<Bytes> encodedActivationCode;
    std::optional<std::string> mobileNumber;
    std::optional<std::string> platformId;
    std::int32_t productId = 0;
    std::int32_t clientSmsSupport = 0;
    std::int32_t languageId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// The keys and identity of the enrolment.
class VazaQxCodeActivateShortCodeRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 96;
    VazaQxCodeActivateShortCodeRespMsg() : VazaMsg(kType) {}

    std::optional<Bytes> midSerialNumber;
    std::optional<Bytes> midKeySetId;
    std::optional<Bytes> midBasisKey;
    std::optional<Bytes> midChallengeBindingKey;
    std::optional<Bytes> midChallengeRequestKey;
    std::optional<std::string> qxNpsAccount;
    std::optional<std::string> customerId;
    std::optional<std::string> midExpiryDate;
    std::optional<std::string> commonName;
    std::optional<Bytes> smsSessionId;
    std::optional<Bytes> smsSessionData;

    // "Name: <commonName>, ID: <customerId>"
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 97;
    VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> midSerialNumber;
    std::optional<Bytes> hashedClientElements;
    std::optional<Bytes> existingSmsSessionId;
    std::optional<std::string> policyId;
    std::optional<Bytes> midRequestCounter;
    std::optional<Bytes> midSequenceNumber;
    std::int32_t productId = 0;
    std::optional<std::string> clientVersion;
    std::int32_t languageId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 98;
    VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg() : VazaMsg(kType) {}

    std::uint8_t sessionStatus = 0;
    std::optional<Bytes> challengeId;
    std::optional<Bytes> challenge;
    std::optional<Bytes> sessionDataEncrypted;
    std::int32_t updateStatus = 0;
    std::optional<std::string> updateMessage;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// Frame version 2.
class VazaQxCodeGenerateOtpReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 99;
    VazaQxCodeGenerateOtpReqMsg() : VazaMsg(kType) { setVersion(2); }

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> policyId;
    std::int32_t appType = 0;
    std::int32_t languageId = 0;
    std::uint64_t sendTime = 0;      // travels as the 8 bytes of a Long
    std::uint64_t responseTime = 0;  // likewise
    bool offsetSyncOnly = false;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeGenerateOtpRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 100;
    VazaQxCodeGenerateOtpRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> otpCode;
    // No value when the field is absent or unreadable; the parse still succeeds.
    std::optional<VazaQxCodeUnblockInfo> unblockInfo;

    // "[<class> : {unblockInfo = <info>, otpCode = <n> characters}]": the code itself
    // is never shown.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeGenerateOtpPinBlockedRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 121;
    VazaQxCodeGenerateOtpPinBlockedRespMsg() : VazaMsg(kType) {}

    std::optional<VazaQxCodeUnblockInfo> unblockInfo;

    // The description of the unblock information.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeUnblockOtpReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 101;
    VazaQxCodeUnblockOtpReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> ubc;  // the unblock code
    std::optional<SecretText> pinCodeNew;
    std::optional<std::string> policyId;
    std::int32_t appType = 0;
    std::int32_t languageId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeUnblockOtpRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 102;
    VazaQxCodeUnblockOtpRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> userMessage;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeChangePinReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 105;
    VazaQxCodeChangePinReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<SecretText> pinCodeNew;
    std::optional<std::string> policyId;
    std::int32_t appType = 0;
    std::int32_t languageId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// No fields: its arrival is the answer.
class VazaQxCodeChangePinRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 106;
    VazaQxCodeChangePinRespMsg() : VazaMsg(kType) {}
};

// Frame version 2.
class VazaQxCodePinStatusReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 107;
    VazaQxCodePinStatusReqMsg() : VazaMsg(kType) { setVersion(2); }

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> policyId;
    std::int32_t appType = 0;
    std::int32_t languageId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// The unblock information under a reply type of its own.
class VazaQxCodePinStatusRespMsg : public VazaQxCodeUnblockInfo {
  public:
    static constexpr std::uint8_t kType = 108;
    VazaQxCodePinStatusRespMsg() : VazaQxCodeUnblockInfo(kType) {}
};

class VazaQxCodeSmsActivateReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 109;
    VazaQxCodeSmsActivateReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> phonenumber;
    std::optional<std::string> activateSessionUid;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// No fields: its arrival is the answer.
class VazaQxCodeSmsActivateRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 110;
    VazaQxCodeSmsActivateRespMsg() : VazaMsg(kType) {}
};

class VazaQxCodeActivateFingerPrintReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 156;
    VazaQxCodeActivateFingerPrintReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t languageId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaQxCodeActivateFingerPrintRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 157;
    VazaQxCodeActivateFingerPrintRespMsg() : VazaMsg(kType) {}

    std::optional<Bytes> fingerprintToken;  // the Touch ID token

  protected:
    void mapFields(VizFieldMap& map) override;
};

// Adds the replies and the two element classes of this group to the reply-type table.
void registerQxCodeReplies(VazaMsgCreator::Registry& registry);
