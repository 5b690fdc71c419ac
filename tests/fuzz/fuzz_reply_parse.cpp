// The reply parser under a known session key: the inbound envelope (subtype 0, field 0
// enciphered) and the plain replies. The first byte chooses how the rest reaches it:
//   0  as the reply itself, as it came off the wire;
//   1  as the 8 leading bytes and inner frame the server enciphers, padded and
//      enciphered here under the known key, so the fuzzer reaches what lies behind the
//      cipher;
//   2  the same without padding, so the padding check sees what the cipher gives it.

#include <algorithm>
#include <array>

#include "DesCipher.h"
#include "FuzzSupport.h"
#include "VazaMid2MessageEncryptRespMsg.h"
#include "VazaMsgCreator.h"

namespace {

const Bytes kSessionKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                           0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
constexpr std::uint8_t kOuterType = 143;

void appendBigEndian32(Bytes& out, std::size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The envelope frame the server sends: type, subtype 0, the ciphertext as field 0.
Bytes envelope(ByteView ciphertext) {
    Bytes out{0xAB};
    appendBigEndian32(out, 4 + 4 + ciphertext.size());
    out.insert(out.end(), {0x01, kOuterType, 0x00, 0x00});
    appendBigEndian32(out, ciphertext.size());
    out.insert(out.end(), ciphertext.begin(), ciphertext.end());
    return out;
}

bool isWholeFrame(ByteView frame) {
    if (frame.size() < 9 || frame[0] != 0xAB) return false;
    const std::size_t length = (std::size_t{frame[1]} << 24) | (std::size_t{frame[2]} << 16) |
                               (std::size_t{frame[3]} << 8) | std::size_t{frame[4]};
    return length == frame.size() - 5;
}

void parseRaw(ByteView reply) {
    if (auto message = VazaMsgCreator::parseMsg(reply, kSessionKey)) (void)message->description();
    if (auto message = VazaMsgCreator::parseMsg(reply, std::nullopt)) {
        // Without a key only a plain reply can be read.
        FUZZ_CHECK(reply.size() > 7 && reply[7] != 0);
    }
    VazaMid2MessageEncryptRespMsg inbound;
    inbound.setMessageBuffer(Bytes(reply.begin(), reply.end()));
    (void)inbound.decryptWithKey(kSessionKey);
}

// What the server meant to send: the plaintext with its padding taken off, or none when
// the padding is not PKCS #5.
std::optional<Bytes> unpadded(ByteView padded) {
    if (padded.empty()) return std::nullopt;
    const std::uint8_t count = padded.back();
    if (count < 1 || count > 8 || count > padded.size()) return std::nullopt;
    if (!std::all_of(padded.end() - count, padded.end(),
                     [&](std::uint8_t b) { return b == count; }))
        return std::nullopt;
    return Bytes(padded.begin(), padded.end() - count);
}

void parseEnciphered(ByteView plain, bool pad) {
    std::optional<Bytes> ciphertext;
    std::optional<Bytes> sent;
    if (pad) {
        ciphertext = des3_encrypt_buffer(plain, kSessionKey, DesPadding::Pkcs5);
        sent = Bytes(plain.begin(), plain.end());
    } else {
        const ByteView whole = plain.first(plain.size() / 8 * 8);
        ciphertext = des3_cbc_encrypt(whole, kSessionKey);
        sent = unpadded(whole);
    }
    FUZZ_CHECK(ciphertext.has_value());
    const Bytes reply = envelope(*ciphertext);
    auto message = VazaMsgCreator::parseMsg(reply, kSessionKey);
    if (!message) return;
    // What was read is the frame behind the 8 leading bytes, whole, of the type it names.
    FUZZ_CHECK(sent.has_value() && sent->size() >= 8 + 9);
    const ByteView inner = ByteView(*sent).subspan(8);
    FUZZ_CHECK(isWholeFrame(inner));
    FUZZ_CHECK(message->getType() == inner[6]);
    (void)message->description();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ByteView rest(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            parseRaw(rest);
            break;
        case 1:
            parseEnciphered(rest, true);
            break;
        default:
            parseEnciphered(rest, false);
            break;
    }
    return 0;
}
