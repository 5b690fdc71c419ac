/*
 * Enrols a simulated device with an in-process test service and checks what the listener hears,
 * what the device keeps and what goes over the wire. Rig joins a sandbox, the service and a
 * recording listener; a test makes the manager itself, starts a step, then runs the main loop
 * until the listener has heard the state it waits for. The second step builds on files the first
 * one left in the documents folder, so the steps must run in order. The managers share
 * process-wide state (main loop, session cache, user store, device profile), which is why set-up
 * comes before a manager is made.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DataBaseManager.h"
#include "DeploymentSetup.h"
#include "DeviceProfile.h"
#include "EnrolledDeviceTest.h"
#include "EnrolmentRules.h"
#include "EventWait.h"
#include "FileIO.h"
#include "Hexify.h"
#include "Keychain.h"
#include "LocalStorage.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "OpenSslReference.h"
#include "QXSDazodozSecureManager.h"
#include "RequestInstance.h"
#include "SQLiteKeychain.h"
#include "SandboxFolders.h"
#include "SessionCache.h"
#include "TemporarySandbox.h"
#include "TestEnvelope.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "WireRelay.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;

// The service checks the control digits, so this number can't be changed freely. The last digit
// follows from the ten before it: weighted 5 4 3 2 7 6 5 4 3 2 they sum to 85, 85 mod 11 is 8, and
// 11 - 8 gives 3.
constexpr const char* kIdNumber = "01017012343";
constexpr const char* kMobile = "4791234567";
constexpr const char* kPin = "9371";
constexpr std::int32_t kSmsSupport = 2;

// Files in the documents folder that must be gone once an enrolment has ended, whether it went by
// SMS or through the other app. A new temporary file of the enrolment belongs in this list, or
// nothing here notices when it is left behind.
const char* const kTemporaries[] = {"id.number",  "phone.number", "mid2.key",
                                    "dazodoz.id", "resp.url",     "request.id"};

// Keeps what it is told in the order it came, so that a test can compare whole sequences. With
// both flags at their default of false it takes state changes only; Rig turns the flags on for its
// own listener.
class RecordingListener : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    bool implementsActivationByAppWithUrl() const override { return hearsUrl; }
    void activationByAppWithUrl(const std::string& url) override { urls.push_back(url); }
    bool implementsActivationByAppWithShortCode() const override { return hearsShortCode; }
    void activationByAppWithShortCode(const std::string& code, bool shouldSetPin) override {
        shortCodes.emplace_back(code, shouldSetPin);
    }

    bool hearsUrl = false;
    bool hearsShortCode = false;
    std::vector<std::int64_t> states;
    std::vector<std::string> urls;
    // Each code with the shouldSetPin flag that came along with it.
    std::vector<std::pair<std::string, bool>> shortCodes;
};

// Asks for the folder on each call instead of holding a path, because each failure case below runs
// in a sandbox of its own.
std::filesystem::path documentsFile(const char* name) {
    return SandboxFolders::documents() / name;
}


// One device with its sandbox against a fresh simulated service.
class Rig {
  public:
    // The members are already built when this body runs, so the sandbox and the service stand
    // before the shared objects are reset. The manager stays empty, which lets a test change the
    // deployment, the rules or the device profile first.
    Rig() {
        MainLoop::main().resetForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        UserManager::setupUsesCoreData(true);
        listener->hearsUrl = true;
        listener->hearsShortCode = true;
    }
    // The manager goes first, while the listener, the service and the sandbox still exist. The
    // resets then keep tasks and login state from reaching the next Rig in the same process.
    ~Rig() {
        manager.reset();
        MainLoop::main().resetForTesting();
        RequestInstance::sharedInstance().resetForTesting();
    }

    // Returns the manager without storing it, so a test can make a second one beside the first, as
    // a restarted application would.
    std::shared_ptr<QXSDazodozSecureManager> newManager() {
        return std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
    }

    // Runs the main loop until the listener heard `state` last; ends early on a failure.
    ::testing::AssertionResult reaches(std::int64_t state) {
        // Before the first callback there is no last state, so -1 stands in for it. The manager is
        // dereferenced here and must have been made.
        return waitForEnrolmentState(
            [&] { return listener->states.empty() ? -1 : listener->states.back(); }, state,
            *manager);
    }

    // Runs the main loop until the enrolment exchange in flight has ended.
    bool exchangeEnds() {
        // For exchanges that end without a new state, where reaches() would have nothing to wait
        // for. A null handler counts as ended, so the request has to be started before this is
        // called.
        return MainLoop::main().runUntil([&] { return manager->commHandler() == nullptr; },
                                         kEventBound);
    }

    // The newest text counts: after a second enrolment the earlier code is still in the list, but
    // the last entry belongs to the activation in progress. Gives an empty string when no text was
    // sent.
    std::string smsCode() {
        const auto sent = env.service().sentSms();
        return sent.empty() ? std::string() : sent.back().shortCode;
    }

    // Declaration order matters: members are destroyed in reverse, so the sandbox outlives the
    // service, the relay, the listener and the manager.
    TemporarySandbox sandbox;
    TestServiceEnvironment env;
    // Between the client and the service where a case puts one; it goes before the service.
    std::unique_ptr<WireRelay> wire;
    // Owned here because the manager holds its listeners weakly; without this pointer the
    // callbacks would have nobody to reach.
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<QXSDazodozSecureManager> manager;
};

// GoogleTest builds a new fixture object for each test, so each TEST_F gets a fresh Rig. Rig is a
// class of its own so that the failure table can make one per case inside a single test.
class SecureManagerTest : public ::testing::Test, public Rig {};

TEST_F(SecureManagerTest, EnrolsWithTheSmsShortCodeAndKeepsWhatTheServerIssued) {
    // The level is set for the two enrolment steps only and put back afterwards. The capture
    // starts before the manager is made, so its construction is covered by the search for secrets
    // further down.
    const unsigned level = VAZLogger::logLevel();
    VAZLogger::setLogLevel(5);
    LogCapture log;
    manager = newManager();
    EXPECT_EQ(manager->activationState(), QXSActivationStateNone);

    manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, listener);
    // Another sender's envelope meanwhile: the reply still opens under its own request's key.
    SessionCache::sharedCache().setSessionKey(Bytes(24, 0x42));
    ASSERT_TRUE(reaches(QXSActivationStateShortCodeReceived)) << manager->lastErrorMessage();
    EXPECT_TRUE(manager->canSetPin());
    for (const char* name : {"id.number", "phone.number", "mid2.key"}) {
        // Octal 0600: the owner may read and write, nobody else may do either.
        EXPECT_EQ(TemporarySandbox::modeOf(documentsFile(name)), 0600) << name;
    }
    // The key has to be read between the steps, since mid2.key is deleted once the enrolment is
    // through. It is needed later to work out the masked code and to search the log.
    const auto sessionKey = LocalStorage::loadTempSecret("mid2.key", false);
    ASSERT_TRUE(sessionKey.has_value());
    const std::string code = smsCode();
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(env.service().sentSms().back().mobileNumber, kMobile);

    manager->continueActivationWithShortcode(code, kPin, kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateActivated)) << manager->lastErrorMessage();
    VAZLogger::setLogLevel(level);
    // 1 is request sent, 2 short code received and 7 activated; 3 is heard after the second step
    // starts and before it succeeds. Comparing the whole list also catches a state told twice or
    // out of order.
    EXPECT_EQ(listener->states, (std::vector<std::int64_t>{1, 2, 3, 7}));

    // The activation code as it went over the wire, read with the service's own envelope
    // code: the upper-case hexadecimal text of the code masked with the SHA-1 of the
    // short-code request's key, as text bytes.
    const Bytes digest = reference::digest("SHA1", *sessionKey);
    const Bytes plainCode = reference::hex(code);
    std::string maskedText;
    // One code byte is XORed with the digest byte at the same index and printed as two digits:
    // 0x0A with a digest byte of 0xF3 gives 0xF9, so "F9". The buffer holds the two digits and the
    // terminating NUL.
    for (std::size_t i = 0; i < plainCode.size(); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", plainCode[i] ^ digest[i]);
        maskedText += pair;
    }
    std::optional<Bytes> sentCode;
    // The recorded requests hold both steps, so the frame type picks out the one that carries the
    // code. Bodies that don't open are passed over, and the size check must come before field 3 is
    // read.
    for (const RecordedRequest& request : env.server().requests()) {
        const auto opened =
            testenvelope::openEnvelope(request.body, TestServiceEnvironment::vazaKey());
        if (opened && opened->type == VazaMid2ActivateShortCodeReqMsg::kType &&
            opened->inner.fields.size() > 3) {
            sentCode = opened->inner.fields[3];
        }
    }
    // An optional without a value equals no byte string, so the check also fails when no matching
    // request was found.
    EXPECT_EQ(sentCode, Bytes(maskedText.begin(), maskedText.end()));

    // The device keeps exactly what the service issued, and the service what the device sent.
    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued.has_value());
    const auto& user = manager->userManager()->currentUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->commonName, issued->commonName);
    EXPECT_EQ(user->mobileNumber, kMobile);
    EXPECT_EQ(user->midSerialNumber, issued->serialNumber);
    EXPECT_EQ(user->midKeySetID, issued->keySetId);
    EXPECT_EQ(user->midBasisKey, issued->basisKey);
    EXPECT_EQ(user->midChallengeBindingKey, issued->challengeBindingKey);
    EXPECT_EQ(user->midChallengeRequestKey, issued->challengeRequestKey);
    EXPECT_EQ(user->smsSessionID, issued->smsSessionId);
    EXPECT_EQ(user->smsSessionData, issued->smsSessionData);
    EXPECT_EQ(user->customerID, issued->customerId);
    EXPECT_EQ(user->npsAccount, issued->npsAccount);
    // A finished enrolment leaves both counters at 1, not 0. The self-service tests measure later
    // requests as steps from the stored values.
    EXPECT_EQ(user->requestCounter, 1);
    EXPECT_EQ(user->clientSequenceNo, 1);
    EXPECT_EQ(issued->pin, kPin);
    EXPECT_EQ(issued->productId, QXSDazodozCoreManager::kProductIdPhone);
    ASSERT_TRUE(manager->uniqueHwId().has_value());
    // The service holds the identifier as bytes and the manager as text, so the text is copied
    // byte by byte before the comparison.
    EXPECT_EQ(issued->hardwareId,
              Bytes(manager->uniqueHwId()->begin(), manager->uniqueHwId()->end()));
    EXPECT_EQ(manager->commonName(), issued->commonName);
    EXPECT_TRUE(manager->activated());

    // Activation must clear the temporaries of both ways to enrol, also those this run had no use
    // for.
    for (const char* name : kTemporaries) {
        EXPECT_FALSE(std::filesystem::exists(documentsFile(name))) << name;
    }
    // Nothing of the enrolment's secrets reached the log.
    for (const std::string& secret :
         {std::string(kIdNumber), std::string(kMobile), std::string(kPin), code,
          stringByHexifyingData(*sessionKey), stringByHexifyingData(issued->basisKey)}) {
        // The two keys are binary, so they are looked for in their hexadecimal spelling, the form
        // in which a log line would show them.
        EXPECT_FALSE(log.contains(secret)) << secret;
    }

    // A manager made on a device with an enrolled user starts enrolled, without an exchange.
    const std::size_t sent = env.server().requests().size();
    const auto later = newManager();
    EXPECT_EQ(later->activationState(), QXSActivationStateActivated);
    EXPECT_EQ(later->getNumberOfUsers(), 1u);
    EXPECT_NE(later->description().find("activated = Yes"), std::string::npos);
    // Running the loop until it is idle gives a request that was merely queued the chance to go
    // out; comparing the count straight away would miss it.
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(env.server().requests().size(), sent);
}

// The service's enrolment rules, listed in files of its folder: a refused pair gets an
// error and no text, the holder's other number goes on; a listed holder chooses a PIN
// while the service does not know them, and once enrolled keeps it on a new phone: no new
// PIN is offered, the enrolment goes through with none, and the service keeps the old one.
TEST_F(SecureManagerTest, TheServiceRefusesListedPairsAndLetsListedHoldersKeepTheirPin) {
    const auto folder = sandbox.root() / "rules";
    std::filesystem::create_directories(folder);
    // One pair per line, identity number first, with a comment line and a blank line that the
    // service must skip. The temporary stream closes at the end of the statement, so the file is
    // complete before the service is pointed at the folder.
    std::ofstream(folder / devserver::EnrolmentRules::kRefusedPairsFile)
        << "# refused\n\n"
        << kIdNumber << " 4790000000\n";
    // The leading spaces must not keep the number from matching, and the number behind the # must
    // not count as listed.
    std::ofstream(folder / devserver::EnrolmentRules::kPinHoldersFile)
        << "  " << kIdNumber << "\n# 15057010077\n";
    env.service().setEnrolmentRulesFolder(folder);
    manager = newManager();

    manager->activateWithPhoneNumber("4790000000", kIdNumber, kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateServerError));
    EXPECT_EQ(manager->lastErrorMessage(), "Fødselsnummeret og mobilnummeret hører ikke sammen.");
    // The pair is refused before a text goes out, so the refused number receives nothing.
    EXPECT_TRUE(env.service().sentSms().empty());

    manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateShortCodeReceived)) << manager->lastErrorMessage();
    // The holder is listed but not yet enrolled, so there is no earlier PIN to keep and one must
    // be chosen.
    EXPECT_TRUE(manager->canSetPin());
    // Without a PIN of their own to keep, a PIN must be sent.
    manager->continueActivationWithShortcode(smsCode(), "", kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateServerError));
    // No new activation is requested in between: the refusal for the missing PIN leaves this one
    // open, and the second try completes it.
    manager->continueActivationWithShortcode(smsCode(), kPin, kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateActivated)) << manager->lastErrorMessage();

    // A new phone.
    ASSERT_TRUE(UserManager::sharedManager()->deleteAll());
    manager = newManager();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateShortCodeReceived)) << manager->lastErrorMessage();
    EXPECT_FALSE(manager->canSetPin());
    manager->continueActivationWithShortcode(smsCode(), "", kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateActivated)) << manager->lastErrorMessage();
    // The second enrolment sent an empty PIN; it must not have overwritten the one from the first.
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pin, kPin);
}

TEST_F(SecureManagerTest, EnrolsThroughAnotherApp) {
    manager = newManager();
    // The first step sends a request, and the listener gets an address for opening the other app.
    // No identity number or mobile number is passed in; the identification supplies them later.
    manager->createInitActivationByIpsRequest(listener, "rezerazumainapp://done");
    // Waits for the address and not for a state, because state 1 is heard twice here and the first
    // time says nothing about the reply.
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !listener->urls.empty(); }, kEventBound))
        << manager->lastErrorMessage();
    EXPECT_EQ(listener->states, (std::vector<std::int64_t>{1, 1}));
    const std::string url = listener->urls.front();
    const std::string prefix = "ridizavodurirav://sign/?PSE=";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    // substr takes a length, so the prefix is subtracted from the position of the first ampersand.
    // The prefix has 28 characters: with the ampersand at 40, the value is the 12 characters from
    // 28 on.
    const std::string pse = url.substr(prefix.size(), url.find('&') - prefix.size());
    // The cancel address is the return address with "cancel" put straight after it, so "done"
    // becomes "donecancel". Both go in without percent-encoding.
    EXPECT_NE(url.find("&M=DAZODOZ&op=activate&respurl=rezerazumainapp://done"
                       "&cancelurl=rezerazumainapp://donecancel&scheme=activate"),
              std::string::npos)
        << url;

    // The holder identifies in the other app, which hands its PE back to this one.
    const devserver::Person person{"02029054321", "4798765432", "Kari Nordmann"};
    const auto pe = env.service().completeIdentification(pse, person);
    ASSERT_TRUE(pe.has_value());
    manager->continueActivationByIps(listener, kSmsSupport, *pe);
    ASSERT_TRUE(reaches(QXSActivationStateShortCodeReceived)) << manager->lastErrorMessage();
    // In this flow the code comes through the listener and not from a text; the flag says that the
    // holder is to choose a PIN.
    ASSERT_EQ(listener->shortCodes.size(), 1u);
    EXPECT_TRUE(listener->shortCodes.front().second);
    // The request identifier has done its work once the short code is here, so its file goes now
    // and not only at activation.
    EXPECT_FALSE(std::filesystem::exists(documentsFile("request.id")));

    manager->continueActivationWithShortcode(listener->shortCodes.front().first, kPin, kSmsSupport,
                                             listener);
    ASSERT_TRUE(reaches(QXSActivationStateActivated)) << manager->lastErrorMessage();
    // The third 1 comes from sending the result of the identification; from there the sequence is
    // the same as with an SMS code.
    EXPECT_EQ(listener->states, (std::vector<std::int64_t>{1, 1, 1, 2, 3, 7}));
    const auto issued = env.service().enrolledUser(person.nationalId);
    ASSERT_TRUE(issued.has_value());
    EXPECT_EQ(manager->commonName(), "Kari Nordmann");
    EXPECT_EQ(manager->userManager()->currentUser()->midBasisKey, issued->basisKey);
    for (const char* name : kTemporaries) {
        EXPECT_FALSE(std::filesystem::exists(documentsFile(name))) << name;
    }
}

TEST_F(SecureManagerTest, AReplyOutsideTheEnrolmentRepliesChangesNothing) {
    // Replaces the service's route with one that answers an envelope in proper form, but with a
    // login reply. The envelope opens, so the frame's type is what keeps the manager from acting
    // on it.
    env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                       testenvelope::envelopeService(TestServiceEnvironment::vazaKey(),
                                                     [](const testenvelope::OpenedEnvelope&) {
                                                         testenvelope::Frame reply;
                                                         reply.type =
                                                             VazaMid2AppLoginRespMsg::kType;
                                                         return std::optional(reply);
                                                     }));
    manager = newManager();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, listener);
    // The ignored reply changes no state, so the end of the exchange is the only thing to wait
    // for. The loop then runs until idle, so that a late callback or a repeated request would
    // still show.
    ASSERT_TRUE(exchangeEnds());
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(env.server().requests().size(), 1u);
    EXPECT_EQ(listener->states, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(manager->activationState(), QXSActivationStateRequestSent);
}

TEST_F(SecureManagerTest, ListenersAreHeldWeaklyAndOnce) {
    manager = newManager();
    auto plain = std::make_shared<RecordingListener>();
    auto passing = std::make_shared<RecordingListener>();
    manager->addActivationListener(listener);
    manager->addActivationListener(plain);
    manager->addActivationListener(listener);
    manager->addActivationListener(passing);
    // Four additions, three listeners: the one added twice is held once and so hears each state
    // once.
    EXPECT_EQ(manager->activationListeners().size(), 3u);

    // Drops the only owner of this listener. The update that follows must skip it and take it off
    // the list, which brings the count down from 3 to 2.
    passing.reset();
    manager->setActivationState(QXSActivationStateShortCodeReceived);
    manager->updateActivationListeners();
    // Setting the state and updating the listeners together make one callback; a second 2 in the
    // list would mean they were told twice.
    EXPECT_EQ(listener->states, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(plain->states, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(manager->activationListeners().size(), 2u);

    manager->removeActivationDelegate(plain);
    manager->updateActivationListeners();
    // The removed listener still has its one state, while the other has heard the second update.
    EXPECT_EQ(plain->states.size(), 1u);
    EXPECT_EQ(listener->states.size(), 2u);

    // The optional calls reach only listeners that take them.
    manager->addActivationListener(plain);
    // The plain listener is back on the list with both flags off, so it must hear the state
    // changes of this exchange but not the address.
    manager->createInitActivationByIpsRequest(listener, "rezerazumainapp://done");
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return !listener->urls.empty(); }, kEventBound));
    EXPECT_TRUE(plain->urls.empty());
    EXPECT_EQ(plain->states.back(), QXSActivationStateRequestSent);
}

TEST_F(SecureManagerTest, ShortCodeMasking) {
    const Bytes key = reference::hex("000102030405060708090A0B0C0D0E0F1011121314151617");
    SessionCache::sharedCache().setSessionKey(key);
    const Bytes digest = reference::digest("SHA1", key);
    Bytes expected20;
    // These are the bytes A0 to B3, 20 of them, as many as a SHA-1 digest has. Each is masked with
    // its own digest byte, which makes 20 the longest code that can be masked.
    for (std::size_t i = 0; i < 20; ++i)
        expected20.push_back(static_cast<std::uint8_t>(0xA0 + i) ^ digest[i]);

    struct Case {
        std::string code;
        // No value means that the code is refused.
        std::optional<std::string> masked;
    };
    // Upper and lower case must give the same result. One byte over the digest's length, a
    // character outside the hexadecimal digits and an odd number of digits are all refused.
    const Case cases[] = {
        {"0A0B", stringByHexifyingData(Bytes{static_cast<std::uint8_t>(0x0A ^ digest[0]),
                                             static_cast<std::uint8_t>(0x0B ^ digest[1])})},
        {"0a0b", stringByHexifyingData(Bytes{static_cast<std::uint8_t>(0x0A ^ digest[0]),
                                             static_cast<std::uint8_t>(0x0B ^ digest[1])})},
        {"A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3", stringByHexifyingData(expected20)},
        {"A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4", std::nullopt},  // 21 bytes
        {"0G0B", std::nullopt},
        {"0A0", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QXSDazodozSecureManager::mangleShortCode(c.code), c.masked) << c.code;
    }
    // Without a session key there is nothing to derive the mask from, so even a well-formed code
    // gives no result.
    SessionCache::sharedCache().setSessionKey(std::nullopt);
    EXPECT_EQ(QXSDazodozSecureManager::mangleShortCode("0A0B"), std::nullopt);
}

TEST_F(SecureManagerTest, SmsSessionDataReplacesTheUsersSessionOnlyWhenWhole) {
    VazaMid2ActivateShortCodeRespMsg enrolment;
    enrolment.commonName = "Ola Nordmann";
    enrolment.midSerialNumber = Bytes(8, 1);
    enrolment.smsSessionId = Bytes{0x01};
    enrolment.smsSessionData = Bytes{0x02};
    // Puts a user straight into the store, so this test needs no exchange. The session values 01
    // and 02 are what the refused messages below must leave alone.
    ASSERT_TRUE(UserManager::sharedManager()->addUserFromMsg(enrolment, kMobile));
    manager = newManager();
    const Bytes key = reference::hex("111213141516171821222324252627283132333435363738");
    // Eight random bytes and the frame, PKCS #5 padded, enciphered under the 2cc key.
    const auto encipher = [&](Bytes plain) {
        // The padding is 1 to 8 bytes, never none: 5 bytes get three bytes of value 3, and 16
        // bytes get eight of value 8.
        const std::size_t pad = 8 - plain.size() % 8;
        plain.insert(plain.end(), pad, static_cast<std::uint8_t>(pad));
        return reference::tdesCbc("DES-EDE3-CBC", key, plain);
    };
    VazaMid2SessionDataMsg session;
    session.smsSessionId = Bytes{0xAA, 0xBB};
    session.smsSessionData = Bytes{0xCC, 0xDD, 0xEE};
    ASSERT_TRUE(session.generateMessage());
    Bytes whole(8, 0x5A);
    whole.insert(whole.end(), session.messageBuffer().begin(), session.messageBuffer().end());
    VazaMid2SessionDataMsg idOnly;
    idOnly.smsSessionId = Bytes{0x77};
    ASSERT_TRUE(idOnly.generateMessage());
    // A frame in good form that carries only the session identifier. Taking it over would pair a
    // new identifier with the old data.
    Bytes partial(8, 0x5A);
    partial.insert(partial.end(), idOnly.messageBuffer().begin(), idOnly.messageBuffer().end());

    LogCapture log;
    SessionCache::sharedCache().setRequestKey2cc(std::nullopt);
    manager->parseSmsSessoinData(encipher(whole));  // no key at hand
    SessionCache::sharedCache().setRequestKey2cc(key);
    // The five bytes are padded to one full block, so they decipher correctly; what comes out is
    // too short to hold the eight leading bytes.
    manager->parseSmsSessoinData(encipher(Bytes(5, 0x5A)));  // fewer than 8 bytes
    manager->parseSmsSessoinData(encipher(partial));         // no session data
    const auto& user = manager->userManager()->currentUser();
    EXPECT_EQ(user->smsSessionID, (Bytes{0x01}));
    EXPECT_EQ(user->smsSessionData, (Bytes{0x02}));
    EXPECT_GE(log.lines().size(), 2u);

    // The same message that was dropped for want of a key is now accepted, so the earlier refusal
    // was not about its contents.
    manager->parseSmsSessoinData(encipher(whole));
    EXPECT_EQ(user->smsSessionID, (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(user->smsSessionData, (Bytes{0xCC, 0xDD, 0xEE}));
}

TEST_F(SecureManagerTest, IdentityFollowsTheDevice) {
    struct Case {
        const char* machine;
        int idiom;
        std::int64_t productId;
        bool cc2;
    };
    const Case cases[] = {
        {"iPhone7,2", DeviceProfile::kIdiomPhone, 200303, true},
        {"iPad5,3", DeviceProfile::kIdiomPad, 200007, false},
        {"iPod7,1", DeviceProfile::kIdiomPhone, 200008, false},
    };
    for (const Case& c : cases) {
        DeviceProfile profile;
        profile.machine = c.machine;
        profile.userInterfaceIdiom = c.idiom;
        // The profile has to be in force before the manager is made, since each case reads the
        // product from a new manager.
        DeviceProfile::setCurrent(profile);
        const auto device = newManager();
        EXPECT_EQ(device->productId(), c.productId) << c.machine;
        EXPECT_EQ(device->is2ccSupported(), c.cc2) << c.machine;
        EXPECT_EQ(device->activationState(), QXSActivationStateNone);
    }
    // The profile of the last case is still in force for this manager. The blocked PIN is set on
    // the shared request object and read through the manager, which shows that the manager looks
    // it up there.
    const auto device = newManager();
    EXPECT_EQ(device->getQXServerDomain(), "test1.dazodoz.no");
    RequestInstance::sharedInstance().setIsPinBlocked(true);
    EXPECT_TRUE(device->isPinBlocked());
    EXPECT_FALSE(device->isLoggedIn());
}

// A plain TEST, because each case needs a Rig of its own: a state, file or route left by one case
// would change the next. Each case runs one action, then the state, the text, the number of
// requests that reached the server and the absence of a stored user are checked.
TEST(SecureManagerFailureTest, FailuresEndInTheirStateWithTheirText) {
    struct Case {
        const char* name;
        // Called with a Rig whose manager already exists; an action may replace that manager.
        std::function<void(Rig&)> act;
        std::int64_t state;
        std::string text;
        std::size_t requestsSent;
    };
    const std::vector<Case> cases = {
        {"server error reply",
         [](Rig& t) {
             // Two texts go with the error: the last one is what the user must be shown, the one
             // before it must not turn up as the message.
             t.env.service().failNext(VazaMid2RequestActivationShortCodeReqMsg::kType, 10,
                                      "SMS gateway down", "Vi får ikke sendt SMS nå.");
             t.manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, t.listener);
         },
         QXSActivationStateServerError, "Vi får ikke sendt SMS nå.", 1},
        // The service checks the identity number as the device's screens do.
        {"twelve-digit identity number",
         [](Rig& t) {
             t.manager->activateWithPhoneNumber(kMobile, std::string(kIdNumber) + "0", kSmsSupport,
                                                t.listener);
         },
         QXSActivationStateServerError, "Fødselsnummeret er ikke gyldig.", 1},
        {"identity number with a wrong control digit",
         [](Rig& t) {
             // Ends in 5 where the digits before it call for 3.
             t.manager->activateWithPhoneNumber(kMobile, "01017012345", kSmsSupport, t.listener);
         },
         QXSActivationStateServerError, "Fødselsnummeret er ikke gyldig.", 1},
        {"identity number of a day that does not exist",
         [](Rig& t) {
             // 30 February 1970, with control digits that fit it.
             t.manager->activateWithPhoneNumber(kMobile, "30027010063", kSmsSupport, t.listener);
         },
         QXSActivationStateServerError, "Fødselsnummeret er ikke gyldig.", 1},
        {"wrong short code",
         [](Rig& t) {
             // Two requests are expected: the first step succeeds and the second is refused. The
             // 42 digits make 21 bytes, one more than can be masked.
             t.manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, t.listener);
             ASSERT_TRUE(t.reaches(QXSActivationStateShortCodeReceived));
             // A code of more than 20 bytes is no valid code: it goes out empty.
             t.manager->continueActivationWithShortcode(std::string(42, 'A'), kPin, kSmsSupport,
                                                        t.listener);
         },
         QXSActivationStateServerError, "Feil aktiveringskode. Prøv igjen.", 2},
        {"connection refused",
         [](Rig& t) {
             DeploymentConfiguration configuration;
             // Sends connections for the service's host to a local port that refuses them, so the
             // client goes through its normal path and the server counts no request.
             configuration.environments[TestServiceEnvironment::kEnvironment].connectTo = {
                 {TestServiceEnvironment::kServerHost, 443, "127.0.0.1", TestServiceEnvironment::refusedPort()}};
             DeploymentSetup::apply(configuration, TestServiceEnvironment::kEnvironment);
             t.manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, t.listener);
         },
         QXSActivationStateNoNetwork, QXSDazodozSecureManager::kNoServerContactText, 0},
        // What comes back is no reply of the service: the network works, and the answer is
        // told as the login and the approvals tell it.
        {"answered 500 on the way",
         [](Rig& t) {
             // The relay answers in the service's place, so the request never reaches the server
             // and the expected count is 0 although the client did get an answer.
             t.wire = std::make_unique<WireRelay>(t.env);
             t.wire->fault(WireRelay::Fault::Answer500);
             t.manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, t.listener);
         },
         QXSActivationStateNoNetwork, QXSDazodozSecureManager::kUnreadableReplyText, 0},
        {"answered empty on the way",
         [](Rig& t) {
             t.wire = std::make_unique<WireRelay>(t.env);
             t.wire->fault(WireRelay::Fault::AnswerEmpty);
             t.manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, t.listener);
         },
         QXSActivationStateNoNetwork, QXSDazodozSecureManager::kUnreadableReplyText, 0},
        {"step 2 with nothing stored",
         [](Rig& t) {
             // No first step has run in this sandbox, so the stored values that the second step
             // reads are missing and nothing is sent.
             t.manager->continueActivationWithShortcode("0A0B0C0D", kPin, kSmsSupport, t.listener);
         },
         QXSActivationStateLocalError, QXSDazodozSecureManager::kMissingParametersText, 0},
        {"no server key",
         [](Rig& t) {
             // A deployment without server keys, applied before the manager is made.
             t.env.withoutServerKeys();
             t.manager = t.newManager();
             t.manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, t.listener);
         },
         QXSActivationStateLocalError, QXSDazodozSecureManager::kLocalFailureText, 0},
        {"session key cannot be kept",
         [](Rig& t) {
             // A folder in the key file's place: the file cannot be written.
             std::filesystem::create_directories(documentsFile("mid2.key") / "in-the-way");
             t.manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, t.listener);
         },
         QXSActivationStateLocalError, QXSDazodozSecureManager::kLocalFailureText, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.manager = t.newManager();
        c.act(t);
        // Runs after the action, so for the wrong short code it waits for the error that follows
        // the short-code state the action itself waited for.
        EXPECT_TRUE(t.reaches(c.state));
        EXPECT_EQ(t.manager->activationState(), c.state);
        EXPECT_EQ(t.manager->lastErrorMessage(), c.text);
        EXPECT_EQ(t.env.server().requests().size(), c.requestsSent);
        EXPECT_EQ(t.manager->getNumberOfUsers(), 0u);
    }
}

}  // namespace

namespace {

// The files under `root` that hold any of `secrets`, by their path below it.
std::vector<std::string> filesHolding(const std::filesystem::path& root,
                                      const std::vector<Bytes>& secrets) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const Bytes contents = FileIO::readFile(entry.path()).value_or(Bytes{});
        for (const auto& secret : secrets) {
            // Compares raw bytes, at any offset in the file. The secrets must not be empty, since
            // an empty sequence is found in any file with contents. The break lists a file once
            // even when it holds several of them.
            if (std::search(contents.begin(), contents.end(), secret.begin(), secret.end()) !=
                contents.end()) {
                found.push_back(entry.path().lexically_relative(root).string());
                break;
            }
        }
    }
    return found;
}

}  // namespace

TEST_F(SecureManagerTest, EnrolmentThroughTheSecretServiceLeavesNoKeyOnDisk) {
    // The Secret Service has to be in place before the manager is made, because the manager looks
    // up its device identifier and keys there. Without one on the machine the test is skipped, not
    // failed.
    if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    manager = newManager();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateShortCodeReceived)) << manager->lastErrorMessage();
    // Between the steps the session key is in a file, enciphered.
    const auto sessionKey = LocalStorage::loadTempSecret("mid2.key", false);
    ASSERT_TRUE(sessionKey.has_value());
    // The key was just loaded in the clear from mid2.key, yet its bytes are in no file, which
    // shows that the file holds it enciphered.
    EXPECT_EQ(filesHolding(sandbox.root(), {*sessionKey}), std::vector<std::string>{});
    manager->continueActivationWithShortcode(smsCode(), kPin, kSmsSupport, listener);
    ASSERT_TRUE(reaches(QXSActivationStateActivated)) << manager->lastErrorMessage();

    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued.has_value());
    EXPECT_TRUE(Keychain::shared()->protectsSecrets());
    EXPECT_FALSE(std::filesystem::exists(SQLiteKeychain::defaultPath()))
        << "the device identifier lives in the Secret Service";
    EXPECT_TRUE(DataBaseManager::sharedInstance()->keysSealed());
    // The key is sealed in the database, and reading it through the user manager must still give
    // the value the service issued.
    EXPECT_EQ(manager->userManager()->getMidBasisKey(), issued->basisKey);
    // Searches the whole sandbox and not just the database, so a copy left in a temporary file or
    // a journal would be found too.
    EXPECT_EQ(filesHolding(sandbox.root(), {issued->basisKey, issued->challengeBindingKey,
                                            issued->challengeRequestKey, *sessionKey}),
              std::vector<std::string>{});
}
