#pragma once

#include <stdexcept>
#include <string>

// The library's exception, thrown only for input that breaks a caller's contract
// (for example an application type prefix that is not a three-digit number).
class QXIdComponentException : public std::runtime_error {
  public:
    explicit QXIdComponentException(const std::string& reason) : std::runtime_error(reason) {}

    const char* name() const noexcept { return "QXIdComponentException"; }
    std::string reason() const { return what(); }

    [[noreturn]] static void raise(const std::string& reason) {
        throw QXIdComponentException(reason);
    }
};
