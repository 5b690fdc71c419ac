/*
 * Checks the signed identification and SSID messages that QXMessageFactory builds, by parsing each
 * frame and recomputing its cryptographic parts independently. The fixture registers one user,
 * puts a challenge in the session cache and prepares a request. The factory is handed only the
 * request, the user and the secrets, so the cached challenge has to be in place before a message
 * is built. Expected MACs and keys depend on the user's current sequence counter, which the tests
 * read back instead of assuming a value. The remaining tests cover input that must yield no
 * message.
 */
#include <gtest/gtest.h>

#include <string>

#include "CommonUtil.h"
#include "CryptogramMessages.h"
#include "OpenSslReference.h"
#include "QXMessageFactory.h"
#include "QXSignRequest.h"
#include "ServiceCrypto.h"
#include "SessionCache.h"
#include "SignedMsg.h"
#include "SourceMsg.h"
#include "TemporarySandbox.h"
#include "UserManager.h"
#include "catalogue/EnrolmentMessages.h"

namespace {

constexpr const char* kPin = "2580";
constexpr const char* kHwId = "HW-0001";
constexpr const char* kText = "cc2Request";

Bytes text(std::string_view value) {
    return Bytes(value.begin(), value.end());
}

// Concatenates the parts with '|' between them, the form in which the hash and key inputs below
// are built. The separator depends on the output so far being non-empty, so an empty first part
// leaves no leading bar, while an empty middle part gives two bars in a row.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        if (!out.empty()) out.push_back('|');
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Encodes the value as eight big-endian bytes by filling from the last index while shifting right,
// so 258 becomes six zero bytes, then 01 02.
Bytes longField(std::int64_t value) {
    Bytes out(8);
    for (int i = 7; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return out;
}

// An absent field comes back as empty bytes, so comparing it with a non-empty expected value still
// fails the test instead of dereferencing an empty optional.
Bytes field(const VizMessage& message, std::size_t index) {
    return message.getFieldNumber(index).value_or(Bytes());
}

// Uses EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
// After a parse failure the caller therefore carries on, with the failure already recorded.
VizMessage parsed(const Bytes& frame) {
    VizMessage message;
    EXPECT_TRUE(message.initializeVizMsg(frame));
    return message;
}

class QXMessageFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UserManager::setupUsesCoreData(true);
        VazaMid2ActivateShortCodeRespMsg reply;
        reply.midSerialNumber = serialNumber;
        reply.midKeySetId = keySetId;
        reply.midBasisKey = basisKey;
        reply.midChallengeBindingKey = bindingKey;
        reply.midChallengeRequestKey = Bytes(16, 0x6C);
        reply.commonName = "Kari Nordmann";
        reply.smsSessionId = smsSessionId;
        reply.smsSessionData = smsSessionData;
        // A fatal failure here makes gtest skip the test body, so no test runs against a
        // half-registered user.
        ASSERT_TRUE(UserManager::sharedManager()->addUserFromMsg(reply, "91234567"));
        ASSERT_TRUE(UserManager::sharedManager()->increaseSequenceCounter());
        // The factory calls take no challenge argument; these cached values are what the tests
        // later expect in the sent challenge and in the hashes.
        SessionCache::sharedCache().setChallengeId(challengeId);
        SessionCache::sharedCache().setChallengeData(challenge);

        request = QXSignRequest::initWithDaruUrl(std::nullopt);
        request->challenge = "Kjøp 42";
        // The "00" and the single byte 01 are placeholders that the factory must replace, with the
        // user's serial number and the challenge message. "ref-77" must survive unchanged.
        request->sourceMsg = IdentitySourceMsg::createIdentitySourceMsg(
            50, 1, text("00"), std::string("ref-77"), Bytes{0x01});
        request->dtbs = Bytes{0xD7, 0xB5};
        request->ssidChallenge = Bytes(32, 0x3C);
    }
    void TearDown() override { SessionCache::sharedCache().resetForTesting(); }

    const UserManager& user() const { return *UserManager::sharedManager(); }
    std::int64_t counter() const { return user().getClientSequenceNo(); }

    // The identity source the signature must cover, built from its parts.
    Bytes coveredSource(const Bytes& smsData) const {
        const Bytes hash = devserver::crypto::sha1(
            joined({text(kHwId), bindingKey, challengeId, challenge, longField(counter())}));
        // The request's "Kjøp 42" is expected in a single-byte encoding, with ø as F8, not as its
        // two UTF-8 bytes.
        const auto challengeMsg =
            ChallengeMsg::createChallengeMsg(hash, devserver::crypto::sha1(text(kText)),
                                             Bytes{'K', 'j', 0xF8, 'p', ' ', '4', '2'}, smsData);
        return IdentitySourceMsg::createIdentitySourceMsg(50, 1, text("0011223344556677"),
                                                          std::string("ref-77"),
                                                          challengeMsg.messageBuffer())
            ->messageBuffer();
    }

    // Declared first, so it is constructed before the other members and before SetUp runs, and
    // destroyed after them.
    TemporarySandbox sandbox;
    // Signature and record headers hold these eight raw bytes, while the identity source holds the
    // same number as sixteen hex characters.
    Bytes serialNumber = reference::hex("0011223344556677");
    Bytes keySetId = reference::hex("4B02");
    Bytes basisKey = reference::hex("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567");
    Bytes bindingKey = Bytes(16, 0x5B);
    Bytes smsSessionId = Bytes{0x51, 0x52};
    Bytes smsSessionData = Bytes{0xD1, 0xD2, 0xD3};
    Bytes challengeId = Bytes{0xC1, 0xC2, 0xC3, 0xC4};
    Bytes challenge = Bytes(20, 0x3A);
    std::shared_ptr<QXSignRequest> request;
};

TEST_F(QXMessageFactoryTest, IdentificationCarriesChallengeIdAndSignsTheBoundSource) {
    const Bytes token(16, 0x7E);
    // A fingerprint signature needs both the flag and a token; with either one missing, the PIN is
    // expected as the secret.
    struct Case {
        bool flag;
        std::optional<Bytes> token;
        bool expectFingerprint;
    };
    for (const Case& c : {Case{false, std::nullopt, false}, Case{false, token, false},
                          Case{true, std::nullopt, false}, Case{true, token, true}}) {
        const auto signedMsg = QXMessageFactory::createSignedIdentificationMsgWithRequest(
            *request, user(),
            {.pinCode = kPin,
             .hwData = kHwId,
             .challengeText = kText,
             .isFingerPrint = c.flag,
             .fingerPrintToken = c.token ? &*c.token : nullptr});
        ASSERT_TRUE(signedMsg);
        const VizMessage outer = parsed(signedMsg->messageBuffer());
        EXPECT_EQ(outer.getType(), 0);
        EXPECT_EQ(outer.getSubType(), 2);
        const VizMessage source = parsed(field(outer, 0));
        EXPECT_EQ(source.getType(), 2);
        EXPECT_EQ(source.getSubType(), 2);
        EXPECT_EQ(field(source, 1), text("0011223344556677"));
        EXPECT_EQ(source.getStringFieldNumber(3), "ref-77");
        const VizMessage sentChallenge = parsed(field(source, 4));
        EXPECT_EQ(field(sentChallenge, 0), challengeId);
        EXPECT_EQ(field(sentChallenge, 3), smsSessionId);

        // key set id | serial | serial | counter | MAC
        const Bytes signature = field(outer, 1);
        // 2 bytes of key set id, two serials of 8, a counter of 8 and a MAC of 8 make 34, which
        // puts the counter at offset 18 and the MAC at 26.
        ASSERT_EQ(signature.size(), 34u);
        Bytes expectedCounter = longField(counter());
        // The fingerprint mark sits in the second byte of the transmitted counter only; the MAC
        // below is computed over the unmarked counter.
        if (c.expectFingerprint) expectedCounter[1] = 0x02;
        EXPECT_EQ(Bytes(signature.begin() + 18, signature.begin() + 26), expectedCounter);
        const Bytes secret = c.expectFingerprint ? token : devserver::crypto::pinBlock(kPin);
        const auto mac = devserver::crypto::transactionMac(basisKey, coveredSource(smsSessionData),
                                                           longField(counter()), secret);
        ASSERT_TRUE(mac);
        EXPECT_EQ(Bytes(signature.begin() + 26, signature.end()), *mac);
    }
}

TEST_F(QXMessageFactoryTest, MacFollowsSmsSessionDataThatNeverTravels) {
    const auto before = QXMessageFactory::createSignedIdentificationMsgWithRequest(
        *request, user(), {.pinCode = kPin, .hwData = kHwId, .challengeText = kText});
    // Only the session data changes; the id is passed again as it was and the counter is not
    // advanced here. The sent source thus stays identical, and the difference in signature comes
    // from the data covered by the MAC.
    ASSERT_TRUE(UserManager::sharedManager()->updateSmsSessionData(Bytes{0x99}, smsSessionId));
    const auto after = QXMessageFactory::createSignedIdentificationMsgWithRequest(
        *request, user(), {.pinCode = kPin, .hwData = kHwId, .challengeText = kText});
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->getSource(), after->getSource());
    EXPECT_NE(before->getSignature(), after->getSignature());
}

TEST_F(QXMessageFactoryTest, NothingIsSignedThatCannotBeSignedWhole) {
    // The check mark has no place in the single-byte encoding used for text, so the message is
    // refused rather than signed with altered text. The calls up to the challenge change each
    // spoil one input, so a refusal has a single cause.
    EXPECT_FALSE(QXMessageFactory::createSignedIdentificationMsgWithRequest(
        *request, user(), {.pinCode = kPin, .hwData = kHwId, .challengeText = "Godkjenn ✓"}));
    EXPECT_FALSE(QXMessageFactory::createSignedIdentificationMsgWithRequest(
        *request, user(), {.pinCode = "25800000000", .hwData = kHwId, .challengeText = kText}));
    EXPECT_FALSE(QXMessageFactory::signedMsgForSsid("25✓0", kHwId, *request, user(), kText));
    // Changed last because it affects both message kinds, whose other arguments are valid again
    // below.
    request->challenge = "✓";
    EXPECT_FALSE(QXMessageFactory::createSignedIdentificationMsgWithRequest(
        *request, user(), {.pinCode = kPin, .hwData = kHwId, .challengeText = kText}));
    EXPECT_FALSE(QXMessageFactory::signedMsgForSsid(kPin, kHwId, *request, user(), kText));
}

TEST_F(QXMessageFactoryTest, SsidMessageCarriesTheCryptogramOfThePlaintext) {
    const Bytes token(16, 0x7E);
    for (const bool fingerprint : {false, true}) {
        // 32 matches the size of a SHA-256 hash, while 20 checks that a shorter challenge shortens
        // the result.
        for (const std::size_t challengeLength : {32u, 20u}) {
            request->ssidChallenge = Bytes(challengeLength, 0x3C);
            const auto signedMsg = fingerprint ? QXMessageFactory::signedMsgForSsidWithFingerprint(
                                                     token, kHwId, *request, user(), kText)
                                               : QXMessageFactory::signedMsgForSsid(
                                                     kPin, kHwId, *request, user(), kText);
            ASSERT_TRUE(signedMsg);
            const VizMessage outer = parsed(signedMsg->messageBuffer());
            const VizMessage source = parsed(field(outer, 0));
            EXPECT_EQ(source.getType(), 6);
            EXPECT_EQ(source.getSubType(), 0);
            EXPECT_EQ(source.getByteFieldNumber(0), 52);
            EXPECT_EQ(field(source, 1), text("0011223344556677"));
            EXPECT_EQ(field(source, 5), *request->dtbs);
            EXPECT_EQ(field(parsed(field(source, 4)), 0), challengeId);
            EXPECT_EQ(field(parsed(field(source, 4)), 3), smsSessionId);

            const VizMessage encoded = parsed(field(outer, 1));
            EXPECT_EQ(encoded.getType(), 1);
            EXPECT_EQ(encoded.getSubType(), 54);
            EXPECT_EQ(field(encoded, 0), smsSessionId);
            EXPECT_EQ(field(encoded, 1), challengeId);
            const Bytes record = field(encoded, 2);
            // Guards the iterator arithmetic below, which takes the cryptogram from offset 24
            // onwards.
            ASSERT_GT(record.size(), 24u);
            // Key set id (2), serial (8), a zero byte, a byte telling PIN (01) from fingerprint
            // (02), and the counter (8) make the 20 bytes compared. Unlike in the identification
            // signature, the counter itself carries no mark.
            Bytes head = keySetId;
            head.insert(head.end(), serialNumber.begin(), serialNumber.end());
            head.push_back(0x00);
            head.push_back(fingerprint ? 0x02 : 0x01);
            const Bytes n = longField(counter());
            head.insert(head.end(), n.begin(), n.end());
            EXPECT_EQ(Bytes(record.begin(), record.begin() + 20), head);
            const Bytes cryptogram(record.begin() + 24, record.end());

            // The service's view: key from "secret|basis key|counter", 8 random bytes
            // ahead of the plaintext's frame.
            Bytes key = reference::digest("SHA256",
                                          joined({fingerprint ? token : text(kPin), basisKey, n}));
            // The digest is 32 bytes, and triple DES with three keys takes 24, so the tail is
            // dropped.
            key.resize(24);
            const auto plain = devserver::crypto::tdesCbc(key, cryptogram, false);
            ASSERT_TRUE(plain);
            const auto unpadded = devserver::crypto::unpad(*plain);
            // More than 8 bytes must remain, or nothing would be left to parse after the random
            // prefix is skipped.
            ASSERT_TRUE(unpadded && unpadded->size() > 8);
            const VizMessage plaintext = parsed(Bytes(unpadded->begin() + 8, unpadded->end()));
            EXPECT_EQ(plaintext.getType(), 1);
            EXPECT_EQ(plaintext.getSubType(), 1);
            // Unlike the identification hash, this one uses SHA-256, includes the SMS session data
            // and leaves out the challenge id.
            const Bytes hash = reference::digest(
                "SHA256", joined({text(kHwId), smsSessionData, bindingKey, challenge, n}));
            Bytes expected = CommonUtil::xorData(hash, *request->ssidChallenge);
            // Confirms that the XOR result takes the challenge's length, so a 20-byte challenge
            // uses just the first 20 bytes of the hash.
            EXPECT_EQ(expected.size(), challengeLength);
            EXPECT_EQ(field(plaintext, 1), expected);
        }
    }
}

TEST_F(QXMessageFactoryTest, NoMessageWithoutTheUsersKeys) {
    ASSERT_TRUE(UserManager::sharedManager()->deleteAll());
    // user() fetches the shared manager anew on each call, so the checks below see its state after
    // the reset. The assertion on the basis key confirms the precondition before the factory is
    // tried.
    UserManager::resetForTesting();
    ASSERT_FALSE(user().getMidBasisKey());
    EXPECT_FALSE(QXMessageFactory::createSignedIdentificationMsgWithRequest(
        *request, user(), {.pinCode = kPin, .hwData = kHwId, .challengeText = kText}));
    EXPECT_FALSE(QXMessageFactory::signedMsgForSsid(kPin, kHwId, *request, user(), kText));
}

}  // namespace
