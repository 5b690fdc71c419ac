/*
 * Parses and builds the binary service's length-prefixed frames, opens enciphered requests and
 * enciphers the replies. envelopeService ties this together: openEnvelope parses the outer frame,
 * recovers the session key, deciphers the payload and parses the inner frame; the callback answers
 * it, and encipheredReply wraps that answer under the same session key. A request that fails at
 * one of the opening steps yields nullopt without telling which. Frames are read and written with
 * the same big-endian helpers, so parseFrame and buildFrame must change together.
 */
#include "ServiceEnvelope.h"

#include <stdexcept>

#include "ServiceCrypto.h"

namespace devserver::envelope {

namespace {

void appendBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller checks beforehand that four bytes stand at `offset`. Widening to 32 unsigned bits
// before the shift keeps a first byte of 80 or more out of a signed int's sign bit.
std::uint32_t readBigEndian32(ByteView bytes, std::size_t offset) {
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

// The version a device's request of `type` carries: the short-code request (53) and the
// one-time-code service's OTP (99) and PIN-status (107) requests are sent as version 2,
// every other message as version 1.
std::uint8_t requestVersionOf(std::uint8_t type) {
    return type == 53 || type == 99 || type == 107 ? 2 : 1;
}

}  // namespace

std::optional<Frame> parseFrame(ByteView bytes) {
    // Nine bytes are the marker, the length and the four header bytes; a frame of exactly that
    // size has no fields.
    if (bytes.size() < 9 || bytes[0] != 0xAB) return std::nullopt;
    // The stated length leaves out the marker and itself, 5 bytes together, so a 9-byte frame
    // states 4. Demanding equality refuses both cut-off frames and trailing bytes.
    if (readBigEndian32(bytes, 1) != bytes.size() - 5) return std::nullopt;
    Frame frame;
    frame.version = bytes[5];
    frame.type = bytes[6];
    frame.subType = bytes[7];
    frame.encoding = bytes[8];
    std::size_t offset = 9;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 4) return std::nullopt;
        const std::uint32_t length = readBigEndian32(bytes, offset);
        offset += 4;
        // Comparing with the bytes left keeps the iterators below inside the buffer whatever
        // length was sent. A length of 0 passes and gives an empty field.
        if (length > bytes.size() - offset) return std::nullopt;
        frame.fields.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    return frame;
}

Bytes buildFrame(const Frame& frame) {
    Bytes body;
    for (const Bytes& field : frame.fields) {
        appendBigEndian32(body, static_cast<std::uint32_t>(field.size()));
        body.insert(body.end(), field.begin(), field.end());
    }
    Bytes out{0xAB};
    // The 4 counts version, type, subtype and encoding. One 3-byte field makes a body of 7, a
    // stated length of 11 and a frame of 16 bytes, which parseFrame checks as 16 - 5.
    appendBigEndian32(out, static_cast<std::uint32_t>(body.size() + 4));
    out.insert(out.end(), {frame.version, frame.type, frame.subType, frame.encoding});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes int32Field(std::int32_t value) {
    Bytes out;
    appendBigEndian32(out, static_cast<std::uint32_t>(value));
    return out;
}

Bytes longField(std::int64_t value) {
    Bytes out;
    // The high half goes first. Shifting the unsigned value keeps the sign out of it, and -1 goes
    // out as eight FF bytes.
    appendBigEndian32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
    appendBigEndian32(out, static_cast<std::uint32_t>(value));
    return out;
}

Bytes textField(const std::string& latin1) {
    return Bytes(latin1.begin(), latin1.end());
}

std::optional<std::int32_t> readInt32(const Bytes& field) {
    // Bytes after the fourth are ignored, so a longer field still reads as its first four.
    if (field.size() < 4) return std::nullopt;
    return static_cast<std::int32_t>(readBigEndian32(field, 0));
}

std::optional<OpenedEnvelope> openEnvelope(ByteView request, const RsaKeyPair& key) {
    const auto outer = parseFrame(request);
    // Key id, ciphertext, enciphered key and client information: a device sends all four,
    // the last empty when it has nothing to say.
    if (!outer || outer->version != 1 || outer->subType != 0 || outer->encoding != 0 ||
        outer->fields.size() != 4) {
        return std::nullopt;
    }
    OpenedEnvelope opened;
    opened.type = outer->type;
    const auto keyId = readInt32(outer->fields[0]);
    if (!keyId) return std::nullopt;
    opened.pkiKeyId = *keyId;
    const auto sessionKey = key.decrypt(outer->fields[2]);
    // tdesCbc takes 24-byte keys, so another length ends here, and a handler can count on a key
    // the reply can be enciphered under.
    if (!sessionKey || sessionKey->size() != 24) return std::nullopt;
    opened.sessionKey = *sessionKey;
    opened.clientInfo.assign(outer->fields[3].begin(), outer->fields[3].end());

    const auto deciphered = crypto::tdesCbc(opened.sessionKey, outer->fields[1], false);
    if (!deciphered) return std::nullopt;
    const auto plain = crypto::unpad(*deciphered);
    // The 8 bytes dropped below must be there. Exactly 8 would leave an empty inner frame, which
    // parseFrame then refuses.
    if (!plain || plain->size() < 8) return std::nullopt;
    opened.innerBytes.assign(plain->begin() + 8, plain->end());
    const auto inner = parseFrame(opened.innerBytes);
    // The outer type travels in clear, so it has to agree with the type inside the enciphered
    // payload before the request is accepted.
    if (!inner || inner->type != opened.type || inner->version != requestVersionOf(inner->type) ||
        inner->subType != 1 || inner->encoding != 0) {
        return std::nullopt;
    }
    opened.inner = *inner;
    return opened;
}

Bytes encipheredReply(const Frame& inner, ByteView sessionKey) {
    return encipheredReply(buildFrame(inner), sessionKey);
}

Bytes encipheredReply(ByteView innerFrame, ByteView sessionKey) {
    // With a zero initial value, equal replies would encipher alike; a random first block changes
    // the ciphertext of the blocks chained after it.
    Bytes plain = crypto::randomBytes(8);
    plain.insert(plain.end(), innerFrame.begin(), innerFrame.end());
    const auto ciphertext = crypto::tdesCbc(sessionKey, crypto::pad(plain), true);
    // pad delivers whole blocks, so apart from a library failure this means a session key that is
    // not 24 bytes.
    if (!ciphertext) throw std::invalid_argument("no session key to encipher a reply under");
    Frame outer;
    // Offset 6 is the type: marker, four length bytes and version come before it. A frame too
    // short to have one is sent as type 0.
    outer.type = innerFrame.size() > 6 ? innerFrame[6] : 0;
    outer.subType = 0;
    outer.fields.push_back(*ciphertext);
    return buildFrame(outer);
}

HttpServer::Handler envelopeService(const RsaKeyPair& key, Answer answer) {
    return [&key, answer = std::move(answer)](const RecordedRequest& request) {
        Reply reply;
        const auto opened = openEnvelope(request.body, key);
        if (!opened) {
            reply.status = 400;
            return reply;
        }
        const auto frame = answer(*opened);
        if (!frame) {
            reply.status = 500;
            return reply;
        }
        reply.body = encipheredReply(*frame, opened->sessionKey);
        return reply;
    };
}

}  // namespace devserver::envelope
