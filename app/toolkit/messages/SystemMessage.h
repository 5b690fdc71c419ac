#pragma once

#include <cstdint>
#include <string>

// The content of a message banner: its text, the kind that colours its border, the buttons
// it offers and the side its icon stands on (1 left, anything else right).
class SystemMessage {
  public:
    // Type 2, action type 1, icon position 0.
    explicit SystemMessage(std::string message);
    SystemMessage(std::string message, std::uint64_t messageType, std::uint64_t actionType,
                  std::uint64_t iconPosition);

    // "[SystemMessage: msg = <text>; messageType= <n>; actionType: <n>, iconPosition= <n>]"
    std::string description() const;

    std::string message;
    std::uint64_t messageType = 2;
    std::uint64_t actionType = 1;
    std::uint64_t iconPosition = 0;
};
