/*
 * Follows a self-service entry from the request on the device to the page the service shows, then
 * back to the error the screen hears. There are two ways in: a signature by the enrolled holder
 * over a challenge from the service, and an access token traded for an identity number in a JSON
 * request. Both end in an address handed to the screen, which follow() opens as a browser would.
 * Signatures, tokens and used form tickets are good once, so the order of the follow() and post()
 * calls decides what the later ones may expect.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "HttpClient.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "QXSelfServiceRequest.h"
#include "SelfServiceApi.h"
#include "TestEnvelope.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCompleteUrl = "ridizavodurirav://mobileapp/selfservice?screen=home";
// The address above as it must look inside a query: the colon becomes %3A, the slash %2F, the
// question mark %3F and the equals sign %3D. Left as they are, its own query would run into that
// of the entry address. Change the two together.
constexpr const char* kEncodedCompleteUrl =
    "ridizavodurirav%3A%2F%2Fmobileapp%2Fselfservice%3Fscreen%3Dhome";
constexpr const char* kEntryAddress =
    "https://api.test1.dazodoz.no/selfservice-api/initialization/mobileid?client=";
// Not the holder enrolled on the device: the token entry takes the number it is given, while the
// signed entry speaks for the enrolled holder.
constexpr const char* kOtherPerson = "01017054321";

// What the self-service screen hears.
class SelfServiceScreen : public QXSelfServiceRequestDelegate {
  public:
    using QXSelfServiceRequestDelegate::selfServiceRequest;
    void selfServiceRequest(QXSelfServiceRequest&, const std::string& endPointUrl) override {
        urls.push_back(endPointUrl);
    }
    void selfServiceRequest(QXSelfServiceRequest&, const std::optional<std::string>& error,
                            std::int32_t errorCode,
                            const std::optional<std::string>& errorMessage) override {
        // An absent text is recorded as "(none)", which keeps it apart from an empty one. The
        // three lists grow together, so the same index in each belongs to the same failure.
        errors.push_back(error.value_or("(none)"));
        codes.push_back(errorCode);
        messages.push_back(errorMessage.value_or("(none)"));
    }
    std::vector<std::string> urls;
    std::vector<std::string> errors;
    std::vector<std::int32_t> codes;
    std::vector<std::string> messages;
};

// The length is compared first; otherwise the subtraction of unsigned sizes would wrap around when
// the ending is longer than the text.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class SelfServiceEndToEndTest : public EnrolledDeviceTest {
  protected:
    // Starts an entry as the enrolled holder, checks that no callback came from inside the call,
    // and runs the loop until the work is done. What the screen then holds is the final outcome,
    // an address or an error.
    std::shared_ptr<SelfServiceScreen> signedEntry(std::int64_t function) {
        auto screen = std::make_shared<SelfServiceScreen>();
        manager->createSelfServiceRequestWithFunction(function, kCompleteUrl, screen);
        EXPECT_TRUE(screen->urls.empty() && screen->errors.empty());  // never inside start()
        EXPECT_TRUE(drained());
        return screen;
    }
    // The same course for the access token. Both values may be absent: without an identity number
    // the service refuses the request, and without a mobile number the address leaves it out.
    std::shared_ptr<SelfServiceScreen> tokenEntry(const std::optional<std::string>& ssn,
                                                  const std::optional<std::string>& mobile) {
        auto screen = std::make_shared<SelfServiceScreen>();
        manager->createSelfServiceRequestWithSSN(ssn, mobile, kCompleteUrl, screen);
        EXPECT_TRUE(screen->urls.empty() && screen->errors.empty());
        EXPECT_TRUE(drained());
        return screen;
    }

    // Opens `url` as the web view would: the status and the page.
    std::pair<long, std::string> follow(const std::string& url) {
        // Gives status 0 and an empty page when no answer came or the connection failed, so a test
        // that expects 200 or 403 fails on it by itself. Opening an address uses up its signature
        // or token.
        std::optional<HttpResponse> response;
        HttpRequest request;
        request.url = url;
        HttpClient::shared().start(request, [&](HttpResponse r) { response = std::move(r); });
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return response.has_value(); }, kEventBound));
        if (!response || response->error) return {0, ""};
        return {response->status, std::string(response->body.begin(), response->body.end())};
    }
};

}  // namespace

TEST_F(SelfServiceEndToEndTest, SignedEntriesLeadToTheSelfServicePages) {
    auto users = UserManager::sharedManager();
    // The counters are read beforehand and compared as differences, so the test does not depend on
    // where the enrolment left them.
    const std::int64_t sequenceBefore = users->getClientSequenceNo();
    const std::int64_t counterBefore = users->getRequestCounter();

    const auto pin = signedEntry(QXSelfServiceRequest::kFunctionChangePin);
    ASSERT_EQ(pin->urls.size(), 1u) << (pin->errors.empty() ? "" : pin->messages[0]);
    const std::string url = pin->urls[0];
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the address begins with this text.
    EXPECT_EQ(url.rfind(std::string(kEntryAddress) +
                            "dazodoz-embedded-completeurl-authenticationmethods&mobileIdSignature=",
                        0),
              0u)
        << url;
    EXPECT_TRUE(endsWith(url, std::string("&functions=change-mobile-id-pin&completeUrl=") +
                                  kEncodedCompleteUrl + "&authenticationMethods=BANKID"))
        << url;
    // The session bound one sequence number, the signature the next; it asked for no
    // account or card facts.
    EXPECT_EQ(users->getClientSequenceNo(), sequenceBefore + 2);
    EXPECT_EQ(users->getRequestCounter(), counterBefore + 1);
    // Read before follow() makes a request of its own, while the last one recorded is still the
    // session request.
    const auto opened = testenvelope::openEnvelope(env.server().requests().back().body,
                                                   TestServiceEnvironment::vazaKey());
    ASSERT_TRUE(opened);
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg establish;
    ASSERT_TRUE(establish.initializeVizMsg(opened->innerBytes));
    EXPECT_FALSE(establish.returnAccountInfo);
    EXPECT_FALSE(establish.returnPaymentCardInfo);

    const auto [status, page] = follow(url);
    EXPECT_EQ(status, 200);
    EXPECT_NE(page.find("Endre PIN-kode"), std::string::npos);
    EXPECT_NE(page.find(holder().commonName), std::string::npos);
    auto entries = env.service().selfServiceEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, "mobileIdSignature");
    EXPECT_EQ(entries[0].nationalId, kIdNumber);
    EXPECT_EQ(entries[0].completeUrl, kCompleteUrl);
    // The signature was over a challenge that is now used up.
    EXPECT_EQ(follow(url).first, 403);

    const auto mobile = signedEntry(QXSelfServiceRequest::kFunctionChangeMobileNumber);
    ASSERT_EQ(mobile->urls.size(), 1u);
    EXPECT_NE(mobile->urls[0].find("&functions=change-or-insert-customer-mobile-number&"),
              std::string::npos);
    EXPECT_EQ(follow(mobile->urls[0]).first, 200);

    // A function without a page sends nothing.
    const std::size_t postsBefore = env.server().requests().size();
    // The number has no page behind it, so the entry fails on the device. The count of requests
    // proves that no challenge was asked for and no sequence number sent.
    const auto unknown = signedEntry(2);
    EXPECT_EQ(unknown->errors, std::vector<std::string>{"InvalidFunctionType"});
    EXPECT_EQ(env.server().requests().size(), postsBefore);
}

TEST_F(SelfServiceEndToEndTest, AccessTokenEntriesLeadToTheSelfServicePages) {
    const std::size_t postsBefore = env.server().requests().size();
    const unsigned level = VAZLogger::logLevel();
    VAZLogger::setLogLevel(5);
    // Held in an optional so that the capture can end before the test itself opens the address
    // with the token in it. The level is raised for the entry alone.
    std::optional<LogCapture> log(std::in_place);
    const auto withNumber = tokenEntry(kOtherPerson, "+4791234567");
    VAZLogger::setLogLevel(level);
    ASSERT_EQ(withNumber->urls.size(), 1u)
        << (withNumber->errors.empty() ? "" : withNumber->messages[0]);
    const std::string url = withNumber->urls[0];
    EXPECT_EQ(url.rfind(std::string(kEntryAddress) +
                            "dazodoz-embedded-completeurl-authenticationmethods-mobilephone"
                            "&accessToken=",
                        0),
              0u)
        << url;
    // The service's tokens begin with "+/": they only survive the address percent-encoded.
    EXPECT_NE(url.find("&accessToken=%2B%2F"), std::string::npos) << url;
    EXPECT_TRUE(endsWith(url, std::string("&completeUrl=") + kEncodedCompleteUrl +
                                  "&authenticationMethods=BANKID&mobilePhone=%2B4791234567"))
        << url;

    // Neither the identity number nor the address with its token reached the log.
    const std::string token = url.substr(url.find("&accessToken=") + 13, 20);
    EXPECT_FALSE(log->contains(kOtherPerson));
    EXPECT_FALSE(log->contains(token));
    log.reset();

    // One JSON POST, beside the transport.
    const auto requests = env.server().requests();
    // Exactly one request more than before: the token comes from a single call, with no session or
    // challenge beside it.
    ASSERT_EQ(requests.size(), postsBefore + 1);
    const auto& post = requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.host, TestServiceEnvironment::kApiHost);
    EXPECT_EQ(post.path, "/selfservice-api/ssnauthentication");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_EQ(post.header("Accept"), "application/json");
    // The whole body is compared, so the mobile number must not be sent along here; it appears
    // only in the address.
    EXPECT_EQ(std::string(post.body.begin(), post.body.end()),
              std::string("{\"socialSecurityNumber\":\"") + kOtherPerson + "\"}");

    const auto [status, page] = follow(url);
    EXPECT_EQ(status, 200);
    EXPECT_NE(page.find("+4791234567"), std::string::npos);
    const auto entries = env.service().selfServiceEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, "accessToken");
    EXPECT_EQ(entries[0].nationalId, kOtherPerson);
    EXPECT_EQ(entries[0].mobilePhone, "+4791234567");
    EXPECT_EQ(entries[0].functions, "change-or-insert-customer-mobile-number");
    EXPECT_EQ(follow(url).first, 403);  // a token is good once

    const auto withoutNumber = tokenEntry(kOtherPerson, std::nullopt);
    ASSERT_EQ(withoutNumber->urls.size(), 1u);
    // Without a number the client name loses its "-mobilephone" ending and the address stops after
    // the authentication methods, so no empty parameter is left behind.
    EXPECT_NE(withoutNumber->urls[0].find("?client=dazodoz-embedded-completeurl-"
                                          "authenticationmethods&accessToken="),
              std::string::npos);
    EXPECT_TRUE(endsWith(withoutNumber->urls[0], "&authenticationMethods=BANKID"));
    // Without a number nothing changes: the way back carries the error, so the application
    // does not say the profile has a new number.
    const auto [plainStatus, plainPage] = follow(withoutNumber->urls[0]);
    EXPECT_EQ(plainStatus, 200);
    // The return address stands inside HTML, so its ampersand is written &amp;, and the spaces of
    // the error text are percent-encoded.
    EXPECT_NE(plainPage.find("screen=home&amp;error=Mobilnummeret%20ble%20ikke%20endret."),
              std::string::npos)
        << plainPage;
    // The counterpart: the page opened with a number carries no error on its way back.
    EXPECT_EQ(page.find("error="), std::string::npos) << page;
}

// A page's form ticket is good for that page and holder only: the PIN page's ticket changes
// no number, the number page's sets no PIN, and a saved number is the holder's.
TEST_F(SelfServiceEndToEndTest, AFormTicketIsGoodOnlyOnItsOwnPage) {
    // Opens the page of a function and cuts the ticket out of its form, from behind the marker up
    // to the next quotation mark: value="ab12" gives ab12. Returns an empty string when there is
    // no address or no ticket, which the callers check before they use it.
    const auto ticketOf = [&](std::int64_t function) {
        const auto entry = signedEntry(function);
        EXPECT_EQ(entry->urls.size(), 1u);
        if (entry->urls.empty()) return std::string();
        const std::string page = follow(entry->urls[0]).second;
        const std::string marker = "name=\"ticket\" value=\"";
        const auto at = page.find(marker);
        if (at == std::string::npos) return std::string();
        const auto from = at + marker.size();
        return page.substr(from, page.find('"', from) - from);
    };
    // Sends a form the way a browser would and gives back the status and the page; status 0 stands
    // for no answer.
    const auto post = [&](const char* path, const std::string& form) {
        std::optional<HttpResponse> response;
        HttpRequest request;
        request.method = "POST";
        request.url = std::string("https://") + TestServiceEnvironment::kApiHost + path;
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body.assign(form.begin(), form.end());
        HttpClient::shared().start(request, [&](HttpResponse r) { response = std::move(r); });
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return response.has_value(); }, kEventBound))
            << "no answer to the form came";
        if (!response || response->error) return std::pair<long, std::string>{0, ""};
        return std::pair<long, std::string>{
            response->status, std::string(response->body.begin(), response->body.end())};
    };
    const std::string numberBefore = holder().mobileNumber;
    const std::string pinBefore = holder().pin;

    const std::string pinTicket = ticketOf(QXSelfServiceRequest::kFunctionChangePin);
    ASSERT_FALSE(pinTicket.empty());
    EXPECT_EQ(post(devserver::SelfServiceApi::kMobileNumberPath,
                   "ticket=" + pinTicket + "&mobileNumber=98765432")
                  .first,
              403);
    const std::string numberTicket = ticketOf(QXSelfServiceRequest::kFunctionChangeMobileNumber);
    ASSERT_FALSE(numberTicket.empty());
    // The two PINs agree and the ticket is unused, so the refusal can only come from the ticket
    // belonging to the other page.
    EXPECT_EQ(post(devserver::SelfServiceApi::kPinPath,
                   "ticket=" + numberTicket + "&pin=1357&pinAgain=1357")
                  .first,
              403);
    EXPECT_EQ(holder().mobileNumber, numberBefore);
    EXPECT_EQ(holder().pin, pinBefore);

    // The same ticket that was just refused on the PIN page: a try on the wrong page does not use
    // it up, and on its own page it still works.
    const auto saved = post(devserver::SelfServiceApi::kMobileNumberPath,
                            "ticket=" + numberTicket + "&mobileNumber=98765432");
    EXPECT_EQ(saved.first, 200);
    EXPECT_NE(saved.second.find("id=\"return\""), std::string::npos) << saved.second;
    EXPECT_EQ(holder().mobileNumber, "98765432");
    // Used once.
    EXPECT_EQ(post(devserver::SelfServiceApi::kMobileNumberPath,
                   "ticket=" + numberTicket + "&mobileNumber=41234567")
                  .first,
              403);
    // The refused second form named another number, so an unchanged value shows that the refusal
    // came before anything was stored.
    EXPECT_EQ(holder().mobileNumber, "98765432");
}

TEST_F(SelfServiceEndToEndTest, TheServiceTradesATokenOnlyForOneWholeJsonObject) {
    // Posts a body as it stands, past the client's own JSON writer, which would not produce the
    // malformed ones. Returns 0 when no answer came.
    const auto post = [&](const std::string& body) {
        std::optional<HttpResponse> response;
        HttpRequest request;
        request.method = "POST";
        request.url = std::string("https://") + TestServiceEnvironment::kApiHost +
                      "/selfservice-api/ssnauthentication";
        request.headers = {{"Content-Type", "application/json"}};
        request.body.assign(body.begin(), body.end());
        HttpClient::shared().start(request, [&](HttpResponse r) { response = std::move(r); });
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return response.has_value(); }, kEventBound))
            << "no answer to the token request came";
        return response && !response->error ? response->status : 0L;
    };
    const std::string person = kOtherPerson;
    EXPECT_EQ(post(R"({"socialSecurityNumber":")" + person + "\"}"), 200);
    // In turn: a second object after the first, a name with an escaped NUL that would look right
    // to code that stops reading at the NUL, and a comma with nothing after it. Each holds the
    // valid number, so a lenient reader would hand out a token.
    const std::string refused[] = {
        R"({"socialSecurityNumber":")" + person + R"("} {"more":1})",
        R"({"socialSecurityNumber\u0000x":")" + person + "\"}",
        R"({"socialSecurityNumber":")" + person + R"(",})",
    };
    for (const std::string& body : refused) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post(body), 400);
    }
}

TEST_F(SelfServiceEndToEndTest, FailuresReachTheScreenAsKeyCodeAndMessage) {
    // The service's own refusals.
    const auto missing = tokenEntry(std::nullopt, std::nullopt);
    EXPECT_EQ(missing->errors, std::vector<std::string>{"SSN_NOT_PRESENT"});
    EXPECT_EQ(missing->messages, std::vector<std::string>{"Mangler fødselsnummer."});
    // A number is present but not valid: the service's own key, code and message must reach the
    // screen unchanged.
    const auto invalid = tokenEntry("123", std::nullopt);
    EXPECT_EQ(invalid->errors, std::vector<std::string>{"INVALID_SSN"});
    EXPECT_EQ(invalid->codes, std::vector<std::int32_t>{4001});
    EXPECT_EQ(invalid->messages, std::vector<std::string>{"Fødselsnummeret er ikke gyldig."});
    // Applies to the next request of this type only, so the entry after it meets a working service
    // again.
    env.service().failNext(VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType, 62,
                           "MID2ERR_ID_INACTIVE", "En annen enhet er aktivert.");
    const auto inactive = signedEntry(QXSelfServiceRequest::kFunctionChangePin);
    EXPECT_EQ(inactive->errors, std::vector<std::string>{"MID2ERR_ID_INACTIVE"});
    EXPECT_EQ(inactive->codes, std::vector<std::int32_t>{62});
    env.server().injectFault({TestFault::Kind::DropConnection});
    const auto lost = signedEntry(QXSelfServiceRequest::kFunctionChangePin);
    EXPECT_EQ(lost->errors, std::vector<std::string>{"RequestFailed"});
    EXPECT_EQ(lost->messages, std::vector<std::string>{"Forespørselet mislyktes"});
    // Counters that cannot be saved: nothing is sent, and the screen hears it as a local
    // error.
    auto users = UserManager::sharedManager();
    const std::int64_t sequence = users->getClientSequenceNo();
    // The counter is at the largest value its type can hold, so there is no next number to bind.
    // The entry must stop before sending, since a request whose number was not saved could use the
    // same number twice.
    users->currentUser()->clientSequenceNo = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(users->save());
    const std::size_t postsBefore = env.server().requests().size();
    const auto spent = signedEntry(QXSelfServiceRequest::kFunctionChangePin);
    EXPECT_EQ(spent->errors, std::vector<std::string>{"CounterNotSaved"});
    EXPECT_EQ(spent->codes, std::vector<std::int32_t>{0});
    EXPECT_EQ(spent->messages, std::vector<std::string>{"Forespørselet mislyktes"});
    EXPECT_EQ(env.server().requests().size(), postsBefore);
    // Puts the old value back and saves it, so the device's counters are in order again for the
    // rest of the test.
    users->currentUser()->clientSequenceNo = sequence;
    ASSERT_TRUE(users->save());

    // Replies a broken API could give.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string body;
        std::string error;
        // A negative code marks a case whose code and text come from the network layer: there it
        // is enough that the code is not 0 and the message not empty.
        std::int32_t code;
        std::string message;
    };
    std::string body;
    // Takes the place of the service's token route for the rest of the test. The handler reads the
    // body through a reference, so the loop can give each case its own reply without setting a new
    // route.
    env.server().route(TestServiceEnvironment::kApiHost, "/selfservice-api/ssnauthentication",
                       [&](const RecordedRequest&) {
                           TestReply reply;
                           // Each reply goes out with status 500, also those that contain a token,
                           // so the cases differ in their body alone.
                           reply.status = 500;
                           reply.body.assign(body.begin(), body.end());
                           return reply;
                       });
    // The code "423" arrives as text and must come out as the number 423. An empty object is valid
    // JSON that says nothing, so the screen hears a failure with no key and no message, not a JSON
    // error.
    const std::vector<Case> cases = {
        {"not JSON", [] {}, "<html>Feil</html>", "JSON_ERROR", 0,
         "Could not process JSON response from server."},
        // A token cut short or followed by more would open the pages with a wrong one.
        {"a token with an escaped NUL", [] {}, R"({"accessToken":"tok\u0000en"})", "JSON_ERROR", 0,
         "Could not process JSON response from server."},
        {"a token with text after the reply", [] {}, R"({"accessToken":"tok"}<html>)", "JSON_ERROR",
         0, "Could not process JSON response from server."},
        {"an error whose code is text", [] {},
         R"({"message":"LOCKED","code":"423","details":"Kontoen er sperret."})", "LOCKED", 423,
         "Kontoen er sperret."},
        {"no token and nothing said", [] {}, "{}", "(none)", 0, "(none)"},
        {"the connection lost",
         [&] { env.server().injectFault({TestFault::Kind::DropConnection}); }, "{}",
         "NETWORK_ERROR", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Body and fault have to be set before the entry starts, because the reply is made while
        // tokenEntry() runs the loop.
        body = c.body;
        c.arrange();
        const auto screen = tokenEntry(kOtherPerson, std::nullopt);
        // Must hold before index 0 is read. Exactly one error and no address: a broken reply may
        // neither be reported twice nor still open a page.
        ASSERT_EQ(screen->errors.size(), 1u);
        EXPECT_TRUE(screen->urls.empty());
        EXPECT_EQ(screen->errors[0], c.error);
        if (c.code >= 0) {
            EXPECT_EQ(screen->codes[0], c.code);
            EXPECT_EQ(screen->messages[0], c.message);
        } else {
            EXPECT_NE(screen->codes[0], 0);
            EXPECT_FALSE(screen->messages[0].empty());
        }
    }
}
