#include "SourceMsg.h"

#include <utility>

#include "VAZLogger.h"

namespace {

// A copy of `frame` parsed as a `Message`, or no object.
template <class Message>
std::optional<Message> parsedCopy(ByteView frame) {
    Message message;
    message.setMessageBuffer(Bytes(frame.begin(), frame.end()));
    if (!message.parseMessage()) return std::nullopt;
    return message;
}

void setIdentityFields(IdentitySourceMsg& message, std::uint8_t signatureType,
                       std::optional<Bytes> idValue, std::uint8_t idType,
                       const std::optional<std::string>& reference,
                       std::optional<Bytes> challenge) {
    message.setSignatureType(signatureType);
    message.setIdValue(std::move(idValue));
    message.setIdType(idType);
    message.setReference(reference);
    message.setChallenge(std::move(challenge));
}

}  // namespace

std::string SourceMsg::description() const {
    const auto idValue = getIdValue();
    return formatText("signatureType: %i, idType: %i, id:%zu bytes, ref:%s", getSignatureType(),
                      getIdType(), idValue ? idValue->size() : 0,
                      getReference().value_or("(null)").c_str());
}

std::optional<IdentitySourceMsg> IdentitySourceMsg::initWithVizMsg(const VizMessage& message) {
    return parsedCopy<IdentitySourceMsg>(message.messageBuffer());
}

std::optional<IdentitySourceMsg> IdentitySourceMsg::initWithBuffer(ByteView frame) {
    return parsedCopy<IdentitySourceMsg>(frame);
}

IdentitySourceMsg IdentitySourceMsg::initWithAllValues(AllValues values) {
    IdentitySourceMsg message(values.subType);
    setIdentityFields(message, values.signatureType, std::move(values.idValue), values.idType,
                      values.reference, std::move(values.challenge));
    return message;
}

std::optional<IdentitySourceMsg> IdentitySourceMsg::createIdentitySourceMsg(
    std::uint8_t signatureType, std::uint8_t idType, std::optional<Bytes> idValue,
    const std::optional<std::string>& reference, std::optional<Bytes> challenge) {
    IdentitySourceMsg message = initWithAllValues({.subType = 2,
                                                   .signatureType = signatureType,
                                                   .idValue = std::move(idValue),
                                                   .idType = idType,
                                                   .reference = reference,
                                                   .challenge = std::move(challenge)});
    if (!message.generateMessage()) return std::nullopt;
    return message;
}

std::string IdentitySourceMsg::description() const {
    return RawBufferMsg::description() + ":" + SourceMsg::description();
}

std::optional<PaymentSourceMsg> PaymentSourceMsg::initWithVizMsg(const VizMessage& message) {
    return parsedCopy<PaymentSourceMsg>(message.messageBuffer());
}

std::optional<PaymentSourceMsg> PaymentSourceMsg::initWithMessageBuffer(ByteView frame) {
    return parsedCopy<PaymentSourceMsg>(frame);
}

PaymentSourceMsg PaymentSourceMsg::initWithAllValues(AllValues values) {
    PaymentSourceMsg message(values.subType);
    setIdentityFields(message, values.signatureType, std::move(values.idValue), values.idType,
                      values.reference, std::move(values.challenge));
    message.setCurrency(values.currency);
    message.setAmount(values.amount);
    return message;
}

std::string PaymentSourceMsg::description() const {
    return IdentitySourceMsg::description() + formatText(", amount: %lld %s",
                                                         static_cast<long long>(getAmount()),
                                                         getCurrency().value_or("(null)").c_str());
}
