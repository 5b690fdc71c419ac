#pragma once

#include <optional>
#include <string>

#include "QXDomainObject.h"

// The answer to one security question, used to unblock a PIN.
class QXSecurityAnswer : public QXDomainObject {
  public:
    explicit QXSecurityAnswer(std::optional<std::string> answer) : answer(std::move(answer)) {}

    // A C string read as ISO 8859-1; a null pointer gives no answer.
    static QXSecurityAnswer initWithChar(const char* text);

    // Trims white space and line ends from both ends, keeps the trimmed text as the
    // answer, and tells whether nothing is left.
    bool isEmpty();

    // Not empty, by isEmpty() (so checking also trims).
    bool isValid() override { return !isEmpty(); }

    const std::optional<std::string>& getValue() const { return answer; }

    // Only the answer's length: an answer unblocks a PIN, so it stays out of logs.
    std::string description() const;

    std::optional<std::string> answer;
};
