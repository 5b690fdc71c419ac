/*
 * Runs requests against a test server and compares what was sent, byte for byte, with values
 * rebuilt through OpenSSL. A test starts a request and drives the main loop until the request
 * queue is empty, while the server's thread opens the envelopes, records them in the scripted
 * service and answers from its settings. A signed login makes two exchanges: the first opens a
 * session and fetches a challenge, the second carries the operation signed over that challenge. A
 * recording delegate keeps what the client side reports, and the tests check it against the
 * recorded envelopes and the stored counters. The main loop and the queue are global, so the
 * fixture resets both before and after a test.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>

#include "DataBaseManager.h"
#include "EventWait.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "Mid2Request.h"
#include "Mid2RequestCreator.h"
#include "OpenSslReference.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequestSkinData.h"
#include "SessionCache.h"
#include "StoredCounters.h"
#include "TemporarySandbox.h"
#include "TestEnvelope.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "VazaMid2ErrorRespMsg.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;
using testenvelope::Frame;

constexpr const char* kPin = "2580";

// The enrolled user's facts as the server issued them.
struct EnrolledUser {
    // enrol() copies these values into the activation reply, and the expected signatures are
    // computed from the same values. A test that needs odd data changes the fixture's copy before
    // it calls enrol().
    Bytes serialNumber = reference::hex("0011223344556677");
    Bytes keySetId = reference::hex("4B02");
    // 24 bytes, a full three-part triple DES key. transactionMac() enciphers its key block under
    // it to get the MAC key.
    Bytes basisKey = reference::hex("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567");
    // The two 16-byte keys go into different digests: the binding key into the one over the
    // challenge, the request key into the one in the establish message. Distinct fill bytes make a
    // mix-up show as a mismatch.
    Bytes bindingKey = Bytes(16, 0x5B);
    Bytes requestKey = Bytes(16, 0x6C);
    // The id travels in clear fields of the messages, while the data below appears only in what is
    // signed.
    Bytes smsSessionId = Bytes{0x51, 0x52};
    Bytes smsSessionData = Bytes{0xD1, 0xD2, 0xD3};
};

// Puts a '|' between parts by testing whether anything has been written yet. {A, B} gives A|B and
// {A, empty, B} gives A||B, but an empty first part leaves no separator behind it.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        if (!out.empty()) out.push_back('|');
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes text(const std::string& value) {
    return Bytes(value.begin(), value.end());
}

// The PIN block or the token's first 8 bytes, and the MAC the server expects over
// `source`, derived with OpenSSL's triple DES and CMAC.
Bytes transactionMac(const Bytes& basisKey, const Bytes& source, std::int64_t counter,
                     const Bytes& secretBlock) {
    // The counter's 8 bytes are split: the last four open the key block and the first four go near
    // its end. The secret must hold at least 8 bytes, since s[7] is read, and bytes beyond the
    // eighth have no effect.
    const Bytes c = testenvelope::longField(counter);
    const Bytes& s = secretBlock;
    // 24 bytes in all: 4 of counter, 4 of secret, 4 fixed, 4 of secret, 4 of counter, 4 fixed. The
    // order must match the client's exactly, because one moved byte changes the derived key and so
    // the whole MAC.
    const Bytes keyBlock = {c[4], c[5], c[6], c[7], s[0], s[1], s[2], s[3], 0xC3, 0x3C, 0x0F, 0x5A,
                            s[4], s[5], s[6], s[7], c[0], c[1], c[2], c[3], 0x3C, 0xC3, 0xF0, 0xA5};
    return reference::cmac(reference::tdesCbc("DES-EDE3-CBC", basisKey, keyBlock), source);
}

// Writes the digits as ASCII and leaves the rest at FF: "2580" becomes 32 35 38 30 FF FF FF FF.
// The PIN may have at most 8 characters, as the copy does not check the length.
Bytes pinBlock(const std::string& pin) {
    Bytes block(8, 0xFF);
    std::copy(pin.begin(), pin.end(), block.begin());
    return block;
}

// What the scripted service saw and answers. It opens every envelope with the service's
// key; the answers are set by each test.
struct ScriptedService {
    // Guards the recorded envelopes and the answers, which the server's thread uses while the
    // test's thread may read or reset them.
    std::mutex mutex;
    std::vector<testenvelope::OpenedEnvelope> opened;
    std::uint8_t sessionStatus = 1;
    Bytes sessionData = Bytes{0xEE, 0xEE};
    Bytes challengeId = Bytes{0xC1, 0xC2, 0xC3, 0xC4};
    Bytes challenge = Bytes(20, 0x3A);
    // Holds a whole frame, so a test can change the reply's type as well as its fields.
    std::optional<Frame> firstAnswer;   // replaces the session reply when set
    std::optional<Frame> secondAnswer;  // replaces the operation's reply when set
    bool secondUnderWrongKey = false;
    // Called on the server's thread as each request arrives, before it is answered.
    std::function<void()> atEachRequest;

    // Restores the default answers and forgets the recorded envelopes. The challenge, its id and
    // atEachRequest are left as they are.
    void reset() {
        std::lock_guard lock(mutex);
        opened.clear();
        sessionStatus = 1;
        sessionData = Bytes{0xEE, 0xEE};
        firstAnswer.reset();
        secondAnswer.reset();
        secondUnderWrongKey = false;
    }

    // Returns a copy made under the lock, so a test can go through it while the server's thread
    // goes on adding envelopes.
    std::vector<testenvelope::OpenedEnvelope> seen() {
        std::lock_guard lock(mutex);
        return opened;
    }
};

// GoogleTest builds a new fixture for each test, so changes to the user or the service script do
// not reach the next one. A test calls enrol() itself, because some need a store without a user.
class Mid2RequestTest : public ::testing::Test {
  protected:
    // Clears the global loop and queue first, so that nothing queued earlier can run against the
    // new server, and chooses the user store before the manager is built.
    void SetUp() override {
        MainLoop::main().resetForTesting();
        QXSRequest::resetQueueForTesting();
        UserManager::setupUsesCoreData(true);
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        // The hardware id is part of both digests the client sends or signs. The assertion comes
        // before the dereference, so a missing id ends the test here.
        ASSERT_TRUE(manager->uniqueHwId().has_value());
        hardwareId = *manager->uniqueHwId();
        // The handler runs on the server's thread and works on this fixture's service member.
        env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                           [this](const RecordedRequest& request) { return answer(request); });
    }
    void TearDown() override {
        QXSRequest::resetQueueForTesting();
        MainLoop::main().resetForTesting();
    }

    // Stores the user through the same activation reply type that the client handles, so keys and
    // SMS session data take the client's own path into the store. A caller's later steps rely on
    // the ASSERT inside having passed.
    void enrol() {
        VazaMid2ActivateShortCodeRespMsg reply;
        reply.midSerialNumber = user.serialNumber;
        reply.midKeySetId = user.keySetId;
        reply.midBasisKey = user.basisKey;
        reply.midChallengeBindingKey = user.bindingKey;
        reply.midChallengeRequestKey = user.requestKey;
        reply.commonName = "Kari Nordmann";
        reply.smsSessionId = user.smsSessionId;
        reply.smsSessionData = user.smsSessionData;
        ASSERT_TRUE(UserManager::sharedManager()->addUserFromMsg(reply, "91234567"));
    }

    // Opens the envelope, records it and picks a reply by message type. The reply is enciphered
    // under the session key found in that same envelope, so two requests never depend on each
    // other's key.
    TestReply answer(const RecordedRequest& request) {
        // Called before the lock is taken, so the hook may use the service's own locking methods
        // without a deadlock.
        if (service.atEachRequest) service.atEachRequest();
        TestReply reply;
        const auto opened =
            testenvelope::openEnvelope(request.body, TestServiceEnvironment::vazaKey());
        // An envelope that cannot be opened gets status 400 and is not recorded, so seen() counts
        // only the ones that opened.
        if (!opened) {
            reply.status = 400;
            return reply;
        }
        std::lock_guard lock(service.mutex);
        service.opened.push_back(*opened);
        Frame frame;
        Bytes key = opened->sessionKey;
        // The fields are the status, the challenge id, the challenge and the session data, in that
        // order. Status 1 lets the login go on to its second exchange; the error cases use 3 and
        // 7.
        if (opened->type == VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType) {
            frame.type = VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg::kType;
            frame.fields = {Bytes{service.sessionStatus}, service.challengeId, service.challenge,
                            service.sessionData};
            if (service.firstAnswer) frame = *service.firstAnswer;
        } else if (opened->type == VazaMid2GetSkinDataReqMsg::kType) {
            frame.type = VazaMid2GetSkinDataRespMsg::kType;
            frame.fields = {text(R"({"name":"Rezerazu"})")};
        } else {
            // Answers other operations with the request's type plus one and no fields: a login of
            // type 142 gets 143.
            frame.type = static_cast<std::uint8_t>(opened->type + 1);
            if (service.secondAnswer) frame = *service.secondAnswer;
            // The envelope itself was read correctly; only the reply becomes unreadable to a
            // client that holds the real session key.
            if (service.secondUnderWrongKey) key = Bytes(24, 0x77);
        }
        reply.body = testenvelope::encipheredReply(frame, key);
        return reply;
    }

    // Builds a PIN login without starting it. The delegate is held weakly, so the test must keep
    // its own pointer to the delegate until the queue is empty.
    std::shared_ptr<Mid2Request> loginRequest(std::weak_ptr<QXSRequestDelegate> delegate,
                                              std::string challenge = "Login") {
        // Building the request clears the shared Touch ID flag, so a test that wants the flag set
        // must set it after this call.
        manager->setIsFingerprintLogin(false);
        return std::make_shared<Mid2Request>(Mid2Request::Params{
            .secureManager = manager,
            .message =
                std::make_shared<VazaMid2AppLoginReqMsg>(Mid2RequestCreator::login(std::nullopt)),
            .delegate = std::move(delegate),
            .url = env.vazaUrl(),
            .requestType = 142,
            .signatureType = 50,
            .cc2Context = 0,
            .challenge = std::move(challenge),
            .pinCode = SecretText(kPin)});
    }

    // Runs the loop on the test's thread until no request is unfinished. The time bound turns a
    // request that never ends into a failed assertion instead of a hang.
    bool runUntilQueueDrained() {
        return MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                         kEventBound);
    }

    // Members are built from the top down and destroyed in reverse, so the sandbox exists before
    // the environment and the manager and goes away after both.
    TemporarySandbox sandbox;
    TestServiceEnvironment env;
    std::string hardwareId;
    EnrolledUser user;
    ScriptedService service;
    std::shared_ptr<QXSDazodozSecureManager> manager;
};

// Records what a screen would hear.
class ScreenDelegate : public QXSRequestDelegate {
  public:
    // The argument is returned by implementsRequestFailed(), which lets a test play a delegate
    // that does not handle transport failures.
    explicit ScreenDelegate(bool takesFailures = true) : takesFailures_(takesFailures) {}
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override {
        replies.push_back(reply);
        // Notes the thread of the latest reply, and stays false if no reply comes.
        onMainLoop = MainLoop::main().isLoopThread();
    }
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t code) override {
        errors.push_back({error, errorMsg, code});
    }
    void requestSent() override { ++sent; }
    void requestFailed() override { ++failed; }
    bool implementsRequestFailed() const override { return takesFailures_; }
    void requestFinished() override { ++finished; }
    void requestEstablishNewSMSSession() override { ++newSmsSession; }
    void skinDataRequestCallback(const std::optional<std::string>& skinData) override {
        skins.push_back(skinData);
    }

    struct Error {
        std::optional<std::string> error;
        std::optional<std::string> errorMsg;
        std::int32_t code;
    };
    std::vector<std::shared_ptr<VazaMsg>> replies;
    std::vector<Error> errors;
    std::vector<std::optional<std::string>> skins;
    int sent = 0, failed = 0, finished = 0, newSmsSession = 0;
    bool onMainLoop = false;

  private:
    bool takesFailures_;
};

}  // namespace

TEST_F(Mid2RequestTest, PinLoginTakesTwoExchangesSignedOverTheChallenge) {
    enrol();
    auto users = UserManager::sharedManager();
    // Read before the request is built, so the +1 checks cover everything the login does to the
    // counters.
    const std::int64_t sequenceBefore = users->getClientSequenceNo();
    const std::int64_t counterBefore = users->getRequestCounter();
    auto screen = std::make_shared<ScreenDelegate>();
    auto request = loginRequest(screen);
    request->start();
    ASSERT_TRUE(runUntilQueueDrained());

    ASSERT_EQ(screen->replies.size(), 1u);
    EXPECT_NE(dynamic_cast<VazaMid2AppLoginRespMsg*>(screen->replies[0].get()), nullptr);
    EXPECT_TRUE(screen->onMainLoop);
    EXPECT_TRUE(screen->errors.empty());
    // requestSent comes once for each of the two exchanges, requestFinished once for the whole
    // request.
    EXPECT_EQ(screen->sent, 2);
    EXPECT_EQ(screen->finished, 1);
    const std::int64_t sequence = users->getClientSequenceNo();
    const std::int64_t counter = users->getRequestCounter();
    // Both counters rise by one for the login as a whole, not for each exchange, so the values
    // read here are the ones used in both messages.
    EXPECT_EQ(sequence, sequenceBefore + 1);
    EXPECT_EQ(counter, counterBefore + 1);

    const auto requests = env.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/vaza/service");
    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 2u);

    // The establish-session message binds the counters and the device.
    const auto& establish = seen[0].inner;
    EXPECT_EQ(seen[0].type, 57);
    EXPECT_EQ(seen[0].clientInfo, manager->platformInfo());
    ASSERT_GE(establish.fields.size(), 8u);
    EXPECT_EQ(establish.fields[0], user.serialNumber);
    // The digest joins the parts with '|' and takes the sequence number before the request
    // counter. The separate fields 4 and 5 below carry them the other way round.
    EXPECT_EQ(establish.fields[1],
              reference::digest("SHA1", joined({text(hardwareId), user.requestKey,
                                                testenvelope::longField(sequence),
                                                testenvelope::longField(counter)})));
    EXPECT_EQ(establish.fields[2], user.smsSessionId);
    EXPECT_EQ(establish.fields[3], text("10"));
    EXPECT_EQ(establish.fields[4], testenvelope::longField(counter));
    EXPECT_EQ(establish.fields[5], testenvelope::longField(sequence));
    EXPECT_EQ(testenvelope::readInt32(establish.fields[6]), 0);
    EXPECT_EQ(establish.fields[7], Bytes{1});  // takes part in 2cc

    // The login carries the signed message; rebuild what was signed and check the MAC.
    EXPECT_EQ(seen[1].type, 142);
    ASSERT_EQ(seen[1].inner.fields.size(), 1u);
    const auto signedMsg = testenvelope::parseFrame(seen[1].inner.fields[0]);
    ASSERT_TRUE(signedMsg);
    EXPECT_EQ(signedMsg->type, 0);
    EXPECT_EQ(signedMsg->subType, 0);
    ASSERT_EQ(signedMsg->fields.size(), 2u);
    const auto source = testenvelope::parseFrame(signedMsg->fields[0]);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type, 2);
    EXPECT_EQ(source->subType, 0);
    ASSERT_EQ(source->fields.size(), 5u);
    // The signature type given in the request's parameters, as a single byte.
    EXPECT_EQ(source->fields[0], Bytes{50});
    // The serial number stands here as 16 hex characters, while the signature block below holds it
    // as 8 raw bytes.
    EXPECT_EQ(source->fields[1], text("0011223344556677"));
    EXPECT_EQ(source->fields[2], Bytes{1});
    const auto sentChallenge = testenvelope::parseFrame(source->fields[4]);
    ASSERT_TRUE(sentChallenge);
    const Bytes hashedText = reference::digest("SHA1", text("Login"));
    // The message sent carries only the ids of the challenge and the SMS session. The challenge,
    // the binding key and the session data are left to the server, which knows them already.
    EXPECT_EQ(sentChallenge->fields,
              (std::vector<Bytes>{service.challengeId, hashedText, Bytes{}, user.smsSessionId}));

    // The signed form has the same four places but puts the digest over the challenge where the id
    // was sent, and the session data where the session id was sent. A MAC over the sent bytes
    // would therefore not match.
    Frame signedChallenge{1, 0, 0, 0, {}};
    signedChallenge.fields = {
        reference::digest("SHA1", joined({text(hardwareId), user.bindingKey, service.challengeId,
                                          service.challenge, testenvelope::longField(sequence)})),
        hashedText, Bytes{}, user.smsSessionData};
    // Takes the other fields as they were sent and replaces only the challenge. A field with no
    // check of its own, such as number 3, is still covered by the MAC.
    Frame signedSource{1, 2, 0, 0, source->fields};
    signedSource.fields[4] = testenvelope::buildFrame(signedChallenge);
    const Bytes signedBytes = testenvelope::buildFrame(signedSource);

    // The block is 2 bytes of key set id, the 8-byte serial number twice, 8 bytes of sequence
    // number and 8 of MAC, 34 in all. The Touch ID tests take their offsets from this layout.
    Bytes block = user.keySetId;
    for (const Bytes& part :
         {user.serialNumber, user.serialNumber, testenvelope::longField(sequence),
          transactionMac(user.basisKey, signedBytes, sequence, pinBlock(kPin))}) {
        block.insert(block.end(), part.begin(), part.end());
    }
    EXPECT_EQ(signedMsg->fields[1], block);
}

TEST_F(Mid2RequestTest, TouchIdLoginSignsWithTheTokenAndClearsTheFlag) {
    enrol();
    const Bytes token = reference::hex("A1A2A3A4A5A6A7A8 B1B2B3B4");
    auto screen = std::make_shared<ScreenDelegate>();
    // The request is built by hand here because loginRequest() would clear this flag and supply a
    // PIN instead of a token.
    manager->setIsFingerprintLogin(true);
    auto request = std::make_shared<Mid2Request>(Mid2Request::Params{
        .secureManager = manager,
        .message =
            std::make_shared<VazaMid2AppLoginReqMsg>(Mid2RequestCreator::login(std::nullopt)),
        .delegate = screen,
        .url = env.vazaUrl(),
        .requestType = 142,
        .signatureType = 50,
        .cc2Context = 0,
        .challenge = "Login",
        .fingerprintToken = token});
    request->start();
    ASSERT_TRUE(runUntilQueueDrained());
    ASSERT_EQ(screen->replies.size(), 1u);
    // The login uses up both the flag and the token, so a later request cannot sign with them by
    // accident.
    EXPECT_FALSE(manager->isFingerprintLogin());
    EXPECT_FALSE(request->holdsFingerprintToken());

    // The signature block marks a Touch ID signature in the counter's second byte, and
    // its MAC is keyed with the token's first 8 bytes.
    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 2u);
    const auto signedMsg = testenvelope::parseFrame(seen[1].inner.fields[0]);
    ASSERT_TRUE(signedMsg);
    const Bytes& block = signedMsg->fields[1];
    ASSERT_EQ(block.size(), 34u);
    const std::int64_t sequence = UserManager::sharedManager()->getClientSequenceNo();
    Bytes counter = testenvelope::longField(sequence);
    // Only the copy of the counter in the block carries the mark; the MAC below is computed with
    // the plain sequence number.
    counter[1] = 0x02;
    // Bytes 18 to 25 follow the key set id and the two serial numbers: 2 + 8 + 8 = 18.
    EXPECT_EQ(Bytes(block.begin() + 18, block.begin() + 26), counter);
    const auto source = testenvelope::parseFrame(signedMsg->fields[0]);
    Frame signedChallenge{1, 0, 0, 0, {}};
    signedChallenge.fields = {
        reference::digest("SHA1", joined({text(hardwareId), user.bindingKey, service.challengeId,
                                          service.challenge, testenvelope::longField(sequence)})),
        reference::digest("SHA1", text("Login")), Bytes{}, user.smsSessionData};
    Frame signedSource{1, 2, 0, 0, source->fields};
    signedSource.fields[4] = testenvelope::buildFrame(signedChallenge);
    // The token has 12 bytes, and only A1 to A8 go into the key.
    EXPECT_EQ(Bytes(block.begin() + 26, block.end()),
              transactionMac(user.basisKey, testenvelope::buildFrame(signedSource), sequence,
                             Bytes(token.begin(), token.begin() + 8)));
}

// A Touch ID request waiting in the queue while the request before it fails: the failure
// ends the Touch ID login, so the waiting request signs without the token, and its block
// carries no Touch ID mark.
TEST_F(Mid2RequestTest, AQueuedTouchIdRequestSignsWithoutTheMarkOnceTheTouchIdLoginEnded) {
    enrol();
    env.server().injectFault({TestFault::Kind::DropConnection});
    auto failing = std::make_shared<ScreenDelegate>();
    auto first = loginRequest(failing);
    // Set after loginRequest(), which clears the flag, and before the start, so the first request
    // fails while a Touch ID login is going on.
    manager->setIsFingerprintLogin(true);
    first->start();
    auto screen = std::make_shared<ScreenDelegate>();
    auto queued = std::make_shared<Mid2Request>(Mid2Request::Params{
        .secureManager = manager,
        .message =
            std::make_shared<VazaMid2AppLoginReqMsg>(Mid2RequestCreator::login(std::nullopt)),
        .delegate = screen,
        .url = env.vazaUrl(),
        .requestType = 142,
        .signatureType = 50,
        .cc2Context = 0,
        .challenge = "Login",
        .fingerprintToken = reference::hex("A1A2A3A4A5A6A7A8 B1B2B3B4")});
    // Started before the loop runs, so it waits behind the first request and its signature is made
    // only after that one has failed.
    queued->start();
    ASSERT_TRUE(runUntilQueueDrained());
    EXPECT_EQ(failing->failed, 1);
    EXPECT_FALSE(manager->isFingerprintLogin());

    const auto seen = service.seen();
    // One envelope from the request whose connection is dropped, then the two exchanges of the
    // queued login, which puts the signed message at index 2.
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(seen[2].type, VazaMid2AppLoginReqMsg::kType);
    const auto signedMsg = testenvelope::parseFrame(seen[2].inner.fields[0]);
    ASSERT_TRUE(signedMsg);
    const Bytes& block = signedMsg->fields[1];
    ASSERT_EQ(block.size(), 34u);
    const std::int64_t sequence = UserManager::sharedManager()->getClientSequenceNo();
    // The second byte of the counter is unchanged here, where a Touch ID signature would hold 02.
    EXPECT_EQ(Bytes(block.begin() + 18, block.begin() + 26), testenvelope::longField(sequence));
}

TEST_F(Mid2RequestTest, ServerErrorsAndUnusableRepliesReachTheDelegateAndTheQueueMovesOn) {
    Frame blocked;
    blocked.type = VazaMid2ErrorRespMsg::kType;
    // The numeric code comes first, then the error and its message; the delegate gets them with
    // the code last.
    blocked.fields = {testenvelope::int32Field(3), text("PIN blocked"),
                      text("Din PIN-kode er blokkert.")};
    Frame otherReply;
    otherReply.type = VazaMid2AppLogoutRespMsg::kType;

    // A new SMS session, enciphered under the 2cc request key as the server sends it.
    const Bytes key2cc = Bytes(24, 0x2C);
    SessionCache::sharedCache().setRequestKey2cc(key2cc);
    const Frame session{1, 50, 1, 0, {Bytes{0x71, 0x72}, Bytes{0x81, 0x82, 0x83}}};
    // Eight filler bytes take up the first cipher block, ahead of the frame.
    Bytes plain(8, 0x99);
    const Bytes sessionFrame = testenvelope::buildFrame(session);
    plain.insert(plain.end(), sessionFrame.begin(), sessionFrame.end());
    // Pads to a multiple of 8 with bytes that hold the pad length: 21 bytes get three bytes of 03.
    // A length that already fits gets a full block of eight 08. Both size() calls are evaluated
    // before the insertion, so they agree.
    plain.insert(plain.end(), 8 - plain.size() % 8,
                 static_cast<std::uint8_t>(8 - plain.size() % 8));
    const Bytes newSmsSession = reference::tdesCbc("DES-EDE3-CBC", key2cc, plain);

    struct Case {
        const char* name;
        std::function<void(ScriptedService&)> script;
        // Posts made by the login alone: 1 when it ends at the establish exchange, 2 when the
        // operation was sent as well.
        std::size_t posts;
        std::optional<std::string> error;
        std::optional<std::string> errorMsg;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"error reply to the establish exchange", [&](auto& s) { s.firstAnswer = blocked; }, 1,
         "PIN blocked", "Din PIN-kode er blokkert.", 3},
        {"error reply to the operation", [&](auto& s) { s.secondAnswer = blocked; }, 2,
         "PIN blocked", "Din PIN-kode er blokkert.", 3},
        {"undecipherable operation reply", [](auto& s) { s.secondUnderWrongKey = true; }, 2,
         "MessgeDecodeFailed", "Kunne ikke overføre responsen", 0},
        {"other class in place of the session reply", [&](auto& s) { s.firstAnswer = otherReply; },
         1, "MessgeDecodeFailed", "Kunne ikke overføre responsen", 0},
        {"new SMS session required",
         [&](auto& s) {
             s.sessionStatus = 3;
             s.sessionData = newSmsSession;
         },
         1, "NewSmsSessionRequired", "Forespørselet mislyktes", 0},
        {"unknown session status", [](auto& s) { s.sessionStatus = 7; }, 1, "SessionError",
         "Forespørselet mislyktes", 0},
    };
    // One user serves all the cases, so counters go on rising and the SMS session stored by one
    // case is still there in the next.
    enrol();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A script sets only what its case needs, so the answers of the case before must be
        // cleared first.
        service.reset();
        c.script(service);
        const std::size_t postsBefore = env.server().requests().size();
        auto screen = std::make_shared<ScreenDelegate>();
        auto next = std::make_shared<ScreenDelegate>();
        manager->setIsFingerprintLogin(true);
        auto request = loginRequest(screen);
        // loginRequest() has just cleared the flag, so it is set again for the check further down
        // to mean anything.
        manager->setIsFingerprintLogin(true);
        request->start();
        // The next request waits behind it and runs once it has ended.
        auto skin = std::make_shared<QXSRequestSkinData>(manager, next, 1, 2, 20);
        skin->start();
        ASSERT_TRUE(runUntilQueueDrained());

        ASSERT_EQ(screen->errors.size(), 1u);
        EXPECT_EQ(screen->errors[0].error, c.error);
        EXPECT_EQ(screen->errors[0].errorMsg, c.errorMsg);
        EXPECT_EQ(screen->errors[0].code, c.code);
        EXPECT_TRUE(screen->replies.empty());
        EXPECT_EQ(screen->finished, 1);
        EXPECT_EQ(next->skins.size(), 1u);
        // The extra post is the skin download: an error reply to the operation gives 2 + 1 = 3
        // posts.
        EXPECT_EQ(env.server().requests().size() - postsBefore, c.posts + 1);
        // Code 0 marks the failures the client finds itself, and those must end the Touch ID
        // login. For the server's own error, code 3, the flag is not checked.
        if (c.code == 0) {
            EXPECT_FALSE(manager->isFingerprintLogin());
        }
        EXPECT_EQ(screen->newSmsSession, service.sessionStatus == 3 ? 1 : 0);
        if (service.sessionStatus == 3) {
            // The session data went to the secure manager, which kept it for the user.
            EXPECT_EQ(UserManager::sharedManager()->getSmsSessionId(), (Bytes{0x71, 0x72}));
            EXPECT_EQ(UserManager::sharedManager()->getSmsSessionData(), (Bytes{0x81, 0x82, 0x83}));
        }
    }
}

TEST_F(Mid2RequestTest, LocalFailuresSendNothingAndEndTheRequest) {
    // No enrolled user: nothing to sign with.
    auto screen = std::make_shared<ScreenDelegate>();
    loginRequest(screen)->start();
    EXPECT_TRUE(screen->errors.empty());  // never inside start()
    ASSERT_TRUE(runUntilQueueDrained());
    ASSERT_EQ(screen->errors.size(), 1u);
    EXPECT_EQ(screen->errors[0].error, "UserKeysMissing");
    EXPECT_EQ(screen->errors[0].errorMsg, "Forespørselet mislyktes");
    EXPECT_EQ(screen->errors[0].code, 0);
    EXPECT_EQ(screen->finished, 1);

    // A counter that cannot be increased and saved is never sent.
    enrol();
    auto users = UserManager::sharedManager();
    // The largest 64-bit value has no successor, so adding one to it would overflow.
    users->currentUser()->clientSequenceNo = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(users->save());
    auto spent = std::make_shared<ScreenDelegate>();
    loginRequest(spent)->start();
    ASSERT_TRUE(runUntilQueueDrained());
    ASSERT_EQ(spent->errors.size(), 1u);
    EXPECT_EQ(spent->errors[0].error, "CounterNotSaved");
    // Gives the user a usable counter again; otherwise the next login would stop at the counter
    // and never reach the challenge text.
    users->currentUser()->clientSequenceNo = 5;
    ASSERT_TRUE(users->save());

    // A challenge text that cannot be written in ISO 8859-1 is never signed over.
    auto euro = std::make_shared<ScreenDelegate>();
    // The three escaped bytes are the euro sign in UTF-8, a character that ISO 8859-1 lacks.
    loginRequest(euro, "Betal 10 \xE2\x82\xAC")->start();
    ASSERT_TRUE(runUntilQueueDrained());
    ASSERT_EQ(euro->errors.size(), 1u);
    EXPECT_EQ(euro->errors[0].error, "SigningFailed");

    // Covers all three failures above: the challenge text, too, is rejected before the establish
    // exchange is sent.
    EXPECT_TRUE(env.server().requests().empty());
}

namespace {

// Counts the commits of one connection and, while `refuse` is set, turns each into a
// rollback, as a failing disk would.
struct CommitWatch {
    // Atomic because the server's thread reads it in the request hook while the store's connection
    // may be counting.
    std::atomic<int> commits{0};
    bool refuse = false;

    static int observe(void* data) {
        auto* watch = static_cast<CommitWatch*>(data);
        // Counted before the answer is given, so a refused commit counts too.
        ++watch->commits;
        // SQLite turns the commit into a rollback when the hook returns a nonzero value.
        return watch->refuse ? 1 : 0;
    }
};

// The user store's counters as another connection reads them from the file.
std::pair<std::int64_t, std::int64_t> userStoreCounters() {
    // A separate connection sees only committed data, so a counter raised in memory or in an open
    // transaction would not show here. The pair holds the sequence number first, then the request
    // counter.
    return storedCounters(DataBaseManager::storePath());
}

}  // namespace

TEST_F(Mid2RequestTest, BothCountersReachTheStoreInOneCommitBeforeAnythingIsSent) {
    enrol();
    auto users = UserManager::sharedManager();
    const std::int64_t sequence = users->getClientSequenceNo();
    const std::int64_t request = users->getRequestCounter();
    CommitWatch watch;
    // Installed after enrol(), so the commits made while storing the user are not counted.
    sqlite3_commit_hook(
        DataBaseManager::sharedInstance()->persistentStoreCoordinator()->sqliteHandle(),
        &CommitWatch::observe, &watch);
    std::mutex seenMutex;
    std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> atRequests;
    // Runs before the server answers, so the first entry shows the store as it was when the first
    // request arrived.
    service.atEachRequest = [&] {
        const int commits = watch.commits;
        const auto counters = userStoreCounters();
        std::lock_guard lock(seenMutex);
        atRequests.emplace_back(commits, counters);
    };

    // A commit that fails: nothing is sent, and the counters stay as the store has them.
    watch.refuse = true;
    auto refused = std::make_shared<ScreenDelegate>();
    loginRequest(refused)->start();
    ASSERT_TRUE(runUntilQueueDrained());
    ASSERT_EQ(refused->errors.size(), 1u);
    EXPECT_EQ(refused->errors[0].error, "CounterNotSaved");
    // One refused attempt and no retry.
    EXPECT_EQ(watch.commits, 1);
    EXPECT_TRUE(env.server().requests().empty());
    // The values in memory must go back as well. If they stayed one ahead of the file, the next
    // login would skip a number.
    EXPECT_EQ(users->getClientSequenceNo(), sequence);
    EXPECT_EQ(users->getRequestCounter(), request);
    EXPECT_EQ(userStoreCounters(), std::pair(sequence, request));

    // Then the login: one commit carries both counters, and only then is the first request
    // sent.
    watch.refuse = false;
    watch.commits = 0;
    auto screen = std::make_shared<ScreenDelegate>();
    loginRequest(screen)->start();
    ASSERT_TRUE(runUntilQueueDrained());
    EXPECT_EQ(screen->replies.size(), 1u);
    std::lock_guard lock(seenMutex);
    ASSERT_FALSE(atRequests.empty());
    // Only the first entry matters here: a single commit has happened, and the file already holds
    // both new values. Two separate saves would show 2.
    EXPECT_EQ(atRequests[0].first, 1);
    EXPECT_EQ(atRequests[0].second, std::pair(sequence + 1, request + 1));
    // SQLite keeps the pointer to the local watch, so the hook comes off before watch goes out of
    // scope.
    sqlite3_commit_hook(
        DataBaseManager::sharedInstance()->persistentStoreCoordinator()->sqliteHandle(), nullptr,
        nullptr);
    service.atEachRequest = nullptr;
}

TEST_F(Mid2RequestTest, AKeySetIdThatIsNotTwoBytesGivesNoSignature) {
    // Three bytes where the signature block has room for two; the extra byte would shift
    // everything after it.
    user.keySetId = Bytes{0x4B, 0x02, 0x00};
    enrol();
    auto screen = std::make_shared<ScreenDelegate>();
    loginRequest(screen)->start();
    ASSERT_TRUE(runUntilQueueDrained());
    ASSERT_EQ(screen->errors.size(), 1u);
    EXPECT_EQ(screen->errors[0].error, "SigningFailed");
    // Unlike a bad challenge text, this is found only when the block is built, after the establish
    // exchange.
    EXPECT_EQ(service.seen().size(), 1u);  // the session was opened, nothing signed went
}

TEST_F(Mid2RequestTest, ARequestReadsItsReplyUnderItsOwnKey) {
    enrol();
    auto screen = std::make_shared<ScreenDelegate>();
    loginRequest(screen)->start();
    // Another sender enciphers a message while the login waits for its reply.
    const auto other =
        VazaMid2AppLogoutReqMsg().generateEncrypted(manager->pkiCryptoVaza(), std::nullopt);
    ASSERT_TRUE(other);
    ASSERT_TRUE(runUntilQueueDrained());
    EXPECT_EQ(screen->replies.size(), 1u);
    EXPECT_TRUE(screen->errors.empty());
}

TEST_F(Mid2RequestTest, TransportFailureEndsTheRequest) {
    enrol();
    env.server().injectFault({TestFault::Kind::DropConnection});
    auto screen = std::make_shared<ScreenDelegate>();
    manager->setIsFingerprintLogin(false);
    loginRequest(screen)->start();
    ASSERT_TRUE(runUntilQueueDrained());
    // A dropped connection is reported through requestFailed alone, with no responseError, and the
    // request still finishes.
    EXPECT_EQ(screen->failed, 1);
    EXPECT_TRUE(screen->errors.empty());
    EXPECT_EQ(screen->finished, 1);

    // A delegate that takes no failures leaves the Touch ID login flag as it is.
    env.server().injectFault({TestFault::Kind::DropConnection});
    auto quiet = std::make_shared<ScreenDelegate>(false);
    auto request = loginRequest(quiet);
    // Set after loginRequest(), which clears it, so a flag that is still true at the end was left
    // alone by the failure.
    manager->setIsFingerprintLogin(true);
    request->start();
    ASSERT_TRUE(runUntilQueueDrained());
    EXPECT_TRUE(manager->isFingerprintLogin());
    EXPECT_EQ(quiet->finished, 1);
}

TEST_F(Mid2RequestTest, SkinDownloadIsOneUnsignedExchange) {
    // No user is enrolled here, so the download must work without keys or counters.
    auto model = std::make_shared<ScreenDelegate>();
    auto request = std::make_shared<QXSRequestSkinData>(manager, model, 7, 1234, 20);
    request->start();
    ASSERT_TRUE(runUntilQueueDrained());
    EXPECT_EQ(model->skins, (std::vector<std::optional<std::string>>{R"({"name":"Rezerazu"})"}));
    EXPECT_EQ(model->sent, 1);
    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, VazaMid2GetSkinDataReqMsg::kType);
    EXPECT_EQ(seen[0].inner.fields,
              (std::vector<Bytes>{testenvelope::int32Field(7), testenvelope::int32Field(1234),
                                  testenvelope::int32Field(20)}));

    // A download cancelled while in flight delivers nothing, and the queue moves on.
    auto gone = std::make_shared<ScreenDelegate>();
    auto cancelled = std::make_shared<QXSRequestSkinData>(manager, gone, 8, 1234, 20);
    cancelled->start();
    // The server's count includes the first download, so 2 means that the second one has arrived
    // and is in flight.
    ASSERT_TRUE(env.server().waitForRequests(2, kEventBound));
    cancelled->cancel();
    // The queue is free as soon as cancel() returns, without another turn of the loop.
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
    // The condition is never true, so the loop runs for the full 50 ms and gives a late reply the
    // chance to arrive.
    MainLoop::main().runUntil([] { return false; }, 50ms);
    EXPECT_TRUE(gone->skins.empty());
    EXPECT_TRUE(gone->errors.empty());
    // A cancelled request does not report that it finished, whereas a failed one does.
    EXPECT_EQ(gone->finished, 0);
}
