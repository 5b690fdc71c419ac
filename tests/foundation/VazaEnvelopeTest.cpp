#include <gtest/gtest.h>

#include <memory>

#include "LogCapture.h"
#include "OpenSslReference.h"
#include "PkiCrypto.h"
#include "QXCryptoUtil.h"
#include "ScopedRandomSource.h"
#include "SessionCache.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMid2MessageEncryptReqMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/CredentialMessages.h"

using reference::hex;

namespace {

// A request of the login's type code with two fields, to wrap.
class LoginLikeReqMsg : public VazaMsg {
  public:
    LoginLikeReqMsg() : VazaMsg(142) {}
    std::int32_t counter = 7;
    std::optional<std::string> name = std::string("Åse");

  protected:
    void mapFields(VizFieldMap& map) override {
        map.intField(0, counter);
        map.stringField(1, name);
    }
};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bigEndian32(std::size_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A frame written out by hand: header, then each field as length and bytes.
Bytes frame(std::uint8_t type, std::uint8_t subType, const std::vector<Bytes>& fields) {
    Bytes body;
    for (const auto& field : fields) body = concat(concat(body, bigEndian32(field.size())), field);
    Bytes out = {0xAB};
    out = concat(out, bigEndian32(body.size() + 4));
    out = concat(out, Bytes{0x01, type, subType, 0x00});
    return concat(out, body);
}

// The reply the server would send: 8 bytes and the inner frame, PKCS #5 padded and
// enciphered with OpenSSL under `key`, in field 0 of a frame of subtype 0.
Bytes encipheredReply(std::uint8_t outerType, const Bytes& inner, const Bytes& key) {
    Bytes plain = concat(hex("A0A1A2A3A4A5A6A7"), inner);
    const std::size_t pad = 8 - plain.size() % 8;
    plain.insert(plain.end(), pad, static_cast<std::uint8_t>(pad));
    return frame(outerType, 0, {reference::tdesCbc("DES-EDE3-CBC", key, plain)});
}

const Bytes kErrorReply = frame(127, 1, {hex("0000002E"), Bytes{'F', 'e', 'i', 'l'}, Bytes{0xD8}});

class VazaEnvelopeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { serverKey = std::make_unique<reference::RsaKeyPair>(2048); }
    static void TearDownTestSuite() { serverKey.reset(); }

    void SetUp() override {
        SessionCache::sharedCache().resetForTesting();
        PkiKeyConfiguration configuration;
        ASSERT_TRUE(configuration.setKey(PkiService::Vaza, "TEST12", serverKey->modulusHex(),
                                         serverKey->exponentHex()));
        PkiKeyConfiguration::setShared(configuration);
    }
    void TearDown() override {
        PkiKeyConfiguration::resetSharedForTesting();
        SessionCache::sharedCache().resetForTesting();
    }

    static inline std::unique_ptr<reference::RsaKeyPair> serverKey;
};

}  // namespace

TEST_F(VazaEnvelopeTest, EnvelopeByteByByte) {
    LoginLikeReqMsg inner;
    const auto sent = inner.generateEncrypted(PkiCrypto(Environment("TEST12")), "iOS 8");
    ASSERT_TRUE(sent);
    const Bytes& e = sent->messageBuffer;
    const Bytes f = inner.messageBuffer();
    ASSERT_EQ(f.size(), 9u + 8 + 7);

    EXPECT_EQ(Bytes(e.begin(), e.begin() + 9),
              concat(concat(Bytes{0xAB}, bigEndian32(e.size() - 5)), hex("01 8E 00 00")));
    EXPECT_EQ(Bytes(e.begin() + 9, e.begin() + 17), hex("00000004 00002101"));

    // Field 1: the smallest multiple of 8 above |F| + 8.
    const std::size_t c = (f.size() + 8) / 8 * 8 + 8;
    std::size_t at = 17;
    EXPECT_EQ(Bytes(e.begin() + at, e.begin() + at + 4), bigEndian32(c));
    at += 4;
    const Bytes plain =
        reference::tdesCbc("DES-EDE3-CBC", sent->sessionKey, ByteView(e.data() + at, c), false);
    EXPECT_EQ(Bytes(plain.begin() + 8, plain.begin() + 8 + f.size()), f);
    EXPECT_EQ(Bytes(plain.begin() + 8 + f.size(), plain.end()),
              Bytes(c - 8 - f.size(), static_cast<std::uint8_t>(c - 8 - f.size())));
    at += c;

    // Field 2: the session key under the server's key.
    EXPECT_EQ(Bytes(e.begin() + at, e.begin() + at + 4), bigEndian32(256));
    at += 4;
    EXPECT_EQ(serverKey->decrypt(ByteView(e.data() + at, 256)), sent->sessionKey);
    at += 256;

    EXPECT_EQ(Bytes(e.begin() + at, e.end()), hex("00000005 694F532038"));
    EXPECT_EQ(sent->sessionKey.size(), 24u);
    EXPECT_EQ(SessionCache::sharedCache().sessionKey(), sent->sessionKey);
}

TEST_F(VazaEnvelopeTest, EachEnvelopeHasItsOwnKeyAndTheCacheTheLast) {
    const PkiCrypto pki{Environment("TEST12")};
    LoginLikeReqMsg inner;
    const auto first = inner.generateEncrypted(pki, std::nullopt);
    const auto second = inner.generateEncrypted(pki, std::nullopt);
    ASSERT_TRUE(first && second);

    VazaMid2MessageEncryptReqMsg a, b;
    a.initializeVizMsg(first->messageBuffer);
    b.initializeVizMsg(second->messageBuffer);
    EXPECT_EQ(a.PkiKeyId, 8449);
    EXPECT_NE(a.DesEncryptedData, b.DesEncryptedData);
    EXPECT_NE(a.PkiEncryptedDesSessionKey, b.PkiEncryptedDesSessionKey);
    EXPECT_FALSE(a.ClientInfo);
    EXPECT_NE(first->sessionKey, second->sessionKey);
    EXPECT_EQ(SessionCache::sharedCache().sessionKey(), second->sessionKey);

    // Round trip: the server recovers the key and, with it, the inner frame.
    const auto key = serverKey->decrypt(*b.PkiEncryptedDesSessionKey);
    ASSERT_EQ(key, second->sessionKey);
    const Bytes plain = reference::tdesCbc("DES-EDE3-CBC", *key, *b.DesEncryptedData, false);
    const Bytes& f = inner.messageBuffer();
    EXPECT_EQ(Bytes(plain.begin() + 8, plain.begin() + 8 + f.size()), f);
}

TEST_F(VazaEnvelopeTest, NoRandomBytesNoEnvelope) {
    SessionCache::sharedCache().setSessionKey(Bytes(24, 0x01));
    LoginLikeReqMsg inner;
    // The one draw for the key and the random prefix fails.
    const ScopedRandomSource failing([](std::span<std::uint8_t>) { return false; });
    EXPECT_FALSE(inner.generateEncrypted(PkiCrypto(Environment("TEST12")), std::nullopt));
    EXPECT_EQ(SessionCache::sharedCache().sessionKey(), Bytes(24, 0x01));
}

// A security answer with "€" cannot be written in ISO 8859-1: nothing may go out in
// its place, and the cached session key stays.
TEST_F(VazaEnvelopeTest, AnAnswerOutsideLatin1GivesNoEnvelope) {
    SessionCache::sharedCache().setSessionKey(Bytes(24, 0x01));
    VazaMid2SetSecurityAnswersReqMsg answers;
    answers.clientSignedMsg = Bytes{0xCC};
    answers.questionId1 = 7;
    answers.questionId2 = 3;
    answers.answer1 = "Fido";
    answers.answer2 = "100 \u20ac";
    EXPECT_FALSE(answers.generateMessage());
    EXPECT_FALSE(answers.generateEncrypted(PkiCrypto(Environment("TEST12")), std::nullopt));
    EXPECT_EQ(SessionCache::sharedCache().sessionKey(), Bytes(24, 0x01));

    answers.answer2 = "100 kr";
    EXPECT_TRUE(answers.generateEncrypted(PkiCrypto(Environment("TEST12")), std::nullopt));
}

// Without a usable server key the session key cannot travel: a local error, no
// envelope, and the cached key of the exchange in progress stays.
TEST_F(VazaEnvelopeTest, NoUsableServerKeyGivesNoEnvelopeAndKeepsTheCache) {
    SessionCache::sharedCache().setSessionKey(Bytes(24, 0x01));
    LogCapture log;
    LoginLikeReqMsg inner;
    // TEST23 has no key identifier; TEST1 has one, but no key is configured for it.
    for (const char* environment : {"TEST23", "TEST1"}) {
        SCOPED_TRACE(environment);
        EXPECT_FALSE(inner.generateEncrypted(PkiCrypto(Environment(environment)), "iOS 8"));
        EXPECT_EQ(SessionCache::sharedCache().sessionKey(), Bytes(24, 0x01));
    }
    EXPECT_TRUE(log.contains("no usable server key"));
}

TEST_F(VazaEnvelopeTest, ReplyParserTable) {
    const Bytes key = hex("000102030405060708090A0B0C0D0E0F1011121314151617");
    const Bytes otherKey = hex("101112131415161718191A1B1C1D1E1F2021222324252627");
    auto frameOf = [](Bytes inner, std::size_t at, std::uint8_t value) {
        inner[at] = value;
        return inner;
    };
    struct Case {
        const char* name;
        Bytes reply;
        std::optional<Bytes> desKey;
        bool givesErrorReply;
    };
    const Case cases[] = {
        {"error reply inside a login reply", encipheredReply(143, kErrorReply, key), key, true},
        {"plain error reply needs no key", kErrorReply, std::nullopt, true},
        {"enciphered inner type 145", encipheredReply(143, frameOf(kErrorReply, 6, 145), key), key,
         false},
        {"enciphered inner type 254", encipheredReply(127, frameOf(kErrorReply, 6, 254), key), key,
         false},
        {"plain type 145", frameOf(kErrorReply, 6, 145), key, false},
        {"plain type 254", frameOf(kErrorReply, 6, 254), std::nullopt, false},
        {"empty", Bytes{}, key, false},
        {"8 bytes", hex("AB00000004017F01"), key, false},
        {"wrong key", encipheredReply(143, kErrorReply, key), otherKey, false},
        {"no key", encipheredReply(143, kErrorReply, key), std::nullopt, false},
        {"no ciphertext", frame(143, 0, {}), key, false},
        {"inner frame without marker", encipheredReply(143, frameOf(kErrorReply, 0, 0xAC), key),
         key, false},
        {"inner frame of 8 bytes", encipheredReply(143, hex("AB00000003017F01"), key), key, false},
        {"inner length too long",
         encipheredReply(143, frameOf(kErrorReply, 4, kErrorReply[4] + 1), key), key, false},
        {"inner length too short",
         encipheredReply(143, frameOf(kErrorReply, 4, kErrorReply[4] - 1), key), key, false},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = VazaMsgCreator::parseMsg(c.reply, c.desKey);
        if (!c.givesErrorReply) {
            EXPECT_EQ(parsed, nullptr);
            continue;
        }
        const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(parsed.get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorCode, 46);
        EXPECT_EQ(error->errorMessage, "Feil");
        EXPECT_EQ(error->errorMessageUserFriendly, "\xC3\x98");
        EXPECT_EQ(
            error->description(),
            "VazaMid2ErrorRespMsg: {ErrorCode: 46, ErrorMessage: Feil, UserFriendlyMsg: \xC3\x98}");
    }
    // The key never reaches the log.
    EXPECT_EQ(log.all().find("000102030405"), std::string::npos);
}

TEST_F(VazaEnvelopeTest, ReplyIsReadWithTheKeyItsRequestWasSentUnder) {
    const PkiCrypto pki{Environment("TEST12")};
    LoginLikeReqMsg request;
    const auto ours = request.generateEncrypted(pki, std::nullopt);
    // Other traffic replaces the cached key before our reply arrives.
    const auto theirs = request.generateEncrypted(pki, std::nullopt);
    ASSERT_TRUE(ours && theirs);
    const Bytes reply = encipheredReply(142, kErrorReply, ours->sessionKey);
    EXPECT_NE(VazaMsgCreator::parseMsg(reply, ours->sessionKey), nullptr);
    EXPECT_EQ(VazaMsgCreator::parseMsg(reply, SessionCache::sharedCache().sessionKey()), nullptr);
}
