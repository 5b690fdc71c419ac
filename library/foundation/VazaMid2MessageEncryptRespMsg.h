#pragma once

#include <cstdint>
#include <optional>

#include "VazaMsg.h"

// The inbound encryption envelope: the reply frame, enciphered under the session key
// of the request it answers, behind 8 bytes that the receiver drops.
class VazaMid2MessageEncryptRespMsg : public VazaMsg {
  public:
    VazaMid2MessageEncryptRespMsg() : VazaMsg(0, 0) {}
    explicit VazaMid2MessageEncryptRespMsg(std::uint8_t type) : VazaMsg(type, 0) {}

    std::optional<Bytes> DesEncryptedData;

    // The inner reply frame, parsing the envelope first if that has not happened. No
    // result when there is no ciphertext or it does not decipher under `key`.
    std::optional<Bytes> decryptWithKey(ByteView key);

  protected:
    void mapFields(VizFieldMap& map) override { map.rawField(0, DesEncryptedData); }
};
