#pragma once

#include <cstddef>
#include <optional>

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

// CMAC (NIST SP 800-38B) over three-key triple DES, all 8 bytes of the tag; no result for
// a key that is not 24 bytes or a library failure.
std::optional<Bytes> cmacTdes(ByteView key, ByteView data);

// Fresh random bytes; throws when the random source fails (the service cannot go on).
Bytes randomBytes(std::size_t count);

// Compares in time that does not depend on where the inputs differ.
bool equalSecrets(ByteView a, ByteView b);

}  // namespace devserver::crypto
