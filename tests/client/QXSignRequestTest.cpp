/*
 * Checks how a signing request is filled from an assignment, given as JSON or as the same JSON in
 * hexadecimal, then parked as a file in the documents folder, loaded back, or started as a web
 * load. The helpers build one full assignment and read or write the files directly, so a test can
 * look at the stored text as well as at the reloaded object. Cookies, the service domain, the
 * bundle versions and the main loop are shared by the whole process, so the fixture resets them
 * around the tests. A web load reports through a callback that arrives only once the main loop
 * runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BundleInfo.h"
#include "FileIO.h"
#include "Hexify.h"
#include "HttpCookieStore.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "QXSignRequest.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"
#include "VAZLogger.h"

namespace {

using namespace std::chrono_literals;

// Works byte by byte, so a letter that takes two bytes in UTF-8 gives two pairs of digits.
std::string hexOf(std::string_view text) {
    return stringByHexifyingData(Bytes(text.begin(), text.end()));
}

// The frame of a merchant's source message: signature digit '2', reference `reference`.
Bytes sourceFrame(const std::string& reference) {
    // The frame exists only after generateMessage has run, so that call has to come before
    // messageBuffer is read.
    IdentitySourceMsg source = IdentitySourceMsg::initWithAllValues(
        {.signatureType = '2', .idValue = Bytes{'0', '1'}, .idType = 1, .reference = reference});
    // An ASSERT would not compile here, because it returns without a value and this function must
    // return the bytes.
    EXPECT_TRUE(source.generateMessage());
    return source.messageBuffer();
}

// `extra` lands directly after the basket object and still inside "param", so it must be empty or
// begin with a comma, as in `,"key":1`. The tests compare against these literal values, so
// changing one here means changing the matching expectations too.
std::string requestJson(const std::string& extra = "") {
    return R"({"param":{"type":2,"version":"3.1","text":"Logg inn hos Butikken","challenge":"C-77",)"
           R"("merchant":1234,"merchantskin":7,"requestid":"R-1","updatelink":"https://x.no/app",)"
           R"("policyid":"20","ua":"chrome","responseurl":"https://id.test1.dazodoz.no/daru/service?rid=R-1",)"
           R"("sm":")" +
           stringByHexifyingData(sourceFrame("REF-1")) +
           R"(","dtbs":"0a0B","rurl":"https://id.test1.dazodoz.no/daru/reload",)"
           R"("sc":"JSESSIONID=abc","amount":12500,"currency":"NOK","sb":{"description":"Sko"})" +
           extra + "}}";
}

// Asks for the folder on every call instead of keeping it, since each test has a sandbox of its
// own.
std::filesystem::path documentsFile(const std::string& name) {
    return SandboxFolders::documents() / name;
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next line loads it. An existing file is overwritten, and a failed open goes unreported here.
void writeDocument(const std::string& name, const std::string& text) {
    std::ofstream(documentsFile(name)) << text;
}

// A file that can't be read gives an empty string, the same as an empty file. Searches for
// expected text then fail and print nothing after the message.
std::string readDocument(const std::string& name) {
    const auto bytes = FileIO::readFile(documentsFile(name));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// GoogleTest builds a new fixture for each test, and with it a new sandbox. As a member, the
// sandbox is there before SetUp and is removed only after TearDown.
class QXSignRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainLoop::main().resetForTesting();
        HttpCookieStore::shared().removeAllCookies();
    }
    void TearDown() override {
        HttpCookieStore::shared().removeAllCookies();
        // One test moves the service domain and another sets bundle versions. Both are static
        // settings, so they are put back here, where it happens even if an assertion ended the
        // test early.
        QXSignRequest::setServiceDomain(QXSignRequest::kDefaultServiceDomain);
        BundleInfo::setVersionsForTesting(std::nullopt, std::nullopt);
        MainLoop::main().resetForTesting();
    }

    TemporarySandbox sandbox;
};

}  // namespace

TEST_F(QXSignRequestTest, AnAssignmentAsJsonOrHexadecimalTextFillsEveryField) {
    // Both forms go through the same call and must give identical fields, so the caller need not
    // say which one it passes.
    for (const std::string& text : {requestJson(), hexOf(requestJson())}) {
        const auto request = QXSignRequest::initWithAssignmentJson(text);
        ASSERT_TRUE(request->valid);
        // 1 is the source of a request made from an assignment; other tests see this number
        // written to the file and read back.
        EXPECT_EQ(request->source, 1);
        EXPECT_EQ(request->errorType, 0);
        EXPECT_EQ(request->type, 2);
        EXPECT_EQ(request->version, "3.1");
        EXPECT_EQ(request->text, "Logg inn hos Butikken");
        EXPECT_EQ(request->challenge, "C-77");
        EXPECT_EQ(request->merchant, 1234);
        EXPECT_EQ(request->merchantSkin, 7);
        EXPECT_EQ(request->requestId, "R-1");
        EXPECT_EQ(request->updateLink, "https://x.no/app");
        EXPECT_EQ(request->policyId, "20");
        EXPECT_EQ(request->userAgent, "chrome");
        EXPECT_EQ(request->responseUrl, "https://id.test1.dazodoz.no/daru/service?rid=R-1");
        // Compares with a frame built anew, which works because equal values give equal bytes.
        EXPECT_EQ(request->sourceMessage, sourceFrame("REF-1"));
        // Has to be an ASSERT, since the next lines dereference the pointer.
        ASSERT_TRUE(request->sourceMsg);
        EXPECT_EQ(request->sourceMsg->getReference(), "REF-1");
        EXPECT_EQ(request->sourceMsg->getSignatureType(), '2');
        // The assignment writes this as "0a0B", so digits in either case are accepted.
        EXPECT_EQ(request->dtbs, (Bytes{0x0A, 0x0B}));
        EXPECT_FALSE(request->ssidChallenge);
        EXPECT_EQ(request->reloadUrl, "https://id.test1.dazodoz.no/daru/reload");
        EXPECT_EQ(request->sessionCookie, "JSESSIONID=abc");
        EXPECT_EQ(request->amount, 12500);
        EXPECT_EQ(request->currency, "NOK");
        EXPECT_EQ(request->shoppingBasketDescription, "Sko");
    }
}

TEST_F(QXSignRequestTest, AssignmentEdgeCases) {
    // The SSID challenge counts only for type 4.
    EXPECT_FALSE(QXSignRequest::initWithAssignmentJson(
                     std::string(R"({"param":{"type":2,"ssidchallenge":"A1B2"}})"))
                     ->ssidChallenge);
    // Same key and value as above; only the type differs, and now the two hexadecimal pairs arrive
    // as bytes.
    EXPECT_EQ(QXSignRequest::initWithAssignmentJson(
                  std::string(R"({"param":{"type":4,"ssidchallenge":"A1B2"}})"))
                  ->ssidChallenge,
              (Bytes{0xA1, 0xB2}));
    // A basket that is no object gives no description.
    EXPECT_FALSE(QXSignRequest::initWithAssignmentJson(R"({"param":{"sb":"Sko"}})")
                     ->shoppingBasketDescription);
    // The hexadecimal form with the 2cc values.
    const auto coded = QXSignRequest::initWithAssignmentJson(hexOf(requestJson()), 2, "4711");
    EXPECT_TRUE(coded->valid);
    // The policy and control code come from the extra arguments, not from the JSON, which is
    // parsed as before.
    EXPECT_EQ(coded->policy3d, 2);
    EXPECT_EQ(coded->controlCode3d, "4711");
    EXPECT_EQ(coded->requestId, "R-1");

    // Nothing usable is never valid with empty fields.
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("{not json"), std::optional<std::string>("7B7A"),
          std::optional<std::string>("XYZ"), std::optional<std::string>(R"({"params":{}})"),
          std::optional<std::string>(R"({"param":"x"})"),
          std::optional<std::string>(R"({"param":{"sm":"0g"}})")}) {
        // The first entry has no text at all, so a substitute is printed for it. The entries cover
        // absent, empty and broken input, a wrong top-level key, a "param" that is no object, and
        // an "sm" with a character that is no hexadecimal digit.
        SCOPED_TRACE(text.value_or("(none)"));
        EXPECT_FALSE(QXSignRequest::initWithAssignmentJson(text)->valid);
    }
    // The form with a policy and control code rejects unusable text as well; the two extra values
    // do not make it valid.
    EXPECT_FALSE(QXSignRequest::initWithAssignmentJson("not hex", 1, "1")->valid);
}

TEST_F(QXSignRequestTest, PersistAndLoadRoundTripWithoutLettingAValueAddAKey) {
    const auto request = QXSignRequest::initWithAssignmentJson(requestJson());
    // Differs from the 1 that an assignment gives, so the check after loading proves that the
    // value came from the file.
    request->source = 2;
    request->bxRespUrl = "https://merchant.example/back";
    // Merchant text that tries to close its value and name its own answer address.
    request->text = R"(Betal "nå", \ takk","responseurl":"https://evil.example/steal)";
    request->challenge = "Ønsker du å godkjenne? ✓ 😀";
    // Above 4,294,967,295, so the amount survives only if it is kept in more than 32 bits both
    // when written and when read.
    request->amount = 5'000'000'000;
    ASSERT_TRUE(request->persist("signrequest.json"));
    // Only the owner may read or write the file, which holds a session cookie.
    EXPECT_EQ(TemporarySandbox::modeOf(documentsFile("signrequest.json")), 0600);

    const std::string stored = readDocument("signrequest.json");
    EXPECT_EQ(stored.find('\n'), std::string::npos);
    // Every stored byte is plain ASCII, so the letters and the emoji above must have been written
    // as escapes. The cast keeps bytes from 0x80 up from counting as negative where char is
    // signed.
    for (const char c : stored) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // The keys sit at the top level, without the "param" wrapper of an assignment, and their order
    // is fixed.
    EXPECT_EQ(stored.rfind(R"({"type":2,"text":)", 0), 0u) << stored;
    // "source" is the last key, with the closing brace right behind it.
    EXPECT_NE(stored.find(R"(,"source":2})"), std::string::npos) << stored;

    // No service address is passed, so loading leaves the cookie store alone.
    const auto loaded = QXSignRequest::initWithFilename("signrequest.json", std::nullopt);
    ASSERT_TRUE(loaded->valid);
    EXPECT_EQ(loaded->text, request->text);
    EXPECT_EQ(loaded->challenge, request->challenge);
    // Still the address of the assignment: the quotes inside the text were escaped, so its
    // "responseurl" stayed part of the text and did not become a second key.
    EXPECT_EQ(loaded->responseUrl, "https://id.test1.dazodoz.no/daru/service?rid=R-1");
    EXPECT_EQ(loaded->amount, 5'000'000'000);
    EXPECT_EQ(loaded->type, 2);
    EXPECT_EQ(loaded->merchant, 1234);
    EXPECT_EQ(loaded->merchantSkin, 7);
    EXPECT_EQ(loaded->currency, "NOK");
    EXPECT_EQ(loaded->requestId, "R-1");
    EXPECT_EQ(loaded->version, "3.1");
    EXPECT_EQ(loaded->updateLink, "https://x.no/app");
    EXPECT_EQ(loaded->policyId, "20");
    EXPECT_EQ(loaded->userAgent, "chrome");
    EXPECT_EQ(loaded->sourceMessage, sourceFrame("REF-1"));
    ASSERT_TRUE(loaded->sourceMsg);
    EXPECT_EQ(loaded->sourceMsg->getReference(), "REF-1");
    EXPECT_EQ(loaded->bxRespUrl, "https://merchant.example/back");
    EXPECT_EQ(loaded->sessionCookie, "JSESSIONID=abc");
    EXPECT_EQ(loaded->reloadUrl, "https://id.test1.dazodoz.no/daru/reload");
    EXPECT_EQ(loaded->source, 2);
    EXPECT_EQ(loaded->errorType, 0);

    // A request that is not valid is never parked.
    const auto broken = QXSignRequest::initWithAssignmentJson("{");
    // Persisting reports failure and leaves no file behind, not even an empty one.
    EXPECT_FALSE(broken->persist("other.json"));
    EXPECT_FALSE(std::filesystem::exists(documentsFile("other.json")));
}

// The assignment has only a type and a text. The other required keys are still written, which is
// why the file loads as valid although most values were never given.
TEST_F(QXSignRequestTest, AMissingTextIsParkedAsNullAndStillLoads) {
    const auto request =
        QXSignRequest::initWithAssignmentJson(R"({"param":{"type":2,"text":"t"}})");
    ASSERT_TRUE(request->persist("signingrequest.json"));
    const std::string stored = readDocument("signingrequest.json");
    // The raw string needs the delimiter x because the searched text itself contains a parenthesis
    // followed by a quote, which would otherwise end the literal.
    EXPECT_NE(stored.find(R"x("version":"(null)")x"), std::string::npos) << stored;
    EXPECT_NE(stored.find(R"("sm":"")"), std::string::npos) << stored;
    EXPECT_NE(stored.find(R"("source":1})"), std::string::npos) << stored;
    const auto loaded = QXSignRequest::initWithFilename("signingrequest.json", std::nullopt);
    EXPECT_TRUE(loaded->valid);
    // The absent version does not come back as absent but as the literal text "(null)", so code
    // that reads a loaded request can meet that string.
    EXPECT_EQ(loaded->version, "(null)");
    // Unlike the version, an empty "sm" is read back as no message.
    EXPECT_FALSE(loaded->sourceMessage);
    EXPECT_EQ(loaded->source, 1);
}

TEST_F(QXSignRequestTest, LoadingAFileChecksTheRequiredKeys) {
    // "TYPE" and "Text" are spelled unlike the keys that persist writes, to show that case does
    // not matter. "sm" is empty yet present, which is enough for a required key.
    const std::string complete =
        R"({"TYPE":1,"Text":"t","challenge":"c","responseurl":"https://r","version":"1",)"
        R"("updatelink":"u","sm":"","source":5,"merchantskin":"x","amount":300})";
    writeDocument("a.json", complete);
    const auto loaded = QXSignRequest::initWithFilename("a.json", std::nullopt);
    EXPECT_TRUE(loaded->valid);
    EXPECT_EQ(loaded->type, 1);
    EXPECT_EQ(loaded->text, "t");
    // The file says 5, and the loaded request has 2.
    EXPECT_EQ(loaded->source, 2);
    // A value of the wrong kind in an optional key falls back to 0 and leaves the request valid.
    EXPECT_EQ(loaded->merchantSkin, 0);
    EXPECT_EQ(loaded->amount, 300);

    // A required key missing or of the wrong kind: not valid, the rest still read.
    writeDocument("b.json", R"({"type":"1","text":"t","challenge":"c","responseurl":"r",)"
                            R"("version":"1","updatelink":"u","amount":12})");
    const auto partial = QXSignRequest::initWithFilename("b.json", std::nullopt);
    // The type is the text "1" instead of a number, and "sm" is missing.
    EXPECT_FALSE(partial->valid);
    EXPECT_EQ(partial->text, "t");
    EXPECT_EQ(partial->amount, 12);
    // Without a "source" key the field stays 0, whereas an unknown number such as 5 above became
    // 2.
    EXPECT_EQ(partial->source, 0);

    EXPECT_FALSE(QXSignRequest::initWithFilename("missing.json", std::nullopt)->valid);
    writeDocument("c.json", "{\"type\":");
    EXPECT_FALSE(QXSignRequest::initWithFilename("c.json", std::nullopt)->valid);
    // A file in ISO 8859-1, as an older run may have written it.
    writeDocument("d.json",
                  "{\"type\":2,\"text\":\"Bel\xF8p\",\"challenge\":\"c\",\"responseurl\":"
                  "\"r\",\"version\":\"1\",\"updatelink\":\"u\",\"sm\":\"\"}");
    // The byte F8 is ø in ISO 8859-1 but can't occur in UTF-8, so the loader must read the file in
    // the older encoding and hand out UTF-8. In the literal, the escape ends at the p, which is no
    // hexadecimal digit.
    EXPECT_EQ(QXSignRequest::initWithFilename("d.json", std::nullopt)->text, "Beløp");
}

// The cookie is stored for the host of the service address given to the call, not for the "rurl"
// in the file, which names another host.
TEST_F(QXSignRequestTest, ALoadedFileRestoresItsSessionCookieForTheServiceHost) {
    writeDocument("s.json",
                  R"({"type":2,"text":"t","challenge":"c","responseurl":"r","version":"1",)"
                  R"("updatelink":"u","sm":"","sc":"JSESSIONID=a2V5==","rurl":"https://x"})");
    const auto loaded =
        QXSignRequest::initWithFilename("s.json", "https://id.test1.dazodoz.no/daru/service");
    EXPECT_EQ(loaded->sessionCookie, "JSESSIONID=a2V5==");
    const auto cookies =
        HttpCookieStore::shared().cookiesForURL("https://id.test1.dazodoz.no/daru/service");
    // Must stop the test on failure, because cookies[0] is read next.
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "JSESSIONID");
    // The value keeps its padding.
    EXPECT_EQ(cookies[0].value, "a2V5==");
    // The file holds just a name and a value, so the secure mark is added when the cookie is
    // stored.
    EXPECT_TRUE(cookies[0].secure);

    // Without a service address no cookie is stored.
    HttpCookieStore::shared().removeAllCookies();
    // The result is dropped on purpose: only the effect on the store, emptied just before,
    // matters.
    QXSignRequest::initWithFilename("s.json", std::nullopt);
    EXPECT_TRUE(HttpCookieStore::shared().allCookies().empty());
}

// Each case must be refused before anything is fetched. The addresses fail on the scheme, which
// must be https in lower case, or on the host, which must be a subdomain of the service domain: a
// bare domain, a longer name with the same ending, or the domain in the path do not count. The
// last three have a good address but a cookie without "=", without a name, or with a ";".
TEST_F(QXSignRequestTest, AWebLoadFromAnAddressOffTheServiceFetchesNothing) {
    struct Case {
        const char* rurl;
        const char* sc;
    };
    const Case cases[] = {
        {"http://id.test1.dazodoz.no/daru/reload", "JSESSIONID=a"},
        {"HTTPS://id.test1.dazodoz.no/daru/reload", "JSESSIONID=a"},
        {"https://id.test1.evil.no/daru/reload", "JSESSIONID=a"},
        {"https://evildazodoz.no/daru/reload", "JSESSIONID=a"},
        {"https://dazodoz.no/daru/reload", "JSESSIONID=a"},
        {"https://dazodoz.no.evil.no/daru/reload", "JSESSIONID=a"},
        {"https://user@evil.no/.dazodoz.no", "JSESSIONID=a"},
        {"https://id.test1.dazodoz.no/daru/reload", "JSESSIONID"},
        {"https://id.test1.dazodoz.no/daru/reload", "=a"},
        {"https://id.test1.dazodoz.no/daru/reload", "JSESSIONID=a;b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rurl) + " " + c.sc);
        const std::string payload =
            hexOf(formatText(R"({"param":{"rurl":"%s","sc":"%s"}})", c.rurl, c.sc));
        int calls = 0;
        // Held until the end of the round, so the target is still alive when the callback runs.
        auto target = std::make_shared<int>(0);
        const auto request = QXSignRequest::initWithString(payload, target, [&calls] { ++calls; });
        EXPECT_FALSE(request->commHandler());
        // The refusal is already decided, but the caller hears of it only from the main loop and
        // never inside initWithString.
        EXPECT_EQ(calls, 0);
        // The callback refers to the local `calls`, so the loop has to run before this round ends.
        MainLoop::main().runUntilIdle();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(request->valid);
        EXPECT_EQ(request->errorType, 2);
    }
    // These payloads give no usable assignment and end with the same error number as a refused
    // address. The callback captures nothing, so it doesn't matter that the loop is not run here.
    for (const char* payload : {"", "zz", "7B7D"}) {
        const auto request =
            QXSignRequest::initWithString(std::string(payload), std::make_shared<int>(0), [] {});
        EXPECT_FALSE(request->valid);
        EXPECT_EQ(request->errorType, 2);
    }
    // Another domain when the configuration names it.
    QXSignRequest::setServiceDomain("evil.no");
    const auto moved = QXSignRequest::initWithString(
        hexOf(R"({"param":{"rurl":"https://id.test1.dazodoz.no/r","sc":"a=b"}})"),
        std::make_shared<int>(0), [] {});
    // The host in the JSON lies outside the domain just set, so it is refused.
    EXPECT_EQ(moved->errorType, 2);
}

// Upgrading is called for only when the number before the first dot is larger in the request than
// in the bundle: 3 against 2 is, while 2.10 against 2.9 compares 2 with 2 and is not. If either
// side has no leading number, the answer is no. Trailing letters are ignored, so "12abc" counts as
// 12.
TEST_F(QXSignRequestTest, ShouldUpgradeComparesTheMajorVersionsOnly) {
    struct Case {
        std::optional<std::string> version;
        std::optional<std::string> bundle;
        bool upgrade;
    };
    const Case cases[] = {
        {"3.0", "2.9.1", true}, {"2.10", "2.9", false},     {"3", "2", true},
        {"2", "2.5", false},    {std::nullopt, "1", false}, {"", "1", false},
        {".5", "1", false},     {"5", ".1", false},         {"5", std::nullopt, false},
        {"x.1", "0", false},    {"12abc", "11", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.value_or("(none)") + " / " + c.bundle.value_or("(none)"));
        // Only the second value takes part in the comparison. If the constant "1.0" were used
        // instead, version "5" with no bundle version would ask for an upgrade, and the table
        // expects none.
        BundleInfo::setVersionsForTesting("1.0", c.bundle);
        // Used just to get an object; the version under test is set by hand on the next line.
        const auto request = QXSignRequest::initWithDaruUrl(std::nullopt);
        request->version = c.version;
        EXPECT_EQ(request->testShouldUpgrade(), c.upgrade);
    }
}

// All four of PSE, E, M and op are required inside "response"; further keys such as "extra" are
// ignored.
TEST_F(QXSignRequestTest, InternalSignRequestParameters) {
    const auto values = QXSignRequest::parseGetParamsForInternalSignRequest(
        R"({"response":{"PSE":"p","E":"e","M":"m","op":"o","extra":1}})");
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->isValid());
    EXPECT_EQ(values->PSE, "p");
    // The JSON key is "op" in lower case, while the member is Op.
    EXPECT_EQ(values->Op, "o");
    EXPECT_FALSE(QXSignRequest::parseGetParamsForInternalSignRequest(
        R"({"response":{"PSE":"p","E":"e","M":"m"}})"));
    EXPECT_FALSE(QXSignRequest::parseGetParamsForInternalSignRequest(R"({"response":"x"})"));
    // Created just before the call whose log line it has to catch.
    LogCapture log;
    EXPECT_FALSE(QXSignRequest::parseGetParamsForInternalSignRequest("{"));
    // Matches the logged text letter for letter, spelling included, so the two must be changed
    // together.
    EXPECT_TRUE(log.contains("Failed to creat JSON dictionary"));
    // Built directly, the values can be incomplete, and isValid is what tells; the parser above
    // gives no object at all in that case.
    EXPECT_FALSE(PseValues("p", "e", std::nullopt, "o").isValid());
}
