#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A standing agreement that lets a merchant draw on the holder's account.
class QXSRecurringPayment {
  public:
    using Date = std::chrono::system_clock::time_point;

    std::int64_t contractId = 0;
    std::int64_t merchantId = 0;
    std::int64_t dazodozId = 0;
    // Amounts in øre.
    std::int64_t maxAmount = 0;
    std::int64_t amountUsed = 0;
    std::int32_t status = 0;
    bool debitRequired = false;
    std::optional<std::string> merchantName;
    std::optional<std::string> accountNumber;
    std::optional<Date> minDate;
    std::optional<Date> maxDate;
    std::optional<Date> accountExpiry;
    std::optional<Date> lastUsed;
    std::optional<Date> created;
};
