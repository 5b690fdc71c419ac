#pragma once

#include <cstddef>
#include <optional>

#include "Bytes.h"

// Deciphers the payload of an enciphered reply, whose sender puts random bytes in front.
class VIZDesCrypto {
  public:
    // Triple-DES-CBC decryption (zero initial value, PKCS #5 checked and removed) with
    // the first `padLength` plaintext bytes dropped. No data, with a log line, when the
    // ciphertext does not decipher or its plaintext is shorter than the prefix.
    std::optional<Bytes> desDecrypt(ByteView ciphertext, ByteView encryptionKey,
                                    std::size_t padLength) const;
};
