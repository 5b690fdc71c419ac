#pragma once

#include <optional>

#include "Bytes.h"

// The Touch ID login token of the enrolled person: the keychain item that ResourceNames
// names, and when a screen may use or offer it. Every screen reads, stores and forgets the
// token here, so that all of them agree on when a token counts as there.
class FingerprintToken {
  public:
    FingerprintToken() = delete;

    // The stored token; none when there is none, it is empty or the keychain cannot be read.
    static std::optional<Bytes> stored();
    // Stores `token` in place of any earlier one; false, with a log line, when the keychain
    // refuses it.
    static bool store(ByteView token);
    // Forgets the token. A token that cannot be deleted is refused by the service anyway.
    static void forget();

    // A login by fingerprint is possible: a token is stored and Touch ID is switched on.
    static bool isInUse();
    // After a PIN login Touch ID may be offered: no token yet, the person has not switched
    // it off, and the device has it.
    static bool mayBeOffered();
};
