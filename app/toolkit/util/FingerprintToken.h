#pragma once

#include <optional>

#include "Bytes.h"

// The fingerprint login of the person signed in now (UserManager::fingerprintOwner): their
// Touch ID token, their answer to the offer, and when a screen may use or offer it. Every
// screen reads, stores and forgets the token and the answer here, so that all of them agree
// on when a token counts as there, and on a pad shared by several people each person has
// their own (FingerprintLogin). Without a current person there is no token and no answer.
class FingerprintToken {
  public:
    FingerprintToken() = delete;

    // The person's stored token; none when there is none, it is empty or the keychain cannot
    // be read.
    static std::optional<Bytes> stored();
    // Stores `token`, which the person's "Aktiver" brought, in place of any earlier one: the
    // person has turned fingerprint login on. False, with a log line, when the keychain
    // refuses it.
    static bool store(ByteView token);
    // Forgets the person's token (the service refused it, or the person turned it off). A
    // token that cannot be deleted is refused by the service anyway.
    static void forget();

    // The person's answer: on, off ("Senere", "Nei", a switch turned off), or none yet.
    static std::optional<bool> choice();
    static void setChoice(bool on);

    // A login by fingerprint is possible: a token is stored and the person has not turned
    // it off.
    static bool isInUse();
    // After a PIN login Touch ID may be offered: no token yet, the person has not put it
    // off, and the device has it.
    static bool mayBeOffered();
    // What the identity menu's switch shows: fingerprint login in use, or turned on by the
    // person, to be offered at the next PIN login.
    static bool isSwitchedOn();
};
