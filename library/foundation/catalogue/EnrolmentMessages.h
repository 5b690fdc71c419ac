/*
 * Defines the messages that take a user from first contact to an enrolled device. Each class gives
 * VazaMsg its type byte, directly or through a small template, and those with fields of their own
 * map them to numbered positions for both reading and writing. The classes hold data and make no
 * decisions: the order of the steps, and whether a reply is good enough to go on, are left to the
 * code that uses them. Several messages share field names but not positions, so a mapping cannot
 * be copied from one to another unchecked.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VazaMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/SimpleMessages.h"

// Enrolment messages: the short code by SMS, enrolment with the short code and the
// new PIN, enrolment started from a web identification, and phone-number detection.

// Sent unsigned. The builder sends it with version 2; the class itself carries 1.
class VazaMid2RequestActivationShortCodeReqMsg : public VazaMsg {
  public:
    // Type 54 is the reply. The web-identification route uses its own pair, 152 and 153, with a
    // different set of fields.
    static constexpr std::uint8_t kType = 53;
    VazaMid2RequestActivationShortCodeReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> phonenumber;
    std::optional<std::string> useragent;
    // The national identity number.
    std::optional<std::string> identifier;
    // A plain integer, so an unset value is the same as 0.
    std::int32_t clientSmsSupport = 0;
    std::int32_t appType = 0;

  protected:
    // The order differs from the other messages with these fields: the phone number leads here,
    // while the detection request, type 48, starts with the identity number.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, phonenumber);
        map.stringField(1, useragent);
        map.stringField(2, identifier);
        map.intField(3, clientSmsSupport);
        map.intField(4, appType);
    }
};

// Tells how the short-code request went. It can also carry a text to send by SMS and the number to
// send it to, for detecting the phone number.
class VazaMid2RequestActivationShortCodeRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 54;
    VazaMid2RequestActivationShortCodeRespMsg() : VazaMsg(kType) {}

    // One byte wide and mapped with byteField, unlike the 32-bit numbers elsewhere in these
    // messages. A C++ stream prints this type as a character, so convert it to int before writing
    // it out.
    std::uint8_t status = 0;
    std::optional<std::string> smsTextToSendForPhonenumberAutodetect;
    std::optional<std::string> phonenumberWhereToSendSms;
    // Separate from status: both have to be looked at, as neither is worked out from the other
    // here.
    bool canSetPin = false;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.byteField(0, status);
        map.stringField(1, smsTextToSendForPhonenumberAutodetect);
        map.stringField(2, phonenumberWhereToSendSms);
        map.boolField(3, canSetPin);
    }
};

// Sent unsigned, for an enrolment that a web identification started.
class VazaMid2RequestActivationShortCodeByIpsReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 152;
    VazaMid2RequestActivationShortCodeByIpsReqMsg() : VazaMsg(kType) {}

    // The identification's pe value.
    std::optional<std::string> pe;
    // The same member name appears in reply 151, there at position 5 and here at 1.
    std::optional<std::string> requestId;
    std::optional<std::string> userAgent;
    std::int32_t clientSmsSupport = 0;
    std::int32_t appType = 0;
    std::optional<std::string> logTraceId;

  protected:
    // The three fields that request 53 also has are placed differently: the user agent is at 2
    // instead of 1, while clientSmsSupport and appType keep positions 3 and 4.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, pe);
        map.stringField(1, requestId);
        map.stringField(2, userAgent);
        map.intField(3, clientSmsSupport);
        map.intField(4, appType);
        map.stringField(5, logTraceId);
    }
};

// Returns an id and an activation code as text. Unlike reply 54 it has no status byte and no SMS
// details, so canSetPin is at position 2 rather than 3.
class VazaMid2RequestActivationShortCodeByIpsRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 153;
    VazaMid2RequestActivationShortCodeByIpsRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> dazodozId;
    std::optional<std::string> activationCode;
    bool canSetPin = false;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, dazodozId);
        map.stringField(1, activationCode);
        map.boolField(2, canSetPin);
    }
};

// Sent unsigned: enrolment with the short code and the new PIN.
class VazaMid2ActivateShortCodeReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 55;
    VazaMid2ActivateShortCodeReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> identifier;
    // Held as SecretText and mapped with secretStringField, unlike the ordinary strings around it.
    // Changing it to a plain string would lose that separate treatment.
    std::optional<SecretText> pin;
    // The device's hardware data.
    std::optional<Bytes> hwData;
    // Raw bytes, already encoded when assigned: this class does no encoding, so the text code from
    // a reply cannot be stored here directly.
    std::optional<Bytes> encodedActivationCode;
    std::optional<std::string> mobileNumber;
    std::optional<std::string> platformId;
    std::int32_t productId = 0;
    std::int32_t clientSmsSupport = 0;
    // The push token.
    std::optional<std::string> clientDeviceToken;
    // Sent as a flag at position 9 whatever its value, since the mapping has no condition.
    bool compatibility2cc = false;
    std::int32_t appType = 0;
    // Used in place of the mobile number and the identity number.
    std::optional<std::string> dazodozIdInsteadOfPhoneAndIdentifier;

  protected:
    // The id that replaces phone and identity number has its own position, 11, instead of reusing
    // theirs. Positions 0 and 4 are therefore still mapped when it is used, with those two members
    // left unset.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, identifier);
        map.secretStringField(1, pin);
        map.rawField(2, hwData);
        map.rawField(3, encodedActivationCode);
        map.stringField(4, mobileNumber);
        map.stringField(5, platformId);
        map.intField(6, productId);
        map.intField(7, clientSmsSupport);
        map.stringField(8, clientDeviceToken);
        map.boolField(9, compatibility2cc);
        map.intField(10, appType);
        map.stringField(11, dazodozIdInsteadOfPhoneAndIdentifier);
    }
};

// The user's keys and SMS session; whether the keys are usable is for the enrolment
// to decide.
class VazaMid2ActivateShortCodeRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 56;
    VazaMid2ActivateShortCodeRespMsg() : VazaMsg(kType) {}

    // The serial number, key set id and three keys are separate optionals, so one can be missing
    // while the others are there. Test each before use.
    std::optional<Bytes> midSerialNumber;
    std::optional<Bytes> midKeySetId;
    std::optional<Bytes> midBasisKey;
    std::optional<Bytes> midChallengeBindingKey;
    std::optional<Bytes> midChallengeRequestKey;
    std::optional<std::string> qxNpsAccount;
    std::optional<std::string> customerId;
    std::optional<std::string> midExpiryDate;
    // The user's name.
    std::optional<std::string> commonName;
    // Id and data belong to the same session and are mapped next to each other, at 9 and 10; keep
    // them together when storing them.
    std::optional<Bytes> smsSessionId;
    std::optional<Bytes> smsSessionData;

  protected:
    // Key material and SMS session are read as raw bytes and the account, customer and expiry
    // details as text. Swapping the kind of a field would change how its content is read.
    void mapFields(VizFieldMap& map) override {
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
};

// Has the signed message as its content. The number in angle brackets takes the place of the kType
// constant in the classes around it, and 151 is the reply.
class VazaMid2InitActivationByIpsReqMsg : public VazaMid2SignedOnlyReqMsg<150> {};

// The parameters of a web identification request, and where to send it.
class VazaMid2InitActivationByIpsRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 151;
    VazaMid2InitActivationByIpsRespMsg() : VazaMsg(kType) {}

    // These values are kept as text just as they were read; nothing here decodes or checks them.
    std::optional<std::string> pse;
    std::optional<std::string> e;
    std::optional<std::string> m;
    std::optional<std::string> op;
    // Comes from the reply, so the address is not fixed in this class, and it may be absent.
    std::optional<std::string> ipsEndpoint;
    std::optional<std::string> requestId;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, pse);
        map.stringField(1, e);
        map.stringField(2, m);
        map.stringField(3, op);
        map.stringField(4, ipsEndpoint);
        map.stringField(5, requestId);
    }
};

// Sent unsigned.
class VazaMid2RequestAutomaticPhoneNumberDetectReqMsg : public VazaMsg {
  public:
    // Its reply, type 49, brings the SMS text and the number to send it to.
    static constexpr std::uint8_t kType = 48;
    VazaMid2RequestAutomaticPhoneNumberDetectReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> identifier;
    std::int32_t clientSmsSupport = 0;
    std::int32_t appType = 0;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, identifier);
        map.intField(1, clientSmsSupport);
        map.intField(2, appType);
    }
};

class VazaMid2RequestAutomaticPhoneNumberDetectRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 49;
    VazaMid2RequestAutomaticPhoneNumberDetectRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> smsTextToSendForPhonenumberAutodetect;
    // Spelt with a capital N here, unlike the short-code reply.
    std::optional<std::string> phoneNumberWhereToSendSms;

  protected:
    // Reply 54 has the same two texts at 1 and 2, behind its status byte. With no status here they
    // start at 0.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, smsTextToSendForPhonenumberAutodetect);
        map.stringField(1, phoneNumberWhereToSendSms);
    }
};

// Reports a phone number together with the id of the detection session it belongs to. The reply,
// type 47, has no fields.
class VazaMid2AutomaticNumDetectReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 46;
    VazaMid2AutomaticNumDetectReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> phonenumber;
    std::optional<std::string> automaticNumDetectSessionUid;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, phonenumber);
        map.stringField(1, automaticNumDetectSessionUid);
    }
};

class VazaMid2AutomaticNumDetectRespMsg : public VazaMid2EmptyRespMsg<47> {};

// Has the same layout as the detection message 46, a phone number and then a session id, but under
// its own type number, so the two must not be swapped.
class VazaMid2SmsActivateReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 117;
    VazaMid2SmsActivateReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> phonenumber;
    std::optional<std::string> activateSessionUid;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, phonenumber);
        map.stringField(1, activateSessionUid);
    }
};

// Has no fields to read, so there is nothing in it to check beyond its type.
class VazaMid2SmsActivateRespMsg : public VazaMid2EmptyRespMsg<118> {};

// A nested element, in the reply-type table only.
class VazaMid2ActivateSmsAutodetectDataMsg : public VazaMsg {
  public:
    // Not part of a request and reply pair, so there is no partner number next to it.
    static constexpr std::uint8_t kType = 126;
    VazaMid2ActivateSmsAutodetectDataMsg() : VazaMsg(kType) {}

    std::optional<std::string> activateSessionUid;
    std::int32_t clientSmsSupport = 0;
    std::optional<std::string> identifier;
    // Raw key bytes held in an ordinary Bytes member, with no secret type as the PIN has, so take
    // care not to log them.
    std::optional<Bytes> sessionKey;
    std::optional<std::string> useragent;
    std::int32_t appType = 0;

  protected:
    // Several names recur from request 53 in another order: clientSmsSupport is at 1 here and 3
    // there, useragent at 4 here and 1 there. The identifier is at 2 in both.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, activateSessionUid);
        map.intField(1, clientSmsSupport);
        map.stringField(2, identifier);
        map.rawField(3, sessionKey);
        map.stringField(4, useragent);
        map.intField(5, appType);
    }
};

// Adds the replies and elements above to the reply-type table.
void registerEnrolmentReplies(VazaMsgCreator::Registry& registry);
