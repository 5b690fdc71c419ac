#include "VazaMsg.h"

#include "PkiCrypto.h"
#include "QXCryptoUtil.h"
#include "SessionCache.h"
#include "VAZLogger.h"
#include "VazaMid2MessageEncryptReqMsg.h"

namespace {

constexpr std::size_t kRandomPrefixLength = 8;

}  // namespace

std::optional<VazaEncryptedMsg> VazaMsg::generateEncrypted(
    const PkiCrypto& pkiCrypto, const std::optional<std::string>& clientInfo) {
    if (!generateMessage()) return std::nullopt;

    // Both random values come first: without them nothing may be sent or stored.
    auto sessionKey = QXCryptoUtil::createDESKey();
    auto plain = QXCryptoUtil::getRandomBytes(kRandomPrefixLength);
    if (!sessionKey || !plain) {
        VAZLogger::error("No envelope for message type %u: no random bytes.", getType());
        return std::nullopt;
    }
    plain->insert(plain->end(), messageBuffer().begin(), messageBuffer().end());
    auto ciphertext = QXCryptoUtil::desEncrypt(*plain, *sessionKey);
    if (!ciphertext) return std::nullopt;

    // Without the server's key the session key cannot travel, and an envelope without
    // it would only be refused: nothing goes out and the cached key stays.
    auto wrappedKey = pkiEncrypt(*sessionKey, pkiCrypto);
    if (!wrappedKey) {
        VAZLogger::error("No envelope for message type %u: no usable server key for %s.", getType(),
                         pkiCrypto.env().env().c_str());
        return std::nullopt;
    }

    VazaMid2MessageEncryptReqMsg envelope(getType());
    envelope.PkiKeyId = static_cast<std::int32_t>(pkiCrypto.pkiKeyIdVaza());
    envelope.DesEncryptedData = std::move(ciphertext);
    envelope.PkiEncryptedDesSessionKey = std::move(wrappedKey);
    envelope.ClientInfo = clientInfo;
    if (!envelope.generateMessage()) return std::nullopt;

    SessionCache::sharedCache().setSessionKey(*sessionKey);
    return VazaEncryptedMsg{envelope.messageBuffer(), std::move(*sessionKey)};
}

std::optional<Bytes> VazaMsg::pkiEncrypt(ByteView bytes, const PkiCrypto& pkiCrypto) {
    return pkiCrypto.encryptVaza(bytes);
}

std::string VazaMsg::description() const {
    return formatText("%s:{type= %u bufferLen= %zu}", className().c_str(), getType(),
                      getMessageLength());
}

bool VazaMsg::parseMessage() {
    if (getMessageLength() < kHeaderLength) return false;
    return VizMessage::parseMessage();
}
