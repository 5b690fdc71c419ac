#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "HttpServer.h"
#include "RsaKeyPair.h"

// The service's side of the binary service's framing and envelope, written directly on
// OpenSSL and never on the client's own code, so that what the service checks does not
// depend on the code it checks.
namespace devserver::envelope {

// A frame: AB, 4-byte big-endian length of the rest, version, type, subtype, encoding,
// then each field as a 4-byte big-endian length and its bytes.
struct Frame {
    std::uint8_t version = 1;
    std::uint8_t type = 0;
    std::uint8_t subType = 1;
    std::uint8_t encoding = 0;
    std::vector<Bytes> fields;  // an empty field carries no value
};

// No frame when the marker, the length or a field length does not add up.
std::optional<Frame> parseFrame(ByteView bytes);
Bytes buildFrame(const Frame& frame);

// Field helpers as the service writes and reads them.
Bytes int32Field(std::int32_t value);
Bytes longField(std::int64_t value);
Bytes textField(const std::string& latin1);
std::optional<std::int32_t> readInt32(const Bytes& field);

// A request envelope as the service opened it.
struct OpenedEnvelope {
    std::uint8_t type = 0;  // the type code the envelope carries
    std::int32_t pkiKeyId = 0;
    Bytes sessionKey;
    std::string clientInfo;
    Frame inner;
    Bytes innerBytes;
};

// Opens a request envelope with the service's private key: RSA for the session key,
// triple DES (CBC, zero IV, PKCS #5) for the payload, the leading 8 bytes dropped. No
// result when any step fails, when the envelope is not version 1, subtype 0, encoding 0
// with its four fields, or when the inner frame is not a request of the envelope's type,
// subtype 1, encoding 0, with the version a device sends that type with.
std::optional<OpenedEnvelope> openEnvelope(ByteView request, const RsaKeyPair& key);

// Reads the request frame of `opened` into `message`, an empty message of the request's
// class. False when the frame holds a field beyond those the class declares: a device sends
// no field its message does not have.
template <class Message>
bool readRequest(Message& message, const OpenedEnvelope& opened) {
    if (!message.initializeVizMsg(opened.innerBytes)) return false;
    Message declared;
    declared.generateMessage();
    return opened.inner.fields.size() <= declared.getNumberOfFields();
}

// A reply as the service sends it: 8 random bytes and the frame, PKCS #5 padded and
// enciphered under `sessionKey`, in field 0 of a frame of the inner type and subtype 0.
Bytes encipheredReply(const Frame& inner, ByteView sessionKey);
// The same for a frame already built (its type is read from its header).
Bytes encipheredReply(ByteView innerFrame, ByteView sessionKey);

// A handler for the binary service: opens each envelope with `key` and answers with
// `answer`'s frame enciphered under the request's session key. An envelope that does not
// open gets HTTP 400; no frame from `answer` gets HTTP 500. `key` must outlive the handler.
using Answer = std::function<std::optional<Frame>(const OpenedEnvelope&)>;
HttpServer::Handler envelopeService(const RsaKeyPair& key, Answer answer);

}  // namespace devserver::envelope
