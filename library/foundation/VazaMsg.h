#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "VizMessage.h"

class PkiCrypto;

// What generateEncrypted() hands back: the envelope frame to send, and the session key
// its reply will be enciphered under. The caller deciphers that reply with this key,
// not with whatever the session cache holds by then.
struct VazaEncryptedMsg {
    VazaEncryptedMsg() = default;
    VazaEncryptedMsg(const VazaEncryptedMsg&) = default;
    VazaEncryptedMsg(VazaEncryptedMsg&&) = default;
    VazaEncryptedMsg& operator=(const VazaEncryptedMsg&) = default;
    VazaEncryptedMsg& operator=(VazaEncryptedMsg&&) = default;
    // The session key is wiped with the record.
    ~VazaEncryptedMsg();

    Bytes messageBuffer;
    Bytes sessionKey;
};

// Every request and response of the binary service and of the one-time-code service:
// a container with a type code. Catalogue messages set their type (and, where it is
// not 1, their subtype) in the constructor and declare their fields in mapFields().
class VazaMsg : public VizMessage {
  public:
    VazaMsg() = default;
    explicit VazaMsg(std::uint8_t type, std::uint8_t subType = 1) : VizMessage(type, subType) {}

    // A frame shorter than the 9-byte header cannot be a catalogue message: the parse
    // fails and leaves the properties as they were. Anything longer parses.
    bool parseMessage() override;

    // Generates this message and wraps it in the encryption envelope: a fresh 24-byte
    // session key enciphers 8 random bytes and the frame, and travels RSA-enciphered
    // under the key holder's binary-service key. The session key also becomes the
    // session cache's sessionKey. No result, and nothing stored (the cache keeps its
    // key), when the message does not generate (a text outside ISO 8859-1), the random
    // source fails, or the holder has no usable server key: a local error, nothing to send.
    std::optional<VazaEncryptedMsg> generateEncrypted(const PkiCrypto& pkiCrypto,
                                                      const std::optional<std::string>& clientInfo);
    // The same envelope around the frame as it stands, for a message its maker has just
    // generated and that has not changed since (a creator's message sent as it comes):
    // generating it again would give the same frame. No result when the message is not
    // generated, or for the reasons above.
    std::optional<VazaEncryptedMsg> encryptGenerated(const PkiCrypto& pkiCrypto,
                                                     const std::optional<std::string>& clientInfo);

    // The bytes RSA-enciphered under the holder's binary-service key; no data on failure.
    static std::optional<Bytes> pkiEncrypt(ByteView bytes, const PkiCrypto& pkiCrypto);

    // "<class>:{type= <type> bufferLen= <length>}"
    std::string description() const override;
};
