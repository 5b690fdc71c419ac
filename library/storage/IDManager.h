#pragma once

#include <optional>
#include <string>

#include "PlatformError.h"

// An identifier, or none with the error that explains why.
struct IdentifierResult {
    std::optional<std::string> value;
    std::optional<PlatformError> error;
};

// The device identifier's building blocks: the random identifier kept in the keychain
// item (account "Mdafjdt07749804638", service "Zovevuz398475"), its one-time rewrite to be
// readable while the device is locked, and the vendor identifier scheme. Main thread only.
class IDManager {
  public:
    static constexpr const char* kKeychainAccount = "Mdafjdt07749804638";
    static constexpr const char* kKeychainService = "Zovevuz398475";

    // Whether a new keychain identifier is kept in its MD5 form; false until set.
    static void setUseMD5(bool useMD5);
    static bool useMD5();

    // The vendor identifier; without one the error (domain "DazodozCode", code -1) is
    // logged and returned.
    static IdentifierResult getUniqueUUIDv5_0();

    // The device identifier by the scheme that "UniqueIdVersion" names: 5 and above the
    // vendor identifier, 4 the SHA-256 of the machine identifier and the keychain
    // identifier, below 4 the advertising identifier (or the keychain identifier when
    // the advertising identifier is all zeros). No result when it cannot be had; the
    // reason is logged.
    static std::optional<std::string> getUniqueID();

    // Scheme 4: 64 upper-case hexadecimal digits. A missing keychain identifier is made
    // and stored first; a read that fails in any other way (a locked keychain, an I/O
    // error) gives no result with that error and writes nothing.
    static IdentifierResult getUniqueUUIDv4_0();

    // The keychain identifier, made and stored only when there is none (as its MD5 form
    // when useMD5 is set); a read that fails gives its error and writes nothing.
    static IdentifierResult getUniqueUUID();

    // The keychain identifier's text. A missing item gives neither value nor error; a read
    // that fails is logged and returns its error.
    static IdentifierResult readUUIDFromKeyChain();

    // Unless "KeychainUpdated" is set, rewrites the keychain identifier to be readable while
    // the device is locked, and sets "KeychainUpdated" once that worked or there was no
    // item; otherwise it is tried again on the next call.
    static void checkKeychainUpdated();
    // The rewrite itself; true when neither the read nor the rewrite failed.
    static bool updateKeychain();

    // Sets useMD5 back to false. For a test that starts from a fresh state.
    static void resetForTesting();
};
