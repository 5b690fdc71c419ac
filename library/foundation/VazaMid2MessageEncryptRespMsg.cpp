#include "VazaMid2MessageEncryptRespMsg.h"

#include "VIZDesCrypto.h"

namespace {

constexpr std::size_t kRandomPrefixLength = 8;

}  // namespace

std::optional<Bytes> VazaMid2MessageEncryptRespMsg::decryptWithKey(ByteView key) {
    if (!isParsed() && !parseMessage()) return std::nullopt;
    if (!DesEncryptedData) return std::nullopt;
    return VIZDesCrypto().desDecrypt(*DesEncryptedData, key, kRandomPrefixLength);
}
