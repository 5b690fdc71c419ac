#pragma once

#include <cstdint>
#include <optional>

#include "VazaMsg.h"

// The two shapes that many catalogue messages share. A catalogue class derives from
// one of them, so that it keeps its own name and type code without repeating fields.

// A request whose only field is the signed client message.
template <std::uint8_t Type>
class VazaMid2SignedOnlyReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = Type;
    VazaMid2SignedOnlyReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;

  protected:
    void mapFields(VizFieldMap& map) override { map.rawField(0, clientSignedMsg); }
};

// A reply that carries no fields: its type code is the answer.
template <std::uint8_t Type>
class VazaMid2EmptyRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = Type;
    VazaMid2EmptyRespMsg() : VazaMsg(kType) {}
};
