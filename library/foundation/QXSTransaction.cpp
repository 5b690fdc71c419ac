#include "QXSTransaction.h"

#include <charconv>

#include "VAZLogger.h"

void QXSTransaction::setAmount(std::optional<std::string_view> amount) {
    if (!amount) {
        amount_.reset();
        return;
    }
    const std::string_view text = *amount;
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    std::uint64_t ore = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ore);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        amount_ = std::string(text);
        return;
    }
    amount_ =
        formatText("%s%llu,%02llu", negative ? "-" : "", static_cast<unsigned long long>(ore / 100),
                   static_cast<unsigned long long>(ore % 100));
}
