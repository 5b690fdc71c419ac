// A person plays a shop with `devserver --place` beside the running service: the printed
// launch link leads the device to the request that the command placed.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DeploymentConfiguration.h"
#include "DeploymentSetup.h"
#include "DevServerProcess.h"
#include "Environment.h"
#include "EventWait.h"
#include "FileIO.h"
#include "HttpClient.h"
#include "HttpCookieStore.h"
#include "JsonOwner.h"
#include "MainLoop.h"
#include "MerchantApi.h"
#include "PkiKeyConfiguration.h"
#include "QXSignRequest.h"
#include "ResourceFolder.h"
#include "SessionCache.h"
#include "TemporarySandbox.h"
#include "TestCertificateAuthority.h"
#include "WebForms.h"

namespace {

using namespace std::chrono_literals;
using devserverprocess::DevServerProcess;

// Shared by the wait and the cut in place(), so both follow when the command's wording changes.
constexpr const char* kLinkPrefix = "launch link: ";

// QXSignRequest gets a shared pointer to this object together with the address of loaded(). The
// tests then turn the main loop until done is set, so the flag alone says that loading ended, not
// that it succeeded. That is read from the request's valid.
struct LoadDone {
    bool done = false;
    void loaded() { done = true; }
};

// Turns a raw wait status into the code the process exited with. A process ended by a signal gives
// -1, which cannot be mistaken for the 0, 1 or 2 the tests expect.
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test has its own sandbox folder, but the main loop, session cache, cookie store, deployment
// and key configuration belong to the whole process. They are therefore put back around each test,
// so that one test's host, session or cookies do not reach the next.
class MerchantPlacementTest : public ::testing::Test {
  protected:
    // Only names the data folder and starts nothing, so a test can run the command before there is
    // any service, as the one about bad arguments does.
    MerchantPlacementTest() {
        MainLoop::main().resetForTesting();
        SessionCache::sharedCache().resetForTesting();
        HttpCookieStore::shared().removeAllCookies();
        data = sandbox.root() / "devserver-data";
    }
    // The body runs before the members are destroyed, so the shared state is reset while the
    // sandbox folder still exists.
    ~MerchantPlacementTest() override {
        DeploymentSetup::resetForTesting();
        PkiKeyConfiguration::resetSharedForTesting();
        ResourceFolder::resetPath();
        SessionCache::sharedCache().resetForTesting();
        HttpCookieStore::shared().removeAllCookies();
        MainLoop::main().resetForTesting();
    }

    // Starts the service and points this process at it as the application's start-up does.
    void startService() {
        // The folder stays the same between calls, so a second call in one test starts a service
        // over the data the first one left.
        server.emplace(data);
        // The wait must come before the set-up below, which reads the deployment from the
        // service's own folder. An ASSERT here leaves only this helper, which is why callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(server->waitForLine("devserver: listening on 127.0.0.1:"))
            << ::testing::PrintToString(server->lines());
        ResourceFolder::setPath(data);
        ASSERT_TRUE(DeploymentSetup::applyFromResources("PROD"));
    }

    // The command's launch link, or none; `output` gets every line it printed.
    std::optional<std::string> place(const std::vector<std::string>& arguments, int& status,
                                     std::vector<std::string>& output,
                                     const std::optional<std::filesystem::path>& folder = {}) {
        // Without a folder the command works on the running service's own data; another folder
        // lets a test give it a different authority.
        DevServerProcess command(folder.value_or(data), arguments, true);
        const auto line = command.waitForLine(kLinkPrefix);
        // The status and output are filled in before the return for a missing link, so that a test
        // can check how a refused command ended and what it said.
        status = exitCode(command.finish());
        output = command.lines();
        if (!line) return std::nullopt;
        // The cut counts from the start of the line, so the prefix has to open it.
        return line->substr(std::string(kLinkPrefix).size());
    }

    // The request as the device loads it from a web page's link.
    std::shared_ptr<QXSignRequest> loadWebLink(const std::string& link) {
        // The web form of the link has a single parameter, and everything after it goes to
        // initWithString unchanged. The check is an EXPECT because gtest's ASSERT macros cannot be
        // used in a function that returns a value.
        const std::string start = "ridizavodurirav://sign?request=";
        EXPECT_EQ(link.rfind(start, 0), 0u) << link;
        auto done = std::make_shared<LoadDone>();
        auto request =
            QXSignRequest::initWithString(link.substr(start.size()), done, &LoadDone::loaded);
        // Loading finishes through the main loop, so this thread has to turn it. The bound makes a
        // load that never reports back a failed check instead of a hanging test.
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return done->done; }, kEventBound));
        return request;
    }

    // Members are destroyed in reverse order, so the server object goes before the sandbox whose
    // folder its process works in.
    TemporarySandbox sandbox;
    std::filesystem::path data;
    // Empty until startService(), and emptied again by tests that go on after stopping the
    // service.
    std::optional<DevServerProcess> server;
};

// Runs the whole way for the web form: the command places a request, its link is loaded as the
// device would load it, and the loaded request must show what the arguments asked for.
TEST_F(MerchantPlacementTest, AWebPagesLinkLeadsTheDeviceToThePlacedRequest) {
    ASSERT_NO_FATAL_FAILURE(startService());
    struct Case {
        std::vector<std::string> arguments;
        std::int64_t type;
        std::int64_t amount;
        std::string text;
    };
    // Amounts are in øre, so 4990 must read as 49,90 kr and 25005 as 250,05 kr. The second row
    // leaves out the amount and expects the command's default of 10000 øre. The types are 1 for
    // payment, 2 for identification and 3 for loadpay, and an identification carries the amount 0.
    const Case cases[] = {
        {{"--place", "payment", "--amount", "4990"}, 1, 4990, "Betal 49,90 kr til Butikken"},
        {{"--place", "payment"}, 1, 10000, "Betal 100,00 kr til Butikken"},
        {{"--place", "loadpay", "--amount", "25005"}, 3, 25005, "Betal 250,05 kr til Butikken"},
        {{"--place", "identification"}, 2, 0, "Identifiser deg hos Butikken"},
    };
    // All rows run against one service, so later requests are placed while the earlier ones are
    // already there.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Starts at a value no row accepts, so a status that was never filled in cannot pass for
        // success.
        int status = -1;
        std::vector<std::string> output;
        const auto link = place(c.arguments, status, output);
        ASSERT_TRUE(link) << ::testing::PrintToString(output);
        EXPECT_EQ(status, 0);
        const auto request = loadWebLink(*link);
        ASSERT_TRUE(request->valid);
        EXPECT_EQ(request->type, c.type);
        EXPECT_EQ(request->amount, c.amount);
        EXPECT_EQ(request->text.value_or(""), c.text);
    }
}

// Follows a return address through the app form of the link, from the command line to the loaded
// request, to show that it arrives whole although it has separators of its own.
TEST_F(MerchantPlacementTest, AnotherAppsLinkCarriesItsReturnAddressAndLoadsTheRequest) {
    ASSERT_NO_FATAL_FAILURE(startService());
    int status = -1;
    std::vector<std::string> output;
    const auto link = place({"--place", "loadpay", "--amount", "12345", "--app",
                             "https://butikken.example/svar?ordre=7&x=a b"},
                            status, output);
    // A space cannot stand in an address: the command refuses it before it places anything.
    EXPECT_FALSE(link);
    // Exit code 2 means that the arguments were refused; a failure met after they were accepted
    // gives 1, as the test of bad arguments shows.
    EXPECT_EQ(status, 2);

    // The address has a query with both = and &. If it were escaped too little, the part from
    // &kanal on would be read as a separate value of the link.
    const std::string returnAddress = "https://butikken.example/svar?ordre=7&kanal=app";
    const auto placed =
        place({"--place", "loadpay", "--amount", "12345", "--app", returnAddress}, status, output);
    ASSERT_TRUE(placed) << ::testing::PrintToString(output);
    EXPECT_EQ(status, 0);
    // The app form has a slash before the question mark, where the web form has none, and carries
    // several named values instead of one.
    const std::string start = "ridizavodurirav://sign/?";
    ASSERT_EQ(placed->rfind(start, 0), 0u) << *placed;
    // The application resolves the link's escapes once, then reads each value.
    // The return address stays escaped once more, for the application to resolve itself.
    const auto values = devserver::formValues(placed->substr(start.size()), false);
    // The expected value is still escaped, so the address's & stands here as %26.
    const std::string escapedAddress = devserver::percentEncoded(returnAddress);
    EXPECT_EQ(devserver::valueOf(values, "respurl"), escapedAddress);
    EXPECT_EQ(devserver::valueOf(values, "cancelurl"), escapedAddress);
    EXPECT_EQ(devserver::valueOf(values, "op"), "pay");

    // The values are handed over as the application would find them in the link, with the
    // addresses still escaped. The request has to resolve that last layer itself.
    auto done = std::make_shared<LoadDone>();
    const auto request =
        QXSignRequest::initWithPse({.pse = devserver::valueOf(values, "pse"),
                                    .e = devserver::valueOf(values, "e"),
                                    .m = devserver::valueOf(values, "m"),
                                    .op = devserver::valueOf(values, "op"),
                                    .respurl = escapedAddress,
                                    .cancelurl = escapedAddress},
                                   Environment("PROD").daruUrl(), done, &LoadDone::loaded);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return done->done; }, kEventBound));
    // A refused load also sets done, so validity is checked apart from the wait, and the error
    // type is printed to tell the reasons apart.
    ASSERT_TRUE(request->valid) << request->errorType;
    // Equal to the plain address given to the command: both layers of escapes are gone and nothing
    // was resolved once too often.
    EXPECT_EQ(request->bxRespUrl, returnAddress);
    EXPECT_EQ(request->type, 3);
    EXPECT_EQ(request->amount, 12345);
}

// The shop registers its app's return address with the request: the service takes the
// request only from a caller that names that address or none, so that whoever learns the
// four values cannot have the answer sent elsewhere.
TEST_F(MerchantPlacementTest, AnAppsRequestIsTakenOnlyWithTheReturnAddressTheShopGave) {
    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string registered = "https://butikken.example/svar";
    // Each refused address differs from the registered one in one respect: the host, an added
    // query, or the scheme. The match must therefore be on the whole address and not on its
    // beginning. The last row names no address, which is accepted.
    const std::pair<std::optional<std::string>, bool> callers[] = {
        {"https://evil.example/svar", false},
        {"https://butikken.example/svar?x=1", false},
        {"http://butikken.example/svar", false},
        {registered, true},
        {std::nullopt, true},
    };
    for (const auto& [named, taken] : callers) {
        SCOPED_TRACE(named.value_or("(none)"));
        int status = -1;
        std::vector<std::string> output;
        // A new request is placed for each caller, so a refusal or a successful load in one round
        // cannot decide the next.
        const auto link = place({"--place", "identification", "--app", registered}, status, output);
        ASSERT_TRUE(link) << ::testing::PrintToString(output);
        const auto values = devserver::formValues(
            link->substr(std::string("ridizavodurirav://sign/?").size()), false);
        auto done = std::make_shared<LoadDone>();
        const auto request =
            QXSignRequest::initWithPse({.pse = devserver::valueOf(values, "pse"),
                                        .e = devserver::valueOf(values, "e"),
                                        .m = devserver::valueOf(values, "m"),
                                        .op = devserver::valueOf(values, "op"),
                                        .respurl = named},
                                       Environment("PROD").daruUrl(), done, &LoadDone::loaded);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return done->done; }, kEventBound))
            << "waited for the request to load";
        EXPECT_EQ(request->valid, taken);
    }
}

TEST_F(MerchantPlacementTest, APlacedRequestOutlivesARestartOfTheService) {
    // A person places the request, closes the window (which stops the service) and starts
    // the application with the link, which starts the service again.
    ASSERT_NO_FATAL_FAILURE(startService());
    int status = -1;
    std::vector<std::string> output;
    const auto web = place({"--place", "payment", "--amount", "4990"}, status, output);
    ASSERT_TRUE(web) << ::testing::PrintToString(output);
    // One request of each link form is placed, since the two are loaded by different calls and
    // both have to survive.
    const auto app = place({"--place", "identification", "--app", "https://butikken.example/svar"},
                           status, output);
    ASSERT_TRUE(app) << ::testing::PrintToString(output);
    // The service must end by itself with code 0. Only what it keeps in the data folder can carry
    // the requests over to the next process.
    EXPECT_EQ(server->stop(), 0);
    server.reset();

    ASSERT_NO_FATAL_FAILURE(startService());
    // The link was printed before the restart and is used unchanged, so the new process has to
    // recognise the values in it.
    const auto request = loadWebLink(*web);
    ASSERT_TRUE(request->valid);
    EXPECT_EQ(request->type, 1);
    EXPECT_EQ(request->amount, 4990);
    const auto values =
        devserver::formValues(app->substr(std::string("ridizavodurirav://sign/?").size()), false);
    auto done = std::make_shared<LoadDone>();
    // The return addresses are taken straight from the link, still escaped, instead of being
    // computed from the known address.
    const auto fromApp =
        QXSignRequest::initWithPse({.pse = devserver::valueOf(values, "pse"),
                                    .e = devserver::valueOf(values, "e"),
                                    .m = devserver::valueOf(values, "m"),
                                    .op = devserver::valueOf(values, "op"),
                                    .respurl = devserver::valueOf(values, "respurl"),
                                    .cancelurl = devserver::valueOf(values, "cancelurl")},
                                   Environment("PROD").daruUrl(), done, &LoadDone::loaded);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return done->done; }, kEventBound));
    ASSERT_TRUE(fromApp->valid) << fromApp->errorType;
    EXPECT_EQ(fromApp->type, 2);
}

TEST_F(MerchantPlacementTest, BadArgumentsAndAMissingServiceAreSaidPlainly) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    };
    // Expects no link, the given exit code, and the given text somewhere in the output. The folder
    // is a parameter because the same arguments are also tried against one with a foreign
    // authority.
    const auto check = [this](const Case& c, const std::filesystem::path& folder) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        int status = -1;
        std::vector<std::string> output;
        EXPECT_FALSE(place(c.arguments, status, output, folder));
        EXPECT_EQ(status, c.status);
        bool found = false;
        // A part of any one line is enough, so the command may print other lines around the
        // message.
        for (const std::string& line : output) found |= line.find(c.said) != std::string::npos;
        EXPECT_TRUE(found) << ::testing::PrintToString(output);
    };
    // The data folder holds no merchant secret yet, which alone would end the command with 1. The
    // rows that expect 2 thus also show that arguments are checked before the folder is read. Only
    // the last row, whose arguments are sound, gets as far as the missing secret.
    const Case beforeAnyService[] = {
        {{"--place", "refund"}, 2, "--place takes payment, identification or loadpay, not refund"},
        {{"--place", "identification", "--amount", "100"}, 2, "an identification has no amount"},
        {{"--place", "payment", "--amount", "-5"}, 2, "--amount takes whole øre above 0, not -5"},
        {{"--place", "payment", "--amount", "12,50"}, 2, "--amount takes whole øre"},
        {{"--place", "payment", "--app", "javascript:alert(1)"},
         2,
         "--app takes an https return address"},
        {{"--place", "payment", "--app", "http://butikken.example/svar"},
         2,
         "--app takes an https return address"},
        {{"--place", "payment", "--app", "myapp://svar"}, 2, "--app takes an https return address"},
        {{"--app", "https://butikken.example/svar"}, 2, "--app belongs to --place"},
        {{"--place", "payment"}, 1, "no merchant secret in"},
    };
    for (const Case& c : beforeAnyService) check(c, data);

    // The amount in the next check is a whole number above 0, so the command lets it through and
    // the refusal comes from the service, with exit code 1 instead of 2.
    ASSERT_NO_FATAL_FAILURE(startService());
    // The service keeps to its limits; the command passes its refusal on.
    check({{"--place", "payment", "--amount", "100000001"},
           1,
           "the service refused the request (HTTP 400): a payment needs an amount"},
          data);
    // A folder whose authority does not vouch for the service's certificate: the command
    // does not talk to it.
    const std::filesystem::path other = sandbox.root() / "other-authority";
    std::filesystem::create_directories(other);
    // These files give the command the right address and secret, so the authority saved below is
    // the only thing left that can make the connection fail.
    for (const char* file : {"deployment.json", "merchant-secret", "server-keys.json"}) {
        std::filesystem::copy_file(data / file, other / file);
    }
    ASSERT_TRUE(TestCertificateAuthority({"id.dazodoz.no"}).save(other));
    // The service is still running here. A certificate that is not vouched for gives the same
    // message as a stopped service, which the last check tries with the right folder.
    check({{"--place", "payment"}, 1, "cannot be reached (is it running?)"}, other);
    EXPECT_EQ(server->stop(), 0);
    server.reset();
    check({{"--place", "payment"}, 1, "cannot be reached (is it running?)"}, data);
}

TEST_F(MerchantPlacementTest, TheMerchantApiTakesOnlyItsOwnSecretAndPost) {
    ASSERT_NO_FATAL_FAILURE(startService());
    const auto deployment = DeploymentConfiguration::fromFile(data / "deployment.json");
    ASSERT_TRUE(deployment);
    HttpClient client(MainLoop::main());
    // The settings come from the deployment file the service uses, and have to be in place before
    // the first request is sent.
    ASSERT_TRUE(client.setConnectionSettings(deployment->connectionSettings("PROD")));
    const auto secret = FileIO::readFile(data / "merchant-secret");
    ASSERT_TRUE(secret);
    // Leaves out the file's last byte, which is not part of the secret as it is sent. The file
    // must therefore hold at least one byte.
    const std::string own = std::string(secret->begin(), secret->end() - 1);

    struct Case {
        std::string method;
        std::string authorization;
        std::string body;
        long status;
        // The error the answer's JSON carries, when the case names one.
        std::string error = {};
    };
    // The first three rows lack a valid authorization: none at all, a wrong secret of the right
    // length, and the right secret without the word Bearer. The GET row has the right secret, so
    // its 405 is due to the method alone. A return address is taken only as https and only with
    // the app channel.
    const Case cases[] = {
        {"POST", "", "type=payment&amount=100", 401},
        {"POST", "Bearer " + own.substr(1) + "0", "type=payment&amount=100", 401},
        {"POST", own, "type=payment&amount=100", 401},
        {"GET", "Bearer " + own, "", 405},
        {"POST", "Bearer " + own, "type=payment&amount=100&merchant=1", 400,
         "unknown field: merchant"},
        // A name of any bytes is named as it travels, and the answer stays JSON.
        {"POST", "Bearer " + own, "type=payment&amount=100&bel%C3%B8p=1", 400,
         "unknown field: bel%C3%B8p"},
        {"POST", "Bearer " + own, "type=payment&amount=100&%A1%22=1", 400, "unknown field: %A1%22"},
        {"POST", "Bearer " + own, "type=payment&amount=100&a%00b=1", 400, "unknown field: a%00b"},
        {"POST", "Bearer " + own, "type=payment&amount=0", 400},
        {"POST", "Bearer " + own, "type=identification&channel=fax", 400},
        {"POST", "Bearer " + own, "type=identification&channel=app", 200},
        {"POST", "Bearer " + own,
         "type=identification&channel=app&returnaddress=https%3A%2F%2Fbutikken.example%2Fsvar",
         200},
        {"POST", "Bearer " + own, "type=identification&channel=app&returnaddress=myapp%3A%2F%2Fx",
         400},
        {"POST", "Bearer " + own,
         "type=identification&channel=web&returnaddress=https%3A%2F%2Fbutikken.example%2Fsvar",
         400},
    };
    for (const Case& c : cases) {
        // Shows the length of the authorization instead of its text, so the secret does not end up
        // in the test's output.
        SCOPED_TRACE(c.method + " " + c.body + " " + std::to_string(c.authorization.size()));
        HttpRequest request;
        request.method = c.method;
        request.url =
            "https://" + deployment->environment("PROD")->webHost + devserver::MerchantApi::kPath;
        // An empty authorization sends no header at all, which is not the same as sending an empty
        // one.
        if (!c.authorization.empty()) request.headers = {{"Authorization", c.authorization}};
        request.body.assign(c.body.begin(), c.body.end());
        std::optional<HttpResponse> response;
        client.start(request, [&](HttpResponse reply) { response = std::move(reply); });
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return response.has_value(); }, kEventBound));
        // Asks only whether an exchange took place: the rows that expect 401 or 400 pass here too,
        // and the status is compared below.
        ASSERT_TRUE(response->ok()) << response->error->localizedDescription;
        EXPECT_EQ(response->status, c.status);
        // The body is a run of bytes with no terminating zero, so its length has to go along.
        // Refusals must be JSON as well, which is why this is checked for every row.
        const Json answer = parseJson(std::string_view(
            reinterpret_cast<const char*>(response->body.data()), response->body.size()));
        ASSERT_TRUE(answer) << "the answer is not JSON";
        if (!c.error.empty()) {
            // The pointer leads into the parsed answer and is valid only as long as that lives.
            const cJSON* error = cJSON_GetObjectItemCaseSensitive(answer.get(), "error");
            ASSERT_TRUE(cJSON_IsString(error));
            EXPECT_EQ(std::string(error->valuestring), c.error);
        }
    }
}

}  // namespace
