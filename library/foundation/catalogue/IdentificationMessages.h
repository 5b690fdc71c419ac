/*
 * Lays out messages whose public members hold the values and whose mapFields ties each member to a
 * numbered field. One mapFields serves both writing and reading, because the map gets the members
 * by reference, so a changed number alters both directions at once. The numbers are the agreement
 * with the other end: keep them as they are and never repeat one within a class. In the request
 * and reply pairs here the reply's type code is the request's plus one, as with 67 and 68.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VazaMsg.h"
#include "VazaMsgCreator.h"
#include "VizMessage.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/SimpleMessages.h"

// Identification to a merchant, the 2cc channel, the enrolment check, and the user's
// service id and identification level.

// The three identify requests share their fields; each keeps its own type code.
class VazaMid2IdentifyPresentReqFields : public VazaMsg {
  public:
    // Optional members can be absent, but the plain numbers and flags cannot: an unset merchantId
    // counts as 0 and an unset includeDivoAccount as false.
    std::optional<Bytes> clientSignedMsg;
    std::optional<Bytes> merchantSignedMsg;
    std::int32_t merchantId = 0;
    std::optional<std::string> policy;
    bool includeDivoAccount = false;

  protected:
    // Protected, so that only a derived class can build these fields, and it has to supply its own
    // type code. The base has no kType.
    explicit VazaMid2IdentifyPresentReqFields(std::uint8_t type) : VazaMsg(type) {}
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.rawField(1, merchantSignedMsg);
        map.intField(2, merchantId);
        map.stringField(3, policy);
        map.boolField(4, includeDivoAccount);
    }
};

class VazaMid2IdentifyUserPresentReqMsg : public VazaMid2IdentifyPresentReqFields {
  public:
    static constexpr std::uint8_t kType = 67;
    // Passing kType before the base is built works because it is a compile-time constant and not
    // part of the object.
    VazaMid2IdentifyUserPresentReqMsg() : VazaMid2IdentifyPresentReqFields(kType) {}
};

class VazaMid2IdentifyDevicePresentReqMsg : public VazaMid2IdentifyPresentReqFields {
  public:
    static constexpr std::uint8_t kType = 69;
    VazaMid2IdentifyDevicePresentReqMsg() : VazaMid2IdentifyPresentReqFields(kType) {}
};

// Like the other identify requests, but without the policy.
class VazaMid2IdentifyIdentifierPresentReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 85;
    VazaMid2IdentifyIdentifierPresentReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<Bytes> merchantSignedMsg;
    std::int32_t merchantId = 0;
    bool includeDivoAccount = false;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.rawField(1, merchantSignedMsg);
        map.intField(2, merchantId);
        // With no policy ahead of it, this flag is field 3, where VazaMid2IdentifyPresentReqFields
        // has it at 4. That shift keeps this class from sharing the base.
        map.boolField(3, includeDivoAccount);
    }
};

// The three identify replies share their fields: the own account in 0 to 3, the
// Divo account in 6 to 8, and which of the two exist in 4 and 5.
class VazaMid2IdentifyPresentRespFields : public VazaMsg {
  public:
    std::optional<std::string> commonName;
    std::optional<std::string> dazodozId;
    // Starts at 0, which an existing account can also hold, so look at hasQxAccount to tell an
    // empty account from none. It counts øre: 12345 is 123.45 kroner.
    std::int64_t balanceOre = 0;
    std::optional<std::string> currency;
    bool hasQxAccount = false;
    bool hasDivoAccount = false;
    std::optional<std::string> dazodozIdDivo;
    std::int64_t balanceOreDivo = 0;
    std::optional<std::string> currencyDivo;

  protected:
    explicit VazaMid2IdentifyPresentRespFields(std::uint8_t type) : VazaMsg(type) {}
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, commonName);
        map.stringField(1, dazodozId);
        map.longField(2, balanceOre);
        map.stringField(3, currency);
        map.boolField(4, hasQxAccount);
        map.boolField(5, hasDivoAccount);
        map.stringField(6, dazodozIdDivo);
        map.longField(7, balanceOreDivo);
        map.stringField(8, currencyDivo);
    }
};

// Adds nothing but its type code; a field added to the base reaches all three identify replies.
class VazaMid2IdentifyUserPresentRespMsg : public VazaMid2IdentifyPresentRespFields {
  public:
    static constexpr std::uint8_t kType = 68;
    VazaMid2IdentifyUserPresentRespMsg() : VazaMid2IdentifyPresentRespFields(kType) {}
};

class VazaMid2IdentifyDevicePresentRespMsg : public VazaMid2IdentifyPresentRespFields {
  public:
    static constexpr std::uint8_t kType = 70;
    VazaMid2IdentifyDevicePresentRespMsg() : VazaMid2IdentifyPresentRespFields(kType) {}
};

class VazaMid2IdentifyIdentifierPresentRespMsg : public VazaMid2IdentifyPresentRespFields {
  public:
    static constexpr std::uint8_t kType = 86;
    VazaMid2IdentifyIdentifierPresentRespMsg() : VazaMid2IdentifyPresentRespFields(kType) {}
};

// First step of the 2cc channel. VazaMid2Commit2ccReqMsg has fields named requestId2cc, as in this
// request, and midId, as in its reply, so a caller needs both values again for the commit.
class VazaMid2Initiate2ccAuthenticationReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 111;
    VazaMid2Initiate2ccAuthenticationReqMsg() : VazaMsg(kType) {}

    std::optional<std::string> phonenumber;
    std::optional<std::string> birthdate;
    std::optional<std::string> assignmentJson;
    std::optional<std::string> requestId2cc;
    std::int32_t policy3d = 0;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, phonenumber);
        map.stringField(1, birthdate);
        map.stringField(2, assignmentJson);
        map.stringField(3, requestId2cc);
        map.intField(4, policy3d);
    }
};

class VazaMid2Initiate2ccAuthenticationRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 112;
    VazaMid2Initiate2ccAuthenticationRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> midId;
    std::optional<std::string> controlCode3d;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, midId);
        map.stringField(1, controlCode3d);
    }
};

// Commits an approved 2cc request, with the card chosen to pay it.
class VazaMid2Commit2ccReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 113;
    VazaMid2Commit2ccReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> requestId2cc;
    std::optional<std::string> midId;
    // Without a card, field 3 goes out empty.
    std::optional<VazaMid2PaymentCardMsg> paymentCard;
    // The card code can travel in two forms: as text in cvc2, or as encryptedCvc together with
    // cvcEncryptionKey. All three are optional, and the caller decides which to fill in.
    std::optional<SecretText> cvc2;
    bool cancelTransaction = false;
    std::optional<Bytes> encryptedCvc;
    std::optional<SecretBytes> cvcEncryptionKey;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.stringField(1, requestId2cc);
        map.stringField(2, midId);
        map.vizField(3, paymentCard);
        // The card code and the key have secret types and so need the secret mappers; encryptedCvc
        // is ordinary Bytes and goes through rawField.
        map.secretStringField(4, cvc2);
        map.boolField(5, cancelTransaction);
        map.rawField(6, encryptedCvc);
        map.secretRawField(7, cvcEncryptionKey);
    }
};

// Declares no fields of its own. The type code 114, one above the request's 113, is what sets it
// apart from the other empty replies.
class VazaMid2Commit2ccRespMsg : public VazaMid2EmptyRespMsg<114> {};

// Carried inside other messages.
class VazaMid2MerchantChallengeMsg : public VazaMsg {
  public:
    // Has no request or reply partner, yet registerIdentificationReplies adds it, so the table
    // knows code 124 as well.
    static constexpr std::uint8_t kType = 124;
    VazaMid2MerchantChallengeMsg() : VazaMsg(kType) {}

    // No date goes out as -1.
    std::optional<VizDate> merchantSignedDate;
    std::optional<std::string> customerDazodozId;
    std::optional<std::string> extRefToReverse;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.dateField(0, merchantSignedDate);
        map.stringField(1, customerDazodozId);
        map.stringField(2, extRefToReverse);
    }
};

// The enrolment check.
class VazaMid2VerifyMidReqMsg : public VazaMid2SignedOnlyReqMsg<138> {};
class VazaMid2VerifyMidRespMsg : public VazaMid2EmptyRespMsg<139> {};

// Only the template argument sets this apart from VazaMid2VerifyMidReqMsg: both are signed-only
// requests, with codes 146 and 138.
class VazaMid2GetDazodozIdReqMsg : public VazaMid2SignedOnlyReqMsg<146> {};

class VazaMid2GetDazodozIdRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 147;
    VazaMid2GetDazodozIdRespMsg() : VazaMsg(kType) {}

    // The account holder's service id.
    std::optional<std::string> dazodozId;

  protected:
    void mapFields(VizFieldMap& map) override { map.stringField(0, dazodozId); }
};

class VazaMid2GetIdInfoReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 201;
    VazaMid2GetIdInfoReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t versionInfo = 0;
    std::optional<std::string> clientVersion;
    // Field 3 in this message, though the identify requests have merchantId at 2. A field number
    // has meaning only within its own class.
    std::int32_t merchantId = 0;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.intField(1, versionInfo);
        map.stringField(2, clientVersion);
        map.intField(3, merchantId);
    }
};

class VazaMid2GetIdInfoRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 202;
    VazaMid2GetIdInfoRespMsg() : VazaMsg(kType) {}

    // The user's identification level.
    std::int32_t idLevel = 0;

  protected:
    void mapFields(VizFieldMap& map) override { map.intField(0, idLevel); }
};

// An identification-service reply; its code maps to no class in the reply-type table.
class VazaMid2DaruResponse : public VazaMsg {
  public:
    // Type codes are std::uint8_t, so 255 is the highest possible; 256 would wrap round to 0.
    static constexpr std::uint8_t kType = 254;
    VazaMid2DaruResponse() : VazaMsg(kType) {}

    std::optional<std::string> daruResponse;

  protected:
    void mapFields(VizFieldMap& map) override { map.stringField(0, daruResponse); }
};

// Adds the replies and elements above to the reply-type table.
void registerIdentificationReplies(VazaMsgCreator::Registry& registry);
