/*
 * Writes øre amounts, dates and currencies as text for the wallet's screens. Both amount writers
 * split an unsigned magnitude into kroner and øre and put the sign on separately, so -5 keeps its
 * minus although its kroner part is 0. The date writers share one test for a missing date and one
 * formatter.
 */
#include "WalletTexts.h"

#include <QDateTime>

namespace {

std::uint64_t magnitudeOf(std::int64_t amount) {
    // In unsigned arithmetic, so that the smallest amount has one too.
    return amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
}

std::string twoDigits(std::uint64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

bool isMissingDate(const std::optional<VizDate>& date) {
    return !date || date->time_since_epoch().count() == 0;
}

std::string formattedDate(const VizDate& date, const char* pattern) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime().toString(pattern).toStdString();
}

}  // namespace

namespace WalletTexts {

std::string amountNokDotOre(std::int64_t ore) {
    const std::uint64_t m = magnitudeOf(ore);
    std::string kroner = std::to_string(m / 100);
    // Works from the right, so an inserted space does not shift the positions still to come:
    // "1234567" gets one at 4, then at 1, and the loop ends with "1 234 567".
    for (std::size_t at = kroner.size(); at > 3;) {
        at -= 3;
        kroner.insert(at, " ");
    }
    return (ore < 0 ? "-" : "") + kroner + "," + twoDigits(m % 100);
}

std::string decimalKroner(std::int64_t ore) {
    // The person reads Norwegian texts, so the mark is a comma whatever the machine's locale.
    const std::uint64_t m = magnitudeOf(ore);
    return (ore < 0 ? "-" : "") + std::to_string(m / 100) + "," + twoDigits(m % 100);
}

std::string shortDate(const std::optional<VizDate>& date) {
    return isMissingDate(date) ? "–" : formattedDate(*date, "dd.MM.yy");
}

std::string shortDateTime(const std::optional<VizDate>& date) {
    return isMissingDate(date) ? "–" : formattedDate(*date, "dd.MM.yy HH:mm");
}

std::string currencyText(const std::optional<std::string>& currency) {
    if (!currency || currency->empty() || *currency == "NOK") return "kr";
    return *currency;
}

}  // namespace WalletTexts
