#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Bytes.h"
#include "IdMsg.h"

// The source part of a signed message: who signs (signature type, id value, id type),
// for which request (reference) and, from the identity source on, over which challenge.
//
// The sources are field-backed: each setter writes its field at once and each getter
// reads it, so a setter's value is in the frame on the next generateMessage() and a
// parsed frame answers the getters directly. A missing value makes an empty field.
// Fields below the highest one set go out empty; fields above it are not sent.
class SourceMsg : public IdMsg {
  public:
    // An empty buffer, without header: only for a received frame about to be parsed.
    SourceMsg() = default;
    SourceMsg(std::uint8_t type, std::uint8_t subType) : IdMsg(type, subType) {}

    // 50 the user's PIN or Touch ID token, 51 the placeholder PIN, 52 an SSID encrypt
    // source. A received source may carry an ASCII digit here. Absent: 255.
    void setSignatureType(std::uint8_t signatureType) { setByteFieldNumber(0, signatureType); }
    std::uint8_t getSignatureType() const { return getByteFieldNumber(0); }

    // The signer's id: the device's serial number as upper-case hexadecimal ASCII.
    void setIdValue(std::optional<Bytes> idValue) { setFieldNumber(1, std::move(idValue)); }
    std::optional<Bytes> getIdValue() const { return getFieldNumber(1); }

    // 1 for the serial number. Absent: 255.
    void setIdType(std::uint8_t idType) { setByteFieldNumber(2, idType); }
    std::uint8_t getIdType() const { return getByteFieldNumber(2); }

    // The request's reference text. One that cannot be written in ISO 8859-1 keeps
    // the source from generating.
    void setReference(const std::optional<std::string>& reference) {
        setStringFieldNumber(3, reference);
    }
    std::optional<std::string> getReference() const { return getStringFieldNumber(3); }

    // "signatureType: <n>, idType: <n>, id:<length> bytes, ref:<reference>". The id is
    // the device's serial number and is never printed.
    std::string description() const override;
};

// An identity source: the source with the frame of a ChallengeMsg in field 4.
//
// Callers differ in the subtype they give it, and the server checks those bytes: the
// builder makes subtype 2, the plain constructor subtype 0. Pass the subtype a caller
// needs through the constructor that takes one.
class IdentitySourceMsg : public SourceMsg {
  public:
    static constexpr std::uint8_t kType = 2;

    IdentitySourceMsg() : SourceMsg(kType, 0) {}
    explicit IdentitySourceMsg(std::uint8_t subType) : SourceMsg(kType, subType) {}
    IdentitySourceMsg(std::uint8_t type, std::uint8_t subType) : SourceMsg(type, subType) {}

    // A copy of `message`'s frame, parsed; no object when the frame does not parse.
    static std::optional<IdentitySourceMsg> initWithVizMsg(const VizMessage& message);
    // A copy of `frame`, parsed; no object when it does not parse (shorter than the
    // header). The header, type and subtype included, comes from the frame.
    static std::optional<IdentitySourceMsg> initWithBuffer(ByteView frame);
    // The subtype and the five fields, filled by name.
    struct AllValues {
        std::uint8_t subType = 0;
        std::uint8_t signatureType = 0;
        std::optional<Bytes> idValue{};
        std::uint8_t idType = 0;
        std::optional<std::string> reference{};
        std::optional<Bytes> challenge{};
    };
    // Type 2 with the given subtype and the five fields set (not yet generated).
    static IdentitySourceMsg initWithAllValues(AllValues values);

    // Type 2, subtype 2, the five fields set, generated. The id value goes out as given.
    // No object when the reference cannot be written in ISO 8859-1.
    static std::optional<IdentitySourceMsg> createIdentitySourceMsg(
        std::uint8_t signatureType, std::uint8_t idType, std::optional<Bytes> idValue,
        const std::optional<std::string>& reference, std::optional<Bytes> challenge);

    // The generated frame of a ChallengeMsg.
    void setChallenge(std::optional<Bytes> challenge) { setFieldNumber(4, std::move(challenge)); }
    std::optional<Bytes> getChallenge() const { return getFieldNumber(4); }

    // The buffer's description and the source's, joined by ":".
    std::string description() const override;
};

// A payment source: the identity source with currency and amount. Type 3, subtype 0
// unless given.
class PaymentSourceMsg : public IdentitySourceMsg {
  public:
    static constexpr std::uint8_t kType = 3;

    PaymentSourceMsg() : IdentitySourceMsg(kType, 0) {}
    explicit PaymentSourceMsg(std::uint8_t subType) : IdentitySourceMsg(kType, subType) {}

    // As IdentitySourceMsg's: a parsed copy, or no object.
    static std::optional<PaymentSourceMsg> initWithVizMsg(const VizMessage& message);
    static std::optional<PaymentSourceMsg> initWithMessageBuffer(ByteView frame);
    // The identity source's values with currency and amount, filled by name.
    struct AllValues {
        std::uint8_t subType = 0;
        std::uint8_t signatureType = 0;
        std::optional<Bytes> idValue{};
        std::uint8_t idType = 0;
        std::optional<std::string> reference{};
        std::optional<Bytes> challenge{};
        std::optional<std::string> currency{};
        std::int64_t amount = 0;
    };
    // Type 3 with the given subtype and fields 0..6 set (not yet generated).
    static PaymentSourceMsg initWithAllValues(AllValues values);

    // For example "NOK". Text as for the reference.
    void setCurrency(const std::optional<std::string>& currency) {
        setStringFieldNumber(5, currency);
    }
    std::optional<std::string> getCurrency() const { return getStringFieldNumber(5); }

    // In øre. Absent: -1.
    void setAmount(std::int64_t amount) { setLongFieldNumber(6, amount); }
    std::int64_t getAmount() const { return getLongFieldNumber(6); }

    // Not set by any payment the device makes, so the field is normally not sent.
    void setOperation(std::int32_t operation) { setIntFieldNumber(7, operation); }
    std::int32_t getOperation() const { return getIntFieldNumber(7); }

    // The identity source's description with amount and currency.
    std::string description() const override;
};

// The source of an SSID-signed message: the identity source with the sign request's data
// to be signed in field 5. Type 6, subtype 0 unless given.
class EncryptSourceMsg : public IdentitySourceMsg {
  public:
    static constexpr std::uint8_t kType = 6;

    EncryptSourceMsg() : IdentitySourceMsg(kType, 0) {}
    explicit EncryptSourceMsg(std::uint8_t subType) : IdentitySourceMsg(kType, subType) {}

    void setEncryptChallenge(std::optional<Bytes> encryptChallenge) {
        setFieldNumber(5, std::move(encryptChallenge));
    }
    std::optional<Bytes> getEncryptChallenge() const { return getFieldNumber(5); }
};
