/*
 * Defines the wallet messages as classes that hand their type byte to VazaMsg and tie their
 * members to numbered field positions in mapFields. One mapping serves both reading and writing,
 * so a position, its field kind and its member must agree with what the other end expects. Two
 * replies go a step further: their parseMessage runs the mapping through the base class and then
 * gathers the flat fields into QXSAccount objects. Requests and replies come in pairs, with the
 * reply's type number one above the request's, for example 71 and 72.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QXSAccount.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// Wallet messages: the holder's accounts and registered payment cards.

// A registered payment card, carried inside other messages (as a list or nested).
class VazaMid2PaymentCardMsg : public VazaMsg {
  public:
    // Stands alone, without a request or reply partner, because the card travels as an element of
    // other messages.
    static constexpr std::uint8_t kType = 119;
    VazaMid2PaymentCardMsg() : VazaMsg(kType) {}

    // The optional strings can tell a missing value from an empty one. The plain numbers and flags
    // below cannot: a limit of 0 may be a real 0 or a field that was not filled.
    std::optional<std::string> cardNumber;
    std::optional<std::string> cardExpiry;
    std::optional<std::string> cardReference;
    bool isDivo = false;
    std::int64_t remainingLimit = 0;
    bool isCvcStored = false;

    // The card number shows only its last four characters.
    std::string description() const override;

  protected:
    // The positions are part of the message format. Inserting a field in the middle would shift
    // the ones after it, so a card's limit could be read as something else.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, cardNumber);
        map.stringField(1, cardExpiry);
        map.stringField(2, cardReference);
        map.boolField(3, isDivo);
        map.longField(4, remainingLimit);
        map.boolField(5, isCvcStored);
    }
};

// Request for the account information that type 72 returns. Besides the signed message it carries
// client version details and preferences as separate fields.
class VazaMid2GetAccountInfoReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 71;
    VazaMid2GetAccountInfoReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t versionInfo = 0;
    std::optional<std::string> clientVersion;
    std::int32_t prizeInfo = 0;
    std::int32_t couponNotifyPrefs = 0;
    std::int32_t merchantId = 0;
    // Ask for the Divo account too; false still goes out as the byte 0.
    bool includeDivoAccount = false;

  protected:
    // includeDivoAccount sits last, at position 6, and is mapped without a condition, so a request
    // that does not want the Divo account still has the same shape.
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.intField(1, versionInfo);
        map.stringField(2, clientVersion);
        map.intField(3, prizeInfo);
        map.intField(4, couponNotifyPrefs);
        map.intField(5, merchantId);
        map.boolField(6, includeDivoAccount);
    }
};

// Carries two accounts as flat fields, the holder's own and Divo's, plus card, prize and coupon
// settings. After a successful parse the same account data is also found in qxAccount and
// divoAccount.
class VazaMid2GetAccountInfoRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 72;
    VazaMid2GetAccountInfoRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> dazodozId;
    std::optional<std::string> accountNumber;
    std::optional<std::string> accountDescription;
    // Held as a whole number in 64 bits, so no rounding takes place between the wire and the
    // account object.
    std::int64_t balanceOre = 0;
    std::optional<std::string> currency;
    std::int32_t updateStatus = 0;
    std::optional<std::string> updateMessage;
    std::optional<std::string> cardProductVersion;
    std::int32_t numberOfPrizes = 0;
    std::int32_t prizeNotifyPrefs = 0;
    std::int64_t softUpperLimit = 0;
    std::int32_t couponNotifyPrefs = 0;
    // A caller that must know whether an account exists has to test these two flags, since the
    // presence of the account object does not tell.
    bool hasQxAccount = false;
    bool hasDivoAccount = false;
    std::optional<std::string> accountNumberDivo;
    std::optional<std::string> accountDescriptionDivo;
    std::int64_t balanceOreDivo = 0;
    std::optional<std::string> currencyDivo;
    std::optional<std::string> dazodozIdDivo;
    std::optional<std::string> depositAccountNumberMasked;

    // Made by every successful parse, whatever hasQxAccount and hasDivoAccount say;
    // never written by generation.
    std::optional<QXSAccount> qxAccount;
    // A copy taken at parse time: changing balanceOreDivo or another flat field afterwards does
    // not alter the object.
    std::optional<QXSAccount> divoAccount;

    // Returns false when the base parse fails, and the account objects are then not rebuilt. An
    // instance used for a second parse could still hold the accounts of the first.
    bool parseMessage() override;

  protected:
    // The two accounts are not laid out alike. The holder's own runs id, number, description,
    // balance, currency at 0 to 4, while Divo's runs number, description, balance, currency at 14
    // to 17 with its id last, at 18. Copying one block to make the other would mix up the fields.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, dazodozId);
        map.stringField(1, accountNumber);
        map.stringField(2, accountDescription);
        map.longField(3, balanceOre);
        map.stringField(4, currency);
        map.intField(5, updateStatus);
        map.stringField(6, updateMessage);
        map.stringField(7, cardProductVersion);
        map.intField(8, numberOfPrizes);
        map.intField(9, prizeNotifyPrefs);
        map.longField(10, softUpperLimit);
        map.intField(11, couponNotifyPrefs);
        map.boolField(12, hasQxAccount);
        map.boolField(13, hasDivoAccount);
        map.stringField(14, accountNumberDivo);
        map.stringField(15, accountDescriptionDivo);
        map.longField(16, balanceOreDivo);
        map.stringField(17, currencyDivo);
        map.stringField(18, dazodozIdDivo);
        map.stringField(19, depositAccountNumberMasked);
    }
};

// The account-information request with a merchant's signed message and a policy added, and without
// the choice to include the Divo account.
class VazaMid2MerchantGetAccountInfoReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 91;
    VazaMid2MerchantGetAccountInfoReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<Bytes> merchantSignedMsg;
    std::optional<std::string> policy;
    std::int32_t versionInfo = 0;
    std::optional<std::string> clientVersion;
    std::int32_t prizeInfo = 0;
    std::int32_t couponNotifyPrefs = 0;
    std::int32_t merchantId = 0;

  protected:
    // The two added fields take positions 1 and 2, so the fields they share with type 71 sit two
    // places later: versionInfo moves from 1 to 3 and merchantId from 5 to 7.
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.rawField(1, merchantSignedMsg);
        map.stringField(2, policy);
        map.intField(3, versionInfo);
        map.stringField(4, clientVersion);
        map.intField(5, prizeInfo);
        map.intField(6, couponNotifyPrefs);
        map.intField(7, merchantId);
    }
};

// The account-information reply's first twelve fields, without account objects.
class VazaMid2MerchantGetAccountInfoRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 92;
    VazaMid2MerchantGetAccountInfoRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> dazodozId;
    std::optional<std::string> accountNumber;
    std::optional<std::string> accountDescription;
    std::int64_t balanceOre = 0;
    std::optional<std::string> currency;
    std::int32_t updateStatus = 0;
    std::optional<std::string> updateMessage;
    std::optional<std::string> cardProductVersion;
    std::int32_t numberOfPrizes = 0;
    std::int32_t prizeNotifyPrefs = 0;
    std::int64_t softUpperLimit = 0;
    std::int32_t couponNotifyPrefs = 0;

  protected:
    // These positions repeat 0 to 11 of type 72, but neither class derives from the other, so a
    // change to the shared part has to be made in both.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, dazodozId);
        map.stringField(1, accountNumber);
        map.stringField(2, accountDescription);
        map.longField(3, balanceOre);
        map.stringField(4, currency);
        map.intField(5, updateStatus);
        map.stringField(6, updateMessage);
        map.stringField(7, cardProductVersion);
        map.intField(8, numberOfPrizes);
        map.intField(9, prizeNotifyPrefs);
        map.longField(10, softUpperLimit);
        map.intField(11, couponNotifyPrefs);
    }
};

// Asks for the registered card details that type 88 returns; the signed message and the merchant
// id are its whole content.
class VazaMid2GetCreditCardInfoReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 87;
    VazaMid2GetCreditCardInfoReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t merchantId = 0;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.intField(1, merchantId);
    }
};

// Carries the card details for the holder's own account and for Divo side by side. Parsing also
// packs card number, expiry, account id, limit and the CVC flag into one account object per side.
class VazaMid2GetCreditCardInfoRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 88;
    VazaMid2GetCreditCardInfoRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> creditcardNumber;
    std::optional<std::string> expiryDate;
    std::optional<std::string> npsAccountId;
    std::optional<std::string> creditcardNumberDivo;
    std::optional<std::string> expiryDateDivo;
    std::optional<std::string> npsAccountIdDivo;
    // Parsing does not consult these flags when it makes the account objects, so a false flag can
    // go together with an object whose card fields are empty.
    bool hasQxAccount = false;
    bool hasDivoAccount = false;
    std::int64_t remainingLimit = 0;
    bool cvcKeyStored = false;
    std::int64_t remainingLimitDivo = 0;
    bool cvcKeyStoredDivo = false;
    // Plain numbers as the server sends them, not dates.
    std::int64_t paymentCardOpensDate = 0;
    // The opening dates and the verified texts below are not copied into the account objects; read
    // them from the message itself.
    std::int64_t paymentCardDivoOpensDate = 0;
    std::optional<std::string> paymentCardVerified;
    std::optional<std::string> paymentCardDivoVerified;

    // Made by every successful parse from the card fields; never written by generation.
    std::optional<QXSAccount> qxAccount;
    // Marked as a Divo account by the parse, which is how it can be told from qxAccount once the
    // two are passed on.
    std::optional<QXSAccount> divoAccount;

    bool parseMessage() override;

  protected:
    // The grouping changes halfway. Number, expiry and account id come as one run per side, 0 to 2
    // and 3 to 5, but from 8 on the sides take turns: limit and CVC flag at 8 and 9 for the
    // holder's own, then 10 and 11 for Divo.
    void mapFields(VizFieldMap& map) override {
        map.stringField(0, creditcardNumber);
        map.stringField(1, expiryDate);
        map.stringField(2, npsAccountId);
        map.stringField(3, creditcardNumberDivo);
        map.stringField(4, expiryDateDivo);
        map.stringField(5, npsAccountIdDivo);
        map.boolField(6, hasQxAccount);
        map.boolField(7, hasDivoAccount);
        map.longField(8, remainingLimit);
        map.boolField(9, cvcKeyStored);
        map.longField(10, remainingLimitDivo);
        map.boolField(11, cvcKeyStoredDivo);
        map.longField(12, paymentCardOpensDate);
        map.longField(13, paymentCardDivoOpensDate);
        map.stringField(14, paymentCardVerified);
        map.stringField(15, paymentCardDivoVerified);
    }
};

// Registers a card, sent as number and expiry next to the signed message; the npsAccountId field
// can name an account.
class VazaMid2SetCreditCardInfoReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 61;
    VazaMid2SetCreditCardInfoReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> creditcardNumber;
    std::optional<std::string> expiryDate;
    std::int32_t merchantId = 0;
    std::optional<std::string> npsAccountId;

  protected:
    // npsAccountId comes after merchantId here, at position 4, whereas reply 88 has it straight
    // after the expiry date, at 2.
    void mapFields(VizFieldMap& map) override {
        map.rawField(0, clientSignedMsg);
        map.stringField(1, creditcardNumber);
        map.stringField(2, expiryDate);
        map.intField(3, merchantId);
        map.stringField(4, npsAccountId);
    }
};

// Gives back the card number and expiry. Its full card number stays in the member, so log
// description() rather than the field.
class VazaMid2SetCreditCardInfoRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 62;
    VazaMid2SetCreditCardInfoRespMsg() : VazaMsg(kType) {}

    std::optional<std::string> cardNumber;
    std::optional<std::string> expiryDate;

    // The base description, then the card (last four characters only) and expiry.
    std::string description() const override;

  protected:
    // The reply is only ever read: generating it gives the bare frame.
    void mapFields(VizFieldMap& map) override {
        // The mapping runs for writing as well as reading. Without this return, generating the
        // message would put the card number and expiry into the output.
        if (map.generating()) return;
        map.stringField(0, cardNumber);
        map.stringField(1, expiryDate);
    }
};

// Adds the replies and elements above to the reply-type table.
void registerAccountReplies(VazaMsgCreator::Registry& registry);
