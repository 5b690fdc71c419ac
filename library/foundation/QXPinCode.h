#pragma once

#include <optional>
#include <string>

#include "QXDomainObject.h"

// The user's 4-digit PIN.
class QXPinCode : public QXDomainObject {
  public:
    explicit QXPinCode(std::optional<std::string> pinCode) : pinCode(std::move(pinCode)) {}
    // The PIN is wiped with the object.
    ~QXPinCode() override;
    QXPinCode(const QXPinCode&) = default;
    QXPinCode(QXPinCode&&) = default;
    QXPinCode& operator=(const QXPinCode&) = default;
    QXPinCode& operator=(QXPinCode&&) = default;

    // A C string read as ISO 8859-1; a null pointer gives no PIN.
    static QXPinCode initWithChar(const char* text);

    // Present, exactly 4 characters, digits only. Repeated or sequential digits are
    // allowed.
    bool isValid() override;

    const std::optional<std::string>& getValue() const { return pinCode; }

    // Tells only whether a PIN is present and its length: the PIN itself never goes
    // into a log.
    std::string description() const;

    bool isEqual(const QXPinCode& other) const { return pinCode == other.pinCode; }
    bool operator==(const QXPinCode& other) const { return isEqual(other); }

    std::optional<std::string> pinCode;
};
