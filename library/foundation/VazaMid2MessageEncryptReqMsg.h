#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VazaMsg.h"

// The outbound encryption envelope. It carries the type code of the message inside it
// and subtype 0, which marks it enciphered.
class VazaMid2MessageEncryptReqMsg : public VazaMsg {
  public:
    // An envelope about to receive a frame to parse.
    VazaMid2MessageEncryptReqMsg() : VazaMsg(0, 0) {}
    explicit VazaMid2MessageEncryptReqMsg(std::uint8_t type) : VazaMsg(type, 0) {}

    // Identifier of the binary-service RSA key that enciphered the session key.
    std::int32_t PkiKeyId = 0;
    // Triple-DES ciphertext of 8 random bytes followed by the inner frame.
    std::optional<Bytes> DesEncryptedData;
    // The 24-byte session key, RSA-enciphered.
    std::optional<Bytes> PkiEncryptedDesSessionKey;
    std::optional<std::string> ClientInfo;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.intField(0, PkiKeyId);
        map.rawField(1, DesEncryptedData);
        map.rawField(2, PkiEncryptedDesSessionKey);
        map.stringField(3, ClientInfo);
    }
};
