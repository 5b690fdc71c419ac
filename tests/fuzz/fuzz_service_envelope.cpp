// The simulated service's side: the request envelope it opens from what a client sends.
// The first byte chooses how the rest reaches it:
//   0  as the request itself;
//   1  as the 8 leading bytes and inner frame a client enciphers: the envelope is built
//      around them here, with a session key RSA-enciphered once under the service's key,
//      so the fuzzer reaches the frame behind the cipher. The byte after the mode is the
//      envelope's type code.

#include "FuzzSupport.h"
#include "PkiKeyConfiguration.h"
#include "RsaKeyPair.h"
#include "ServiceCrypto.h"
#include "ServiceEnvelope.h"

namespace {

using namespace devserver;

const Bytes kSessionKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67,
                           0x89, 0xAB, 0xCD, 0xEF, 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

// A small key: the service's decryption runs at every input.
const RsaKeyPair& serviceKey() {
    static const RsaKeyPair key(1024);
    return key;
}

const Bytes& wrappedSessionKey() {
    static const Bytes wrapped = [] {
        const auto publicKey =
            PkiPublicKey::fromHex(serviceKey().modulusHex(), serviceKey().exponentHex());
        FUZZ_CHECK(publicKey.has_value());
        const auto encrypted = publicKey->encrypt(kSessionKey);
        FUZZ_CHECK(encrypted.has_value());
        return *encrypted;
    }();
    return wrapped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    if (data[0] % 2 == 0) {
        const ByteView request(data + 1, size - 1);
        (void)envelope::parseFrame(request);
        (void)envelope::openEnvelope(request, serviceKey());
        return 0;
    }

    const std::uint8_t type = data[1];
    const ByteView plain(data + 2, size - 2);
    envelope::Frame outer;
    outer.type = type;
    outer.subType = 0;
    const auto ciphertext = crypto::tdesCbc(kSessionKey, crypto::pad(plain), true);
    FUZZ_CHECK(ciphertext.has_value());
    outer.fields = {envelope::int32Field(8449), *ciphertext, wrappedSessionKey(),
                    envelope::textField("iOS 10.3.3")};
    const auto opened = envelope::openEnvelope(envelope::buildFrame(outer), serviceKey());
    if (!opened) return 0;
    // What was opened is what was sealed: the key, and the frame behind the 8 bytes.
    FUZZ_CHECK(opened->sessionKey == kSessionKey);
    FUZZ_CHECK(opened->type == type && opened->inner.type == type);
    FUZZ_CHECK(plain.size() >= 8 && opened->innerBytes == Bytes(plain.begin() + 8, plain.end()));
    FUZZ_CHECK(envelope::buildFrame(opened->inner) == opened->innerBytes);
    return 0;
}
