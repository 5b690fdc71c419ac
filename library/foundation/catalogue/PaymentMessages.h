/*
 * Declares five request and reply pairs, in which the reply's type code is the request's plus one,
 * such as 63 and 64. A caller fills in the public members of a request, and the matching reply has
 * room for the account's new balance and its currency. Withdraw and deposit carry a message signed
 * by the client, collect and reverse one signed by the merchant, and pay carries both. The classes
 * hold values without checking them, so an unset optional stays absent and an unset number is 0.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// Messages that move money. Amounts and balances are counts of øre.

// Fetches money from the registered payment card into the account.
class VazaMid2WithdrawReqMsg : public VazaMsg {
  public:
    // The name is seen from the card: a withdrawal adds to the account, while
    // VazaMid2DepositReqMsg takes from it.
    static constexpr std::uint8_t kType = 63;
    VazaMid2WithdrawReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<SecretText> cvc2;  // the card code as typed
    std::int32_t merchantId = 0;
    std::optional<Bytes> encryptedCvc;  // the remembered card code, enciphered
    // Goes with encryptedCvc, which cannot be deciphered without it. The key is held as
    // SecretBytes, the enciphered code as plain Bytes.
    std::optional<SecretBytes> cvcEncryptionKey;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2WithdrawRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 64;
    VazaMid2WithdrawRespMsg() : VazaMsg(kType) {}

    // A whole number, so no fraction is rounded away: 12550 is 125.50 kroner. The starting 0 is
    // also a possible balance, so it does not show by itself whether a reply has been read.
    std::int64_t newBalance = 0;
    std::optional<std::string> currency;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// Pays money from the account back to the holder's bank account.
class VazaMid2DepositReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 65;
    VazaMid2DepositReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t merchantId = 0;
    std::optional<std::string> depositAccountNumber;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2DepositRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 66;
    VazaMid2DepositRespMsg() : VazaMsg(kType) {}

    std::int64_t newBalance = 0;
    std::optional<std::string> currency;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2PayReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 79;
    VazaMid2PayReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    // Signed separately from clientSignedMsg and sent in its own field; neither part replaces the
    // other in this class.
    std::optional<Bytes> merchantSignedMsg;
    std::int32_t merchantId = 0;
    std::optional<std::string> dazodozId;
    std::optional<std::string> extTimeStamp;
    std::optional<std::string> policy;
    std::optional<std::string> deviceType;
    std::optional<std::string> partnerId;
    std::optional<std::string> deviceId;
    std::optional<std::string> clientType;
    std::optional<std::string> clientVersion;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// The pay, collect and reverse replies have the same five fields in the same order but share no
// base, so a change to the common layout has to be made in each of them.
class VazaMid2PayRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 80;
    VazaMid2PayRespMsg() : VazaMsg(kType) {}

    std::int64_t newBalance = 0;
    std::optional<std::string> currency;
    std::int64_t qxRef = 0;  // the service's reference of the transfer
    std::int64_t transferredAmount = 0;
    std::optional<std::string> dazodozId;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// Has no client-signed message: the merchant's signed part is the only one in the request.
class VazaMid2CollectReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 81;
    VazaMid2CollectReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> merchantSignedMsg;
    std::int32_t merchantId = 0;
    std::optional<std::string> dazodozId;
    std::optional<std::string> extTimeStamp;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2CollectRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 82;
    VazaMid2CollectRespMsg() : VazaMsg(kType) {}

    std::int64_t newBalance = 0;
    std::optional<std::string> currency;
    std::int64_t qxRef = 0;
    std::int64_t transferedAmount = 0;  // the server's spelling for this reply
    std::optional<std::string> dazodozId;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2ReverseReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 83;
    VazaMid2ReverseReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> merchantSignedMsg;
    // Text, unlike the numeric qxRef in the pay and collect replies, so the two are not
    // interchangeable.
    std::optional<std::string> extrefToReverse;
    std::int32_t merchantId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2ReverseRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 84;
    VazaMid2ReverseRespMsg() : VazaMsg(kType) {}

    std::int64_t newBalance = 0;
    std::optional<std::string> currency;
    std::int64_t qxRef = 0;
    std::int64_t transferredAmount = 0;
    std::optional<std::string> dazodozId;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// Adds the replies of this group to the reply-type table.
void registerPaymentReplies(VazaMsgCreator::Registry& registry);
