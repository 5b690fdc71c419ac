/*
 * Runs the client code against the devserver program as a separate process, from enrolment through
 * an assignment and card payments to a restart on the same data folder. Each program run is a
 * DevServerProcess object, and what a person would read from its console, such as the texted code,
 * is taken from its output lines. Client answers arrive on the main loop, so each step starts a
 * request, runs the loop until a small listener or screen object has noted the outcome, and only
 * then reads it. The client keeps its state in shared singletons, which the fixture resets before
 * and after the test. The last step opens the service's store directly, once the program has
 * stopped.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base64.h"
#include "CommonUtil.h"
#include "DeploymentSetup.h"
#include "DevServerProcess.h"
#include "EventWait.h"
#include "HttpCookieStore.h"
#include "MainLoop.h"
#include "PkiKeyConfiguration.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "ResourceFolder.h"
#include "ServiceStore.h"
#include "SessionCache.h"
#include "TemporarySandbox.h"
#include "UserManager.h"
#include "catalogue/TransactionMessages.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using devserverprocess::DevServerProcess;

// Given both to DeploymentSetup and to the manager's Environment, so that the two speak of the
// same environment.
constexpr const char* kEnvironment = "TEST1";
constexpr const char* kIdNumber = "24127512325";
constexpr const char* kMobile = "4790011223";

// Keeps only the newest activation state. The initial -1 equals neither 2 nor 7, the states the
// test waits for, so a wait cannot end before a callback has come.
class StateListener : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = -1;
};

// Notes how an assignment goes: `shown` is set when the request has arrived and can be answered,
// `committed` counts finished signings, and `codes` gathers errors, which the test prints when a
// wait runs out.
class AssignmentScreen : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t code) override {
        codes.push_back(code);
    }
    // A failure that brings no code is noted as -1, so that an empty `codes` rules out both kinds
    // of failure.
    void requestFailed() override { codes.push_back(-1); }
    bool implementsRequestFailed() const override { return true; }
    void established2CCRequest(const std::shared_ptr<QXSRequest>&,
                               const std::shared_ptr<QXSignRequest>& signRequest) override {
        shown = signRequest;
    }
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) override { ++committed; }
    bool implementsFinished2ccSignRequest() const override { return true; }

    std::vector<std::int32_t> codes;
    std::shared_ptr<QXSignRequest> shown;
    int committed = 0;
};

// A screen that reads the transactions list.
class ListScreen : public QXSRequestDelegate {
  public:
    // The reply is copied, so it outlives the message. A message of another type leaves `reply`
    // empty, and the end of the request is told apart from it by `done`.
    void requestCallBack(const std::shared_ptr<VazaMsg>& message) override {
        if (auto* list = dynamic_cast<VazaMid2GetTransactionsListRespMsg*>(message.get()))
            reply = *list;
    }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t) override {}
    void requestFinished() override { done = true; }

    std::optional<VazaMid2GetTransactionsListRespMsg> reply;
    bool done = false;
};

// The application's start-up as far as this test needs it: the resource folder is the
// devserver's data folder, and nothing else configures the client (hosts, authority,
// connections and server keys all come from the deployment configuration there).
void configureFrom(const std::filesystem::path& folder) {
    // The folder is set first, because applyFromResources reads from it. A failed ASSERT leaves
    // this function only, not the test that called it.
    ResourceFolder::setPath(folder);
    ASSERT_TRUE(DeploymentSetup::applyFromResources(kEnvironment));
}

class DevServerProcessTest : public ::testing::Test {
  protected:
    // The shared client state is cleared before anything is configured. For `data` only the path
    // is formed here, and the folder is not created by the fixture.
    DevServerProcessTest() {
        MainLoop::main().resetForTesting();
        SessionCache::sharedCache().resetForTesting();
        HttpCookieStore::shared().removeAllCookies();
        UserManager::setupUsesCoreData(true);
        data = sandbox.root() / "devserver-data";
    }
    // Also undoes what configureFrom set up. This body runs before the members are destroyed, so
    // the sandbox still exists while the singletons let go of it.
    ~DevServerProcessTest() override {
        DeploymentSetup::resetForTesting();
        PkiKeyConfiguration::resetSharedForTesting();
        ResourceFolder::resetPath();
        SessionCache::sharedCache().resetForTesting();
        HttpCookieStore::shared().removeAllCookies();
        MainLoop::main().resetForTesting();
    }

    TemporarySandbox sandbox;
    std::filesystem::path data;
};

TEST_F(DevServerProcessTest, EnrolsAgainstTheProgramAndTheProgramRemembersTheUser) {
    Bytes serialNumber;
    Bytes basisKey;
    std::string commonName;
    {
        // The prefix stops before the port number, since `--port 0` fixes none. The wait comes
        // before configureFrom because the client's configuration is read from the folder this
        // program was given.
        DevServerProcess server(data);
        ASSERT_TRUE(server.waitForLine("devserver: listening on 127.0.0.1:"))
            << ::testing::PrintToString(server.lines());
        configureFrom(data);

        auto listener = std::make_shared<StateListener>();
        auto manager = std::make_shared<QXSDazodozSecureManager>(Environment(kEnvironment));
        manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, listener);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return listener->last == 2; }, kEventBound))
            << manager->lastErrorMessage();
        // The program prints the text it would send; a person reads the code from there.
        const auto sms = server.waitForLine(std::string("SMS to ") + kMobile + ": ");
        ASSERT_TRUE(sms.has_value());
        // Takes what follows the last space, so the code must be the last word of the line: "SMS
        // to 4790011223: code 1234" would give "1234".
        const std::string code = sms->substr(sms->rfind(' ') + 1);

        manager->continueActivationWithShortcode(code, "5820", 2, listener);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return listener->last == 7; }, kEventBound))
            << manager->lastErrorMessage();
        const auto& user = manager->userManager()->currentUser();
        ASSERT_NE(user, nullptr);
        // Copied out of this scope, to be compared with the stored user after the program has been
        // stopped and started again.
        serialNumber = user->midSerialNumber.value_or(Bytes());
        basisKey = user->midBasisKey.value_or(Bytes());
        commonName = user->commonName.value_or("");

        // A person orders an assignment from a second start of the program on the same
        // folder; the running service answers for it.
        std::optional<std::string> payload;
        {
            // waitForLine consumes the lines it passes over, so the two prefixes must be asked for
            // in the order they are printed. finish() then reads to the end of the output before
            // it reaps the process, and 0 means a normal exit with code 0.
            DevServerProcess order(data, {"--assign", kIdNumber, "identification"});
            ASSERT_TRUE(order.waitForLine("request id: "));
            payload = order.waitForLine("cc2request: ");
            ASSERT_TRUE(payload) << ::testing::PrintToString(order.lines());
            EXPECT_EQ(order.finish(), 0);
        }
        // The base64 text starts after the first space: in "cc2request: AbC=" the space is at
        // index 11, so the text is taken from index 12. It is decoded and turned into hex, the
        // form handed to create2ccRequestWithData.
        const auto sealed = dataFromBase64EncodedString(payload->substr(payload->find(' ') + 1));
        ASSERT_TRUE(sealed);
        auto screen = std::make_shared<AssignmentScreen>();
        auto request =
            manager->create2ccRequestWithData(CommonUtil::hexifiedString(*sealed), screen);
        ASSERT_TRUE(
            MainLoop::main().runUntil([&] { return screen->shown != nullptr; }, kEventBound))
            << ::testing::PrintToString(screen->codes);
        // Only possible once the request has been shown. The PIN is the one chosen at activation.
        request->continueWithPin("5820");
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return screen->committed > 0; }, kEventBound))
            << ::testing::PrintToString(screen->codes);
        EXPECT_TRUE(screen->codes.empty());

        // A payment with the holder's card somewhere else, played by further starts on the
        // folder while the service runs: a refund in, a payment out, and one for more than
        // the account holds, refused. The running service lists them as card payments.
        {
            // Amounts are in øre and a negative one is a refund. The account goes from 0 to 2500,
            // then to 1500 after the payment of 1000, so 1501 is one øre too much. Each start is
            // finished before the next one, which keeps these sums fixed.
            DevServerProcess refund(data, {"--card-payment", kIdNumber, "-2500"});
            EXPECT_TRUE(refund.waitForLine(std::string("card refund of 2500 øre for ") + kIdNumber +
                                           "; the account holds 2500 øre"))
                << ::testing::PrintToString(refund.lines());
            EXPECT_EQ(refund.finish(), 0);
            DevServerProcess payment(data, {"--card-payment", kIdNumber, "1000"});
            EXPECT_TRUE(payment.waitForLine(std::string("card payment of 1000 øre for ") +
                                            kIdNumber + "; the account holds 1500 øre"))
                << ::testing::PrintToString(payment.lines());
            EXPECT_EQ(payment.finish(), 0);
            // Error output is joined to the console pipe here, so that the refusal is found
            // whichever of the two it is written to.
            DevServerProcess tooMuch(data, {"--card-payment", kIdNumber, "1501"}, true);
            EXPECT_TRUE(tooMuch.waitForLine("devserver: the account holds less than that"));
            EXPECT_NE(tooMuch.finish(), 0);
        }
        auto list = std::make_shared<ListScreen>();
        manager->createTransactionsRequestWithDelegate(list, false);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return list->done; }, kEventBound));
        ASSERT_TRUE(list->reply && list->reply->transactions);
        std::vector<std::string> cardPayments;
        for (const auto& transaction : *list->reply->transactions)
            if (transaction.transactionType ==
                static_cast<std::int32_t>(TransactionType::CardPayment))
                cardPayments.push_back(transaction.amount.value_or(""));
        // The signs are the reverse of the command line's, as seen from the account: the payment
        // of 1000 is -1000 and the refund is 2500. The later one comes first, and the refused 1501
        // is absent.
        EXPECT_EQ(cardPayments, (std::vector<std::string>{"-1000", "2500"}));
        // The raw wait status is compared, so 0 also shows that the program handled SIGTERM and
        // exited; death by the signal would give another value.
        EXPECT_EQ(server.stop(), 0);
    }

    // Started again on the same folder, it knows the user with the keys it issued.
    {
        DevServerProcess server(data);
        ASSERT_TRUE(server.waitForLine("devserver: 1 enrolled user(s)"));
        EXPECT_TRUE(server.waitForLine("devserver:   " + commonName + ", mobile " + kMobile));
        ASSERT_TRUE(server.waitForLine("devserver: listening on 127.0.0.1:"));
        EXPECT_EQ(server.stop(), 0);
    }
    std::string error;
    // The store is opened by the test itself only after the second run has ended, and shows that
    // the keys on disk are those the device received.
    const auto store = devserver::ServiceStore::openFile(data / "service.sqlite", error);
    ASSERT_NE(store, nullptr) << error;
    const auto known = store->userByNationalId(kIdNumber);
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->serialNumber, serialNumber);
    EXPECT_EQ(known->basisKey, basisKey);
}

}  // namespace
