#include "QXPersonNummer.h"

#include <algorithm>

namespace {

bool allDigits(const std::vector<int>& digits, std::size_t count) {
    return digits.size() >= count &&
           std::all_of(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(count),
                       [](int d) { return d >= 0 && d <= 9; });
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// 11 minus the sum mod 11, and 0 when the sum divides by 11; 10 matches no digit.
int controlValue(int sum) {
    const int rest = sum % 11;
    return rest == 0 ? 0 : 11 - rest;
}

}  // namespace

bool QXPersonNummer::isValid() {
    if (!ssn || ssn->size() != 11 || !isNumeric(*ssn)) return false;
    const auto digits = stringToDigitArray(*ssn);
    return digits && isValidBirthdate(*digits) && isValidModulus(*digits);
}

bool QXPersonNummer::isValidBirthdate(const std::vector<int>& d) {
    if (!allDigits(d, 9)) return false;
    int day = 10 * d[0] + d[1];
    const int month = 10 * d[2] + d[3];
    const int yy = 10 * d[4] + d[5];
    const int individual = 100 * d[6] + 10 * d[7] + d[8];

    int year = 2000 + yy;
    if (individual <= 499) {
        year = 1900 + yy;
    } else if (yy >= 55 && individual <= 749) {
        year = 1800 + yy;
    } else if (yy >= 40 && individual >= 900) {
        year = 1900 + yy;
    }
    if (day > 31) day -= 40;

    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

bool QXPersonNummer::isValidModulus(const std::vector<int>& digits) {
    if (!allDigits(digits, 11)) return false;
    const auto first = weightedSum(digits, 9, {3, 7, 6, 1, 8, 9, 4, 5, 2});
    if (!first || controlValue(*first) != digits[9]) return false;
    const auto second = weightedSum(digits, 10, {7, 6, 5, 4, 3, 2});
    return second && controlValue(*second) == digits[10];
}

std::optional<int> QXPersonNummer::weightedSum(const std::vector<int>& digits, std::size_t length,
                                               const std::vector<int>& weights) {
    if (length > digits.size() || weights.empty()) return std::nullopt;
    int sum = 0;
    std::size_t weight = weights.size();
    for (std::size_t i = length; i > 0; --i) {
        if (weight == 0) weight = weights.size();
        --weight;
        sum += digits[i - 1] * weights[weight];
    }
    return sum;
}

std::optional<std::string> QXPersonNummer::maskedId() {
    if (!isValid()) return std::nullopt;
    return ssn->substr(0, 4) + "xxxxx" + ssn->substr(9);
}

std::string QXPersonNummer::description() const {
    if (!ssn) return {};
    const std::size_t shown = ssn->size() > 4 ? 2 : 0;
    return std::string(ssn->size() - shown, 'x') + ssn->substr(ssn->size() - shown);
}
