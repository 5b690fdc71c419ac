#include "VIZDesCrypto.h"

#include "DesCipher.h"
#include "VAZLogger.h"

std::optional<Bytes> VIZDesCrypto::desDecrypt(ByteView ciphertext, ByteView encryptionKey,
                                              std::size_t padLength) const {
    auto plain = des3_decrypt_buffer(ciphertext, encryptionKey, DesPadding::Pkcs5);
    if (!plain || plain->size() < padLength) {
        VAZLogger::error("Error: DES Decryption failed. CryptoLength: %lu, keylength: %lu",
                         static_cast<unsigned long>(ciphertext.size()),
                         static_cast<unsigned long>(encryptionKey.size()));
        return std::nullopt;
    }
    plain->erase(plain->begin(), plain->begin() + static_cast<std::ptrdiff_t>(padLength));
    return plain;
}
