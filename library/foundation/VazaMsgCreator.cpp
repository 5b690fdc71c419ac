#include "VazaMsgCreator.h"

#include <stdexcept>
#include <string>

#include "SecretWipe.h"
#include "VAZLogger.h"
#include "VazaMid2MessageEncryptRespMsg.h"

namespace {

// Byte 7 of a frame: 0 for an enciphered envelope.
constexpr std::uint8_t kSubTypeEncrypted = 0;

// A deciphered frame is trusted only when it is a whole frame: marker, header, and a
// length field that accounts for every byte after it.
bool isWholeFrame(ByteView frame) {
    if (frame.size() < VizMessage::kHeaderLength || frame[0] != VizMessage::kMarker) return false;
    const auto length = VizMessage::bytesToInt(frame.subspan(1, 4));
    return length && *length >= 0 && static_cast<std::size_t>(*length) == frame.size() - 5;
}

}  // namespace

void VazaMsgCreator::Registry::add(std::uint8_t type, Factory factory) {
    if (!factories_.emplace(type, std::move(factory)).second) {
        throw std::logic_error("two response classes for type code " + std::to_string(type));
    }
}

const VazaMsgCreator::Registry& VazaMsgCreator::registry() {
    static const Registry table = [] {
        Registry built;
        registerReplyTypes(built);
        return built;
    }();
    return table;
}

std::unique_ptr<VazaMsg> VazaMsgCreator::createMsg(std::uint8_t type) {
    const auto& factories = registry().factories_;
    const auto found = factories.find(type);
    if (found == factories.end()) return nullptr;
    return found->second();
}

std::vector<std::uint8_t> VazaMsgCreator::registeredTypes() {
    std::vector<std::uint8_t> types;
    for (const auto& [type, factory] : registry().factories_) types.push_back(type);
    return types;
}

std::unique_ptr<VazaMsg> VazaMsgCreator::parseMsg(ByteView reply,
                                                  const std::optional<Bytes>& desKey) {
    if (reply.size() < VizMessage::kHeaderLength) {
        VAZLogger::error("Reply of %zu bytes is too short to read.", reply.size());
        return nullptr;
    }
    std::uint8_t type = reply[6];
    const std::uint8_t subType = reply[7];
    Bytes frame(reply.begin(), reply.end());
    // A deciphered reply may carry keys; whatever is not handed on ends here.
    WipeOnExit wipeFrame(frame);

    if (subType == kSubTypeEncrypted) {
        if (!desKey) {
            VAZLogger::error("Enciphered reply of type %u but no session key.", type);
            return nullptr;
        }
        VazaMid2MessageEncryptRespMsg envelope(type);
        envelope.setMessageBuffer(std::move(frame));
        auto inner = envelope.decryptWithKey(*desKey);
        WipeOnExit wipeInner(inner);
        if (!inner || !isWholeFrame(*inner)) {
            VAZLogger::error("Enciphered reply of type %u is unreadable.", type);
            return nullptr;
        }
        type = (*inner)[6];
        frame = std::move(*inner);
    }

    auto message = createMsg(type);
    if (!message) {
        VAZLogger::error("Reply of unknown type %u.", type);
        return nullptr;
    }
    message->setMessageBuffer(std::move(frame));
    if (!message->parseMessage()) return nullptr;
    return message;
}
