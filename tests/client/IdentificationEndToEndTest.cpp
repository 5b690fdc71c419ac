/*
 * Takes sign requests from web pages and from other apps through the client and checks both ends:
 * what the screen hears, and what the service received and keeps. A test places an order with the
 * identification service, loads it with loadWeb or loadApp, and passes the loaded request's
 * challenge, source message, policy and response address on to the manager, through identify() or
 * directly. The outcome lands in an Approval, which wait() watches while it runs the main loop;
 * placed() and requestsTo() then read the service's side. The service runs inside the test
 * process, so tests can change its routes, drop its connections or call its handler themselves. A
 * request must have finished loading before its fields are used for an approval.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

#include "CVC.h"
#include "DelayRelay.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "Hexify.h"
#include "HttpClient.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "PkiKeyConfiguration.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "RecordingURLLauncher.h"
#include "RequestInstance.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"
#include "TestEnvelope.h"
#include "TestServiceEnvironment.h"
#include "TextEncoding.h"
#include "URLParser.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;
using devserver::PlacedSignRequest;
using devserver::SignRequestOrder;

constexpr const char* kWebHost = TestServiceEnvironment::kWebHost;

// A screen approving a request: hears the one outcome.
class Approval : public QXSDaruIdentityRequestCallback {
  public:
    void daruIdentityRequestSuccess(const std::string& response) override {
        successes.push_back(response);
        onMainLoop = MainLoop::main().isLoopThread();
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t) override {
        messages.push_back(message);
        headings.push_back(heading);
    }
    // Notes the code and then lets the base class go on with the refusal. The tests find one
    // message beside each code, so a refusal with a code still counts as one outcome.
    void daruIdentityRequestRefused(std::int32_t errorCode,
                                    const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading) override {
        codes.push_back(errorCode);
        QXSDaruIdentityRequestCallback::daruIdentityRequestRefused(errorCode, message, heading);
    }
    void daruIdentityRequestEstablishNewSMSSession() override { ++newSmsSessions; }

    // Leaves out `codes` and `headings`, since each of them accompanies an entry in `messages`. A
    // refusal with a code gives one code, one heading and one message, and counts as 1.
    std::size_t calls() const { return successes.size() + messages.size() + newSmsSessions; }
    // Gives the newest failure. An empty string means that no failure was heard, while "(none)"
    // means one that came without a text, so the two look different in a failed comparison.
    std::string failureText() const {
        return messages.empty() ? "" : messages.back().value_or("(none)");
    }

    std::vector<std::string> successes;
    std::vector<std::optional<std::string>> messages;
    std::vector<std::optional<std::string>> headings;
    // The codes of the service's error replies among the failures.
    std::vector<std::int32_t> codes;
    std::size_t newSmsSessions = 0;
    // Set at each success, from the thread on which the callback ran.
    bool onMainLoop = false;
};

// A screen that takes what the service holds of a request answered before.
class AnsweredAware : public Approval {
  public:
    // Nothing is passed on to the base class. This override fills `messages` and `headings`
    // itself, so wait() sees one call and failureText() still works, while `codes` stays empty.
    void daruIdentityRequestAnswered(const AnsweredRequest& told) override {
        answered.push_back(told);
        // Counted among the calls as a failure would be.
        messages.push_back(told.message);
        headings.push_back(told.heading);
    }
    std::vector<AnsweredRequest> answered;
};

// Counts the sign request's callbacks.
struct LoadTarget {
    void requestLoaded() { ++loaded; }
    int loaded = 0;
};

// Makes the hex form in which a web payload is handed over, byte for byte, so that a test can
// alter the JSON and load it again.
std::string hexOf(std::string_view text) {
    return stringByHexifyingData(Bytes(text.begin(), text.end()));
}

// The query value of `name` as the server received it.
std::string queryValue(const RecordedRequest& request, const std::string& name) {
    // URLParser takes a whole address, so the bare query is put behind a made-up one. A name that
    // is absent gives an empty string.
    return URLParser("x://y?" + request.query).valueForVariable(name).value_or("");
}

class IdentificationEndToEndTest : public EnrolledDeviceWithLauncherTest {
  protected:
    IdentificationEndToEndTest() : EnrolledDeviceWithLauncherTest({"http", "https", "butikkapp"}) {}

    devserver::IdentificationService& identification() { return env.service().identification(); }

    // A web page's request, loaded as the launch URL hands it over.
    std::shared_ptr<QXSignRequest> loadWeb(const std::string& payload) {
        // The callback must not come from within the call itself, hence the check for 0 before the
        // loop runs. After the first callback the loop is run until idle, so that a second one
        // would be caught by the final count. A load that fails calls back too, so callers have to
        // look at `valid` themselves.
        auto target = std::make_shared<LoadTarget>();
        auto request = QXSignRequest::initWithString(payload, target, &LoadTarget::requestLoaded);
        EXPECT_EQ(target->loaded, 0);
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return target->loaded > 0; }, kEventBound));
        MainLoop::main().runUntilIdle();
        EXPECT_EQ(target->loaded, 1);
        return request;
    }

    std::shared_ptr<QXSignRequest> loadApp(const devserver::AppToAppValues& values,
                                           const std::string& respurl) {
        auto target = std::make_shared<LoadTarget>();
        auto request =
            QXSignRequest::initWithPse({.pse = values.pse,
                                        .e = values.e,
                                        .m = values.m,
                                        .op = values.op,
                                        .respurl = respurl,
                                        .cancelurl = respurl + "/avbryt"},
                                       env.daruUrl(), target, &LoadTarget::requestLoaded);
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return target->loaded > 0; }, kEventBound));
        return request;
    }

    // Approves an identification with `pin`, as the approval form does.
    template <class Target = Approval>
    std::shared_ptr<Target> identify(const QXSignRequest& request, const std::string& pin) {
        // Target is Approval or a class derived from it. The values come from the loaded request,
        // and the extra step before the end is asked for unless the request came from another app.
        // A failed wait is recorded but the object is still returned, so callers assert on its
        // contents before they index into it.
        auto approval = std::make_shared<Target>();
        manager->prepareIdentificationWithChallenge(
            {.challenge = "PrepareIdentify",
             .pinCode = SecretText(pin),
             .merchantChallenge = request.challenge,
             .sourceMessage = request.sourceMsg,
             .policyId = request.policyId,
             .oneMoreStepBeforeFinalize = request.source != QXSignRequest::kSourceAppToApp,
             .url = request.responseUrl},
            approval);
        EXPECT_TRUE(wait(*approval));
        return approval;
    }

    // True only for exactly one outcome. The loop runs on until idle after the first call, so that
    // a second callback makes the result false, as a timeout does. The object must be fresh: one
    // that has already heard something would end the wait at once.
    static bool wait(const Approval& approval) {
        const bool done =
            MainLoop::main().runUntil([&] { return approval.calls() > 0; }, kEventBound);
        MainLoop::main().runUntilIdle();
        return done && approval.calls() == 1;
    }

    // Returns a snapshot, which does not follow later changes; tests ask again after each step. A
    // request the service does not know makes value() throw.
    PlacedSignRequest placed(const QXSignRequest& request) {
        return identification().placedRequest(request.requestId.value_or("")).value();
    }

    // Matches the path exactly, with the query kept apart from it, and lists the requests in the
    // order the server holds them. Earlier traffic is included, so tests that look for new
    // requests take a count first and compare against it.
    std::vector<RecordedRequest> requestsTo(const std::string& path) {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : env.server().requests()) {
            if (request.path == path) found.push_back(request);
        }
        return found;
    }
};

}  // namespace

// Follows one web identification from payload to approval and looks at each exchange as the server
// recorded it: the fetch, the session set-up and the answer.
TEST_F(IdentificationEndToEndTest, AWebRequestIsFetchedWithItsCookieAndApprovedWithThePin) {
    SignRequestOrder order;
    order.text = "Logg inn hos Butikken – «Ærlig»";
    order.basketDescription = "Sko og sokker";
    const std::string payload = identification().placeWebRequest(kWebHost, order);

    // The level is raised before the load, so that both the load and the approval are logged in
    // detail for the search at the end. The former level is put back once the approval is over.
    const unsigned level = VAZLogger::logLevel();
    VAZLogger::setLogLevel(5);
    LogCapture log;
    const auto request = loadWeb(payload);
    ASSERT_TRUE(request->valid);
    // Taken before the approval, for the request id, reference and session that the following
    // checks compare with.
    const PlacedSignRequest before = placed(*request);
    EXPECT_EQ(request->source, 1);
    EXPECT_EQ(request->errorType, 0);
    EXPECT_EQ(request->type, 2);
    EXPECT_EQ(request->text, order.text);
    EXPECT_EQ(request->challenge, order.challenge);
    // The test set only the text and the basket on the order, so this and the next values are
    // defaults from the order or the service.
    EXPECT_EQ(request->merchant, 1234);
    EXPECT_EQ(request->merchantSkin, 7);
    EXPECT_EQ(request->policyId, "20");
    EXPECT_EQ(request->userAgent, "safari");
    EXPECT_EQ(request->shoppingBasketDescription, "Sko og sokker");
    ASSERT_TRUE(request->sourceMsg);
    EXPECT_EQ(request->sourceMsg->getReference(), before.reference);
    EXPECT_EQ(request->responseUrl,
              "https://" + std::string(kWebHost) + "/daru/service?rid=" + before.requestId);
    // The session's cookie, whose value ends in base64 padding, went with the fetch whole.
    ASSERT_TRUE(before.sessionId.ends_with("=="));
    EXPECT_EQ(request->sessionCookie, "JSESSIONID=" + before.sessionId);
    const auto reloads = requestsTo("/daru/reload");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0].method, "GET");
    // The loaded request knew only its id and cookie for this fetch. An exact comparison also
    // shows that nothing else was put in the query.
    EXPECT_EQ(reloads[0].query, "rid=" + before.requestId + "&format=json");
    EXPECT_EQ(reloads[0].header("Cookie"), "JSESSIONID=" + before.sessionId);

    // The device has talked to this path before, so only the growth is compared: the approval adds
    // one post.
    const std::size_t postsBefore = requestsTo("/vaza/service").size();
    const auto approval = identify(*request, kPin);
    VAZLogger::setLogLevel(level);
    ASSERT_EQ(approval->successes.size(), 1u) << approval->failureText();
    // For a web page's request the success text is the completion address, where the browser is to
    // go next.
    EXPECT_EQ(approval->successes[0], order.completeUrl);
    EXPECT_TRUE(approval->onMainLoop);
    const PlacedSignRequest after = placed(*request);
    EXPECT_EQ(after.state, PlacedSignRequest::State::Approved);
    EXPECT_EQ(after.approvedBy, kIdNumber);
    EXPECT_TRUE(after.answeredWithRedirect);
    // An identification has no card code. The query still carries the parameter with the literal
    // text "(null)", and the service keeps it like that.
    EXPECT_EQ(after.cvc2, "(null)");

    // The establish session named the request's policy; the answer went as a GET with
    // the card code's place in the query.
    const auto posts = requestsTo("/vaza/service");
    ASSERT_EQ(posts.size(), postsBefore + 1);
    // The body is enciphered, so it is opened with the service's key and its inner bytes are
    // parsed as the message. This shows that the policy reached the service inside the envelope,
    // which the plain request could not show.
    const auto opened =
        testenvelope::openEnvelope(posts.back().body, TestServiceEnvironment::vazaKey());
    ASSERT_TRUE(opened);
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg establish;
    ASSERT_TRUE(establish.initializeVizMsg(opened->innerBytes));
    EXPECT_EQ(establish.policyId, "20");
    const auto answers = requestsTo("/daru/service");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].method, "GET");
    EXPECT_TRUE(
        answers[0].query.starts_with("rid=" + before.requestId + "&format=json&signresponse="))
        << answers[0].query;
    EXPECT_TRUE(answers[0].query.ends_with("&cvc2=(null)"));

    // Neither the cookie, the signed answer nor the PIN reached the log.
    for (const std::string& secret :
         {before.sessionId, queryValue(answers[0], "signresponse"), std::string(kPin)}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
}

TEST_F(IdentificationEndToEndTest, AWrongPinIsRefusedWithTheServiceTextAndTheRequestWaits) {
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, {}));
    ASSERT_TRUE(request->valid);
    // A wrong PIN still travels all the way: the session is set up and the answer is sent, and it
    // is the service that refuses it.
    const auto refused = identify(*request, "1111");
    EXPECT_TRUE(refused->successes.empty());
    EXPECT_EQ(refused->failureText(), "Feil PIN-kode. Prøv igjen.");
    ASSERT_EQ(refused->headings.size(), 1u);
    // The error's name is no heading: a screen that shows the heading would show the name.
    EXPECT_EQ(refused->headings.back(), std::nullopt);
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);
    // The first wrong PIN brings the count to 1. It must still be 1 after the repeat below, and a
    // right PIN takes it back to 0.
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 1);

    // The same answer posted again: the challenge it was signed over is spent, so it is
    // refused before its PIN is checked, and the wrong PIN counts once.
    const auto answers = requestsTo(devserver::IdentificationService::kServicePath);
    ASSERT_EQ(answers.size(), 1u);
    // The recorded request goes straight to the service's handler, without the client or the
    // network. The status is 200 although nothing is approved, so the status alone does not tell a
    // refusal; the count and the state do.
    const devserver::Reply reposted = identification().handle(answers[0]);
    EXPECT_EQ(reposted.status, 200);
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 1);
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);

    // The request loaded at the start is used again without a new fetch. identify() sets up a new
    // session, so this answer is signed over a new challenge.
    const auto approved = identify(*request, kPin);
    ASSERT_EQ(approved->successes.size(), 1u) << approved->failureText();
    EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 0);
    // An answered request cannot be answered again.
    const auto again = identify(*request, kPin);
    // Unlike the wrong PIN, this refusal comes with a heading.
    EXPECT_EQ(again->failureText(), "Forespørselen er allerede besvart.");
    ASSERT_EQ(again->headings.size(), 1u);
    EXPECT_EQ(again->headings.back(), "Identifisering avvist");
}

// The service's refusals keep their codes: a wrong PIN, and the third one, which blocks the
// PIN, so that a screen can lead to self-service instead of showing the text alone. A
// failure of the service's own pages carries none.
TEST_F(IdentificationEndToEndTest, ARefusalKeepsTheServicesCodeUpToTheBlockedPin) {
    // A refusal on the service's page: a failure without a code.
    const auto answered = loadWeb(identification().placeWebRequest(kWebHost, {}));
    ASSERT_TRUE(answered->valid);
    ASSERT_EQ(identify(*answered, kPin)->successes.size(), 1u);
    const auto again = identify(*answered, kPin);
    EXPECT_EQ(again->failureText(), "Forespørselen er allerede besvart.");
    // The refusal is told through the plain failure callback, so there is a message but no code.
    EXPECT_TRUE(again->codes.empty());

    const auto request = loadWeb(identification().placeWebRequest(kWebHost, {}));
    ASSERT_TRUE(request->valid);
    std::vector<std::int32_t> codes;
    // Every attempt reuses the same loaded request, since a refusal leaves it pending. The wrong
    // PINs give 2, 2 and then 3, the third being the one that blocks.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto refused = identify(*request, "1111");
        ASSERT_EQ(refused->codes.size(), 1u) << attempt;
        codes.push_back(refused->codes[0]);
        ASSERT_EQ(refused->messages.size(), 1u);
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{2, 2, 3}));
    // The right PIN no longer helps and gets the same code 3, so the block belongs to the user's
    // PIN and not to the wrong attempts.
    const auto blocked = identify(*request, kPin);
    ASSERT_EQ(blocked->codes, std::vector<std::int32_t>{3});
    EXPECT_EQ(blocked->failureText(),
              "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.");
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);
}

// The placeholder PIN answers only requests that ask for no PIN: where the holder's PIN is
// asked for, the service refuses it, even from a holder whose own PIN has the same digits.
TEST_F(IdentificationEndToEndTest, ThePlaceholderPinNeverAnswersARequestThatAsksForThePin) {
    // The holder's PIN is first changed to the placeholder digits. Without this the refusals below
    // could be put down to an ordinary wrong PIN.
    auto changed = std::make_shared<RecordingScreen>();
    manager->createChangePinRequest(kPin, QXSDazodozSecureManager::kPlaceholderPin, changed);
    ASSERT_TRUE(drained());
    ASSERT_TRUE(changed->codes.empty()) << changed->firstError();
    ASSERT_EQ(env.service().enrolledUser(kIdNumber)->pin, QXSDazodozSecureManager::kPlaceholderPin);

    // Requests with the signature digits 2 and 4 ask for the PIN, and one with 3 does not. Two
    // requests are refused in a row here, and the count stays at 0 after each.
    for (const char digit : {'2', '4'}) {
        SCOPED_TRACE(digit);
        SignRequestOrder order;
        order.signatureDigit = digit;
        const auto request = loadWeb(identification().placeWebRequest(kWebHost, order));
        ASSERT_TRUE(request->valid);
        const auto refused = identify(*request, QXSDazodozSecureManager::kPlaceholderPin);
        EXPECT_TRUE(refused->successes.empty());
        EXPECT_EQ(refused->failureText(), "Feil PIN-kode. Prøv igjen.");
        EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);
        // Not a wrong guess of the holder's: nothing is counted against them.
        EXPECT_EQ(env.service().enrolledUser(kIdNumber)->pinTries, 0);
    }
    // A request that asks for no PIN takes it.
    SignRequestOrder withoutPin;
    // The digit is all that differs from the refused orders, so it is what decides whether the
    // placeholder is taken.
    withoutPin.signatureDigit = '3';
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, withoutPin));
    const auto approved = identify(*request, QXSDazodozSecureManager::kPlaceholderPin);
    ASSERT_EQ(approved->successes.size(), 1u) << approved->failureText();
}

// The service reads an approval only under its environment's identification key
// identifier: a device that named another environment's would have every approval refused.
TEST_F(IdentificationEndToEndTest, AnApprovalUnderAnotherEnvironmentsKeyIdentifierIsNotRead) {
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, {}));
    ASSERT_TRUE(request->valid);
    // The device's answer reaches the service with the production key identifier in place
    // of its own.
    env.server().route(
        kWebHost, devserver::IdentificationService::kServicePath, [this](RecordedRequest sent) {
            // The request is taken by value, because its query is rewritten. With
            // "a=1&signresponse=AB&cvc2=x" the name starts at 4, the value runs from 17 to 19, and
            // those two characters are replaced.
            const std::string name = "signresponse=";
            const auto start = sent.query.find(name);
            // Traffic without an answer in its query goes to the service untouched.
            if (start == std::string::npos) return identification().handle(sent);
            const auto from = start + name.size();
            // When the answer is the last parameter there is no "&" after it and find gives npos,
            // so the end of the query is used.
            const auto to = std::min(sent.query.find('&', from), sent.query.size());
            auto frame =
                testenvelope::parseFrame(reference::hex(sent.query.substr(from, to - from)));
            if (!frame || frame->fields.empty()) return identification().handle(sent);
            // The first field of the frame holds the key identifier. Only that field is changed
            // and the others are kept, so the identifier is what the service stumbles over.
            frame->fields[0] = testenvelope::int32Field(
                static_cast<std::int32_t>(pkiKeyIdFor(PkiService::Ips, "PROD")));
            sent.query.replace(from, to - from,
                               stringByHexifyingData(testenvelope::buildFrame(*frame)));
            return identification().handle(sent);
        });
    const auto refused = identify(*request, kPin);
    EXPECT_TRUE(refused->successes.empty());
    EXPECT_EQ(refused->failureText(), "Godkjenningen kunne ikke leses.");
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);

    // The same answer with its own key identifier is read and approves.
    env.server().route(
        kWebHost, devserver::IdentificationService::kServicePath,
        [this](const RecordedRequest& sent) { return identification().handle(sent); });
    const auto approved = identify(*request, kPin);
    ASSERT_EQ(approved->successes.size(), 1u) << approved->failureText();
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Approved);
}

// An approval needs the next value of a stored counter. When there is none it must end before
// anything goes out, because the service would otherwise see a number the device has not kept.
TEST_F(IdentificationEndToEndTest, CountersThatCannotBeSavedSendNothing) {
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, {}));
    ASSERT_TRUE(request->valid);
    auto users = UserManager::sharedManager();
    // The largest 64-bit value has no successor. It is saved first, so that the approval starts
    // from stored data with the counter at its end.
    users->currentUser()->clientSequenceNo = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(users->save());
    const std::size_t postsBefore = requestsTo("/vaza/service").size();
    const auto approval = identify(*request, kPin);
    EXPECT_TRUE(approval->successes.empty());
    EXPECT_EQ(approval->failureText(), QXSDaruIdentityRequest::genericFailureText());
    // Neither the session set-up nor the answer was sent. The second path can be compared with
    // empty, since a web request is loaded from /daru/reload and not from /daru/service.
    EXPECT_EQ(requestsTo("/vaza/service").size(), postsBefore);
    EXPECT_TRUE(requestsTo("/daru/service").empty());
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);
}

TEST_F(IdentificationEndToEndTest, AWebRequestFetchedWithAnotherCookieIsNotValid) {
    const std::string payload = identification().placeWebRequest(kWebHost, {});
    // The payload is hex over Latin-1 JSON, so it is decoded to text, changed and encoded again.
    const std::string json = textFromLatin1(*dataByDeHexifying(payload));
    const auto cookieAt = json.find("JSESSIONID=") + std::strlen("JSESSIONID=");
    std::string forged = json;
    // Four characters of the session value are overwritten in place. The length and everything
    // else in the payload stay as they were, so only the cookie is wrong.
    forged.replace(cookieAt, 4, "AAAA");
    const auto request = loadWeb(hexOf(forged));
    EXPECT_FALSE(request->valid);
    // The load calls back although the service refused the fetch, and the request then has no
    // text. The single fetch below shows that it was not tried again.
    EXPECT_EQ(request->errorType, 2);
    EXPECT_FALSE(request->text);
    EXPECT_EQ(requestsTo("/daru/reload").size(), 1u);
}

// Follows the return address through its forms: as the merchant registered it, as the caller hands
// it over with its reserved characters escaped, as the body carries it escaped once more, and as
// the request shows it decoded.
TEST_F(IdentificationEndToEndTest, AnAppToAppRequestIsPostedEscapedAndAnsweredWithAPe) {
    SignRequestOrder order;
    // \xE6 is "æ" as one Latin-1 byte, which is why it is escaped as the single %E6 in the address
    // below and not as the two bytes of UTF-8.
    order.returnAddress = "butikkapp://svar?ordre=7&x=\xE6";
    const auto values = identification().placeAppRequest(kWebHost, order);
    const std::string respurl = "butikkapp://svar%3Fordre%3D7%26x%3D%E6";
    const auto request = loadApp(values, respurl);
    ASSERT_TRUE(request->valid);
    EXPECT_EQ(request->source, 2);
    // The address is decoded to UTF-8 here, while the cancel address keeps the escaped form in
    // which it was given.
    EXPECT_EQ(request->bxRespUrl, "butikkapp://svar?ordre=7&x=æ");
    EXPECT_EQ(request->cancelUrl, respurl + "/avbryt");

    // The body as the service received it: "&" and "=" stay, everything else is escaped,
    // a "%" already in a value again.
    const auto loads = requestsTo("/daru/service");
    // An app's request is loaded by a post to the same path that later takes its answer. The load
    // is therefore entry 0 in this list and the answer entry 1.
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].method, "POST");
    EXPECT_EQ(loads[0].query, "format=json");
    const std::string body(loads[0].body.begin(), loads[0].body.end());
    std::string pse;
    // Builds the expected form of the base64 value: "a+b/c=" becomes "a%2Bb%2Fc=", with the
    // padding left alone because "=" is not escaped in this body.
    for (const char c : values.pse) pse += c == '+' ? "%2B" : c == '/' ? "%2F" : std::string(1, c);
    EXPECT_TRUE(body.starts_with("PSE=" + pse + "&E=")) << body;
    // A "%" becomes "%25", so the "%3F" in the return address arrives as "%253F" and the "%20" in
    // the merchant's name as "%2520". The return address travels under the name ERU.
    EXPECT_TRUE(
        body.ends_with("&M=Butikken%2520AS&op=identify&ERU=butikkapp%3A%2F%2Fsvar%253Fordre"
                       "%253D7%2526x%253D%25E6"))
        << body;
    // The service read the values back as they were, and gave the device its session.
    const PlacedSignRequest loaded = placed(*request);
    // The service undoes one level of escaping, which gives exactly what the caller handed over.
    EXPECT_EQ(loaded.callerReturnAddress, respurl);
    EXPECT_EQ(request->sessionCookie, "JSESSIONID=" + loaded.sessionId);

    const auto approval = identify(*request, kPin);
    ASSERT_EQ(approval->successes.size(), 1u) << approval->failureText();
    const PlacedSignRequest answered = placed(*request);
    EXPECT_EQ(answered.state, PlacedSignRequest::State::Approved);
    EXPECT_FALSE(answered.answeredWithRedirect);
    // An app gets no redirect. Its success is a small JSON text with the answer and the return
    // address, still escaped, for the caller to take apart.
    EXPECT_EQ(approval->successes[0],
              "{\"PE\": \"" + answered.pe + "\",\"address\": \"" + respurl + "\"}");
    const auto answers = requestsTo("/daru/service");
    ASSERT_EQ(answers.size(), 2u);
    // The session cookie received with the load goes back with the answer, and so ties the two
    // posts together.
    EXPECT_EQ(answers[1].header("Cookie"), "JSESSIONID=" + loaded.sessionId);
}

// Anyone can make up a link with values the service does not know: its error page for the
// caller opens nothing on its own, and the load ends like any refused one, letting go of
// whoever waited for it.
TEST_F(IdentificationEndToEndTest, AnUnknownAppToAppRequestOpensNothingAndEndsItsLoad) {
    // A real order is placed so that the other values are good ones; only `pse` is unknown to the
    // service.
    auto values = identification().placeAppRequest(kWebHost, {});
    values.pse = "UKJENT";
    // An ordinary address, one with a script scheme and none at all. The outcome is the same for
    // the three, so the return address plays no part in a refused load.
    for (const std::optional<std::string>& returnAddress :
         {std::optional<std::string>("https://butikken.example/svar%3Fordre%3D7"),
          std::optional<std::string>("javascript:alert(1)//"), std::optional<std::string>()}) {
        SCOPED_TRACE(returnAddress.value_or("(none)"));
        auto target = std::make_shared<LoadTarget>();
        auto request =
            QXSignRequest::initWithPse({.pse = values.pse,
                                        .e = values.e,
                                        .m = values.m,
                                        .op = values.op,
                                        .respurl = returnAddress},
                                       env.daruUrl(), target, &LoadTarget::requestLoaded);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return target->loaded > 0; }, kEventBound))
            << "waited for the refused load to call back";
        MainLoop::main().runUntilIdle();
        EXPECT_EQ(target->loaded, 1);
        // The request no longer holds its callback's target.
        EXPECT_EQ(target.use_count(), 1);
        EXPECT_TRUE(launcher->opened.empty());
        EXPECT_FALSE(request->valid);
        EXPECT_EQ(request->errorType, 3);
        // Dropping the last local pointer must free the request. If a pending load or callback
        // still held it, the weak pointer would not have expired.
        std::weak_ptr<QXSignRequest> freed = request;
        request.reset();
        EXPECT_TRUE(freed.expired());
    }

    // Without the service's address the load fails at once, and the caller hears it.
    auto unsent = std::make_shared<LoadTarget>();
    // No service address is given, so nothing can be sent. The callback still comes and the type
    // is 1, while a load the service refused has 3.
    const auto failed = QXSignRequest::initWithPse(
        {.pse = values.pse, .e = values.e, .m = values.m, .op = values.op}, std::nullopt, unsent,
        &LoadTarget::requestLoaded);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return unsent->loaded > 0; }, kEventBound));
    EXPECT_EQ(failed->errorType, 1);
    EXPECT_FALSE(failed->valid);
}

TEST_F(IdentificationEndToEndTest, APaymentIsSignedOverItsAmount) {
    SignRequestOrder order;
    order.type = 1;
    order.text = "Betal 499,00 kr til Butikken";
    // Amounts are in øre: 49900 is the 499,00 kr of the text.
    order.amount = 49900;
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(request->valid);
    EXPECT_EQ(request->amount, 49900);

    // Pays the same loaded request with the amount given, so that the two attempts differ in
    // nothing but the amount. It can be called again as long as the service has the request
    // pending.
    const auto pay = [&](std::int64_t amount) {
        auto approval = std::make_shared<Approval>();
        manager->preparePaymentWithOffer({.amount = amount, .cvc2 = SecretText("123")},
                                         {.pinCode = SecretText(kPin),
                                          .merchantChallenge = request->challenge,
                                          .sourceMessage = request->sourceMsg,
                                          .policyId = request->policyId,
                                          .oneMoreStepBeforeFinalize = true,
                                          .url = request->responseUrl},
                                         approval);
        EXPECT_TRUE(wait(*approval));
        return approval;
    };
    // Another amount than the merchant's is refused by the service.
    const auto other = pay(100);
    EXPECT_EQ(other->failureText(), "Beløpet stemmer ikke med betalingen.");
    ASSERT_EQ(other->headings.size(), 1u);
    EXPECT_EQ(other->headings.back(), "Identifisering avvist");
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);

    const auto paid = pay(49900);
    ASSERT_EQ(paid->successes.size(), 1u) << paid->failureText();
    EXPECT_EQ(paid->successes[0], order.completeUrl);
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Approved);
    // A code that was typed in reaches the service as the digits themselves, unlike an enciphered
    // one.
    EXPECT_EQ(placed(*request).cvc2, "123");
}

// Over a network that holds each direction for 2 s, the service's close of a connection idle
// for its 10 s reaches the phone 2 s late, and a request written 7 s after the last answer
// arrives after that close. A payment approved 7 s after an exchange with the binary service
// goes on new connections, reaches the service once and is paid.
TEST_F(IdentificationEndToEndTest, APaymentApprovedAfterAPauseOverASlowNetworkIsPaidOnce) {
    SignRequestOrder order;
    order.type = 1;
    order.text = "Betal 120,00 kr til Butikken";
    order.amount = 12000;
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(request->valid);

    // Both directions are held for 2 s. From here until connectDirectly the client reaches the
    // server through this relay, which has to live at least that long.
    DelayRelay relay(env.server().port(), 2s);
    env.connectThrough(relay.port());
    auto checked = std::make_shared<RecordingScreen>();
    // This exchange leaves the client with a connection to the binary service that has been used
    // and is now idle, which is what the pause below lets grow old.
    manager->createVerifyMidRequestWithDelegate(checked);
    ASSERT_TRUE(checked->waitFor([&] { return !checked->checks.empty(); }, "the check"));
    MainLoop::main().runUntilIdle();
    // Counted from the service's last answer at 0 s: the phone has it at 2 s and pays at 9 s. On
    // the old connection the payment would arrive at 11 s, after the close at 10 s, and the phone
    // would hear of that close only at 12 s. A shorter or longer pause would miss this gap.
    std::this_thread::sleep_for(7s);

    const std::size_t establishesBefore = requestsTo("/vaza/service").size();
    auto approval = std::make_shared<Approval>();
    manager->preparePaymentWithOffer({.amount = 12000, .cvc2 = SecretText("123")},
                                     {.pinCode = SecretText(kPin),
                                      .merchantChallenge = request->challenge,
                                      .sourceMessage = request->sourceMsg,
                                      .policyId = request->policyId,
                                      .oneMoreStepBeforeFinalize = true,
                                      .url = request->responseUrl},
                                     approval);
    ASSERT_TRUE(wait(*approval));
    // The direct connection is restored before the asserts, so that a failed one does not leave
    // the client going through a relay that is about to be destroyed.
    env.connectDirectly();
    ASSERT_EQ(approval->successes.size(), 1u) << approval->failureText();
    EXPECT_EQ(approval->successes[0], order.completeUrl);
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Approved);
    // One session set-up more and one answer in all: the payment was neither lost nor sent a
    // second time.
    EXPECT_EQ(requestsTo("/vaza/service").size(), establishesBefore + 1);
    EXPECT_EQ(requestsTo("/daru/service").size(), 1u);
}

// An approval whose answer is lost after it went out may have been taken: the first words
// say that the outcome is not known, as the service took it here. Only an approval that surely
// did not go out is told as a network failure: one whose connection was refused, and one
// whose establish-session exchange (which approves nothing) lost its answer.
TEST_F(IdentificationEndToEndTest, AnApprovalThatMayHaveReachedTheServiceIsToldAsNotKnown) {
    // The three places where an approval can break off. They differ in whether the answer had gone
    // out, which decides both the text for the user and the state the service is left in.
    enum class Loss { ApprovalAnswerLost, ApprovalConnectionRefused, EstablishAnswerLost };
    struct Case {
        Loss loss;
        const char* said;
        PlacedSignRequest::State state;
    };
    const Case cases[] = {
        {Loss::ApprovalAnswerLost, QXSDaruIdentityRequest::kAnswerLostText,
         PlacedSignRequest::State::Approved},
        {Loss::ApprovalConnectionRefused, QXSDaruIdentityRequest::kNetworkFailureText,
         PlacedSignRequest::State::Pending},
        {Loss::EstablishAnswerLost, QXSDaruIdentityRequest::kNetworkFailureText,
         PlacedSignRequest::State::Pending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.loss));
        const auto request = loadWeb(identification().placeWebRequest(kWebHost, {}));
        ASSERT_TRUE(request->valid);
        // The trouble is set up only after the request has loaded, since the load goes to the same
        // web host and would otherwise be hit first.
        devserver::Fault lost;
        lost.kind = devserver::Fault::Kind::DropConnection;
        if (c.loss == Loss::ApprovalAnswerLost) {
            // The establish-session exchange first, then the approval.
            lost.skip = 1;
            env.server().injectFault(lost);
        } else if (c.loss == Loss::EstablishAnswerLost) {
            // Nothing is skipped here, so the drop hits the session set-up, which is the next
            // request.
            env.server().injectFault(lost);
        } else {
            // Works on a copy of the current settings and points only the web host at a port that
            // refuses connections. The other hosts keep their mapping, so the session can still be
            // set up and the approval is what fails.
            HttpConnectionSettings settings = HttpClient::shared().connectionSettings();
            for (HttpConnectTo& mapping : settings.connectTo) {
                if (mapping.host == kWebHost)
                    mapping.addressPort = TestServiceEnvironment::refusedPort();
            }
            ASSERT_TRUE(HttpClient::shared().setConnectionSettings(settings));
        }
        const std::size_t answersBefore = requestsTo("/daru/service").size();
        const auto approval = identify(*request, kPin);
        // Puts the normal connections back, as the next round has to load its own request.
        env.connectDirectly();
        ASSERT_EQ(approval->messages.size(), 1u);
        EXPECT_EQ(approval->failureText(), c.said);
        EXPECT_EQ(placed(*request).state, c.state);
        // The server lists a request even when its answer is dropped. The lost approval therefore
        // adds one, and the other two cases add none because their approval never arrived.
        EXPECT_EQ(requestsTo("/daru/service").size(),
                  answersBefore + (c.loss == Loss::ApprovalAnswerLost ? 1 : 0));
    }
}

// A payment whose approval is answered with no page of the service's is told as a payment's
// failure, not an identification's.
TEST_F(IdentificationEndToEndTest, APaymentsFailureNamesThePayment) {
    SignRequestOrder order;
    order.type = 1;
    order.amount = 5000;
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(request->valid);
    // The route is replaced after the load, which uses /daru/reload. The answer is then a plain
    // HTML page with status 500, in which no error text can be found, so the client has to use a
    // text of its own.
    env.server().route(kWebHost, "/daru/service", [](const RecordedRequest&) {
        const std::string page = "<html><body>Internal Server Error</body></html>";
        return TestReply{500, Bytes(page.begin(), page.end()), {}};
    });
    auto approval = std::make_shared<Approval>();
    manager->preparePaymentWithOffer({.amount = 5000, .cvc2 = SecretText("123")},
                                     {.pinCode = SecretText(kPin),
                                      .merchantChallenge = request->challenge,
                                      .sourceMessage = request->sourceMsg,
                                      .policyId = request->policyId,
                                      .oneMoreStepBeforeFinalize = true,
                                      .url = request->responseUrl},
                                     approval);
    ASSERT_TRUE(wait(*approval));
    EXPECT_EQ(approval->failureText(),
              "En feil oppstod ved betalingen. Prøv igjen eller kontakt kundeservice på telefon "
              "21 00 00 00 eller epost kundeservice@dazodoz.no.");
    // The text without a payment speaks of identification, so the one heard above was chosen
    // because the approval was a payment.
    EXPECT_EQ(QXSDaruIdentityRequest::genericFailureText(),
              "En feil oppstod ved identifisering. Prøv igjen eller kontakt kundeservice på "
              "telefon 21 00 00 00 eller epost kundeservice@dazodoz.no.");
}

TEST_F(IdentificationEndToEndTest, AnEncipheredCardCodeTravelsAsHexAndIsRecordedWithTheSum) {
    SignRequestOrder order;
    order.type = 3;
    order.amount = 12345;
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(request->valid);
    // Gives the ciphertext and the key that opens it. Both are sent as hex, and the service is
    // expected to hold the same bytes again after decoding.
    const auto code = CVC("123").encipher();
    ASSERT_TRUE(code);
    auto approval = std::make_shared<Approval>();
    manager->preparePaymentWithOffer({.amount = request->amount,
                                      .encryptedCVC = stringByHexifyingData(code->ciphertext),
                                      .key = SecretText(stringByHexifyingData(code->key))},
                                     {.pinCode = SecretText(kPin),
                                      .merchantChallenge = request->challenge,
                                      .sourceMessage = request->sourceMsg,
                                      .policyId = request->policyId,
                                      .oneMoreStepBeforeFinalize = true,
                                      .url = request->responseUrl},
                                     approval);
    ASSERT_TRUE(wait(*approval));
    ASSERT_EQ(approval->successes.size(), 1u) << approval->failureText();
    const PlacedSignRequest kept = placed(*request);
    // No plain code was offered, so that parameter has the "(null)" text, and the code is found
    // only in the two enciphered fields.
    EXPECT_EQ(kept.cvc2, "(null)");
    EXPECT_EQ(kept.encryptedCvc, code->ciphertext);
    EXPECT_EQ(kept.cvcEncryptionKey, code->key);
    // The sum and its currency are kept as part of what was approved, so the record shows more
    // than the order alone. The test names no currency; NOK comes from the code under test.
    EXPECT_EQ(kept.approvedAmount, 12345);
    EXPECT_EQ(kept.approvedCurrency, "NOK");
}

// A load and pay draws on the card and takes its code: one that comes without a code that
// is one is refused, as a withdrawal without one is, and stays waiting for an approval with
// the code.
TEST_F(IdentificationEndToEndTest, ALoadAndPayWithoutACardCodeIsRefused) {
    SignRequestOrder order;
    order.type = 3;
    order.amount = 4990;
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(request->valid);
    // Fills in the right amount and moves the offer on, so that the attempts differ only in their
    // card code and no refusal can come from the sum.
    const auto pay = [&](QXSDazodozSecureManager::Payment offer) {
        offer.amount = request->amount;
        auto approval = std::make_shared<Approval>();
        manager->preparePaymentWithOffer(std::move(offer),
                                         {.pinCode = SecretText(kPin),
                                          .merchantChallenge = request->challenge,
                                          .sourceMessage = request->sourceMsg,
                                          .policyId = request->policyId,
                                          .oneMoreStepBeforeFinalize = true,
                                          .url = request->responseUrl},
                                         approval);
        EXPECT_TRUE(wait(*approval));
        return approval;
    };
    // A real ciphertext for another code. The cases below use it with a wrong key and with no key.
    const auto other = CVC("456").encipher();
    ASSERT_TRUE(other);
    // The offer is made by a function because pay() takes it over, and each attempt starts from a
    // new one.
    struct Refused {
        const char* what;
        std::function<QXSDazodozSecureManager::Payment()> offer;
    };
    const Refused refused[] = {
        {"no code", [] { return QXSDazodozSecureManager::Payment{}; }},
        {"two digits typed",
         [] { return QXSDazodozSecureManager::Payment{.cvc2 = SecretText("12")}; }},
        {"a ciphertext its key does not open",
         [&] {
             // The key is well-formed hex, 48 characters for 24 bytes, but not the key the code
             // was enciphered with. The refusal is thus about opening the ciphertext and not about
             // the format of the key.
             return QXSDazodozSecureManager::Payment{
                 .encryptedCVC = stringByHexifyingData(other->ciphertext),
                 .key = SecretText(std::string(48, 'A'))};
         }},
        {"a remembered code without a key kept for it",
         [&] {
             return QXSDazodozSecureManager::Payment{.encryptedCVC =
                                                         stringByHexifyingData(other->ciphertext)};
         }},
    };
    for (const Refused& attempt : refused) {
        SCOPED_TRACE(attempt.what);
        const auto approval = pay(attempt.offer());
        EXPECT_TRUE(approval->successes.empty());
        // The wording is left open, since the cases need not share one text. What counts is that
        // something is said and that the request stays pending.
        EXPECT_FALSE(approval->failureText().empty());
        EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);
    }
    // After four refusals the same request is still open, and a plain three-digit code is enough
    // to approve it.
    const auto typed = pay(QXSDazodozSecureManager::Payment{.cvc2 = SecretText("123")});
    ASSERT_EQ(typed->successes.size(), 1u) << typed->failureText();
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Approved);
    EXPECT_EQ(placed(*request).cvc2, "123");
}

// Here the holder keeps the ordinary PIN, whereas the earlier test on the placeholder first gave
// the holder the same digits. The same order is then placed with digit 3, which asks for no PIN
// and is approved.
TEST_F(IdentificationEndToEndTest, ThePlaceholderPinDoesNotAnswerARequestThatAsksForThePin) {
    SignRequestOrder order;
    order.signatureDigit = '2';
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(request->valid);
    const auto refused = identify(*request, QXSDazodozSecureManager::kPlaceholderPin);
    EXPECT_TRUE(refused->successes.empty());
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Pending);

    order.signatureDigit = '3';
    const auto open = loadWeb(identification().placeWebRequest(kWebHost, order));
    ASSERT_TRUE(open->valid);
    const auto accepted = identify(*open, QXSDazodozSecureManager::kPlaceholderPin);
    ASSERT_EQ(accepted->successes.size(), 1u) << accepted->failureText();
    EXPECT_EQ(placed(*open).state, PlacedSignRequest::State::Approved);
}

// A cancel goes where the caller waits: a web page's browser to the shop's completion page,
// a calling app to the return address its merchant registered (not the web page).
TEST_F(IdentificationEndToEndTest, CancelOpensTheCallersAddress) {
    SignRequestOrder order;
    order.returnAddress = "https://butikken.example/app-svar?ordre=7";
    // The app's return address already has a query, so the status is added with "&". The web
    // page's completion address has none and gets "?".
    for (const bool app : {false, true}) {
        const std::string address =
            app ? "https://butikken.example/app-svar?ordre=7&status=cancelled"
                : "https://butikken.example/ferdig?status=cancelled";
        SCOPED_TRACE(address);
        // Each load brings its own session cookie, which the cancel carries.
        const auto request = app ? loadApp(identification().placeAppRequest(kWebHost, order),
                                           "https://butikken.example/app-svar%3Fordre%3D7")
                                 : loadWeb(identification().placeWebRequest(kWebHost, order));
        ASSERT_TRUE(request->valid);
        // The launcher keeps what it has opened across rounds, so it is emptied before the cancel
        // for the comparison with a single address to hold.
        launcher->opened.clear();
        auto approval = std::make_shared<Approval>();
        // A cancel needs neither PIN nor challenge: the policy, the response address and the
        // browser's name are enough.
        manager->cancelDaruIdentityWithPolicyId(request->policyId, request->responseUrl,
                                                request->userAgent, approval);
        ASSERT_TRUE(wait(*approval));
        // A cancel that went through is told through the failure callback too. The text and
        // heading are what tell it from an error.
        EXPECT_EQ(approval->failureText(), "Identifisering avbrutt!");
        ASSERT_EQ(approval->headings.size(), 1u);
        EXPECT_EQ(approval->headings.back(), "Avbrutt");
        EXPECT_EQ(launcher->opened, std::vector<std::string>{address});
        EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Cancelled);
        const auto answers = requestsTo("/daru/service");
        ASSERT_FALSE(answers.empty());
        // In place of a signed answer the query has the word "cancel", and it ends there, without
        // a card code parameter.
        EXPECT_TRUE(answers.back().query.ends_with("&format=json&signresponse=cancel"))
            << answers.back().query;
    }
}

// A cancel the service refuses, because the request was answered before, is no cancel: its
// target hears the service's refusal, and neither the caller's completion address nor its
// cancel address is opened. The same for a web page's request and another app's.
TEST_F(IdentificationEndToEndTest, ACancelOfAnAnsweredRequestIsToldAsTheServicesRefusal) {
    SignRequestOrder order;
    order.returnAddress = "https://butikken.example/app-svar?ordre=7";
    for (const bool app : {false, true}) {
        SCOPED_TRACE(app ? "another app's" : "a web page's");
        const auto request = app ? loadApp(identification().placeAppRequest(kWebHost, order),
                                           "https://butikken.example/app-svar%3Fordre%3D7")
                                 : loadWeb(identification().placeWebRequest(kWebHost, order));
        ASSERT_TRUE(request->valid);
        // The approval has to succeed first, so that the cancel meets a request that is already
        // answered.
        ASSERT_EQ(identify(*request, kPin)->successes.size(), 1u);
        launcher->opened.clear();
        auto cancel = std::make_shared<Approval>();
        manager->cancelDaruIdentityWithPolicyId(request->policyId, request->responseUrl,
                                                request->userAgent, cancel);
        ASSERT_TRUE(wait(*cancel));
        EXPECT_EQ(cancel->failureText(), "Forespørselen er allerede besvart.");
        ASSERT_EQ(cancel->headings.size(), 1u);
        EXPECT_EQ(cancel->headings.back(), "Identifisering avvist");
        // The cancel that succeeds in the test above opens an address. Nothing may be opened here,
        // or the caller would be told of a cancel that did not happen.
        EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
        EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Approved);
    }
}

// An answer or a cancel sent for a request answered before (its approval's answer lost on
// its way back, say) is refused, and the service says to the holder of the request's
// session what it holds: approved, with the answer the approval gave (a web page's
// completion address, another app's answer), or cancelled, with where the cancel sent the
// caller. A target that takes it hears that; the request itself opens nothing.
TEST_F(IdentificationEndToEndTest, ARequestAnsweredBeforeIsToldWithWhatTheServiceHolds) {
    SignRequestOrder order;
    for (const bool app : {false, true}) {
        SCOPED_TRACE(app ? "another app's" : "a web page's");
        // Places and loads a new request at each call, as every round needs one to approve and
        // another to cancel. The order's default addresses are used.
        const auto load = [&] {
            return app ? loadApp(identification().placeAppRequest(kWebHost, order),
                                 order.returnAddress)
                       : loadWeb(identification().placeWebRequest(kWebHost, order));
        };
        // Uses a target that takes the details of an earlier answer. A plain Approval would hear
        // only the refusal's text.
        const auto cancelWith = [&](const QXSignRequest& request) {
            auto cancel = std::make_shared<AnsweredAware>();
            manager->cancelDaruIdentityWithPolicyId(request.policyId, request.responseUrl,
                                                    request.userAgent, cancel);
            EXPECT_TRUE(wait(*cancel));
            return cancel;
        };

        const auto approved = load();
        ASSERT_TRUE(approved->valid);
        const auto first = identify(*approved, kPin);
        ASSERT_EQ(first->successes.size(), 1u) << first->failureText();
        launcher->opened.clear();
        // The same approved request is tried again in both ways. What the service tells depends on
        // what it holds and not on what was sent, so the expectations are shared.
        for (const bool byCancel : {false, true}) {
            SCOPED_TRACE(byCancel ? "cancelled" : "approved again");
            const auto told =
                byCancel ? cancelWith(*approved) : identify<AnsweredAware>(*approved, kPin);
            ASSERT_EQ(told->answered.size(), 1u) << told->failureText();
            EXPECT_TRUE(told->answered.front().approved);
            // The answer handed out now equals the one given at the approval, so a caller that
            // lost the first can go on from this one.
            EXPECT_EQ(told->answered.front().answer, first->successes.front());
            EXPECT_EQ(told->answered.front().message, "Forespørselen er allerede besvart.");
            EXPECT_TRUE(told->successes.empty());
        }
        EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
        EXPECT_EQ(placed(*approved).state, PlacedSignRequest::State::Approved);

        const auto cancelled = load();
        ASSERT_TRUE(cancelled->valid);
        // The first cancel goes through, so a plain target is enough for it. It also opens the
        // caller's address, and the launcher is therefore emptied before the second attempt.
        const auto cancel = std::make_shared<Approval>();
        manager->cancelDaruIdentityWithPolicyId(cancelled->policyId, cancelled->responseUrl,
                                                cancelled->userAgent, cancel);
        ASSERT_TRUE(wait(*cancel));
        EXPECT_EQ(cancel->failureText(), QXSDaruIdentityRequest::kCancelledText);
        launcher->opened.clear();
        const auto told = identify<AnsweredAware>(*cancelled, kPin);
        ASSERT_EQ(told->answered.size(), 1u) << told->failureText();
        EXPECT_FALSE(told->answered.front().approved);
        // The default addresses have no query, so the status comes after a "?". The answer is an
        // address even for an app, unlike the JSON text of an approval.
        EXPECT_EQ(told->answered.front().answer,
                  (app ? order.returnAddress : order.completeUrl) + "?status=cancelled");
        EXPECT_TRUE(launcher->opened.empty()) << testing::PrintToString(launcher->opened);
        EXPECT_EQ(placed(*cancelled).state, PlacedSignRequest::State::Cancelled);
    }
}

TEST_F(IdentificationEndToEndTest, AnIdentificationWithTheTouchIdToken) {
    // The token comes straight from the service, without the client's own way of getting one. No
    // PIN is passed in the call below, so the token is what proves the holder.
    const auto token = env.service().issueFingerprintToken(kIdNumber);
    ASSERT_TRUE(token);
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, {}));
    auto approval = std::make_shared<Approval>();
    manager->prepareIdentificationWithFingerprintToken(*token,
                                                       {.challenge = "PrepareIdentifyFingerPrint",
                                                        .merchantChallenge = request->challenge,
                                                        .sourceMessage = request->sourceMsg,
                                                        .policyId = request->policyId,
                                                        .oneMoreStepBeforeFinalize = true,
                                                        .url = request->responseUrl},
                                                       approval);
    // Looked at before the main loop runs, so the flag is set by the call itself and not by an
    // answer.
    EXPECT_TRUE(manager->isFingerprintLogin());
    ASSERT_TRUE(wait(*approval));
    ASSERT_EQ(approval->successes.size(), 1u) << approval->failureText();
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Approved);
}

TEST_F(IdentificationEndToEndTest, AnApprovalGoesOnAfterTheSmsThatSetsUpANewSession) {
    const auto request = loadWeb(identification().placeWebRequest(kWebHost, {}));
    ASSERT_TRUE(request->valid);
    // Makes the service ask for a new session at this user's next approval. identify() still sees
    // one outcome, because wait() counts the call for a new session.
    identification().requireNewSmsSession(kIdNumber);
    const auto interrupted = identify(*request, kPin);
    ASSERT_EQ(interrupted->newSmsSessions, 1u) << interrupted->failureText();
    // What is needed to finish the session after the text message is kept in these two files in
    // between. Mode 0600 lets only the owner read or write them.
    const auto keyFile = SandboxFolders::documents() / "mid2keyTemp.txt";
    const auto dataFile = SandboxFolders::documents() / "sessiondataTemp.txt";
    EXPECT_EQ(TemporarySandbox::modeOf(keyFile), 0600);
    EXPECT_EQ(TemporarySandbox::modeOf(dataFile), 0600);
    // The approval form parks its request.
    ASSERT_TRUE(request->persist("signrequest.json"));

    // The link in the text message opens the approval again, on the parked request.
    ASSERT_FALSE(env.service().sentSms().empty());
    const std::string sms = env.service().sentSms().back().text;
    // The link is looked up in the message and everything from there to the end is parsed as an
    // address, which gives the `sessiondata` value for the continuation.
    const auto link = sms.find(devserver::IdentificationService::kSessionConfirmLink);
    ASSERT_NE(link, std::string::npos) << sms;
    const auto smsKey = URLParser(sms.substr(link)).valueForVariable("sessiondata");
    ASSERT_TRUE(smsKey);
    // Read back from the file, as after a restart of the app. The service's address is passed in
    // again, and the values used from here on are the parked ones.
    const auto parked = QXSignRequest::initWithFilename("signrequest.json", env.daruUrl());
    ASSERT_TRUE(parked->valid);
    const std::size_t postsBefore = requestsTo("/vaza/service").size();

    auto approval = std::make_shared<Approval>();
    // Takes the value from the link as well. With it and the two files the session is completed,
    // so the approval can go directly to the identification service.
    manager->continueIdentificationWithChallenge({.challenge = "ContinueIdentification",
                                                  .pinCode = SecretText(kPin),
                                                  .merchantChallenge = parked->challenge,
                                                  .sourceMessage = parked->sourceMsg,
                                                  .policyId = parked->policyId,
                                                  .oneMoreStepBeforeFinalize = true,
                                                  .url = parked->responseUrl},
                                                 approval, *smsKey);
    ASSERT_TRUE(wait(*approval));
    ASSERT_EQ(approval->successes.size(), 1u) << approval->failureText();
    EXPECT_EQ(placed(*request).state, PlacedSignRequest::State::Approved);
    // Straight to the identification service, without an establish session.
    EXPECT_EQ(requestsTo("/vaza/service").size(), postsBefore);
    const auto answers = requestsTo("/daru/service");
    ASSERT_FALSE(answers.empty());
    // An approval that is continued leaves the card code parameter out altogether, where a direct
    // one sends it with "(null)".
    EXPECT_EQ(answers.back().query.find("cvc2"), std::string::npos);

    // The device and the service hold the same new session; the files are gone.
    const auto user = env.service().enrolledUser(kIdNumber);
    const auto users = UserManager::sharedManager();
    // Both the id and the data have to agree, or the next exchange of the device would be made
    // under a session the service does not have.
    EXPECT_EQ(users->getSmsSessionId(), user->smsSessionId);
    EXPECT_EQ(users->getSmsSessionData(), user->smsSessionData);
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    EXPECT_FALSE(std::filesystem::exists(dataFile));

    // The same link cannot be used twice.
    auto again = std::make_shared<Approval>();
    // Uses the very same values as before. The temporary files are gone by now and the request has
    // been answered, so the target hears the general failure text.
    manager->continueIdentificationWithChallenge({.challenge = "ContinueIdentification",
                                                  .pinCode = SecretText(kPin),
                                                  .merchantChallenge = parked->challenge,
                                                  .sourceMessage = parked->sourceMsg,
                                                  .policyId = parked->policyId,
                                                  .oneMoreStepBeforeFinalize = true,
                                                  .url = parked->responseUrl},
                                                 again, *smsKey);
    ASSERT_TRUE(wait(*again));
    EXPECT_EQ(again->failureText(), QXSDaruIdentityRequest::genericFailureText());
}

namespace {

// The JSON answers of the identification service a scripted route gives, and what the
// target hears of each.
struct ReplyCase {
    // `web` selects which kind of answer is expected. With `success` set the other two are not
    // looked at; without it `message` and `heading` are compared as they are, so no text at all
    // differs from an empty one.
    bool web;
    std::string reply;
    std::optional<std::string> success;
    std::optional<std::string> message;
    std::optional<std::string> heading;
};

}  // namespace

// For a web request the completion address may stand in any module, and without one the general
// text is used. In an error page's text tags are dropped, a line break becomes a newline and
// entities are decoded, so "<b>Feil</b><br>igjen &#65;" is heard as "Feil", a new line and "igjen
// A". A heading without a message is not used alone. "Page" for "page" is not recognised here.
TEST_F(IdentificationEndToEndTest, WhatTheTargetHearsOfEachKindOfAnswer) {
    const std::string generic = QXSDaruIdentityRequest::genericFailureText();
    // For an app, blanks inside the answer value are removed ("a b" gives "ab"), a value that is
    // not a string is passed over for a later one, and a missing address becomes "(null)". Quotes
    // and backslashes are escaped again in the result. Names are matched whatever their case, and
    // a reply that is not JSON gives neither message nor heading.
    const ReplyCase cases[] = {
        {true,
         R"({"page":{"id":"redirect","modules":[{"type":"x"},{"completerequesturl":"https://b/ok"}]}})",
         "https://b/ok",
         {},
         {}},
        {true, R"({"page":{"id":"redirect","modules":[{"type":"x"}]}})", {}, generic, {}},
        {true, R"({"page":{"id":"done","modules":[]}})", {}, generic, {}},
        {true, R"({"Page":{"id":"redirect"}})", {}, generic, {}},
        {true,
         R"({"page":{"id":"x_error","modules":[{"type":"panelmodule","id":"errhead","text":"A &amp; B"},)"
         R"({"type":"panelmodule","id":"errmsg","text":"<b>Feil</b><br>igjen &#65;"}]}})",
         {},
         "Feil\nigjen A",
         "A & B"},
        {true,
         R"({"page":{"id":"x_error","modules":[{"type":"panelmodule","id":"errhead","text":"H"}]}})",
         {},
         generic,
         {}},
        {true, "not json", {}, generic, {}},
        {false,
         "{ \"page\" : {\n \"modules\": [ {\"type\":\"responsemodule\",\n\t\"parameters\":"
         "[{\"key\":\"PE\",\"value\":\"a b\"}]}]}}",
         R"x({"PE": "ab","address": "(null)"})x",
         {},
         {}},
        {false,
         R"({"page":{"modules":[{"type":"responsemodule","address":"https://a/\"b","parameters":)"
         R"([{"key":"PE","value":7},{"key":"PE","value":"q\"x\\"}]}]}})",
         R"({"PE": "q\"x\\","address": "https://a/\"b"})",
         {},
         {}},
        {false,
         R"({"PAGE":{"Modules":[{"TYPE":"panelmodule","ID":"errmsg","Text":"x &lt;"}]}})",
         {},
         "x <",
         {}},
        {false, "not json", {}, {}, {}},
    };
    const std::string url = "https://" + std::string(kWebHost) + "/daru/scripted";
    // Built by hand, since no request is loaded in this test. generateMessage has to succeed
    // before the message can be used in an approval.
    IdentitySourceMsg source = IdentitySourceMsg::initWithAllValues(
        {.signatureType = '2', .idValue = Bytes(), .idType = 1, .reference = "REF"});
    ASSERT_TRUE(source.generateMessage());
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.reply);
        // The route is set anew in each round and refers to that round's case. wait() lets the
        // exchange finish before the round ends, so the reference stays good for as long as it is
        // used.
        env.server().route(kWebHost, "/daru/scripted", [&c](const RecordedRequest&) {
            TestReply reply;
            reply.body = Bytes(c.reply.begin(), c.reply.end());
            return reply;
        });
        auto approval = std::make_shared<Approval>();
        manager->prepareIdentificationWithChallenge({.challenge = "PrepareIdentify",
                                                     .pinCode = SecretText(kPin),
                                                     .merchantChallenge = "C",
                                                     .sourceMessage = source,
                                                     .policyId = "10",
                                                     .oneMoreStepBeforeFinalize = c.web,
                                                     .url = url},
                                                    approval);
        ASSERT_TRUE(wait(*approval));
        if (c.success) {
            ASSERT_EQ(approval->successes.size(), 1u) << approval->failureText();
            EXPECT_EQ(approval->successes[0], *c.success);
        } else {
            ASSERT_EQ(approval->messages.size(), 1u);
            // Compared as optionals, which failureText() could not do, as it turns a missing text
            // into "(none)".
            EXPECT_EQ(approval->messages[0], c.message);
            EXPECT_EQ(approval->headings[0], c.heading);
        }
    }

    // A request without an address fails once its session is open.
    auto approval = std::make_shared<Approval>();
    // The source message and policy are those used above, so the missing address is the only thing
    // that can make this approval fail. It is told as a network failure without a heading.
    manager->prepareIdentificationWithChallenge({.challenge = "PrepareIdentify",
                                                 .pinCode = SecretText(kPin),
                                                 .merchantChallenge = "C",
                                                 .sourceMessage = source,
                                                 .policyId = "10",
                                                 .oneMoreStepBeforeFinalize = true,
                                                 .url = std::nullopt},
                                                approval);
    ASSERT_TRUE(wait(*approval));
    EXPECT_EQ(approval->failureText(), "Kunne ikke koble til nettverket");
    EXPECT_EQ(approval->headings[0], std::nullopt);
}
