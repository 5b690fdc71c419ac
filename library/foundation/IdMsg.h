#pragma once

#include <cstdint>

#include "VizMessage.h"

// Base of the signing containers: the source, challenge and signed parts that travel as
// raw fields inside requests and inside each other. They are containers, not server
// messages, so they carry no place in the reply-type table.
class IdMsg : public VizMessage {
  public:
    // An empty buffer, without header: only for a frame about to be parsed.
    IdMsg() = default;
    IdMsg(std::uint8_t type, std::uint8_t subType) : VizMessage(type, subType) {}

    // A frame shorter than the 9-byte header is no container: the parse fails and leaves
    // the message as it was. Anything longer parses.
    bool parseMessage() override;
};
