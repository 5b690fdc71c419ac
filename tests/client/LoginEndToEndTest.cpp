#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "DataBaseManager.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "FMDatabase.h"
#include "FileIO.h"
#include "HeldReplies.h"
#include "Hexify.h"
#include "HttpClient.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "Mid2Request.h"
#include "QXKeychainUtils.h"
#include "QXSDazodozSecureManager.h"
#include "QXSDefaultCommHandler.h"
#include "QXSRequestSkinData.h"
#include "RequestInstance.h"
#include "TemporarySandbox.h"
#include "TestEnvelope.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kIdNumber = "01017012343";
constexpr const char* kMobile = "4791234567";
constexpr const char* kPin = "9371";
constexpr const char* kWrongPin = "1111";

// Hears the enrolment states.
class EnrolmentListener : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    std::vector<std::int64_t> states;
};

// What a screen hears from its request.
class Screen : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override {
        replies.push_back(reply);
        onMainLoop = MainLoop::main().isLoopThread();
    }
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t code) override {
        errors.push_back(error.value_or(""));
        texts.push_back(errorMsg.value_or(""));
        codes.push_back(code);
    }
    void requestSent() override { ++sent; }
    void requestFinished() override { ++finished; }
    void skinDataRequestCallback(const std::optional<std::string>& skinData) override {
        skins.push_back(skinData.value_or(""));
    }

    std::vector<std::shared_ptr<VazaMsg>> replies;
    std::vector<std::string> errors;
    std::vector<std::string> texts;
    std::vector<std::int32_t> codes;
    std::vector<std::string> skins;
    int sent = 0;
    int finished = 0;
    bool onMainLoop = false;
};

// A phone enrolled with the simulated service, which checks every signature itself.
class LoginEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainLoop::main().resetForTesting();
        QXSRequest::resetQueueForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        UserManager::setupUsesCoreData(true);
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        auto listener = std::make_shared<EnrolmentListener>();
        manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, listener);
        ASSERT_TRUE(reaches(*listener, QXSActivationStateShortCodeReceived, *manager));
        manager->continueActivationWithShortcode(env.service().sentSms().back().shortCode, kPin, 2,
                                                 listener);
        ASSERT_TRUE(reaches(*listener, QXSActivationStateActivated, *manager));
    }
    void TearDown() override {
        QXSRequest::resetQueueForTesting();
        manager.reset();
        MainLoop::main().resetForTesting();
        RequestInstance::sharedInstance().resetForTesting();
    }

    static ::testing::AssertionResult reaches(const EnrolmentListener& listener, std::int64_t state,
                                              const QXSDazodozSecureManager& manager) {
        return waitForEnrolmentState(
            [&] { return listener.states.empty() ? -1 : listener.states.back(); }, state, manager);
    }
    static bool drained() {
        return MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                         kEventBound);
    }

    // Logs in with `pin` and returns what the screen heard.
    std::shared_ptr<Screen> login(const std::string& pin) {
        auto screen = std::make_shared<Screen>();
        manager->createLoginRequestWithDelegate(screen, pin);
        EXPECT_TRUE(drained());
        return screen;
    }

    TemporarySandbox sandbox;
    TestServiceEnvironment env;
    std::shared_ptr<QXSDazodozSecureManager> manager;
};

}  // namespace

TEST_F(LoginEndToEndTest, PinLoginIsVerifiedByTheServiceAndSpendsTheCounters) {
    const unsigned level = VAZLogger::logLevel();
    VAZLogger::setLogLevel(5);
    LogCapture log;
    const std::size_t postsBefore = env.server().requests().size();
    auto screen = std::make_shared<Screen>();
    const auto request = manager->createLoginRequestWithDelegate(screen, kPin);
    EXPECT_FALSE(manager->isFingerprintLogin());
    ASSERT_TRUE(drained());
    VAZLogger::setLogLevel(level);

    ASSERT_EQ(screen->replies.size(), 1u) << (screen->texts.empty() ? "" : screen->texts[0]);
    EXPECT_NE(dynamic_cast<VazaMid2AppLoginRespMsg*>(screen->replies[0].get()), nullptr);
    EXPECT_TRUE(screen->onMainLoop);
    EXPECT_EQ(screen->sent, 2);
    EXPECT_EQ(screen->finished, 1);
    EXPECT_EQ(request->description(), "Mid2Request:{requestType= 142}");
    const auto posts = env.server().requests();
    ASSERT_EQ(posts.size() - postsBefore, 2u);
    for (std::size_t i = postsBefore; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i].method, "POST");
        EXPECT_EQ(posts[i].path, "/vaza/service");
    }

    // The counters went up by one each and were saved: a fresh start reads them back, and
    // the service holds the same values.
    manager.reset();
    sandbox.resetSingletons();
    UserManager::setupUsesCoreData(true);
    const auto users = UserManager::sharedManager();
    EXPECT_EQ(users->getRequestCounter(), 2);
    EXPECT_EQ(users->getClientSequenceNo(), 2);
    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued);
    EXPECT_EQ(issued->requestCounter, 2);
    EXPECT_EQ(issued->sequenceNumber, 2);

    // Neither the PIN nor a key reached the log.
    for (const std::string& secret : {std::string(kPin), stringByHexifyingData(issued->basisKey),
                                      stringByHexifyingData(issued->challengeBindingKey)}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
}

// The window closes while a login waits for the service: the queue lets the request on the
// wire go, and its transport with it (they keep each other until a reply that no screen
// would hear), and the screen hears nothing.
TEST_F(LoginEndToEndTest, AnAbandonedQueueLetsTheRequestOnTheWireGo) {
    HeldReplies held(env);
    auto screen = std::make_shared<Screen>();
    std::weak_ptr<QXSRequest> request = manager->createLoginRequestWithDelegate(screen, kPin);
    // The service's thread counts what it holds; nothing is posted to wake the loop for it.
    const auto end = std::chrono::steady_clock::now() + kEventBound;
    while (held.held() == 0 && std::chrono::steady_clock::now() < end)
        MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(10));
    ASSERT_GT(held.held(), 0u) << "the login did not reach the service";

    QXSRequest::abandonQueue();
    EXPECT_TRUE(request.expired()) << "the request and its transport still hold each other";
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
    held.release();
    EXPECT_TRUE(MainLoop::main().runUntil(
        [] { return HttpClient::shared().openExchangeCountForTesting() == 0; }, kEventBound))
        << "the cancelled exchange did not end";
    MainLoop::main().runUntilIdle();
    EXPECT_TRUE(screen->replies.empty());
    EXPECT_TRUE(screen->codes.empty());
    EXPECT_EQ(screen->finished, 0);
}

// The PIN that blocks also ends the holder's logged-in session: whoever holds the device is
// asked for the PIN made anew before the session opens again.
TEST_F(LoginEndToEndTest, WrongPinsCountUntilThePinIsBlocked) {
    ASSERT_EQ(login(kPin)->replies.size(), 1u);
    ASSERT_TRUE(env.service().wallet(kIdNumber)->loggedIn);
    const auto first = login(kWrongPin);
    ASSERT_EQ(first->codes, std::vector<std::int32_t>{2});
    EXPECT_EQ(first->errors[0], "MID2ERR_CLIENT_SIGNATURE_VERIFICATION_FAILED");
    EXPECT_EQ(first->texts[0], "Feil PIN-kode. Prøv igjen.");
    EXPECT_TRUE(first->replies.empty());
    EXPECT_EQ(login(kWrongPin)->codes, std::vector<std::int32_t>{2});
    // Wrong PINs below the limit leave the session as it was.
    EXPECT_TRUE(env.service().wallet(kIdNumber)->loggedIn);
    const auto third = login(kWrongPin);
    ASSERT_EQ(third->codes, std::vector<std::int32_t>{3});
    EXPECT_EQ(third->texts[0], "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.");
    // Blocked: the right PIN no longer helps.
    EXPECT_EQ(login(kPin)->codes, std::vector<std::int32_t>{3});
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 3);
}

// The client elements show the service that the device holds the challenge-request key
// it was given: a device with another key is refused, and its counters are not spent.
TEST_F(LoginEndToEndTest, ALoginWithAnotherChallengeRequestKeyIsRefused) {
    auto users = UserManager::sharedManager();
    Bytes key = users->currentUser()->midChallengeRequestKey.value();
    key[0] ^= 0x01;
    users->currentUser()->midChallengeRequestKey = key;
    ASSERT_TRUE(users->save());

    const auto refused = login(kPin);
    EXPECT_TRUE(refused->replies.empty());
    EXPECT_EQ(refused->codes.size(), 1u);
    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued);
    EXPECT_EQ(issued->requestCounter, 1);
    EXPECT_EQ(issued->sequenceNumber, 1);
}

// Once the service has ended the holder's activation, it knows neither them nor their device:
// the next login is refused as from a holder it does not know.
TEST_F(LoginEndToEndTest, ALoginAfterTheServiceEndedTheActivationIsRefusedAsUnknown) {
    ASSERT_EQ(login(kPin)->replies.size(), 1u);
    ASSERT_TRUE(env.service().endActivation(kIdNumber));
    EXPECT_FALSE(env.service().enrolledUser(kIdNumber));
    const auto refused = login(kPin);
    EXPECT_TRUE(refused->replies.empty());
    EXPECT_EQ(refused->codes, std::vector<std::int32_t>{1});
}

TEST_F(LoginEndToEndTest, ARightPinClearsEarlierWrongOnes) {
    EXPECT_EQ(login(kWrongPin)->codes, std::vector<std::int32_t>{2});
    EXPECT_EQ(login(kWrongPin)->codes, std::vector<std::int32_t>{2});
    EXPECT_EQ(login(kPin)->replies.size(), 1u);
    EXPECT_EQ(login(kWrongPin)->codes, std::vector<std::int32_t>{2});
}

namespace {

// Sends a recorded request again, byte for byte, and returns the service's error code.
std::optional<std::int32_t> replayedErrorCode(const Bytes& body, const std::string& url) {
    class Catcher : public QXSCommunication {
      public:
        void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t, bool) override {
            reply = data;
            done = true;
        }
        void ShowWaitScreen(std::int32_t) override {}
        void UpdateWaitScreenMessage(const std::string&) override {}
        std::optional<Bytes> reply;
        bool done = false;
    };
    const auto opened = testenvelope::openEnvelope(body, TestServiceEnvironment::vazaKey());
    if (!opened) return std::nullopt;
    auto catcher = std::make_shared<Catcher>();
    const auto transport = QXSDefaultCommHandler::commHandlerWithRequest(body, catcher, 1, url);
    if (!MainLoop::main().runUntil([&] { return catcher->done; }, kEventBound) || !catcher->reply) {
        return std::nullopt;
    }
    const auto reply = VazaMsgCreator::parseMsg(*catcher->reply, opened->sessionKey);
    const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get());
    if (!error) return std::nullopt;
    return error->errorCode;
}

}  // namespace

TEST_F(LoginEndToEndTest, EachExchangeOfALoginReachesTheServiceStoreInOneCommit) {
    // A wrong PIN counts a try; the right one then clears it: the most a login writes.
    for (const char* pin : {kWrongPin, kPin}) {
        SCOPED_TRACE(pin);
        const std::int64_t before = env.service().storeCommits();
        login(pin);
        EXPECT_EQ(env.service().storeCommits() - before, 2);
    }
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 0);
}

// A reply tells only of what the service's store holds: an exchange whose commit fails is
// answered with the busy code, not with a challenge the store no longer knows, and the
// next login goes through.
TEST_F(LoginEndToEndTest, AnExchangeTheServiceStoreCannotCommitIsAnsweredBusy) {
    const auto before = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(before);
    env.service().failNextStoreCommit();
    const auto refused = login(kPin);
    EXPECT_TRUE(refused->replies.empty());
    EXPECT_EQ(refused->codes, std::vector<std::int32_t>{98});
    const auto after = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->requestCounter, before->requestCounter);
    EXPECT_EQ(after->sequenceNumber, before->sequenceNumber);

    EXPECT_EQ(login(kPin)->replies.size(), 1u);
}

TEST_F(LoginEndToEndTest, ReplayedOrLoweredCountersAreSequenceErrors) {
    // Both messages of a login sent again: the counters and the challenge are spent.
    const std::size_t postsBefore = env.server().requests().size();
    ASSERT_EQ(login(kPin)->replies.size(), 1u);
    const auto posts = env.server().requests();
    ASSERT_EQ(posts.size(), postsBefore + 2);
    EXPECT_EQ(replayedErrorCode(posts[postsBefore].body, env.vazaUrl()), 46);
    EXPECT_EQ(replayedErrorCode(posts[postsBefore + 1].body, env.vazaUrl()), 46);

    // The device's own sequence number put back below what it has used.
    auto users = UserManager::sharedManager();
    users->currentUser()->clientSequenceNo = 1;
    ASSERT_TRUE(users->save());
    const auto lowered = login(kPin);
    ASSERT_EQ(lowered->codes, std::vector<std::int32_t>{8});
    EXPECT_EQ(lowered->errors[0], "MID2ERR_PIN_SEQUENCE_ERROR");
}

TEST_F(LoginEndToEndTest, TouchIdLoginIsVerifiedWithTheToken) {
    const auto token = env.service().issueFingerprintToken(kIdNumber);
    ASSERT_TRUE(token);
    auto screen = std::make_shared<Screen>();
    const auto request = manager->createFingerPrintLoginRequestWithDelegate(screen, *token);
    EXPECT_TRUE(manager->isFingerprintLogin());
    ASSERT_TRUE(drained());
    ASSERT_EQ(screen->replies.size(), 1u) << (screen->texts.empty() ? "" : screen->texts[0]);
    EXPECT_NE(dynamic_cast<VazaMid2AppLoginRespMsg*>(screen->replies[0].get()), nullptr);
    EXPECT_FALSE(manager->isFingerprintLogin());
    EXPECT_FALSE(request->holdsFingerprintToken());

    // A token the service did not issue is refused as such, and counts no PIN try.
    Bytes other = *token;
    other[0] ^= 0xFF;
    auto refused = std::make_shared<Screen>();
    manager->createFingerPrintLoginRequestWithDelegate(refused, other);
    ASSERT_TRUE(drained());
    EXPECT_EQ(refused->codes, std::vector<std::int32_t>{137});
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 0);
}

TEST_F(LoginEndToEndTest, SessionStatusThreeAndUnknownEndTheRequestAndTheNextOneRuns) {
    for (const std::uint8_t status : {std::uint8_t{3}, std::uint8_t{9}}) {
        SCOPED_TRACE(static_cast<int>(status));
        env.service().setNextSessionStatus(status);
        auto refused = std::make_shared<Screen>();
        auto next = std::make_shared<Screen>();
        manager->createLoginRequestWithDelegate(refused, kPin);
        manager->createLogoutRequestWithDelegate(next);
        ASSERT_TRUE(drained());
        ASSERT_EQ(refused->codes, std::vector<std::int32_t>{0});
        EXPECT_EQ(refused->errors[0], status == 3 ? "NewSmsSessionRequired" : "SessionError");
        EXPECT_EQ(refused->texts[0], "Forespørselet mislyktes");
        EXPECT_EQ(refused->finished, 1);
        ASSERT_EQ(next->replies.size(), 1u);
        EXPECT_NE(dynamic_cast<VazaMid2AppLogoutRespMsg*>(next->replies[0].get()), nullptr);
    }
}

TEST_F(LoginEndToEndTest, LogoutAndAccountInformationAreSignedWithThePlaceholderPin) {
    auto logout = std::make_shared<Screen>();
    auto account = std::make_shared<Screen>();
    const auto info = manager->createAccountInfoRequestWithDelegate(account, true, -1);
    const auto out = manager->createLogoutRequestWithDelegate(logout);
    EXPECT_EQ(info->requestType(), 71);
    EXPECT_EQ(info->signatureType(), 51);
    EXPECT_EQ(info->challengeText(), "GetAccountInfo");
    EXPECT_EQ(out->requestType(), 140);
    EXPECT_EQ(out->signatureType(), 51);
    EXPECT_EQ(out->challengeText(), "Logout");
    ASSERT_TRUE(drained());
    ASSERT_EQ(account->replies.size(), 1u) << (account->texts.empty() ? "" : account->texts[0]);
    const auto* reply = dynamic_cast<VazaMid2GetAccountInfoRespMsg*>(account->replies[0].get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->dazodozId, env.service().enrolledUser(kIdNumber)->dazodozId);
    EXPECT_TRUE(reply->hasQxAccount);
    ASSERT_EQ(logout->replies.size(), 1u) << (logout->texts.empty() ? "" : logout->texts[0]);
    EXPECT_NE(dynamic_cast<VazaMid2AppLogoutRespMsg*>(logout->replies[0].get()), nullptr);
}

TEST_F(LoginEndToEndTest, OneSkinDownload) {
    const std::size_t postsBefore = env.server().requests().size();
    auto model = std::make_shared<Screen>();
    const auto request = manager->createSkinDataRequestWithSkinId(7, 1234, 20, model);
    ASSERT_TRUE(drained());
    ASSERT_EQ(model->skins.size(), 1u) << (model->texts.empty() ? "" : model->texts[0]);
    EXPECT_TRUE(model->skins[0].starts_with("{\"skinname\":\"Rørvik Sparebank\","));
    EXPECT_NE(model->skins[0].find(",\"logo\":\"20;89504E47"), std::string::npos);
    EXPECT_EQ(env.server().requests().size() - postsBefore, 1u);
    EXPECT_EQ(request->description(), "QXSRequestSkinData:{requestType= 51}");
}

namespace {

// The files under `root` that hold any of `secrets`, by their path below it.
std::vector<std::string> filesHolding(const std::filesystem::path& root,
                                      const std::vector<Bytes>& secrets) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const Bytes contents = FileIO::readFile(entry.path()).value_or(Bytes{});
        for (const auto& secret : secrets) {
            if (std::search(contents.begin(), contents.end(), secret.begin(), secret.end()) !=
                contents.end()) {
                found.push_back(entry.path().lexically_relative(root).string());
                break;
            }
        }
    }
    return found;
}

// The same phone, its keychain on the Secret Service from the first start.
class SecretServiceLoginTest : public LoginEndToEndTest {
  protected:
    void SetUp() override {
        if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
        LoginEndToEndTest::SetUp();
    }

    void restart() {
        QXSRequest::resetQueueForTesting();
        manager.reset();
        sandbox.resetSingletons();
        UserManager::setupUsesCoreData(true);
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
    }
};

constexpr const char* kTokenAccount = "QXIDKeychainUser";
constexpr const char* kTokenService = "QXIDKeychainServiceFingerPrint";

}  // namespace

TEST_F(SecretServiceLoginTest, EnrolledLoggedInAndDeletedWithNoKeyOnDisk) {
    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued);
    const auto token = env.service().issueFingerprintToken(kIdNumber);
    ASSERT_TRUE(token);
    // The Touch ID screens keep the token in the keychain.
    ASSERT_TRUE(QXKeychainUtils::storeData(*token, kTokenAccount, kTokenService, true));
    const std::vector<Bytes> secrets = {issued->basisKey, issued->challengeBindingKey,
                                        issued->challengeRequestKey, *token};
    EXPECT_EQ(filesHolding(sandbox.root(), secrets), std::vector<std::string>{});

    // A later start logs in with the PIN and with the token, the keys read back from the
    // enciphered store and the token from the Secret Service; the service checks both.
    restart();
    const auto pinLogin = login(kPin);
    ASSERT_EQ(pinLogin->replies.size(), 1u) << (pinLogin->texts.empty() ? "" : pinLogin->texts[0]);
    const auto kept = QXKeychainUtils::getDataForUsername(kTokenAccount, kTokenService);
    ASSERT_EQ(kept.value, token);
    auto touchLogin = std::make_shared<Screen>();
    manager->createFingerPrintLoginRequestWithDelegate(touchLogin, *kept.value);
    ASSERT_TRUE(drained());
    ASSERT_EQ(touchLogin->replies.size(), 1u)
        << (touchLogin->texts.empty() ? "" : touchLogin->texts[0]);
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->requestCounter, 3);
    EXPECT_EQ(filesHolding(sandbox.root(), secrets), std::vector<std::string>{});

    // Deleting the user overwrites even its enciphered keys in the store.
    std::vector<Bytes> sealedKeys;
    {
        auto raw = FMDatabase::databaseWithPath(DataBaseManager::storePath().string());
        ASSERT_TRUE(raw->open());
        auto rows = raw->executeQuery(
            "SELECT midBasisKey, midChallengeBindingKey, midChallengeRequestKey FROM User");
        ASSERT_TRUE(rows && rows->next());
        for (int column = 0; column < 3; ++column) {
            sealedKeys.push_back(rows->dataForColumnIndex(column).value_or(Bytes{}));
            ASSERT_GT(sealedKeys.back().size(), 29u);
        }
    }
    // In the store's file, and in its write-ahead log where the counters' commits wrote
    // the row's page again.
    ASSERT_FALSE(filesHolding(sandbox.root(), sealedKeys).empty()) << "the probe finds them";
    ASSERT_TRUE(manager->deleteUserByName(issued->commonName));
    // The fingerprint token the person had from before goes with them.
    EXPECT_FALSE(QXKeychainUtils::getDataForUsername(kTokenAccount, kTokenService).value);
    restart();
    EXPECT_FALSE(manager->activated());
    EXPECT_EQ(filesHolding(sandbox.root(), secrets), std::vector<std::string>{});
    EXPECT_EQ(filesHolding(sandbox.root(), sealedKeys), std::vector<std::string>{});
    auto refused = std::make_shared<Screen>();
    manager->createLoginRequestWithDelegate(refused, kPin);
    ASSERT_TRUE(drained());
    EXPECT_TRUE(refused->replies.empty()) << "no user, no keys: nothing to sign with";
}

// --- Held exchanges -----------------------------------------------------------------------

namespace {

// Waits until `count` exchanges wait at the gate. The service's thread counts them and
// posts nothing to wake the loop, so the loop is woken to look.
bool waitForHeld(const HeldReplies& held, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + kEventBound;
    while (held.held() != count && std::chrono::steady_clock::now() < end)
        MainLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(10));
    return held.held() == count;
}

}  // namespace

// A login's first exchange dropped on its way: the client hears a failure, never the
// service's answer. Lost before the service, the service never used the device's counter;
// lost after it, the service has taken the counter though the device never heard so.
TEST_F(LoginEndToEndTest, ADroppedExchangeFailsForTheClientBeforeOrAfterTheService) {
    for (const auto lost :
         {HeldReplies::Lost::BeforeTheService, HeldReplies::Lost::AfterTheService}) {
        const bool reaches = lost == HeldReplies::Lost::AfterTheService;
        SCOPED_TRACE(reaches ? "after the service" : "before the service");
        const std::int64_t counterBefore = env.service().enrolledUser(kIdNumber)->requestCounter;
        HeldReplies held(env);
        auto screen = std::make_shared<Screen>();
        manager->createLoginRequestWithDelegate(screen, kPin);
        ASSERT_TRUE(waitForHeld(held, 1)) << "waited for the login to reach the gate";
        ASSERT_TRUE(held.drop(0, lost));
        ASSERT_TRUE(drained());
        EXPECT_TRUE(screen->replies.empty());
        const std::int64_t counter = env.service().enrolledUser(kIdNumber)->requestCounter;
        if (reaches) {
            EXPECT_GT(counter, counterBefore);
        } else {
            EXPECT_EQ(counter, counterBefore);
        }
        EXPECT_FALSE(held.drop(0));
    }
}

// A killed service drops what it held and every exchange until it starts again; started
// again, it answers with what it recorded before.
TEST_F(LoginEndToEndTest, AKilledServiceFailsEveryExchangeUntilItIsStartedAgain) {
    HeldReplies held(env);
    auto first = std::make_shared<Screen>();
    manager->createLoginRequestWithDelegate(first, kWrongPin);
    ASSERT_TRUE(waitForHeld(held, 1));
    held.kill();
    ASSERT_TRUE(drained());
    EXPECT_TRUE(first->replies.empty());
    const auto whileKilled = login(kWrongPin);
    EXPECT_TRUE(whileKilled->replies.empty());
    EXPECT_TRUE(std::find(whileKilled->codes.begin(), whileKilled->codes.end(), 2) ==
                whileKilled->codes.end());
    EXPECT_EQ(held.held(), 0u);
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 0);

    held.restart();
    held.release();
    EXPECT_EQ(login(kPin)->replies.size(), 1u);
    EXPECT_TRUE(env.service().wallet(kIdNumber)->loggedIn);
}

// Exchanges held together reach the service in the order the test chooses: one let go by
// its position answers ahead of one that came before it, and release() lets the rest go.
// Their answers travel on connections of their own, so the client may hear those two in
// either order.
TEST_F(LoginEndToEndTest, AHeldExchangeLetGoByPositionAnswersFirst) {
    HeldReplies held(env);
    std::vector<int> answered;
    const auto send = [&](int n) {
        HttpRequest request;
        request.method = "POST";
        request.url = env.vazaUrl();
        request.body = {0x01, 0x02, 0x03};
        HttpClient::shared().start(request, [&answered, n](HttpResponse response) {
            EXPECT_TRUE(response.ok());
            answered.push_back(n);
        });
    };
    // One at a time: exchanges sent together may reach the server in any order.
    for (int n = 0; n < 3; ++n) {
        send(n);
        ASSERT_TRUE(waitForHeld(held, n + 1));
    }
    ASSERT_TRUE(held.releaseOne(2));
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return answered.size() == 1; }, kEventBound));
    EXPECT_EQ(held.held(), 2u);
    held.release();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return answered.size() == 3; }, kEventBound));
    EXPECT_EQ(answered.front(), 2);
    std::sort(answered.begin() + 1, answered.end());
    EXPECT_EQ(answered, (std::vector<int>{2, 0, 1}));
    EXPECT_FALSE(held.releaseOne(0));
}
