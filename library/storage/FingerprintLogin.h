#pragma once

#include <optional>

#include "Bytes.h"

// Each person's fingerprint login: the token the service issued when that person turned it
// on, and that person's own answer to the offer of it. A person is told apart by the serial
// number of their identity, as for their remembered card codes, so that people sharing a
// pad never use, replace or remove each other's token or answer. Nothing names a serial
// number in the clear: the keychain account and the setting's key carry its digest.
//
// Before each person had their own, the device kept one token (the keychain item of
// kLegacyAccount) and one answer (the setting kLegacySetting) for everyone. Only the user
// manager can tell whose they are (UserManager::fingerprintOwner): it hands them to the
// person with adoptLegacy(), or drops them where nobody can be named.
//
// Keychain failures count as "no token" and go to the log. Main thread only.
class FingerprintLogin {
  public:
    static constexpr const char* kKeychainService = "QXIDKeychainServiceFingerPrint";
    static constexpr const char* kLegacyAccount = "QXIDKeychainUser";
    static constexpr const char* kLegacySetting = "pref_enable_touch_id";
    // The item that lists the accounts of the people's tokens, so that they can all be
    // removed, one account at a time, where the people they belong to are no longer known.
    static constexpr const char* kIndexAccount = "QXIDKeychainUsers";

    // The person's token; none for no serial number, when there is none or it is empty, or
    // when the keychain cannot be read.
    static std::optional<Bytes> token(ByteView serialNumber);
    // Keeps `token` as the person's, in place of an earlier one. False for no serial number
    // or an empty token, or when the keychain refuses (logged).
    static bool storeToken(ByteView serialNumber, ByteView token);
    // Forgets the person's token; the others' stay.
    static void forgetToken(ByteView serialNumber);

    // The person's answer: true when they turned fingerprint login on ("Aktiver", or a
    // switch turned on), false when they put it off ("Senere", "Nei", a switch turned off),
    // none while they have not answered.
    static std::optional<bool> choice(ByteView serialNumber);
    static void setChoice(ByteView serialNumber, bool on);

    // Forgets the person's token and answer: the person leaves the device.
    static void removeOwner(ByteView serialNumber);
    // Forgets every person's token and the device-wide one: the device starts afresh (its
    // first run, or every person removed). The keychain outlives the application's folders.
    static void removeAllTokens();

    // Whether the device-wide token or answer of before is still kept.
    static bool holdsLegacy();
    // Hands the device-wide token and answer to the person: the token unless the person has
    // one of their own, the answer where it said "off" and the person has not answered.
    // Both device-wide items go once handed over.
    static void adoptLegacy(ByteView serialNumber);
    // Drops the device-wide token and answer: nobody can be named as their owner.
    static void dropLegacy();
};
