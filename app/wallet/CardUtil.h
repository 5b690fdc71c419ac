#pragma once

#include <string>

// Helpers of the payment-card screens.
class CardUtil {
  public:
    CardUtil() = delete;

    // The text of an alert for an error code of the card-check return address; a code it
    // does not know comes back as it is.
    static std::string cardValidationErrorString(const std::string& code);
};
