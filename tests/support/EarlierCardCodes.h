#pragma once

#include <optional>
#include <string>

#include "Bytes.h"

// Writes a remembered card code as earlier versions of the application kept it, listed so
// that removal finds it: under the digest of the person's common name `name` (in its
// unconfirmed place when `unconfirmed`), or without an owner when there is no name.
// Returns the item's account.
std::string keepCardCodeAsEarlierVersionsDid(const std::optional<std::string>& name,
                                             const std::string& cardNumber,
                                             const std::string& expiryDate, const Bytes& code,
                                             bool unconfirmed = false);
