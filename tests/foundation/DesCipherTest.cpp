#include <gtest/gtest.h>
#include <openssl/rand.h>

#include "DesCipher.h"
#include "OpenSslReference.h"

using reference::hex;

namespace {

Bytes toBytes(const DesBlock& block) {
    return Bytes(block.begin(), block.end());
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    if (count > 0) RAND_bytes(out.data(), static_cast<int>(count));
    return out;
}

}  // namespace

TEST(DesCipher, MatchesPublishedDesAndTripleDesVectors) {
    // FIPS 46 worked example: with three equal parts triple DES is single DES.
    const Bytes desKey = hex("133457799BBCDFF1");
    Bytes sameThrice;
    for (int i = 0; i < 3; ++i) sameThrice.insert(sameThrice.end(), desKey.begin(), desKey.end());
    EXPECT_EQ(des3_cbc_encrypt(hex("0123456789ABCDEF"), sameThrice), hex("85E813540F0AB405"));

    // SP 800-67 example (ECB): each block enciphered alone is the CBC of one block.
    const Bytes key = hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const Bytes plain = hex("5468652071756663 6B2062726F776E20 666F78206A756D70");
    const Bytes expected = hex("A826FD8CE53B855F CCE21C8112256FE6 68D5C05DD9B6B900");
    for (std::size_t at = 0; at < plain.size(); at += 8) {
        const ByteView block(plain.data() + at, 8);
        EXPECT_EQ(des3_cbc_encrypt(block, key),
                  Bytes(expected.begin() + at, expected.begin() + at + 8));
    }
}

TEST(DesCipher, CbcAgreesWithOpenSslForBothKeyLengths) {
    const Bytes data = randomBytes(40);
    const Bytes key24 = randomBytes(24);
    const Bytes key16 = randomBytes(16);
    EXPECT_EQ(des3_cbc_encrypt(data, key24), reference::tdesCbc("DES-EDE3-CBC", key24, data));
    EXPECT_EQ(des3_cbc_encrypt(data, key16), reference::tdesCbc("DES-EDE-CBC", key16, data));
    Bytes key121(key16);
    key121.insert(key121.end(), key16.begin(), key16.begin() + 8);
    EXPECT_EQ(des3_cbc_encrypt(data, key16), des3_cbc_encrypt(data, key121));
    EXPECT_EQ(des3_cbc_decrypt(*des3_cbc_encrypt(data, key24), key24), data);
}

TEST(DesCipher, PaddingAddsOneToEightBytes) {
    EXPECT_EQ(des_pad(Bytes{}, DesPadding::Pkcs5), Bytes(8, 0x08));
    EXPECT_EQ(des_pad(hex("01020304050607"), DesPadding::Pkcs5), hex("0102030405060701"));
    EXPECT_EQ(des_pad(hex("0102030405060708"), DesPadding::Pkcs5).size(), 16u);
    EXPECT_EQ(des_pad(hex("AA"), DesPadding::Iso9797Method2), hex("AA80000000000000"));
    EXPECT_EQ(des_pad(hex("0102030405060708"), DesPadding::Iso9797Method2),
              hex("0102030405060708 8000000000000000"));
}

TEST(DesCipher, RefusesKeysOfOtherLengths) {
    for (std::size_t length : {0u, 8u, 15u, 17u, 23u, 25u, 32u}) {
        SCOPED_TRACE(length);
        const Bytes key(length, 0x11);
        EXPECT_FALSE(des3_encrypt_buffer(hex("00"), key));
        EXPECT_FALSE(des3_decrypt_buffer(Bytes(8, 0), key));
        EXPECT_FALSE(des3_cmac(key, hex("00")));
        EXPECT_FALSE(mac_with_pin(key, hex("00"), 1, hex("31323334")));
    }
}

// SP 800-38B, appendix D, CMAC-TDEA examples: messages of 0, 8 (complete last block,
// K1), 20 and 32 bytes.
TEST(DesCipher, CmacReproducesPublishedExamples) {
    struct Case {
        const char* key;
        std::size_t length;
        const char* tag;
    };
    const char* message = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
    const char* threeKey = "8aa83bf8cbda1062 0bc1bf19fbb6cd58 bc313d4a371ca8b5";
    const char* twoKey = "4cf15134a2850dd5 8a3d10ba80570d38 4cf15134a2850dd5";
    const Case cases[] = {
        {threeKey, 0, "b7a688e122ffaf95"},  {threeKey, 8, "8e8f293136283797"},
        {threeKey, 20, "743ddbe0ce2dc2ed"}, {threeKey, 32, "33e6b1092400eae5"},
        {twoKey, 0, "bd2ebf9a3ba00361"},    {twoKey, 8, "4ff2ab813c53ce83"},
        {twoKey, 20, "62dd1b471902bd4e"},   {twoKey, 32, "31b1e431dabc4eb8"},
    };
    const Bytes full = hex(message);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes data(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length));
        const auto tag = des3_cmac(hex(c.key), data);
        ASSERT_TRUE(tag);
        EXPECT_EQ(toBytes(*tag), hex(c.tag));
    }
}

TEST(DesCipher, CmacAgreesWithOpenSslOnRandomInputs) {
    // Lengths around the block boundary: complete last blocks use K1, partial ones K2.
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 100u, 257u}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(length);
            const Bytes key = randomBytes(24);
            const Bytes data = randomBytes(length);
            const auto tag = des3_cmac(key, data);
            ASSERT_TRUE(tag);
            EXPECT_EQ(toBytes(*tag), reference::cmac(key, data));
        }
    }
}

TEST(DesCipher, KeyBlockInterleavesCounterAndSecret) {
    const auto block =
        mac_build_key_block(mac_put_counter_be(0x0102030405060708ULL),
                            DesBlock{0x31, 0x32, 0x33, 0x34, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Bytes(block.begin(), block.end()),
              hex("05060708 31323334 C33C0F5A FFFFFFFF 01020304 3CC3F0A5"));
}
