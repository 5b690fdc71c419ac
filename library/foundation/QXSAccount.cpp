#include "QXSAccount.h"

#include "QXSPaymentCard.h"
#include "VAZLogger.h"

namespace {

const char* text(const std::optional<std::string>& value) {
    return value ? value->c_str() : "(null)";
}

}  // namespace

std::string QXSAccount::description() const {
    return formatText(
        "QXSAccount:{dazodozId: %s, Name:%s, A/C Number: %s, Balance: %lld (%s), CardNumber: %s, "
        "Exp: %s, isDivoAccount:%s}",
        text(dazodozId), text(accountName), text(accountNumber), static_cast<long long>(balance),
        text(currency), maskCardNumber(cardNumber).c_str(), text(cardExpiry),
        isDivoAccount ? "YES" : "NO");
}
