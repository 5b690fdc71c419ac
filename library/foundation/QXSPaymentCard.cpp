#include "QXSPaymentCard.h"

std::string maskCardNumber(const std::optional<std::string>& cardNumber) {
    if (!cardNumber) return "(null)";
    const std::size_t length = cardNumber->size();
    if (length <= 4) return std::string(length, '*');
    return std::string(length - 4, '*') + cardNumber->substr(length - 4);
}
