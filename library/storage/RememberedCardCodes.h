#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// Whose remembered card codes these are. A person is told apart by the serial number of
// their identity, which stays the same when they enrol again; two people may share a name.
// Codes were once kept under the person's common name: `formerName` finds those, so that
// they still open (they move under the serial number when read), and goes with the person.
// Without a serial number there is no owner of new codes.
struct CardCodeOwner {
    Bytes serialNumber;
    std::optional<std::string> formerName;
};

// The keychain items that keep remembered card codes (the ciphertext only; the key is with
// the service), one per person and card, so that people sharing a device never read,
// replace or remove each other's codes.
//
// Each person's card has two places: the code the service is known to hold the key of,
// and an unconfirmed one, written before the exchange that hands the service a new key is
// sent. A process ended before the answer arrives then leaves both, and the unconfirmed one
// is tried first: the service most likely took its key. An answer settles it: confirm()
// after an accepted exchange, discardUnconfirmed() after one the service refused.
//
// The items share their service with the device identifier; an index item lists the
// accounts of remembered codes, so that removing a person or resetting the device deletes
// them one account at a time, never by service. A code remembered before codes were kept
// per person (its account names only the card) goes to the first person who reads that
// card; one kept under the person's name goes to the person of that name who reads it.
//
// Keychain failures go to the log and count as "nothing remembered". Main thread only.
class RememberedCardCodes {
  public:
    static constexpr const char* kKeychainService = "Zovevuz398475";
    static constexpr const char* kIndexAccount = "RememberedCardCodes";

    // The account of a card without an owner: upper-case hexadecimal SHA-1 of
    // "<card number>-<expiry>"; none when the texts cannot be written in ISO 8859-1.
    static std::optional<std::string> cardAccount(std::string_view cardNumber,
                                                  std::string_view expiryDate);

    // The ciphertext to send for the owner's card: the unconfirmed one when there is one,
    // else the confirmed one; a code kept under the owner's former name, or under no owner,
    // moves under the serial number as it is read. None when nothing is remembered, for no
    // serial number, or when the keychain cannot be read (logged as "Error reading
    // keychain! ...").
    static std::optional<Bytes> read(const CardCodeOwner& owner, std::string_view cardNumber,
                                     std::string_view expiryDate);
    // Keeps `ciphertext` as the owner's confirmed code for the card and drops an unconfirmed
    // one. False for no serial number or empty bytes, or when the keychain refuses (logged).
    static bool keep(ByteView ciphertext, const CardCodeOwner& owner, std::string_view cardNumber,
                     std::string_view expiryDate);
    // Writes `ciphertext` as the unconfirmed code, replacing an earlier unconfirmed one; the
    // confirmed one stays. False as keep().
    static bool keepUnconfirmed(ByteView ciphertext, const CardCodeOwner& owner,
                                std::string_view cardNumber, std::string_view expiryDate);
    // The service accepted an exchange that carried `ciphertext`: when it is the
    // unconfirmed code, it becomes the confirmed one.
    static void confirm(ByteView ciphertext, const CardCodeOwner& owner,
                        std::string_view cardNumber, std::string_view expiryDate);
    // The service refused an exchange that carried `ciphertext`: when it is the unconfirmed
    // code, it is dropped and the confirmed one (if any) is used again.
    static void discardUnconfirmed(ByteView ciphertext, const CardCodeOwner& owner,
                                   std::string_view cardNumber, std::string_view expiryDate);
    // The service cannot open `ciphertext`, which an exchange carried without its key: the
    // code goes from whichever place holds it, the unconfirmed or the confirmed one, so that
    // it is neither sent nor shown again; a different code in the other place stays.
    static void forgetRefused(ByteView ciphertext, const CardCodeOwner& owner,
                              std::string_view cardNumber, std::string_view expiryDate);
    // Forgets the owner's code for the card (both places, one kept under the former name, and
    // an ownerless one of that card).
    // False when there was none or the keychain refuses (logged as "Error deleting keychain
    // item (cleaning CVC)! ...").
    static bool remove(const CardCodeOwner& owner, std::string_view cardNumber,
                       std::string_view expiryDate);
    // Forgets every code of the owner: the person is removed or replaced by a new enrolment.
    // Codes kept under `formerName` go too; a caller leaves it out while another person has
    // that name, as those codes may be theirs.
    static void removeOwner(const CardCodeOwner& owner);
    // Forgets every remembered code of every person: the device is reset.
    static void removeAll();
};
