#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "LogCapture.h"
#include "OpenSslReference.h"
#include "PkiCrypto.h"

namespace {

class PkiCryptoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        vazaPair = std::make_unique<reference::RsaKeyPair>(2048);
        ipsPair = std::make_unique<reference::RsaKeyPair>(1024);
    }
    static void TearDownTestSuite() {
        vazaPair.reset();
        ipsPair.reset();
    }
    void TearDown() override { PkiKeyConfiguration::resetSharedForTesting(); }

    static std::string json(const std::string& service, const std::string& environment,
                            const reference::RsaKeyPair& pair) {
        return "\"" + service + "\": {\"" + environment + "\": {\"modulus\": \"" +
               pair.modulusHex() + "\", \"exponent\": \"" + pair.exponentHex() + "\"}}";
    }

    static void installTest12Keys() {
        auto configuration = PkiKeyConfiguration::fromJson(
            "{" + json("vaza", "TEST12", *vazaPair) + ", " + json("ips", "TEST12", *ipsPair) + "}");
        ASSERT_TRUE(configuration);
        PkiKeyConfiguration::setShared(std::move(*configuration));
    }

    static inline std::unique_ptr<reference::RsaKeyPair> vazaPair;
    static inline std::unique_ptr<reference::RsaKeyPair> ipsPair;
};

const Bytes kSessionKey(24, 0x42);

}  // namespace

TEST_F(PkiCryptoTest, KeyIdentifiersFollowTheEnvironment) {
    struct Case {
        const char* environment;
        std::uint32_t vaza;
        std::uint32_t ips;
    };
    const Case cases[] = {
        {"PROD", 4865, 4864}, {"TEST0", 8448, 4352}, {"TEST1", 8449, 166}, {"TEST12", 8449, 166},
        {"TEST5", 8449, 166}, {"TESTNIF", 8449, 0},  {"TEST23", 0, 0},     {"TEST11", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const Environment environment(c.environment);
        const PkiCrypto vaza{environment};
        EXPECT_EQ(vaza.pkiKeyIdVaza(), c.vaza);
        EXPECT_EQ(vaza.env().env(), c.environment);
        EXPECT_EQ(PkiCrypto::initForIps(environment).pkiKeyIdIps(), c.ips);
    }
}

TEST_F(PkiCryptoTest, EncryptsUnderTheConfiguredKeyWithRandomPadding) {
    installTest12Keys();
    const Environment test12("TEST12");
    const PkiCrypto vaza{test12};
    const auto first = vaza.encryptVaza(kSessionKey);
    const auto second = vaza.encryptVaza(kSessionKey);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 256u);
    EXPECT_NE(first, second);
    EXPECT_EQ(vazaPair->decrypt(*first), kSessionKey);
    EXPECT_EQ(vazaPair->decrypt(*second), kSessionKey);

    const auto ips = PkiCrypto::initForIps(test12).encryptIps(kSessionKey);
    ASSERT_TRUE(ips);
    EXPECT_EQ(ips->size(), 128u);
    EXPECT_EQ(ipsPair->decrypt(*ips), kSessionKey);

    // Longest input PKCS #1 v1.5 allows, and one byte more.
    EXPECT_TRUE(vaza.encryptVaza(Bytes(245, 1)));
    EXPECT_FALSE(vaza.encryptVaza(Bytes(246, 1)));
    // A vaza holder has no identification key and the other way round.
    EXPECT_FALSE(vaza.encryptIps(kSessionKey));
    EXPECT_FALSE(PkiCrypto::initForIps(test12).encryptVaza(kSessionKey));
}

TEST_F(PkiCryptoTest, EnvironmentWithoutKeyGivesNoCiphertext) {
    installTest12Keys();
    LogCapture log;
    // Outside the table: identifier 0 and no key.
    const PkiCrypto outside{Environment("TEST23")};
    EXPECT_EQ(outside.pkiKeyIdVaza(), 0u);
    EXPECT_FALSE(outside.encryptVaza(kSessionKey));
    // In the table but not configured: TEST12's key is never used for TEST1.
    const PkiCrypto unconfigured{Environment("TEST1")};
    EXPECT_EQ(unconfigured.pkiKeyIdVaza(), 8449u);
    EXPECT_FALSE(unconfigured.encryptVaza(kSessionKey));
    EXPECT_TRUE(log.contains("RSA encryption failed"));
}

TEST_F(PkiCryptoTest, HolderKeepsItsKeyWhenTheConfigurationChanges) {
    installTest12Keys();
    const PkiCrypto before{Environment("TEST12")};
    reference::RsaKeyPair replacement(1024);
    PkiKeyConfiguration replaced;
    ASSERT_TRUE(replaced.setKey(PkiService::Vaza, "TEST12", replacement.modulusHex(),
                                replacement.exponentHex()));
    PkiKeyConfiguration::setShared(replaced);

    EXPECT_EQ(vazaPair->decrypt(*before.encryptVaza(kSessionKey)), kSessionKey);
    const auto after = PkiCrypto(Environment("TEST12")).encryptVaza(kSessionKey);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), 128u);
    EXPECT_EQ(replacement.decrypt(*after), kSessionKey);
}

TEST_F(PkiCryptoTest, LoadsTheConfigurationFromAFile) {
    const auto path =
        std::filesystem::temp_directory_path() /
        ("pki-keys-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".json");
    {
        std::ofstream file(path);
        file << "{" << json("vaza", "TEST12", *vazaPair) << "}";
    }
    EXPECT_TRUE(PkiKeyConfiguration::loadShared(path.string()));
    std::filesystem::remove(path);
    const auto ciphertext = PkiCrypto(Environment("TEST12")).encryptVaza(kSessionKey);
    ASSERT_TRUE(ciphertext);
    EXPECT_EQ(vazaPair->decrypt(*ciphertext), kSessionKey);

    // A missing file leaves the loaded configuration in place.
    EXPECT_FALSE(PkiKeyConfiguration::loadShared(path.string()));
    EXPECT_TRUE(PkiCrypto(Environment("TEST12")).encryptVaza(kSessionKey));
}

TEST_F(PkiCryptoTest, RefusesConfigurationsThatAreNotUsable) {
    const std::string modulus = vazaPair->modulusHex();
    const std::string bad[] = {
        "",
        "[]",
        "{\"vaza\": {\"TEST12\": {\"modulus\": \"" + modulus + "\"}}}",
        "{\"vaza\": {\"TEST12\": {\"modulus\": \"00XY\", \"exponent\": \"010001\"}}}",
        "{\"vaza\": {\"TEST12\": {\"modulus\": \"00\", \"exponent\": \"010001\"}}}",
        "{\"vaza\": {\"TEST23\": {\"modulus\": \"" + modulus + "\", \"exponent\": \"010001\"}}}",
        "{\"ips\": {\"TESTNIF\": {\"modulus\": \"" + modulus + "\", \"exponent\": \"010001\"}}}",
        "{\"daru\": {\"TEST12\": {\"modulus\": \"" + modulus + "\", \"exponent\": \"010001\"}}}",
        "{\"vaza\": [1, 2]}",
    };
    LogCapture log;
    for (const auto& text : bad) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_FALSE(PkiKeyConfiguration::fromJson(text));
    }
}

// A key that could be factored or that does not encrypt properly never wraps a session
// key: below 1024 bits, or with an exponent that is even or below 3.
TEST_F(PkiCryptoTest, RefusesWeakKeys) {
    // Odd moduli of exactly 1024 and 1023 bits; the numbers need not be real keys here.
    const std::string modulus1024 = "C" + std::string(254, '5') + "B";
    const std::string modulus1023 = "7" + std::string(254, '5') + "B";
    const std::string strong = vazaPair->modulusHex();
    struct Case {
        std::string modulus;
        std::string exponent;
        bool accepted;
    };
    const Case cases[] = {
        {modulus1024, "010001", true},  {"0000" + modulus1024, "03", true},
        {modulus1023, "010001", false}, {"00" + modulus1023, "010001", false},
        {strong, "03", true},           {strong, "01", false},
        {strong, "02", false},          {strong, "010000", false},
        {strong, "010002", false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modulus.substr(0, 8) + "... " + std::to_string(c.modulus.size()) + " / " +
                     c.exponent);
        PkiKeyConfiguration configuration;
        EXPECT_EQ(configuration.setKey(PkiService::Vaza, "TEST12", c.modulus, c.exponent),
                  c.accepted);
        EXPECT_EQ(
            PkiKeyConfiguration::fromJson("{\"vaza\": {\"TEST12\": {\"modulus\": \"" + c.modulus +
                                          "\", \"exponent\": \"" + c.exponent + "\"}}}")
                .has_value(),
            c.accepted);
    }
    EXPECT_TRUE(log.contains("below 1024 bits"));
}
