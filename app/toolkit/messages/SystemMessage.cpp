/*
 * Builds a banner's content from text alone, leaving the in-class defaults for the numbers, or
 * from all four values, and renders it as text.
 */
#include "SystemMessage.h"

SystemMessage::SystemMessage(std::string message) : message(std::move(message)) {}

// The parameters hide the members of the same name, so code in the body would read the moved-from
// `message` parameter.
SystemMessage::SystemMessage(std::string message, std::uint64_t messageType,
                             std::uint64_t actionType, std::uint64_t iconPosition)
    : message(std::move(message)),
      messageType(messageType),
      actionType(actionType),
      iconPosition(iconPosition) {}

std::string SystemMessage::description() const {
    return "[SystemMessage: msg = " + message + "; messageType= " + std::to_string(messageType) +
           "; actionType: " + std::to_string(actionType) +
           ", iconPosition= " + std::to_string(iconPosition) + "]";
}
