#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// The wallet's transaction list and recurring payments. Amounts are counts of øre.

// What moved the money of a transaction, as the service writes it in `transactionType`: a
// fetch from the registered card, a pay-back to a bank account, and a payment made with the
// holder's card somewhere else (money out, or in where a shop refunds it).
enum class TransactionType : std::int32_t { Withdrawal = 1, Payback = 2, CardPayment = 3 };

// One transaction of a list reply.
class VazaMid2TransactionMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 125;
    VazaMid2TransactionMsg() : VazaMsg(kType) {}

    std::optional<std::string> transactionDate;  // as the server writes it
    std::optional<std::string> transactionText;
    std::int32_t transactionType = 0;
    std::optional<std::string> currency;
    std::optional<std::string> amount;  // decimal text of øre
    std::int64_t transactionId = 0;

    // The amount in kroner and øre for display ("678,90", "-0,50"). A text that is not
    // an optional sign followed by digits comes back unchanged, as does no text ("").
    std::string getAmountNokDotOre() const;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2GetTransactionsListReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 59;
    VazaMid2GetTransactionsListReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t merchantId = 0;
    bool includeDivoAccount = false;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2GetTransactionsListRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 60;
    VazaMid2GetTransactionsListRespMsg() : VazaMsg(kType) {}

    std::int64_t balanceIn = 0;
    std::int64_t balanceOut = 0;
    std::int64_t fees = 0;
    std::optional<VizArray<VazaMid2TransactionMsg>> transactions;
    std::int64_t balanceInDivo = 0;
    std::int64_t balanceOutDivo = 0;
    std::int64_t feesDivo = 0;
    std::optional<VizArray<VazaMid2TransactionMsg>> transactionsDivo;
    bool hasQxAccount = false;
    bool hasDivoAccount = false;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// One recurring-payment agreement of a list reply.
class VazaMid2RecurringPaymentMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 133;
    VazaMid2RecurringPaymentMsg() : VazaMsg(kType) {}

    std::int64_t contractId = 0;
    std::int64_t dazodozId = 0;
    std::int64_t merchantId = 0;
    std::optional<std::string> merchantName;
    std::int32_t status = 0;
    std::int64_t maxAmount = 0;  // øre
    std::optional<VizDate> minDate;
    std::optional<VizDate> maxDate;
    bool debitRequired = false;
    std::optional<std::string> accountNumber;
    std::optional<VizDate> accountExpiry;
    std::optional<VizDate> lastUsed;
    std::int64_t amountUsed = 0;  // øre
    std::optional<VizDate> created;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2GetRecurringPaymentsListReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 134;
    VazaMid2GetRecurringPaymentsListReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int64_t merchantId = 0;  // a Long here, unlike the other wallet requests
    std::int64_t contractId = 0;
    std::int32_t status = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2GetRecurringPaymentsListRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 135;
    VazaMid2GetRecurringPaymentsListRespMsg() : VazaMsg(kType) {}

    std::optional<VizArray<VazaMid2RecurringPaymentMsg>> recurringPaymentsList;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2StopRecurringPaymentReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 136;
    VazaMid2StopRecurringPaymentReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int64_t contractId = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// No fields: its arrival is the answer.
class VazaMid2StopRecurringPaymentRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 137;
    VazaMid2StopRecurringPaymentRespMsg() : VazaMsg(kType) {}
};

// Adds the replies of this group to the reply-type table.
void registerTransactionReplies(VazaMsgCreator::Registry& registry);
