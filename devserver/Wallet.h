#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/TransactionMessages.h"

namespace devserver {

struct EnrolledUser;

// One movement on the holder's own account. Amounts are øre: positive money in,
// negative money out.
struct WalletTransaction {
    // The type codes the service writes: money fetched from the card, money paid back, and
    // a payment with the holder's card somewhere else (a refund of one is money in).
    static constexpr std::int32_t kWithdrawal =
        static_cast<std::int32_t>(TransactionType::Withdrawal);
    static constexpr std::int32_t kPayback = static_cast<std::int32_t>(TransactionType::Payback);
    static constexpr std::int32_t kCardPayment =
        static_cast<std::int32_t>(TransactionType::CardPayment);

    std::int64_t id = 0;
    std::string date;  // "dd.mm.yyyy hh:mm", UTC
    std::string text;
    std::int32_t type = 0;
    std::int64_t amount = 0;
};

// A recurring-payment agreement a merchant holds with the holder.
struct Agreement {
    static constexpr std::int32_t kActive = 0;
    static constexpr std::int32_t kStopped = 2;
    // The status a list request names to ask for the agreements in force: the device
    // always asks with it.
    static constexpr std::int32_t kListInForce = 2;

    std::int64_t contractId = 0;
    std::int64_t merchantId = 0;
    std::string merchantName;
    std::int32_t status = kActive;
    std::int64_t maxAmount = 0;
    std::int64_t amountUsed = 0;
    std::int64_t createdMillis = 0;
};

// Everything the service keeps about a holder besides the enrolment: the two accounts,
// the registered card, the bank account paybacks go to, the transactions and agreements,
// the session facts, the credentials' codes and answers, and a pending 2cc assignment.
// Every simulated holder has both accounts; payments move the own account only.
struct Wallet {
    // The own account's balance; its number is the holder's NPS account.
    std::int64_t balance = 0;
    std::string divoAccountNumber;
    std::string divoDazodozId;
    std::int64_t divoBalance = 0;

    // The registered payment card; no number when none is registered. The limit is what
    // may still be fetched from it.
    std::string cardNumber;
    std::string cardExpiry;
    std::int64_t cardLimit = 0;
    // The card's verification status: "VERIFIED_MANUALLY" once registered, until the card
    // check in the browser makes it "VERIFIED_VISA_3DSECURE".
    std::string cardStatus;
    bool cvcStored = false;
    // The key a withdrawal handed over to remember the card's code (hexadecimal), with which
    // the service opens the code the device keeps; empty when none is held.
    std::string cvcKey;

    // Where a payback goes when the request names no account.
    std::string bankAccount;

    bool loggedIn = false;
    std::int32_t idLevel = 3;
    // Whether the holder has the maker's own account (the payment menu's user); a holder
    // without it uses the identity menu.
    bool ownAccount = true;
    std::string pushToken;

    std::vector<WalletTransaction> transactions;
    std::int64_t nextTransactionId = 1;
    std::vector<Agreement> agreements;

    // The unblock code last sent by letter, and the token that lets the holder set
    // security answers after unblocking; each is good once, empty when used.
    std::string unblockCode;
    std::string qaToken;
    // The holder's two security questions and answers; question 0 when none are set.
    std::int64_t questionId1 = 0;
    std::int64_t questionId2 = 0;
    std::string answer1;
    std::string answer2;

    // A 2cc assignment waiting for the device, set on demand; none when the request id
    // is empty. It expires at `assignmentExpiresAt` (seconds since 1970).
    std::string assignmentRequestId;
    std::string assignmentJson;
    std::int64_t assignmentExpiresAt = 0;
};

// A new holder's wallet: empty balances, no card, two active agreements, a bank account.
Wallet openWallet(const EnrolledUser& user);

// The wallet as the store keeps it, and back; no wallet for text that is not one.
std::string walletJson(const Wallet& wallet);
std::optional<Wallet> walletFromJson(const std::string& json);

}  // namespace devserver
