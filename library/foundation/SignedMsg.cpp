#include "SignedMsg.h"

#include <utility>

#include "VAZLogger.h"

std::optional<SignedMsg> SignedMsg::initWithMessageBuffer(ByteView frame) {
    SignedMsg message;
    message.setMessageBuffer(Bytes(frame.begin(), frame.end()));
    if (!message.parseMessage()) return std::nullopt;
    return message;
}

SignedMsg SignedMsg::createSignedMsg(std::optional<Bytes> source, std::optional<Bytes> signature) {
    SignedMsg message(2);
    message.setSource(std::move(source));
    message.setSignature(std::move(signature));
    message.generateMessage();
    return message;
}

std::int32_t SignedMsg::getOperationType() const {
    const std::int32_t operationType = getIntFieldNumber(7);
    return operationType == -1 ? 0 : operationType;
}

std::string SignedMsg::description() const {
    return formatText("SignedMsg:{subType= %u source= %zu bytes signature= %zu bytes}",
                      getMessageLength() > 7 ? getSubType() : 0, getFieldLength(0),
                      getFieldLength(1));
}
