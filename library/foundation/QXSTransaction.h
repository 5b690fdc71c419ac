#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One line of an account's transaction list.
class QXSTransaction {
  public:
    std::optional<std::string> date;
    std::optional<std::string> displayText;
    std::optional<std::string> currency;
    std::optional<std::string> transType;
    std::int64_t transactionId = 0;

    // A whole number of øre ("12345", "-5") becomes kroner with a comma and two-digit
    // øre ("123,45", "-0,05"); any other text is kept as given.
    void setAmount(std::optional<std::string_view> amount);
    const std::optional<std::string>& getAmount() const { return amount_; }

  private:
    std::optional<std::string> amount_;
};
