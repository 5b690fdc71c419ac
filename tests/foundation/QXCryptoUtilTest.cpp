#include <gtest/gtest.h>

#include "LogCapture.h"
#include "OpenSslReference.h"
#include "QXCryptoUtil.h"
#include "ScopedRandomSource.h"
#include "VIZDesCrypto.h"

using reference::hex;

namespace {

const Bytes kKey24 = hex("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567");
const Bytes kOtherKey24 = hex("1111111111111111 2222222222222222 3333333333333333");

class QXCryptoUtilTest : public ::testing::Test {};

// The derived MAC key and the MAC, built here by hand from the bytes of the key block,
// with OpenSSL's triple DES and OpenSSL's CMAC.
Bytes expectedMac(const Bytes& basisKey, const Bytes& keyBlock, const Bytes& data) {
    const char* cipher = basisKey.size() == 16 ? "DES-EDE-CBC" : "DES-EDE3-CBC";
    const Bytes macKey = reference::tdesCbc(cipher, basisKey, keyBlock);
    return reference::cmac(macKey, data);
}

}  // namespace

TEST_F(QXCryptoUtilTest, HashesMatchKnownDigests) {
    EXPECT_EQ(QXCryptoUtil::sha1FromString("abc"), hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(QXCryptoUtil::sha256FromString("abc"),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(QXCryptoUtil::md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(QXCryptoUtil::md5String(""), std::nullopt);
    // Texts are hashed as ISO 8859-1, one byte per character...
    EXPECT_EQ(QXCryptoUtil::sha1FromString("\xC3\xA6"), QXCryptoUtil::sha1FromData(hex("E6")));
    // ...and a text that cannot be written so ("€") gives no hash at all.
    EXPECT_EQ(QXCryptoUtil::sha1FromString("\xE2\x82\xAC"), std::nullopt);
    EXPECT_EQ(QXCryptoUtil::sha256FromString("a\xE2\x82\xAC"), std::nullopt);
    // MD5 takes the UTF-8 bytes.
    EXPECT_EQ(QXCryptoUtil::md5String("\xC3\xA6"), "c12c228e498cc4b0e2918e9af2d95480");
}

TEST_F(QXCryptoUtilTest, RandomSourceFailureGivesNoKeyAndNoCiphertext) {
    EXPECT_EQ(QXCryptoUtil::createDESKey()->size(), 24u);
    EXPECT_NE(QXCryptoUtil::createDESKey(), QXCryptoUtil::createDESKey());

    const ScopedRandomSource failing([](std::span<std::uint8_t>) { return false; });
    LogCapture log;
    EXPECT_FALSE(QXCryptoUtil::getRandomBytes(8));
    EXPECT_FALSE(QXCryptoUtil::createDESKey());
    EXPECT_FALSE(QXCryptoUtil::desEncryptSsid(hex("01"), kKey24));
    EXPECT_TRUE(log.contains("SecRandomCopyBytes failed for some reason."));
}

TEST_F(QXCryptoUtilTest, TransactionMacMatchesIndependentDerivation) {
    const Bytes data = hex("7C 41 42 43 44 45 46 47 48 49 4A 4B 4C");
    const std::uint64_t counter = 0x0000000100000002ULL;
    // Counter 4..7, PIN 0..3, A = 5A0F3CC3 LSB first, PIN 4..7, counter 0..3, ~A LSB first.
    const Bytes pinKeyBlock = hex("00000002 31323334 C33C0F5A FFFFFFFF 00000001 3CC3F0A5");
    const Bytes token = hex("A1A2A3A4A5A6A7A8 B1B2");
    const Bytes tokenKeyBlock = hex("00000002 A1A2A3A4 C33C0F5A A5A6A7A8 00000001 3CC3F0A5");

    for (const Bytes& basisKey : {kKey24, hex("0123456789ABCDEF FEDCBA9876543210")}) {
        SCOPED_TRACE(basisKey.size());
        EXPECT_EQ(QXCryptoUtil::generateOMAC(basisKey, data, counter, "1234"),
                  expectedMac(basisKey, pinKeyBlock, data));
        EXPECT_EQ(QXCryptoUtil::generateOMACForFingerprint(basisKey, data, counter, token),
                  expectedMac(basisKey, tokenKeyBlock, data));
    }
}

TEST_F(QXCryptoUtilTest, TransactionMacDependsOnCounterAndSecret) {
    const Bytes data = hex("0102030405060708");
    const auto first = QXCryptoUtil::generateOMAC(kKey24, data, 41, "1234");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 8u);
    EXPECT_NE(first, QXCryptoUtil::generateOMAC(kKey24, data, 42, "1234"));
    EXPECT_NE(first, QXCryptoUtil::generateOMAC(kKey24, data, 41, "1235"));
    // A token whose first 8 bytes are the PIN block gives the PIN's MAC.
    EXPECT_EQ(first,
              QXCryptoUtil::generateOMACForFingerprint(kKey24, data, 41, hex("31323334FFFFFFFF")));
}

TEST_F(QXCryptoUtilTest, TransactionMacRefusesInputsOutsideTheContract) {
    const Bytes data = hex("00");
    LogCapture log;
    EXPECT_FALSE(QXCryptoUtil::generateOMAC(kKey24, data, 1, "123456789"));
    EXPECT_FALSE(QXCryptoUtil::generateOMAC(Bytes(20, 1), data, 1, "1234"));
    EXPECT_FALSE(QXCryptoUtil::generateOMAC(kKey24, data, 1, "\xE2\x82\xAC"));
    EXPECT_FALSE(QXCryptoUtil::generateOMACForFingerprint(kKey24, data, 1, hex("01020304050607")));
    EXPECT_TRUE(QXCryptoUtil::generateOMAC(kKey24, data, 1, "12345678"));
    EXPECT_TRUE(log.contains("longer than 8"));
    EXPECT_TRUE(log.contains("must be 16 or 24 bytes"));
    EXPECT_TRUE(log.contains("shorter than 8"));
    // No log line carries the PIN.
    EXPECT_EQ(log.all().find("123456789"), std::string::npos);
}

TEST_F(QXCryptoUtilTest, EncipherLengthsAndRoundTrips) {
    const Bytes eight = hex("0001020304050607");
    EXPECT_EQ(QXCryptoUtil::desEncrypt(Bytes{}, kKey24)->size(), 8u);
    const auto sixteen = QXCryptoUtil::desEncrypt(eight, kKey24);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->size(), 16u);
    // The second block is the full padding block 08 x 8.
    EXPECT_EQ(reference::tdesCbc("DES-EDE3-CBC", kKey24, *sixteen, false),
              hex("0001020304050607 0808080808080808"));

    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 64u}) {
        SCOPED_TRACE(length);
        const Bytes plain(length, 0x5A);
        EXPECT_EQ(QXCryptoUtil::desDecrypt(*QXCryptoUtil::desEncrypt(plain, kKey24), kKey24),
                  plain);
        const auto withPrefix = QXCryptoUtil::desEncryptSsid(plain, kKey24);
        ASSERT_TRUE(withPrefix);
        EXPECT_EQ(withPrefix->size(), (length + 8) / 8 * 8 + 8);
        EXPECT_EQ(VIZDesCrypto().desDecrypt(*withPrefix, kKey24, 8), plain);
    }
}

TEST_F(QXCryptoUtilTest, DecipherRefusesWhatDoesNotDecipher) {
    auto encipherRaw = [](const char* plainHex) {
        return reference::tdesCbc("DES-EDE3-CBC", kKey24, hex(plainHex));
    };
    struct Case {
        const char* name;
        Bytes ciphertext;
        Bytes key;
    };
    const Case cases[] = {
        {"empty", Bytes{}, kKey24},
        {"15 bytes", Bytes(15, 0x33), kKey24},
        {"pad value 0", encipherRaw("0102030405060700"), kKey24},
        {"pad value 9", encipherRaw("0102030405060709"), kKey24},
        {"pad bytes differ", encipherRaw("0102030405030302"), kKey24},
        {"pad value beyond one block", encipherRaw("0102030405060708 1010101010101010"), kKey24},
        {"wrong key", *QXCryptoUtil::desEncrypt(hex("0102030405"), kKey24), kOtherKey24},
        {"key of 23 bytes", *QXCryptoUtil::desEncrypt(hex("0102030405"), kKey24),
         Bytes(kKey24.begin(), kKey24.end() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(QXCryptoUtil::desDecrypt(c.ciphertext, c.key));
        EXPECT_TRUE(log.contains("DES Decryption failed."));
        EXPECT_FALSE(VIZDesCrypto().desDecrypt(c.ciphertext, c.key, 8));
        EXPECT_TRUE(log.contains("Error: DES Decryption failed. CryptoLength: "));
    }
    // Correct padding deciphers; the prefix may not be longer than the plaintext.
    EXPECT_EQ(QXCryptoUtil::desDecrypt(encipherRaw("0102030405030303"), kKey24), hex("0102030405"));
    EXPECT_FALSE(VIZDesCrypto().desDecrypt(encipherRaw("0102030405030303"), kKey24, 8));
    EXPECT_EQ(VIZDesCrypto().desDecrypt(encipherRaw("0102030405030303"), kKey24, 5), Bytes{});
}

TEST_F(QXCryptoUtilTest, EncipherRefusesKeysOfOtherLengths) {
    LogCapture log;
    EXPECT_FALSE(QXCryptoUtil::desEncrypt(hex("01"), Bytes(23, 1)));
    EXPECT_FALSE(QXCryptoUtil::desEncrypt(hex("01"), Bytes(32, 1)));
    EXPECT_TRUE(log.contains("DES key is not 24 long. "));
    // A two-key key is accepted.
    EXPECT_TRUE(QXCryptoUtil::desEncrypt(hex("01"), Bytes(16, 1)));
}
