/*
 * Maps the fields of the transaction and recurring-payment messages, registers reply classes and
 * formats amounts for display. An amount stays text from the mapping until display, where it is
 * parsed into a signed count of øre and split into kroner and two decimals. Text that does not
 * parse is returned as received, so formatting has no error path of its own.
 */
#include "catalogue/TransactionMessages.h"

#include <limits>

#include "VAZLogger.h"

namespace {

// Amounts come from the server as text; only an optional sign and decimal digits are
// a number here, so "1.5", " 12" or "1e3" are shown as the server wrote them.
std::optional<std::int64_t> amountFromText(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Rejects empty text and a lone sign, which would otherwise come out as 0.
    if (at == text.size()) return std::nullopt;
    // Accumulate the magnitude as unsigned so that the most negative value still fits.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the accumulation cannot pass the limit. With magnitude
        // 922337203685477580, a last digit of 7 fits a positive amount, while 8 gives the bound
        // 922337203685477579 and is refused; a negative amount may still end in 8.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // Negating magnitude - 1 and then subtracting 1 keeps each step in range, even for the most
    // negative value, whose magnitude has no positive int64_t. Zero is handled apart because 0 - 1
    // would wrap around in unsigned arithmetic.
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

}  // namespace

std::string VazaMid2TransactionMsg::getAmountNokDotOre() const {
    const std::string text = amount.value_or(std::string());
    const auto ore = amountFromText(text);
    // Also taken for digits that overflow 64 bits, so a huge amount is shown unformatted.
    if (!ore) return text;
    const bool negative = *ore < 0;
    // The magnitude as unsigned: the kroner carry the sign, also when they are 0.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(*ore + 1)) + 1 : static_cast<std::uint64_t>(*ore);
    // The sign is printed separately because -50 gives 0 kroner, which could not carry it: the
    // result is "-0,50". The padding to two digits turns 5 into "0,05".
    return formatText("%s%llu,%02llu", negative ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 100),
                      static_cast<unsigned long long>(magnitude % 100));
}

void VazaMid2TransactionMsg::mapFields(VizFieldMap& map) {
    map.stringField(0, transactionDate);
    map.stringField(1, transactionText);
    map.intField(2, transactionType);
    map.stringField(3, currency);
    map.stringField(4, amount);
    map.longField(5, transactionId);
}

void VazaMid2GetTransactionsListReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.intField(1, merchantId);
    map.boolField(2, includeDivoAccount);
}

// Indexes 0 to 3 and 4 to 7 hold the same four values in the same order, first for the own account
// and then for Divo.
void VazaMid2GetTransactionsListRespMsg::mapFields(VizFieldMap& map) {
    map.longField(0, balanceIn);
    map.longField(1, balanceOut);
    map.longField(2, fees);
    map.vizArrayField(3, transactions);
    map.longField(4, balanceInDivo);
    map.longField(5, balanceOutDivo);
    map.longField(6, feesDivo);
    map.vizArrayField(7, transactionsDivo);
    map.boolField(8, hasQxAccount);
    map.boolField(9, hasDivoAccount);
}

void VazaMid2RecurringPaymentMsg::mapFields(VizFieldMap& map) {
    map.longField(0, contractId);
    map.longField(1, dazodozId);
    map.longField(2, merchantId);
    map.stringField(3, merchantName);
    map.intField(4, status);
    map.longField(5, maxAmount);
    map.dateField(6, minDate);
    map.dateField(7, maxDate);
    map.boolField(8, debitRequired);
    map.stringField(9, accountNumber);
    map.dateField(10, accountExpiry);
    map.dateField(11, lastUsed);
    map.longField(12, amountUsed);
    map.dateField(13, created);
}

void VazaMid2GetRecurringPaymentsListReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    // The map call follows the member's width: this merchantId is 64 bits, while the transaction
    // list request maps a 32-bit one with intField.
    map.longField(1, merchantId);
    map.longField(2, contractId);
    map.intField(3, status);
}

void VazaMid2GetRecurringPaymentsListRespMsg::mapFields(VizFieldMap& map) {
    map.vizArrayField(0, recurringPaymentsList);
}

void VazaMid2StopRecurringPaymentReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.longField(1, contractId);
}

void registerTransactionReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2GetTransactionsListRespMsg>();
    registry.add<VazaMid2TransactionMsg>();
    registry.add<VazaMid2GetRecurringPaymentsListRespMsg>();
    registry.add<VazaMid2StopRecurringPaymentRespMsg>();
}
