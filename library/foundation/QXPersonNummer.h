#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QXDomainObject.h"

// A Norwegian national identity number: 11 digits, date of birth, individual number
// and two control digits.
class QXPersonNummer : public QXDomainObject {
  public:
    explicit QXPersonNummer(std::optional<std::string> ssn) : ssn(std::move(ssn)) {}

    // Exactly 11 digits with a real date of birth and both control digits right.
    bool isValid() override;

    // The date in the first six digits (day plus 40 for numbers so issued), its
    // century taken from the individual number. False for fewer than 9 digits or a
    // non-digit among them.
    static bool isValidBirthdate(const std::vector<int>& digits);

    // Both control digits. False for fewer than 11 digits or a non-digit among them.
    static bool isValidModulus(const std::vector<int>& digits);

    // The sum of the first `length` digits times the weights, the last digit paired
    // with the last weight, walking left and starting the weights again from their
    // end when they run out. No result when `length` exceeds the digits or there are
    // no weights.
    static std::optional<int> weightedSum(const std::vector<int>& digits, std::size_t length,
                                          const std::vector<int>& weights);

    // The number with its characters 5 to 9 replaced by "xxxxx" (day, month and the
    // control digits stay readable); no result for a number that is not valid.
    std::optional<std::string> maskedId();

    // The number with every character but the last two replaced by "x" (all of them
    // for a text of four characters or fewer): an identity number is never logged whole.
    std::string description() const;

    std::optional<std::string> ssn;
};
