#include "CryptogramMessages.h"

#include "VAZLogger.h"

namespace {

std::size_t lengthOf(const std::optional<Bytes>& value) {
    return value ? value->size() : 0;
}

bool hasWidth(const Bytes& value, std::size_t width, const char* name) {
    if (value.size() == width) return true;
    VAZLogger::error("Cryptogram record: %s has %zu bytes, needs %zu.", name, value.size(), width);
    return false;
}

}  // namespace

std::string Mid2SSIDEncodedPlaintextMsg::description() const {
    return formatText("Mid2SSIDEncodedPlaintextMsg:{version= %d plainText= %zu bytes}", version,
                      lengthOf(plainText));
}

std::string Mid2EncodedCryptogramMsg::description() const {
    return formatText(
        "Mid2EncodedCryptogramMsg:{smsSessionId= %zu bytes midChallengeId= %zu bytes "
        "midCryptogram= %zu bytes}",
        lengthOf(smsSessionId), lengthOf(midChallengeId), lengthOf(midCryptogram));
}

void BidCryptogram::setCryptogram(const std::optional<Bytes>& value) {
    cryptogram = value.value_or(Bytes{});
    cryptogramLengthBytes = VizMessage::intToBytes(static_cast<std::int32_t>(cryptogram.size()));
}

std::optional<Bytes> BidCryptogram::getDataBuffer() const {
    if (!hasWidth(keySetID, kKeySetIdLength, "keySetID") || !hasWidth(uid, kUidLength, "uid") ||
        !hasWidth(tokenType, kTokenTypeLength, "tokenType") ||
        !hasWidth(transactionSequenceNumber, kSequenceNumberLength, "transactionSequenceNumber") ||
        !hasWidth(cryptogramLengthBytes, kCryptogramLengthLength, "cryptogramLengthBytes")) {
        return std::nullopt;
    }
    const auto declared = VizMessage::bytesToInt(cryptogramLengthBytes);
    if (!declared || static_cast<std::uint32_t>(*declared) != cryptogram.size()) {
        VAZLogger::error("Cryptogram record: length part does not match the %zu-byte cryptogram.",
                         cryptogram.size());
        return std::nullopt;
    }

    Bytes buffer;
    buffer.reserve(keySetID.size() + uid.size() + tokenType.size() +
                   transactionSequenceNumber.size() + cryptogramLengthBytes.size() +
                   cryptogram.size());
    for (const Bytes* part : {&keySetID, &uid, &tokenType, &transactionSequenceNumber,
                              &cryptogramLengthBytes, &cryptogram}) {
        buffer.insert(buffer.end(), part->begin(), part->end());
    }
    return buffer;
}
