#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Bytes.h"
#include "IdMsg.h"

// A signed message: the frame of a source message and a signature over it, the part a
// request carries in its clientSignedMsg field. Type 0. Field-backed like the sources:
// setters write their field at once, getters read it.
//
// Callers differ in the subtype they give it, and the server checks those bytes: the
// builder makes subtype 2; a caller that needs another passes it to the constructor.
class SignedMsg : public IdMsg {
  public:
    static constexpr std::uint8_t kType = 0;

    // An empty buffer, without header: only for a received frame about to be parsed.
    SignedMsg() = default;
    explicit SignedMsg(std::uint8_t subType) : IdMsg(kType, subType) {}

    // A copy of `frame`, parsed; no object when it is shorter than the header.
    static std::optional<SignedMsg> initWithMessageBuffer(ByteView frame);

    // Type 0, subtype 2, fields 0 and 1, generated.
    static SignedMsg createSignedMsg(std::optional<Bytes> source, std::optional<Bytes> signature);

    // The generated frame of a source message.
    void setSource(std::optional<Bytes> source) { setFieldNumber(0, std::move(source)); }
    std::optional<Bytes> getSource() const { return getFieldNumber(0); }

    // The signature block, or an encoded cryptogram frame for an SSID signature.
    void setSignature(std::optional<Bytes> signature) { setFieldNumber(1, std::move(signature)); }
    std::optional<Bytes> getSignature() const { return getFieldNumber(1); }

    // Field 2 is never set. Fields 3..10 are not used by the signed messages the device
    // sends; they are read and written as their kinds.
    void setIdConstraint(std::optional<Bytes> value) { setFieldNumber(3, std::move(value)); }
    std::optional<Bytes> getIdConstraint() const { return getFieldNumber(3); }
    void setAcceptedQualification(std::int32_t value) { setIntFieldNumber(4, value); }
    std::int32_t getAcceptedQualification() const { return getIntFieldNumber(4); }
    void setAcceptedTechnology(std::int32_t value) { setIntFieldNumber(5, value); }
    std::int32_t getAcceptedTechnology() const { return getIntFieldNumber(5); }
    void setAcceptedIssuers(const std::optional<std::string>& value) {
        setStringFieldNumber(6, value);
    }
    std::optional<std::string> getAcceptedIssuers() const { return getStringFieldNumber(6); }
    void setOperationType(std::int32_t value) { setIntFieldNumber(7, value); }
    // -1 reads as 0.
    std::int32_t getOperationType() const;
    void setQxidConstraint(std::optional<Bytes> value) { setFieldNumber(8, std::move(value)); }
    std::optional<Bytes> getQxidConstraint() const { return getFieldNumber(8); }
    void setMerchantId(std::int32_t value) { setIntFieldNumber(9, value); }
    std::int32_t getMerchantId() const { return getIntFieldNumber(9); }
    void setTransactionInfo(const std::optional<std::string>& value) {
        setStringFieldNumber(10, value);
    }
    std::optional<std::string> getTransactionInfo() const { return getStringFieldNumber(10); }

    // Subtype and the lengths of source and signature; the signature is never printed.
    std::string description() const override;
};
