#pragma once

#include <cstdint>

// What a tile of the pad's menu opens. A tile carries it as its action number; a screen
// opened from a tile keeps it as its calling action, the tile the shell presses again to
// go back to it.
enum class PadMenuAction : std::int64_t {
    FetchFunds = 0,
    Deposit = 1,
    OwnAccountTransactions = 2,
    // The information page; no tile carries it.
    InfoPage = 3,
    DivoAccountTransactions = 4,
    AccountOverview = 5,
    RegisterCard = 6,
    ForgottenPin = 7,
    ChangePin = 8,
    RecurringPayments = 9,
    ChangeMobileNumber = 10,
};
