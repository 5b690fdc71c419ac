#pragma once

#include <cstdint>
#include <string>

#include "VizMessage.h"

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

    // "<class>:{type= <type> bufferLen= <length>}"
    std::string description() const override;
};
