#include <gtest/gtest.h>

#include <mutex>

#include "ChallengeMsg.h"
#include "CommonUtil.h"
#include "EventWait.h"
#include "MainLoop.h"
#include "OpenSslReference.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequestSkinData.h"
#include "QXSignRequest.h"
#include "ServiceCrypto.h"
#include "SessionCache.h"
#include "SignedMsg.h"
#include "SourceMsg.h"
#include "TemporarySandbox.h"
#include "TestEnvelope.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;
using testenvelope::Frame;

constexpr const char* kPin = "2580";

Bytes text(std::string_view value) {
    return Bytes(value.begin(), value.end());
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        if (!out.empty()) out.push_back('|');
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

class Screen : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void responseError(const std::optional<std::string>& error, const std::optional<std::string>&,
                       std::int32_t code) override {
        errors.push_back(error.value_or(""));
        codes.push_back(code);
    }
    void requestFinished() override { ++finished; }
    void established2CCRequest(const std::shared_ptr<QXSRequest>&,
                               const std::shared_ptr<QXSignRequest>& signRequest) override {
        established = signRequest;
    }
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) override { ++committed; }
    bool implementsFinished2ccSignRequest() const override { return true; }

    std::vector<std::string> errors;
    std::vector<std::int32_t> codes;
    std::shared_ptr<QXSignRequest> established;
    int finished = 0;
    int committed = 0;
};

class QXS2ccRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainLoop::main().resetForTesting();
        QXSRequest::resetQueueForTesting();
        UserManager::setupUsesCoreData(true);
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        hardwareId = *manager->uniqueHwId();
        VazaMid2ActivateShortCodeRespMsg reply;
        reply.midSerialNumber = serialNumber;
        reply.midKeySetId = reference::hex("4B02");
        reply.midBasisKey = basisKey;
        reply.midChallengeBindingKey = bindingKey;
        reply.midChallengeRequestKey = requestKey;
        reply.commonName = "Kari Nordmann";
        reply.smsSessionId = Bytes{0x51, 0x52};
        reply.smsSessionData = Bytes{0xD1, 0xD2, 0xD3};
        ASSERT_TRUE(UserManager::sharedManager()->addUserFromMsg(reply, "91234567"));
        env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                           [this](const RecordedRequest& request) { return answer(request); });
    }
    void TearDown() override {
        QXSRequest::resetQueueForTesting();
        MainLoop::main().resetForTesting();
        SessionCache::sharedCache().resetForTesting();
    }

    // The sealed payload as the push carries it, in the request's hexadecimal form.
    std::string payload(const Bytes& plain) const {
        const auto sealed =
            devserver::crypto::tdesCbc(requestKey, devserver::crypto::pad(plain), true);
        return CommonUtil::hexifiedString(*sealed);
    }
    Bytes plainPayload(std::size_t length) const {
        Bytes plain(length, 0x00);
        for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i);
        return plain;
    }

    std::string assignment() const {
        const std::string extra = assignmentType == 4 ? R"(,"dtbs":"D7B5","ssidchallenge":")" +
                                                            std::string(64, 'A') + "\""
                                  : assignmentType == 3 ? R"(,"amount":4200,"currency":"NOK")"
                                                        : "";
        const auto source = IdentitySourceMsg::createIdentitySourceMsg(
            50, 1, text("00"), std::string("ref-9"), Bytes{0x01});
        const std::string json = R"({"param":{"type":)" + std::to_string(assignmentType) +
                                 R"(,"text":"Logg inn","challenge":"abc",)"
                                 R"("requestid":"r1","sm":")" +
                                 CommonUtil::hexifiedString(source->messageBuffer()) + "\"" +
                                 extra + "}}";
        return CommonUtil::hexifiedString(text(json));
    }

    TestReply answer(const RecordedRequest& request) {
        TestReply reply;
        const auto opened =
            testenvelope::openEnvelope(request.body, TestServiceEnvironment::vazaKey());
        if (!opened) {
            reply.status = 400;
            return reply;
        }
        std::lock_guard lock(mutex);
        seen.push_back(*opened);
        Frame frame;
        if (opened->type == VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType) {
            frame.type = VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg::kType;
            frame.fields = {Bytes{1},
                            challengeId,
                            challenge,
                            {},
                            testenvelope::textField("A-17"),
                            testenvelope::textField(assignment())};
        } else {
            frame.type = static_cast<std::uint8_t>(opened->type + 1);
        }
        reply.body = testenvelope::encipheredReply(frame, opened->sessionKey);
        return reply;
    }

    std::vector<testenvelope::OpenedEnvelope> opened() {
        std::lock_guard lock(mutex);
        return seen;
    }

    TemporarySandbox sandbox;
    TestServiceEnvironment env;
    std::shared_ptr<QXSDazodozSecureManager> manager;
    std::string hardwareId;
    Bytes serialNumber = reference::hex("0011223344556677");
    Bytes basisKey = reference::hex("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567");
    Bytes bindingKey = Bytes(16, 0x5B);
    Bytes requestKey = reference::hex("0F1E2D3C4B5A6978 8796A5B4C3D2E1F0 1122334455667788");
    Bytes challengeId = Bytes{0xC1, 0xC2, 0xC3, 0xC4};
    Bytes challenge = Bytes(20, 0x3A);
    std::mutex mutex;
    std::vector<testenvelope::OpenedEnvelope> seen;
    std::int64_t assignmentType = 2;
};

TEST_F(QXS2ccRequestTest, PayloadTable) {
    struct Case {
        std::string data;
        bool opens;
    };
    const Case cases[] = {
        {payload(plainPayload(40)), true},  {payload(plainPayload(56)), true},
        {payload(plainPayload(39)), false}, {"00112233445566778899AABBCCDDEEFF", false},
        {"not a payload", false},
    };
    for (const Case& c : cases) {
        SessionCache::sharedCache().setRequestKey2cc(std::nullopt);
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        auto screen = std::make_shared<Screen>();
        auto request = std::make_shared<QXS2ccRequest>(manager, screen, c.data, "cc2Request");
        request->start();
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return screen->finished > 0; }, kEventBound));
        if (!c.opens) {
            EXPECT_TRUE(opened().empty()) << c.data;
            ASSERT_EQ(screen->errors.size(), 1u);
            EXPECT_EQ(screen->errors[0], "PayloadUnreadable");
            continue;
        }
        const Bytes plain = plainPayload(40);
        EXPECT_EQ(SessionCache::sharedCache().requestKey2cc(),
                  Bytes(plain.begin() + 8, plain.begin() + 32));
        ASSERT_EQ(opened().size(), 1u);
        const Frame establish = opened()[0].inner;
        // With the 2cc context the payload's session id goes out as the existing session.
        EXPECT_EQ(establish.fields.at(2), Bytes(plain.begin() + 32, plain.begin() + 40));
        ASSERT_TRUE(screen->established);
        EXPECT_EQ(screen->established->type, 2);
        EXPECT_EQ(request->requestId2cc(), "A-17");
    }
}

TEST_F(QXS2ccRequestTest, CommitSignsItsOwnChallengeAfterOtherTraffic) {
    for (const bool cancel : {false, true}) {
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        auto screen = std::make_shared<Screen>();
        auto request = std::make_shared<QXS2ccRequest>(manager, screen, payload(plainPayload(40)),
                                                       "cc2Request");
        request->start();
        ASSERT_TRUE(
            MainLoop::main().runUntil([&] { return screen->established != nullptr; }, kEventBound));

        // Another request runs in between and leaves its own key and challenge behind.
        auto other = std::make_shared<Screen>();
        std::make_shared<QXSRequestSkinData>(manager, other, 1, 2, 3)->start();
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return other->finished > 0; }, kEventBound));
        SessionCache::sharedCache().setChallengeId(Bytes{0x99});
        SessionCache::sharedCache().setChallengeData(Bytes(20, 0x99));

        request->continueWithPin("12");  // not a PIN: nothing is sent
        EXPECT_EQ(screen->errors, std::vector<std::string>{"INPUT_ERROR"});
        if (cancel) {
            request->continueAsCancel2ccRequest();
        } else {
            request->continueWithPin(kPin);
        }
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return screen->committed > 0; }, kEventBound));
        EXPECT_EQ(request->isCancelRequest(), cancel);

        const auto all = opened();
        ASSERT_EQ(all.back().type, VazaMid2Commit2ccReqMsg::kType);
        const Frame& commit = all.back().inner;
        EXPECT_EQ(commit.fields.at(1), text("A-17"));
        EXPECT_EQ(commit.fields.at(2), text("0011223344556677"));
        EXPECT_EQ(commit.fields.at(5), Bytes{static_cast<std::uint8_t>(cancel ? 1 : 0)});
        const auto signedMsg = SignedMsg::initWithMessageBuffer(commit.fields.at(0));
        ASSERT_TRUE(signedMsg);
        const Bytes signature = signedMsg->getSignature().value_or(Bytes());
        ASSERT_EQ(signature.size(), 34u);
        const Bytes counter(signature.begin() + 18, signature.begin() + 26);
        const Bytes hash = devserver::crypto::sha1(
            joined({text(hardwareId), bindingKey, challengeId, challenge, counter}));
        const auto covered = IdentitySourceMsg::createIdentitySourceMsg(
            50, 1, text("0011223344556677"), std::string("ref-9"),
            ChallengeMsg::createChallengeMsg(hash, devserver::crypto::sha1(text("cc2Request")),
                                             text("abc"), Bytes{0xD1, 0xD2, 0xD3})
                .messageBuffer());
        const auto mac = devserver::crypto::transactionMac(
            basisKey, covered->messageBuffer(), counter,
            devserver::crypto::pinBlock(cancel ? QXS2ccRequest::kCancelPin : kPin));
        ASSERT_TRUE(mac);
        EXPECT_EQ(Bytes(signature.begin() + 26, signature.end()), *mac);
        EXPECT_EQ(QXSRequest::hasUnfinishedRequests(), false);
    }
}

TEST_F(QXS2ccRequestTest, SsidAndPaymentAssignmentsCommitTheirOwnWay) {
    EXPECT_FALSE(manager->create2ccRequestWithData(std::string(), std::weak_ptr<Screen>()));
    for (const std::int64_t type : {4, 3}) {
        assignmentType = type;
        auto screen = std::make_shared<Screen>();
        auto request = manager->create2ccRequestWithData(payload(plainPayload(40)), screen);
        ASSERT_TRUE(request);
        ASSERT_TRUE(
            MainLoop::main().runUntil([&] { return screen->established != nullptr; }, kEventBound));
        request->continueWithPin(SecretText(kPin), SecretText("123"), std::nullopt, std::nullopt);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return screen->committed > 0; }, kEventBound));
        const auto last = opened().back();
        if (type == 4) {
            ASSERT_EQ(last.type, 154);
            const auto signedMsg = SignedMsg::initWithMessageBuffer(last.inner.fields.at(0));
            ASSERT_TRUE(signedMsg);
            VizMessage encoded;
            ASSERT_TRUE(encoded.initializeVizMsg(signedMsg->getSignature().value_or(Bytes())));
            EXPECT_EQ(encoded.getSubType(), 54);
            EXPECT_EQ(encoded.getFieldNumber(1), challengeId);
        } else {
            ASSERT_EQ(last.type, VazaMid2Commit2ccReqMsg::kType);
            EXPECT_EQ(last.inner.fields.at(4), text("123"));
            const auto signedMsg = SignedMsg::initWithMessageBuffer(last.inner.fields.at(0));
            ASSERT_TRUE(signedMsg);
            VizMessage source;
            ASSERT_TRUE(source.initializeVizMsg(signedMsg->getSource().value_or(Bytes())));
            EXPECT_EQ(source.getType(), 3);
            EXPECT_EQ(source.getLongFieldNumber(6), 4200);
        }
        EXPECT_TRUE(screen->errors.empty());
    }
}

}  // namespace
