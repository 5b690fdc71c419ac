#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One of the holder's accounts as the wallet shows it: the own account or the Divo
// account, with the registered card where the reply carried one.
class QXSAccount {
  public:
    // The holder's service id for this account.
    std::optional<std::string> dazodozId;
    std::optional<std::string> accountNumber;
    std::optional<std::string> accountName;
    // Balance in øre.
    std::int64_t balance = 0;
    std::optional<std::string> currency;
    // The registered payment card's number as the server shows it.
    std::optional<std::string> cardNumber;
    std::optional<std::string> cardExpiry;
    // Remaining limit of the card in øre.
    std::int64_t remainingLimit = 0;
    // The server holds the card code for this card.
    bool isCVCStored = false;
    bool isDivoAccount = false;

    // An account as the account facts of a reply describe it.
    static QXSAccount withBalance(bool isDivoAccount, std::optional<std::string> dazodozId,
                                  std::optional<std::string> accountNumber,
                                  std::optional<std::string> accountName, std::int64_t balance,
                                  std::optional<std::string> currency) {
        QXSAccount account;
        account.isDivoAccount = isDivoAccount;
        account.dazodozId = std::move(dazodozId);
        account.accountNumber = std::move(accountNumber);
        account.accountName = std::move(accountName);
        account.balance = balance;
        account.currency = std::move(currency);
        return account;
    }

    // One line for logs; the card number shows only its last four characters.
    std::string description() const;
};
