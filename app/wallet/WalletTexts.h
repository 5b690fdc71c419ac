#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VizMessage.h"

// How the wallet screens write money and dates. Amounts are øre; a negative amount always
// keeps its minus and its øre.
namespace WalletTexts {

// After a transfer whose answer was lost, once the account's balance says what became of it.
inline constexpr const char* kNotTransferredText = "Pengene ble ikke overført. Prøv igjen.";
inline constexpr const char* kTransferUnknownText =
    "Vi fikk ikke bekreftet om pengene ble overført. Se Transaksjoner før du prøver igjen.";

// Kroner with a space before each group of three digits from 1 000 kroner, a comma and two
// øre digits: 123456 gives "1 234,56", -5 gives "-0,05".
std::string amountNokDotOre(std::int64_t ore);

// Kroner, a comma and two decimals, with no grouping, under any locale: 123456 gives
// "1234,56".
std::string decimalKroner(std::int64_t ore);

// "dd.MM.yy" and "dd.MM.yy HH:mm" in the device's time zone; a date the service did not
// send (none, or the wire's -1 which reads as the moment 0 of 1970) gives "–".
std::string shortDate(const std::optional<VizDate>& date);
std::string shortDateTime(const std::optional<VizDate>& date);

// The currency as the balance headers write it: "kr" for none or "NOK", else the text.
std::string currencyText(const std::optional<std::string>& currency);

}  // namespace WalletTexts
