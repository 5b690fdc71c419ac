#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A registered payment card of the holder's account.
class QXSPaymentCard {
  public:
    std::optional<std::string> cardNumber;
    std::optional<std::string> cardExpiry;
    std::optional<std::string> cardReference;
    std::int64_t remainingLimit = 0;
    bool isCVCStored = false;
};

// A card number fit for a log line: every character but the last four becomes "*"
// (a number of four characters or fewer is starred whole); "(null)" for no number.
std::string maskCardNumber(const std::optional<std::string>& cardNumber);
