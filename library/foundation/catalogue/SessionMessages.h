#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QXSAccount.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/SimpleMessages.h"

// Messages that open a session and carry login, logout, device and Touch ID operations.

// Opens every signed exchange: binds the user's counters and asks for a challenge.
class VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 57;
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> midSerialNumber;
    // SHA-1 of the client elements.
    std::optional<Bytes> hashedClientElements;
    // The SMS session id the device holds, or the 2cc session id.
    std::optional<Bytes> existingSmsSessionId;
    std::optional<std::string> policyId;
    // 8 bytes big-endian each.
    std::optional<Bytes> midRequestCounter;
    std::optional<Bytes> midSequenceNumber;
    // 1 marks a 2cc session.
    std::int32_t clientContext = 0;
    bool compatibility2cc = false;
    bool returnPaymentCardInfo = false;
    bool returnAccountInfo = false;

    // The lengths of serial number and counters only: together they identify the
    // device's place in its signing sequence.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, midSerialNumber);
        map.rawField(1, hashedClientElements);
        map.rawField(2, existingSmsSessionId);
        map.stringField(3, policyId);
        map.rawField(4, midRequestCounter);
        map.rawField(5, midSequenceNumber);
        map.intField(6, clientContext);
        map.boolField(7, compatibility2cc);
        map.boolField(8, returnPaymentCardInfo);
        map.boolField(9, returnAccountInfo);
    }
};

// The session status with the challenge to sign and, on request, accounts and cards.
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 58;
    VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg() : VazaMsg(kType) {}

    // 1 challenge created, 3 a new SMS session must be set up, else a session error.
    std::uint8_t sessionStatus = 0;
    std::optional<Bytes> challengeId;
    std::optional<Bytes> challenge;
    // The enciphered VazaMid2SessionDataMsg.
    std::optional<Bytes> sessionDataEncrypted;
    std::optional<std::string> requestId2cc;
    std::optional<std::string> assignmentJson;
    std::int32_t policy3d = 0;
    std::optional<std::string> controlCode3d;
    std::optional<VizArray<VazaMid2PaymentCardMsg>> paymentCards;
    bool hasQxAccount = false;
    bool hasDivoAccount = false;
    std::optional<std::string> accountNumber;
    std::optional<std::string> accountDescription;
    std::int64_t balanceOre = 0;
    std::optional<std::string> currency;
    std::optional<std::string> dazodozId;
    std::optional<std::string> accountNumberDivo;
    std::optional<std::string> accountDescriptionDivo;
    std::int64_t balanceOreDivo = 0;
    std::optional<std::string> currencyDivo;
    std::optional<std::string> dazodozIdDivo;
    std::optional<std::string> depositAccountNumberMasked;
    bool pinBlocked = false;
    bool loggedIn = false;

    // Made by parse for the accounts the flags name, with the first card of each kind;
    // never written by generation.
    std::optional<QXSAccount> qxAccount;
    std::optional<QXSAccount> divoAccount;

    bool parseMessage() override;

    // A summary for the log: flags, policy and lengths; never the challenge or the
    // control code themselves.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.byteField(0, sessionStatus);
        map.rawField(1, challengeId);
        map.rawField(2, challenge);
        map.rawField(3, sessionDataEncrypted);
        map.stringField(4, requestId2cc);
        map.stringField(5, assignmentJson);
        map.intField(6, policy3d);
        map.stringField(7, controlCode3d);
        map.vizArrayField(8, paymentCards);
        map.boolField(9, hasQxAccount);
        map.boolField(10, hasDivoAccount);
        map.stringField(11, accountNumber);
        map.stringField(12, accountDescription);
        map.longField(13, balanceOre);
        map.stringField(14, currency);
        map.stringField(15, dazodozId);
        map.stringField(16, accountNumberDivo);
        map.stringField(17, accountDescriptionDivo);
        map.longField(18, balanceOreDivo);
        map.stringField(19, currencyDivo);
        map.stringField(20, dazodozIdDivo);
        map.stringField(21, depositAccountNumberMasked);
        map.boolField(22, pinBlocked);
        map.boolField(23, loggedIn);
    }
};

// The user's SMS session, carried enciphered in the session-status reply.
class VazaMid2SessionDataMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 50;
    VazaMid2SessionDataMsg() : VazaMsg(kType) {}

    std::optional<Bytes> smsSessionId;
    std::optional<Bytes> smsSessionData;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, smsSessionId);
        map.rawField(1, smsSessionData);
    }
};

class VazaMid2AppLoginReqMsg : public VazaMid2SignedOnlyReqMsg<142> {};
class VazaMid2AppLoginRespMsg : public VazaMid2EmptyRespMsg<143> {};
class VazaMid2AppLogoutReqMsg : public VazaMid2SignedOnlyReqMsg<140> {};
class VazaMid2AppLogoutRespMsg : public VazaMid2EmptyRespMsg<141> {};

class VazaMid2SetDeviceTokenReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 115;
    VazaMid2SetDeviceTokenReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t merchantId = 0;
    std::optional<std::string> policy;
    // The push token as hexadecimal text.
    std::optional<std::string> clientDeviceToken;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.intField(1, merchantId);
        map.stringField(2, policy);
        map.stringField(3, clientDeviceToken);
    }
};

class VazaMid2SetDeviceTokenRespMsg : public VazaMid2EmptyRespMsg<116> {};

// Sent unsigned.
class VazaMid2GetSkinDataReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 51;
    VazaMid2GetSkinDataReqMsg() : VazaMsg(kType) {}

    std::int32_t skinId = 0;
    std::int32_t merchantId = 0;
    // The scale of the images wanted.
    std::int32_t scale = 0;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.intField(0, skinId);
        map.intField(1, merchantId);
        map.intField(2, scale);
    }
};

class VazaMid2GetSkinDataRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 52;
    VazaMid2GetSkinDataRespMsg() : VazaMsg(kType) {}

    // The skin as JSON text.
    std::optional<std::string> skinData;

  protected:
    void mapFields(VizFieldMap& map) override { map.stringField(0, skinData); }
};

class VazaMid2ActivateFingerprintReqMsg : public VazaMid2SignedOnlyReqMsg<148> {};

class VazaMid2ActivateFingerprintRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 149;
    VazaMid2ActivateFingerprintRespMsg() : VazaMsg(kType) {}

    // The Touch ID token the device stores and later signs with.
    std::optional<Bytes> fingerprintToken;

  protected:
    void mapFields(VizFieldMap& map) override { map.rawField(0, fingerprintToken); }
};

class VazaMid2MonitorReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 89;
    VazaMid2MonitorReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t merchantId = 0;
    std::optional<std::string> policy;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.intField(1, merchantId);
        map.stringField(2, policy);
    }
};

class VazaMid2MonitorRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 90;
    VazaMid2MonitorRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> commonName;
    std::optional<std::string> dazodozId;
    std::int64_t balanceOre = 0;
    std::optional<std::string> currency;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, commonName);
        map.stringField(1, dazodozId);
        map.longField(2, balanceOre);
        map.stringField(3, currency);
    }
};

// A plain holder of application-type facts; no type code and no fields.
class VazaMid2AppTypeProperties : public VazaMsg {
  public:
    bool isNewPinRegime = false;
    std::int32_t appType = 0;
    std::int32_t appTypeGroup = 0;
    std::int32_t cmsProductId = 0;
    bool canSetPin = false;
    std::optional<std::string> dazodozId;
};

// Adds the replies and elements above to the reply-type table.
void registerSessionReplies(VazaMsgCreator::Registry& registry);
