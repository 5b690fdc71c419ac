#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "DeploymentSetup.h"
#include "EventWait.h"
#include "MainLoop.h"
#include "PkiCrypto.h"
#include "PkiKeyConfiguration.h"
#include "QXSDefaultCommHandler.h"
#include "ServiceCrypto.h"
#include "SessionCache.h"
#include "TestEnvelope.h"
#include "TestServiceEnvironment.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;
using testenvelope::Frame;

// Keeps the reply bytes of one exchange.
class ReplyCatcher : public QXSCommunication {
  public:
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t,
                               bool responseOk) override {
        done = true;
        ok = responseOk;
        reply = data;
    }
    void ShowWaitScreen(std::int32_t) override {}
    void UpdateWaitScreenMessage(const std::string&) override {}

    bool done = false;
    bool ok = false;
    std::optional<Bytes> reply;
};

class ServiceEnvelopeTest : public ::testing::Test {
  protected:
    void SetUp() override { MainLoop::main().resetForTesting(); }
    void TearDown() override { MainLoop::main().resetForTesting(); }

    // Sends `message` in the client's envelope and returns the reply bytes.
    std::optional<Bytes> exchange(VazaMsg& message, Bytes& sessionKey,
                                  const char* environment = TestServiceEnvironment::kEnvironment) {
        const PkiCrypto pki{Environment(environment)};
        auto encrypted = message.generateEncrypted(pki, std::string("linux;1.0"));
        if (!encrypted) return std::nullopt;
        sessionKey = encrypted->sessionKey;
        auto catcher = std::make_shared<ReplyCatcher>();
        QXSDefaultCommHandler::commHandlerWithRequest(encrypted->messageBuffer, catcher, 1,
                                                      env.vazaUrl());
        if (!MainLoop::main().runUntil([&] { return catcher->done; }, kEventBound) ||
            !catcher->ok) {
            return std::nullopt;
        }
        return catcher->reply;
    }

    TestServiceEnvironment env;
};

TEST_F(ServiceEnvelopeTest, ServerOpensTheClientsEnvelopeAndItsReplyParsesOnTheClient) {
    std::optional<testenvelope::OpenedEnvelope> seen;
    env.server().route(
        TestServiceEnvironment::kServerHost, "/vaza/service",
        testenvelope::envelopeService(TestServiceEnvironment::vazaKey(), [&](const auto& opened) {
            seen = opened;
            Frame reply;
            reply.type = VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg::kType;
            reply.fields = {Bytes{1}, Bytes{0xC1, 0xC2}, Bytes(20, 0x5A)};
            return std::optional<Frame>(reply);
        }));

    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg request;
    request.midSerialNumber = Bytes{0x01, 0x02, 0x03, 0x04};
    request.policyId = "10";
    request.clientContext = 2;
    Bytes sessionKey;
    const auto reply = exchange(request, sessionKey);
    ASSERT_TRUE(reply.has_value());

    // What the server found inside, with its own code.
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->type, VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType);
    EXPECT_EQ(seen->pkiKeyId, 0x2101);
    EXPECT_EQ(seen->sessionKey, sessionKey);
    EXPECT_EQ(seen->clientInfo, "linux;1.0");
    ASSERT_GE(seen->inner.fields.size(), 7u);
    EXPECT_EQ(seen->inner.fields[0], (Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(seen->inner.fields[3], (Bytes{'1', '0'}));
    EXPECT_EQ(testenvelope::readInt32(seen->inner.fields[6]), 2);

    // The client's parser maps the enciphered reply to its class.
    const auto parsed = VazaMsgCreator::parseMsg(*reply, sessionKey);
    const auto* response =
        dynamic_cast<const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg*>(parsed.get());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->sessionStatus, 1);
    EXPECT_EQ(response->challengeId, (Bytes{0xC1, 0xC2}));
    EXPECT_EQ(response->challenge, Bytes(20, 0x5A));

    // Under another key the same reply does not parse.
    EXPECT_EQ(VazaMsgCreator::parseMsg(*reply, Bytes(24, 0x11)), nullptr);
}

TEST_F(ServiceEnvelopeTest, AnEnvelopeUnderAnotherServerKeyIsRefused) {
    env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                       testenvelope::envelopeService(TestServiceEnvironment::vazaKey(),
                                                     [](const auto&) { return Frame{}; }));
    // The client holds the identification service's key in place of the binary service's.
    PkiKeyConfiguration keys;
    ASSERT_TRUE(keys.setKey(PkiService::Vaza, TestServiceEnvironment::kEnvironment,
                            TestServiceEnvironment::ipsKey().modulusHex(),
                            TestServiceEnvironment::ipsKey().exponentHex()));
    PkiKeyConfiguration::setShared(keys);

    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg request;
    Bytes sessionKey;
    exchange(request, sessionKey);
    const auto requests = env.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(testenvelope::openEnvelope(requests[0].body, TestServiceEnvironment::vazaKey()));
}

// The simulated service answers only envelopes that name its own environment's key: a
// client that named another environment's key identifier would fail every exchange, even
// under the right key.
TEST_F(ServiceEnvelopeTest, TheServiceRefusesAnotherEnvironmentsKeyIdentifier) {
    PkiKeyConfiguration keys = PkiKeyConfiguration::shared();
    ASSERT_TRUE(keys.setKey(PkiService::Vaza, "PROD",
                            TestServiceEnvironment::vazaKey().modulusHex(),
                            TestServiceEnvironment::vazaKey().exponentHex()));
    PkiKeyConfiguration::setShared(keys);

    // The service answers its own environment's envelope (here with an error message,
    // the device being unknown), and another's with no message at all.
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg request;
    Bytes sessionKey;
    const auto answered = exchange(request, sessionKey);
    ASSERT_TRUE(answered.has_value());
    EXPECT_NE(VazaMsgCreator::parseMsg(*answered, sessionKey), nullptr);
    const auto refusedReply = exchange(request, sessionKey, "PROD");
    EXPECT_EQ(refusedReply.value_or(Bytes{}), Bytes{});
    const auto requests = env.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    // The refused envelope opens under the service's key: only its key identifier differs.
    const auto refused =
        testenvelope::openEnvelope(requests[1].body, TestServiceEnvironment::vazaKey());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->pkiKeyId, static_cast<std::int32_t>(pkiKeyIdFor(PkiService::Vaza, "PROD")));
    EXPECT_NE(refused->pkiKeyId, 0x2101);
}

// A deployment that names no server key file leaves the client without keys: the
// request ends with a local error, nothing reaches the server, the cache keeps its key.
TEST_F(ServiceEnvelopeTest, WithoutServerKeysNothingIsSent) {
    env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                       testenvelope::envelopeService(TestServiceEnvironment::vazaKey(),
                                                     [](const auto&) { return Frame{}; }));
    env.withoutServerKeys();
    SessionCache::sharedCache().setSessionKey(Bytes(24, 0x01));

    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg request;
    Bytes sessionKey;
    EXPECT_FALSE(exchange(request, sessionKey));
    MainLoop::main().runUntilIdle();
    EXPECT_TRUE(env.server().requests().empty());
    EXPECT_EQ(SessionCache::sharedCache().sessionKey(), Bytes(24, 0x01));
}

// A key file that is missing or not a valid key configuration is reported, and no
// earlier key stays in use.
TEST_F(ServiceEnvelopeTest, AnUnusableServerKeyFileLeavesNoKeys) {
    const std::filesystem::path keyFile = env.resourceFolder() / "broken-keys.json";
    std::ofstream(keyFile) << R"({"vaza":{"TEST1":{"modulus":"0B","exponent":"03"}}})";
    for (const std::filesystem::path& named : {keyFile, env.resourceFolder() / "missing.json"}) {
        SCOPED_TRACE(named.string());
        // The test environment's own deployment loads its key file.
        ASSERT_TRUE(DeploymentSetup::applyFromResources(TestServiceEnvironment::kEnvironment));
        ASSERT_TRUE(PkiKeyConfiguration::shared().key(PkiService::Vaza, "TEST1"));

        auto configuration = DeploymentConfiguration::loadDefault();
        ASSERT_TRUE(configuration);
        configuration->serverKeys = named;
        EXPECT_FALSE(DeploymentSetup::apply(*configuration, TestServiceEnvironment::kEnvironment));
        EXPECT_FALSE(PkiKeyConfiguration::shared().key(PkiService::Vaza, "TEST1"));
    }
}

}  // namespace

namespace {

const Bytes kRuleSessionKey(24, 0x3C);

// An envelope sealed by hand around `inner`, as a device would, with `outer` changed first:
// the service's rules are checked where a device's code cannot break them.
Bytes sealByHand(const Bytes& inner, const std::function<void(Frame&)>& outerChange = {}) {
    const auto& key = TestServiceEnvironment::vazaKey();
    const auto publicKey = PkiPublicKey::fromHex(key.modulusHex(), key.exponentHex());
    EXPECT_TRUE(publicKey);
    Bytes plain(8, 0x55);
    plain.insert(plain.end(), inner.begin(), inner.end());
    Frame outer;
    outer.type = inner.size() > 6 ? inner[6] : 0;
    outer.subType = 0;
    outer.fields = {testenvelope::int32Field(0x2101),
                    devserver::crypto::tdesCbc(kRuleSessionKey, devserver::crypto::pad(plain), true)
                        .value_or(Bytes()),
                    publicKey ? publicKey->encrypt(kRuleSessionKey).value_or(Bytes()) : Bytes(),
                    testenvelope::textField("linux;1.0")};
    if (outerChange) outerChange(outer);
    return testenvelope::buildFrame(outer);
}

// `message`'s frame as the device generates it, with `change` made to it.
template <class Message>
Bytes innerFrame(Message message, const std::function<void(Frame&)>& change = {}) {
    message.generateMessage();
    auto frame = testenvelope::parseFrame(message.messageBuffer());
    EXPECT_TRUE(frame);
    if (!frame) return {};
    if (change) change(*frame);
    return testenvelope::buildFrame(*frame);
}

}  // namespace

TEST_F(ServiceEnvelopeTest, TheServiceOpensOnlyTheFramesADeviceSends) {
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg request;
    request.midSerialNumber = Bytes{0x01, 0x02, 0x03, 0x04};
    request.policyId = "10";
    const auto opens = [](const Bytes& envelope) {
        return testenvelope::openEnvelope(envelope, TestServiceEnvironment::vazaKey()).has_value();
    };
    EXPECT_TRUE(opens(sealByHand(innerFrame(request))));

    struct Case {
        const char* name;
        std::function<void(Frame&)> outer;
        std::function<void(Frame&)> inner;
    };
    const Case cases[] = {
        {"envelope of version 2", [](Frame& f) { f.version = 2; }, {}},
        {"envelope of subtype 1", [](Frame& f) { f.subType = 1; }, {}},
        {"envelope of encoding 1", [](Frame& f) { f.encoding = 1; }, {}},
        {"envelope with a fifth field", [](Frame& f) { f.fields.push_back(Bytes{1}); }, {}},
        {"envelope without its client information", [](Frame& f) { f.fields.pop_back(); }, {}},
        {"message of version 2", {}, [](Frame& f) { f.version = 2; }},
        {"message of subtype 0", {}, [](Frame& f) { f.subType = 0; }},
        {"message of subtype 2", {}, [](Frame& f) { f.subType = 2; }},
        {"message of encoding 1", {}, [](Frame& f) { f.encoding = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(opens(sealByHand(innerFrame(request, c.inner), c.outer)));
    }

    // The short-code request is the one the device sends as version 2, and only so.
    VazaMid2RequestActivationShortCodeReqMsg shortCode;
    shortCode.phonenumber = "4791234567";
    EXPECT_TRUE(opens(sealByHand(innerFrame(shortCode, [](Frame& f) { f.version = 2; }))));
    EXPECT_FALSE(opens(sealByHand(innerFrame(shortCode, [](Frame& f) { f.version = 1; }))));
}

TEST_F(ServiceEnvelopeTest, TheServiceRefusesAMessageWithAFieldItsClassDoesNotHave) {
    const auto errorCodeFor = [&](const Bytes& inner) -> std::optional<std::int32_t> {
        RecordedRequest post;
        post.method = "POST";
        post.host = TestServiceEnvironment::kServerHost;
        post.path = "/vaza/service";
        post.body = sealByHand(inner);
        const auto reply = env.service().handleBinaryRequest(post);
        const auto parsed = VazaMsgCreator::parseMsg(reply.body, kRuleSessionKey);
        const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(parsed.get());
        if (!error) return std::nullopt;
        return error->errorCode;
    };
    const auto withExtraField = [](Frame& f) { f.fields.push_back(Bytes{'x'}); };
    constexpr std::int32_t kBadRequest = 99;

    // An operation the service reads field by field: an unknown device either way, unless
    // the frame holds more than the message has.
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg session;
    session.midSerialNumber = Bytes{0x01, 0x02, 0x03, 0x04};
    session.policyId = "10";
    const auto unknownDevice = errorCodeFor(innerFrame(session));
    ASSERT_TRUE(unknownDevice) << "no error reply to an unknown device";
    EXPECT_NE(*unknownDevice, kBadRequest);
    EXPECT_EQ(errorCodeFor(innerFrame(session, withExtraField)), kBadRequest);

    // A signed operation sent unsigned is refused for its signature, but first for a field
    // too many.
    VazaMid2GetAccountInfoReqMsg accountInfo;
    const auto unsignedCall = errorCodeFor(innerFrame(accountInfo));
    ASSERT_TRUE(unsignedCall) << "no error reply to an unsigned operation";
    EXPECT_NE(*unsignedCall, kBadRequest);
    EXPECT_EQ(errorCodeFor(innerFrame(accountInfo, withExtraField)), kBadRequest);
}
