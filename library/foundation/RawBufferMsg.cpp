#include "RawBufferMsg.h"

#include "SecretWipe.h"
#include "VAZLogger.h"

RawBufferMsg::~RawBufferMsg() {
    wipeSecret(messageBuffer_);
}

RawBufferMsg& RawBufferMsg::operator=(const RawBufferMsg& other) {
    if (this != &other) setMessageBuffer(other.messageBuffer_);
    return *this;
}

RawBufferMsg& RawBufferMsg::operator=(RawBufferMsg&& other) noexcept {
    if (this != &other) {
        wipeSecret(messageBuffer_);
        messageBuffer_ = std::move(other.messageBuffer_);
    }
    return *this;
}

void RawBufferMsg::setMessageBuffer(Bytes buffer) {
    wipeSecret(messageBuffer_);
    messageBuffer_ = std::move(buffer);
}

std::uint8_t RawBufferMsg::getMessageByte(std::size_t index) const {
    if (index >= messageBuffer_.size()) {
        VAZLogger::error("Index out of bound.");
        return 0;
    }
    return messageBuffer_[index];
}

bool RawBufferMsg::setMessageByte(std::size_t index, std::uint8_t byte) {
    if (index >= messageBuffer_.size()) {
        VAZLogger::error("Index out of bound.");
        return false;
    }
    messageBuffer_[index] = byte;
    return true;
}

std::optional<Bytes> RawBufferMsg::getMessageByteInterval(std::size_t start,
                                                          std::size_t endInclusive) const {
    if (endInclusive < start || endInclusive >= messageBuffer_.size()) return std::nullopt;
    return Bytes(messageBuffer_.begin() + static_cast<std::ptrdiff_t>(start),
                 messageBuffer_.begin() + static_cast<std::ptrdiff_t>(endInclusive) + 1);
}

bool RawBufferMsg::setMessageByteByInterval(std::size_t start, std::size_t endInclusive,
                                            ByteView value) {
    if (value.empty() || endInclusive < start || value.size() < endInclusive - start + 1) {
        return false;
    }
    if (messageBuffer_.size() < endInclusive + 1) messageBuffer_.resize(endInclusive + 1, 0);
    std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(endInclusive - start + 1),
              messageBuffer_.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
}

std::string RawBufferMsg::description() const {
    return formatText("RawBufferMsg:{bufferLen= %zu}", messageBuffer_.size());
}
