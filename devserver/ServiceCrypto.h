#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// The service's own cryptography, written directly on OpenSSL so that what it checks in a
// client's messages never rests on the client's code.
namespace devserver::crypto {

// Three-key triple DES in CBC mode with a zero initial value and no padding; no result for
// a key that is not 24 bytes, data that is not whole blocks or a library failure.
std::optional<Bytes> tdesCbc(ByteView key, ByteView data, bool encrypt);

// PKCS #5 padding added to whole 8-byte blocks, and checked and removed; no result for
// padding that does not check.
Bytes pad(ByteView data);
std::optional<Bytes> unpad(ByteView data);

Bytes sha1(ByteView data);
Bytes sha256(ByteView data);

// CMAC (NIST SP 800-38B) over three-key triple DES, all 8 bytes of the tag; no result for
// a key that is not 24 bytes or a library failure.
std::optional<Bytes> cmacTdes(ByteView key, ByteView data);

// Fresh random bytes; throws when the random source fails (the service cannot go on).
Bytes randomBytes(std::size_t count);

// Compares in time that does not depend on where the inputs differ.
bool equalSecrets(ByteView a, ByteView b);

// The 8-byte block a device's MAC key derives from: the PIN's bytes filled up with FF.
Bytes pinBlock(const std::string& pin);

// A device's transaction MAC over `source`: a one-time key enciphered from the 8-byte
// counter and the secret block (a PIN block, or a Touch ID token's first 8 bytes) under
// the basis key (two- or three-key), and CMAC under that key. No result for a counter
// that is not 8 bytes, a secret shorter than 8 or a library failure.
std::optional<Bytes> transactionMac(ByteView basisKey, ByteView source, ByteView counter,
                                    ByteView secret);

// Standard base64 with padding.
std::string base64(ByteView bytes);

// Upper-case hexadecimal text of the bytes.
std::string upperHex(ByteView bytes);

// The bytes hexadecimal text spells; none for an odd length or any other character. With
// upperOnly, lower-case digits count as other characters.
std::optional<Bytes> fromHex(std::string_view text, bool upperOnly = false);

}  // namespace devserver::crypto
