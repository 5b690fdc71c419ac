/*
 * Tests the provider through which an embedding application enrols a phone, logs in and out,
 * approves identifications and answers 2cc assignments. Calls go into the provider, requests
 * travel to a test service, and the answers come back on the main loop to recording delegates,
 * whose lists the tests then compare. Input that is refused on the device is reported at once, so
 * those checks run no loop first and afterwards show that nothing was posted. The request queue,
 * the main loop, the URL launcher and the device profile are shared by the whole process, so
 * whatever a test changes there has to be put back.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "DeviceProfile.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "Hexify.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "Mid2Request.h"
#include "PlatformLog.h"
#include "QXIdComponentException.h"
#include "QXIdPaymentFunctionsProvider.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "RecordingURLLauncher.h"
#include "RequestInstance.h"
#include "SourceMsg.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "TextEncoding.h"
#include "URLParser.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;

// The table of enrolment failures uses the same number with 6 as its last digit and expects a
// refusal, so the digits here cannot be changed freely.
constexpr const char* kIdNumber = "01017012343";
constexpr const char* kMobile = "91234567";
// Exactly four digits, the form the provider accepts. Three digits, five digits or a letter among
// them are refused on the device, before anything is sent.
constexpr const char* kPin = "9371";
constexpr const char* kWebHost = TestServiceEnvironment::kWebHost;

// What an embedding application hears about its enrolment.
class EnrolmentScreen : public IdComponentActivationDelegate {
  public:
    void activationError(const std::string& message) override { errors.push_back(message); }
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    // Tells the provider whether the delegate takes the call with shouldSetPin. When this is
    // false, state 2 arrives through the one-argument call and lands in states instead of
    // statesWithPin.
    bool implementsActivationStateUpdatedShouldSetPin() const override { return takesShouldSetPin; }
    void activationStateUpdated(std::int64_t state, bool shouldSetPin) override {
        statesWithPin.emplace_back(state, shouldSetPin);
    }
    // The answer also decides whether the provider sets its current user: with false, an enrolment
    // completes but currentUser() stays empty.
    bool implementsActivationSuccessForUser() const override { return takesSuccess; }
    void activationSuccessForUser(const QxidUserInfo& user) override {
        enrolled.push_back(user.commonName.value_or(""));
    }
    // The optional is stored as it came, so a link without a short code can be told from one with
    // an empty code.
    void continueWithShortCode(const std::optional<std::string>& shortCode,
                               bool shouldSetPin) override {
        shortCodes.emplace_back(shortCode, shouldSetPin);
    }
    void continueActivationByOpenUrl(const std::string& url) override { openUrls.push_back(url); }

    // Adds up the calls of every kind. Comparing it with 1 shows that the expected call was the
    // only one, which checking a single list would not.
    std::size_t heard() const {
        return errors.size() + states.size() + statesWithPin.size() + enrolled.size() +
               shortCodes.size() + openUrls.size();
    }

    bool takesShouldSetPin = true;
    bool takesSuccess = true;
    std::vector<std::string> errors;
    std::vector<std::int64_t> states;
    std::vector<std::pair<std::int64_t, bool>> statesWithPin;
    std::vector<std::string> enrolled;
    std::vector<std::pair<std::optional<std::string>, bool>> shortCodes;
    std::vector<std::string> openUrls;
};

// What an embedding application hears about an identification or a 2cc assignment.
class IdentifyScreen : public IdComponentIdentifyDelegate {
  public:
    // With false the screen claims not to take errors with a code, the case in which the provider
    // has a delegate recorded but nowhere to report to.
    explicit IdentifyScreen(bool takesCodedErrors = true) : takesCodedErrors_(takesCodedErrors) {}

    // Both lists grow together, so agents[i] belongs to successes[i].
    void identifyRequestSuccess(const std::string& result,
                                const std::optional<std::string>& userAgent) override {
        successes.push_back(result);
        agents.push_back(userAgent);
    }
    void identifyRequestSuccessWithPe(const std::string& pe) override { pes.push_back(pe); }
    // A missing text is written as "(none)" to keep it apart from an empty one; a wrong PIN, for
    // instance, gives its message followed by " / (none)" because no heading came with it.
    void identifyRequestError(const std::optional<std::string>& message,
                              const std::optional<std::string>& heading) override {
        failures.push_back(message.value_or("(none)") + " / " + heading.value_or("(none)"));
    }
    bool implementsIdentifyRequestErrorWithCode() const override { return takesCodedErrors_; }
    // Joins name, text and code into one string, for example "INVALID_PIN_CODE / Ugyldig PIN-kode
    // / 0". Missing parts become empty here, so this list cannot tell missing from empty.
    void identifyRequestError(const std::optional<std::string>& error,
                              const std::optional<std::string>& errorMsg,
                              std::int32_t errorCode) override {
        errors.push_back(error.value_or("") + " / " + errorMsg.value_or("") + " / " +
                         std::to_string(errorCode));
    }
    void twoCCIdentificationEstablishedWithControlCode(const std::optional<std::string>& code,
                                                       std::int32_t policy,
                                                       bool promptForPin) override {
        established.push_back({code, policy, promptForPin});
    }
    bool implementsFinished2CCIdentification() const override { return true; }
    void finished2CCIdentification() override { ++finished; }

    // The agents are left out because each comes with a success and would be counted twice.
    // Waiting for a value above zero ends on success and failure alike, so a failing test stops at
    // once with its message instead of running into the time limit.
    std::size_t heard() const {
        return successes.size() + pes.size() + failures.size() + errors.size() +
               established.size() + finished;
    }

    struct Established {
        std::optional<std::string> controlCode;
        std::int32_t policy;
        bool promptForPin;
    };
    std::vector<std::string> successes;
    std::vector<std::optional<std::string>> agents;
    std::vector<std::string> pes;
    std::vector<std::string> failures;
    std::vector<std::string> errors;
    std::vector<Established> established;
    int finished = 0;

  private:
    bool takesCodedErrors_;
};

// Turns the text into ISO 8859-1 bytes and those into hexadecimal, so "å" becomes the single byte
// E5 rather than the two bytes of UTF-8. The text must fit ISO 8859-1, since the conversion result
// is used without a check.
std::string hexOf(std::string_view text) {
    return stringByHexifyingData(*latin1FromText(text));
}

// Gives each test its own sandbox, test service and provider. Most tests call a provider function,
// run the main loop with until() or drained(), and then compare the delegate's lists with the
// service's records.
class PaymentFunctionsProviderTest : public ::testing::Test {
  protected:
    // The leftover request state is cleared and the user store chosen before the provider is
    // created, so that it starts from a known state.
    void SetUp() override {
        resetRequestState();
        URLLauncher::setShared(launcher);
        // An embedding application keeps its users in the users database, the library's
        // default store.
        UserManager::setupUsesCoreData(false);
        provider = std::make_shared<QXIdPaymentFunctionsProvider>();
        // A new provider points at production until an environment is set, so this has to come
        // before any request is made.
        provider->setEnvironment(TestServiceEnvironment::kEnvironment);
    }
    // Clears what outlives the test object. Requests still queued or work left on the main loop
    // would otherwise run during the next test, against a service that no longer exists.
    void TearDown() override {
        QXSRequest::resetQueueForTesting();
        provider.reset();
        URLLauncher::setShared(nullptr);
        MainLoop::main().resetForTesting();
        RequestInstance::sharedInstance().resetForTesting();
    }

    // Runs the main loop until the condition holds or the time limit passes, and tells which of
    // the two happened. Answers are delivered while the loop runs, so a test that only checked the
    // condition again and again would not see them.
    static bool until(const std::function<bool()>& condition) {
        return MainLoop::main().runUntil(condition, kEventBound);
    }
    // An empty queue says that the requests have ended, not that they succeeded; callers still
    // have to look at the screen for a reply or an error.
    static bool drained() {
        return until([] { return !QXSRequest::hasUnfinishedRequests(); });
    }

    // Enrols the phone by SMS through the provider, with the activation link the text
    // message would carry.
    void enrol(EnrolmentScreen& screen, const std::shared_ptr<EnrolmentScreen>& owner) {
        // The whole enrolment needs a screen that takes shouldSetPin, since the wait below watches
        // statesWithPin. A screen without it gets state 2 in states, and the wait would time out.
        provider->activateWithPhoneNumber(kMobile, kIdNumber, owner);
        ASSERT_TRUE(until([&] { return !screen.statesWithPin.empty(); }))
            << (screen.errors.empty() ? "" : screen.errors.back());
        // The newest text message belongs to the activation just requested, also when the service
        // has sent others before.
        const std::string code = env.service().sentSms().back().shortCode;
        // Reading the link calls the delegate before returning, so the short code can be checked
        // without running the loop. With pin=1 the application is told that the user should set a
        // PIN.
        provider->parseActivationUrl("dazodozroduvov://Activate?shortCode=" + code + "&pin=1",
                                     owner);
        ASSERT_EQ(screen.shortCodes.size(), 1u);
        provider->continueActivationWithShortcode(*screen.shortCodes[0].first, kPin, owner);
        // Looks at the last state only, as the earlier ones are steps on the way. Activated is the
        // 7 that ends the sequence 1, 3, 7.
        ASSERT_TRUE(until([&] {
            return !screen.states.empty() && screen.states.back() == QXSActivationStateActivated;
        })) << (screen.errors.empty() ? "" : screen.errors.back());
    }

    // For tests that need an enrolled holder but not the enrolment's own callbacks. The local
    // pointer keeps the screen alive until the enrolment has ended. A failed ASSERT inside leaves
    // only the helper, so the test itself goes on.
    void enrol() {
        auto screen = std::make_shared<EnrolmentScreen>();
        enrol(*screen, screen);
    }

    devserver::IdentificationService& identification() { return env.service().identification(); }
    // The service's record of the request the provider is identifying.
    devserver::PlacedSignRequest placedNow() {
        // Without a current request, or with one the service does not know, an empty record is
        // returned. Comparisons with the approver or the PE then fail as ordinary expectations
        // instead of crashing the test.
        const auto request = provider->signRequest();
        return identification()
            .placedRequest(request ? request->requestId.value_or("") : "")
            .value_or(devserver::PlacedSignRequest{});
    }

    // Declared before the environment, so it is built first and destroyed last, and the
    // environment lives entirely inside the sandbox.
    TemporarySandbox sandbox;
    TestServiceEnvironment env;
    std::shared_ptr<RecordingURLLauncher> launcher =
        std::make_shared<RecordingURLLauncher>(std::set<std::string>{"http", "https", "butikkapp"});
    std::shared_ptr<QXIdPaymentFunctionsProvider> provider;
};

}  // namespace

TEST_F(PaymentFunctionsProviderTest, StartsOnProductionAndTellsItsVersion) {
    // The fixture's provider already has the test environment set, so the production default can
    // only be seen on a new one.
    const auto fresh = std::make_shared<QXIdPaymentFunctionsProvider>();
    EXPECT_FALSE(fresh->environment());
    EXPECT_EQ(fresh->secureManager()->environment().env(), "PROD");
    EXPECT_EQ(QXIdPaymentFunctionsProvider::version(), "VAZ-20170523");
    EXPECT_TRUE(fresh->secureManager()->platformInfo().ends_with("; VAZ-20170523"))
        << fresh->secureManager()->platformInfo();
    // Values that are not set are printed as "(null)", while the app type has a value from the
    // start.
    EXPECT_EQ(fresh->description(),
              "[QXIdPaymentFunctionsProvider: AppType = 200303, Environment = (null), "
              "CustomAppUrl = (null)]");
    fresh->setEnvironment("TEST1");
    fresh->setCustomAppUrl("butikkapp://");
    EXPECT_EQ(fresh->secureManager()->environment().env(), "TEST1");
    EXPECT_EQ(fresh->description(),
              "[QXIdPaymentFunctionsProvider: AppType = 200303, Environment = TEST1, "
              "CustomAppUrl = butikkapp://]");
    // Each byte becomes two upper-case hexadecimal digits and a leading zero is kept, so 0a bc
    // reads "0ABC".
    fresh->setClientDeviceToken(Bytes{0x0a, 0xbc});
    EXPECT_EQ(fresh->secureManager()->clientDeviceToken(), "0ABC");

    // Two threads asking at once get the one shared provider.
    auto first = std::async(std::launch::async,
                            [] { return QXIdPaymentFunctionsProvider::sharedProvider().get(); });
    const auto* second = QXIdPaymentFunctionsProvider::sharedProvider().get();
    EXPECT_EQ(first.get(), second);
    // The shared provider would otherwise live on into later tests with whatever state it had
    // gathered.
    QXIdPaymentFunctionsProvider::resetSharedProviderForTesting();
}

// The product id is the three-digit prefix followed by three digits for the device: 200 * 1000 +
// 303 = 200303 on the phone, while the tablet layout ends in 007 and the iPod in 008.
TEST_F(PaymentFunctionsProviderTest, AppTypePrefixTable) {
    struct Device {
        const char* name;
        int idiom;
        const char* machine;
        std::int64_t productId;
    };
    // The iPod has the phone's idiom and is recognised by its machine name, so a check of the
    // idiom alone would give it the phone's number.
    const Device devices[] = {
        {"phone", DeviceProfile::kIdiomPhone, "iPhone7,2", 200303},
        {"tablet layout", DeviceProfile::kIdiomPad, "iPad5,3", 200007},
        {"iPod", DeviceProfile::kIdiomPhone, "iPod7,1", 200008},
    };
    for (const Device& device : devices) {
        DeviceProfile profile;
        profile.userInterfaceIdiom = device.idiom;
        profile.machine = device.machine;
        // The profile has to be in place before the prefix is set, as the product id expected
        // afterwards depends on both.
        DeviceProfile::setCurrent(profile);
        provider->setAppTypePrefix(200);
        EXPECT_EQ(provider->secureManager()->productId(), device.productId) << device.name;
        EXPECT_EQ(provider->appTypePrefix(), 200);

        // 99 and 1000 lie just outside the accepted range of 100 to 999. The value -200 has three
        // digits too, but its sign rules it out.
        for (const std::int64_t refused : {99, 1000, 0, -200}) {
            // Caught by hand rather than with EXPECT_THROW so that the text of the exception can
            // be compared as well. Reaching ADD_FAILURE means that no exception came.
            try {
                provider->setAppTypePrefix(refused);
                ADD_FAILURE() << refused << " was accepted on the " << device.name;
            } catch (const QXIdComponentException& exception) {
                EXPECT_EQ(exception.reason(),
                          "ProductId må være 3 sifre. Kontakt Dazodoz for detaljer");
            }
            // A refused prefix must leave the earlier one in force, both in the product id and in
            // the provider.
            EXPECT_EQ(provider->secureManager()->productId(), device.productId) << refused;
            EXPECT_EQ(provider->appTypePrefix(), 200) << refused;
        }
    }
    // The profile is shared by the process, so the default goes back before later tests see it.
    // The two limits of the range are then tried on it: 100 gives 100303 and 999 gives 999303.
    DeviceProfile::setCurrent(DeviceProfile{});
    provider->setAppTypePrefix(100);
    EXPECT_EQ(provider->secureManager()->productId(), 100303);
    provider->setAppTypePrefix(999);
    EXPECT_EQ(provider->secureManager()->productId(), 999303);
}

TEST_F(PaymentFunctionsProviderTest, EnrolsByActivationLinkLogsInAndOut) {
    auto screen = std::make_shared<EnrolmentScreen>();
    enrol(*screen, screen);
    // State 2 reached the delegate only with shouldSetPin.
    EXPECT_EQ(screen->statesWithPin, (std::vector<std::pair<std::int64_t, bool>>{{2, true}}));
    // State 2 is missing here because it went to the call with shouldSetPin; the two lists
    // together give 1, 2, 3, 7. Were it reported both ways, an application would handle the same
    // step twice.
    EXPECT_EQ(screen->states, (std::vector<std::int64_t>{1, 3, 7}));
    EXPECT_TRUE(screen->errors.empty());
    ASSERT_EQ(screen->enrolled.size(), 1u);
    ASSERT_TRUE(provider->currentUser());
    EXPECT_EQ(provider->currentUser()->commonName, screen->enrolled[0]);
    EXPECT_EQ(provider->secureManager()->currentUser()->commonName, screen->enrolled[0]);
    EXPECT_TRUE(provider->activated());
    EXPECT_EQ(provider->getNumberOfUsers(), 1);
    EXPECT_EQ(provider->getUserList().size(), 1u);
    EXPECT_EQ(provider->getSingleUser()->commonName, screen->enrolled[0]);
    EXPECT_EQ(provider->getLastUser()->commonName, screen->enrolled[0]);
    EXPECT_EQ(provider->userName(), screen->enrolled[0]);
    const auto issued = env.service().enrolledUser(kIdNumber);
    ASSERT_TRUE(issued);
    ASSERT_TRUE(UserManager::sharedManager()->sqliteUser());
    // The key kept in the user store must be the one the service issued at enrolment, since both
    // sides have to agree on it for later requests to be verified.
    EXPECT_EQ(UserManager::sharedManager()->sqliteUser()->midBasisKey, issued->basisKey);

    auto login = std::make_shared<RecordingScreen>();
    // A returned request only means that the input was accepted and the request made. The server's
    // answer is known once the queue has drained.
    ASSERT_TRUE(provider->createLoginRequestWithDelegate(login, kPin));
    ASSERT_TRUE(drained());
    EXPECT_EQ(login->errors, std::vector<std::string>{}) << login->firstError();
    EXPECT_TRUE(login->lastReply<VazaMid2AppLoginRespMsg>());
    auto logout = std::make_shared<RecordingScreen>();
    ASSERT_TRUE(provider->createLogoutRequestWithDelegate(logout));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(logout->lastReply<VazaMid2AppLogoutRespMsg>()) << logout->firstError();
    const auto operations = env.service().verifiedOperations();
    ASSERT_GE(operations.size(), 2u);
    // Login and logout are the last two operations, in that order; the size check above keeps the
    // index from wrapping below zero.
    EXPECT_EQ(operations[operations.size() - 2].type, 142);
    EXPECT_EQ(operations[operations.size() - 2].signatureType, 50);
    EXPECT_EQ(operations.back().type, 140);

    // Deleting the only user takes the device back to the state before enrolment: not activated
    // and with no single user to return.
    EXPECT_TRUE(provider->deleteUserByName(screen->enrolled[0]));
    EXPECT_FALSE(provider->activated());
    EXPECT_FALSE(provider->getSingleUser());
}

TEST_F(PaymentFunctionsProviderTest, EnrolsThroughAnotherAppWithAnAnswerHoldingOnlyPe) {
    auto screen = std::make_shared<EnrolmentScreen>();
    // This screen takes neither of the two optional calls, so the test also covers the plain way
    // of reporting state 2 and an enrolment that sets no current user.
    screen->takesShouldSetPin = false;
    screen->takesSuccess = false;
    provider->activateByAppWithDelegate(screen, "butikkapp://");
    ASSERT_TRUE(until([&] { return !screen->openUrls.empty(); }));
    const std::string url = screen->openUrls[0];
    const std::string prefix = "ridizavodurirav://sign/?PSE=";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    // Both return addresses are built from the one address given: it is used as it stands for the
    // answer, and with "cancel" added for breaking off.
    EXPECT_NE(url.find("&respurl=butikkapp://&cancelurl=butikkapp://cancel&"), std::string::npos)
        << url;
    // The PSE runs from the end of the prefix to the first ampersand. The service needs exactly
    // this value to complete the identification that the provider began.
    const std::string pse = url.substr(prefix.size(), url.find('&') - prefix.size());
    // A different national number from the fixture's. The provider was given no number in this
    // flow, so finding this one enrolled at the end shows that the identity came from the
    // identification.
    const devserver::Person person{"02029054321", "4798765432", "Kari Nordmann"};
    const auto pe = env.service().completeIdentification(pse, person);
    ASSERT_TRUE(pe);

    // The other app returns with its answer: ISO 8859-1 JSON as hexadecimal text.
    provider->parseActivationByAppUrl(
        "butikkapp://svar?signresponse=" + hexOf(R"({"pe":")" + *pe + R"(","navn":"Kåre"})"),
        screen);
    ASSERT_TRUE(until([&] { return !screen->shortCodes.empty(); }))
        << (screen->errors.empty() ? "" : screen->errors.back());
    ASSERT_TRUE(screen->shortCodes[0].first);
    // Without activationStateUpdated(_, shouldSetPin) state 2 comes the plain way.
    EXPECT_EQ(screen->states, (std::vector<std::int64_t>{1, 1, 1, 2}));
    provider->continueActivationWithShortcode(*screen->shortCodes[0].first, kPin, screen);
    ASSERT_TRUE(until([&] { return screen->states.back() == QXSActivationStateActivated; }))
        << (screen->errors.empty() ? "" : screen->errors.back());
    EXPECT_TRUE(screen->errors.empty());
    EXPECT_TRUE(env.service().enrolledUser(person.nationalId));
    // A delegate without activationSuccessForUser leaves the current user alone.
    EXPECT_FALSE(provider->currentUser());
    // The stored user still supplies a name although no current user is set, so an empty
    // currentUser() does not mean that nobody is enrolled.
    EXPECT_EQ(provider->userName(), "Kari Nordmann");
}

TEST_F(PaymentFunctionsProviderTest, EnrolmentInputAndFailures) {
    struct Case {
        std::string mobile;
        std::string idNumber;
        std::string error;
    };
    // The last row has both fields wrong and expects the mobile number's text alone, which fixes
    // the order of the checks: mobile first, and only one error per call.
    const Case cases[] = {
        {"12", kIdNumber, "Mobilnummeret er ikke gyldig"},
        {"+47412345", kIdNumber, "Mobilnummeret er ikke gyldig"},
        {kMobile, "01017012346", "Fødselsnummeret er ikke gyldig"},
        {"12", "1", "Mobilnummeret er ikke gyldig"},
    };
    for (const Case& c : cases) {
        auto screen = std::make_shared<EnrolmentScreen>();
        provider->activateWithPhoneNumber(c.mobile, c.idNumber, screen);
        EXPECT_EQ(screen->errors, std::vector<std::string>{c.error}) << c.mobile;
        EXPECT_EQ(screen->heard(), 1u);
    }
    // Anything queued by mistake goes out here; without running the loop first, the empty request
    // list would prove nothing.
    MainLoop::main().runUntilIdle();
    EXPECT_TRUE(env.server().requests().empty());

    // The server's refusal (state 4) reaches the delegate as its text.
    env.service().failNext(VazaMid2RequestActivationShortCodeReqMsg::kType, 12, "closed",
                           "Tjenesten er stengt");
    auto screen = std::make_shared<EnrolmentScreen>();
    provider->activateWithPhoneNumber(kMobile, kIdNumber, screen);
    ASSERT_TRUE(until([&] { return !screen->errors.empty(); }));
    EXPECT_EQ(screen->errors, std::vector<std::string>{"Tjenesten er stengt"});
    // State 4 itself is not passed on. The application sees the start of the enrolment and then
    // the error text, never a second state.
    EXPECT_EQ(screen->states, std::vector<std::int64_t>{1});

    // A PIN that could never sign is not enrolled with.
    const std::size_t sent = env.server().requests().size();
    // The cast gives all elements the type const char*; a bare nullptr has a type of its own, and
    // the list's type could then not be deduced.
    for (const char* pin : {"123", "12345", "12a4", static_cast<const char*>(nullptr)}) {
        auto next = std::make_shared<EnrolmentScreen>();
        provider->continueActivationWithShortcode("00112233", pin, next);
        EXPECT_EQ(next->errors, std::vector<std::string>{"Ugyldig PIN-kode"});
    }
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(env.server().requests().size(), sent);
}

// Goes through the forms of an activation link, with the short code and PIN choice each must give.
// No request may follow from reading a link, since the enrolment continues only when the
// application passes the code on.
TEST_F(PaymentFunctionsProviderTest, ActivationLinkTable) {
    struct Case {
        std::string url;
        std::optional<std::string> shortCode;
        bool shouldSetPin;
        bool accepted;
    };
    // The host is matched whatever its case, but "activation", a trailing slash or a missing "//"
    // is refused. A link without pin means that the user sets one; when pin is present only 1
    // means so, after percent decoding, so %31 counts as 1 and "yes" does not. A link without a
    // short code is still accepted and reports none.
    const Case cases[] = {
        {"dazodozroduvov://activate?shortCode=AB12CD34&pin=1", "AB12CD34", true, true},
        {"dazodozroduvov://Activate?shortCode=AB12CD34", "AB12CD34", true, true},
        {"dazodozroduvov://ACTIVATE?shortCode=AB12CD34&pin=0", "AB12CD34", false, true},
        {"dazodozroduvov://activate?shortCode=AB12CD34&pin=yes", "AB12CD34", false, true},
        {"dazodozroduvov://activate?shortCode=AB%2012&pin=%31", "AB 12", true, true},
        {"dazodozroduvov://activate?pin=0", std::nullopt, false, true},
        {"dazodozroduvov://activation?shortCode=AB12CD34", std::nullopt, false, false},
        {"dazodozroduvov://activate/?shortCode=AB12CD34", std::nullopt, false, false},
        {"dazodozroduvov:activate?shortCode=AB12CD34", std::nullopt, false, false},
        {"", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        auto screen = std::make_shared<EnrolmentScreen>();
        // Starts from the opposite of the expected value, so the check further down can only pass
        // if reading the link really changed the setting.
        provider->secureManager()->canSetPinFromSMS(!c.shouldSetPin);
        provider->parseActivationUrl(c.url, screen);
        if (!c.accepted) {
            EXPECT_EQ(screen->errors, std::vector<std::string>{"Feil i aktiveringslenken"})
                << c.url;
            // A refused link brings the error and nothing else, in particular no call to continue
            // with a short code.
            EXPECT_EQ(screen->heard(), 1u) << c.url;
            continue;
        }
        ASSERT_EQ(screen->shortCodes.size(), 1u) << c.url;
        EXPECT_EQ(screen->shortCodes[0].first, c.shortCode) << c.url;
        EXPECT_EQ(screen->shortCodes[0].second, c.shouldSetPin) << c.url;
        EXPECT_EQ(provider->secureManager()->canSetPin(), c.shouldSetPin) << c.url;
        EXPECT_EQ(screen->heard(), 1u) << c.url;
    }
    MainLoop::main().runUntilIdle();
    EXPECT_TRUE(env.server().requests().empty());
}

TEST_F(PaymentFunctionsProviderTest, ByAppAnswerTable) {
    struct Case {
        // Without a value the delegate is expected to hear nothing at all, which heard() checks
        // below.
        std::string url;
        std::optional<std::string> error;
        bool platformLog;
    };
    // The rows also fix the precedence: a cancel host beats an answer in the same address, and an
    // error parameter beats one too. A known error has its own text and others share a general
    // one, while an empty error counts as none.
    const Case cases[] = {
        {"butikkapp://cancel", "Aktivering-forespørsel avbrutt", false},
        {"butikkapp://CANCEL?signresponse=" + hexOf(R"({"PE":"x"})"),
         "Aktivering-forespørsel avbrutt", false},
        {"butikkapp://svar?error=errActivationByAppFailedForMultiUser",
         "Aktivering med Dazodoz app feilet for det var flere brukere på denne. Forsøk å aktivere "
         "app igjen.",
         false},
        {"butikkapp://svar?error=errSomethingElse&signresponse=" + hexOf(R"({"PE":"x"})"),
         "Ikke mulig å aktivere med Dazodoz app.", false},
        {"butikkapp://svar?signresponse=7B22", std::nullopt, true},
        {"butikkapp://svar?signresponse=" + hexOf("[1,2]"), std::nullopt, true},
        {"butikkapp://svar?signresponse=not-hex", std::nullopt, true},
        // Only one whole JSON object is an answer: nothing is cut short or left over.
        {"butikkapp://svar?signresponse=" + hexOf(R"({"PE":"x"} og mer)"), std::nullopt, true},
        {"butikkapp://svar?signresponse=" + hexOf(R"({"PE":"x\u0000y"})"), std::nullopt, true},
        {"butikkapp://svar?signresponse=" + hexOf(R"({"PE\uZZZZ":"x"})"), std::nullopt, true},
        {"butikkapp://svar", std::nullopt, false},
        {"butikkapp://svar?error=", std::nullopt, false},
    };
    std::vector<std::string> platformLines;
    // The sink refers to the local list, so it has to be removed before the list goes out of
    // scope; it stays only for the length of the table.
    PlatformLog::setSinkForTesting([&](const std::string& line) { platformLines.push_back(line); });
    for (const Case& c : cases) {
        platformLines.clear();
        auto screen = std::make_shared<EnrolmentScreen>();
        provider->parseActivationByAppUrl(c.url, screen);
        if (c.error) {
            EXPECT_EQ(screen->errors, std::vector<std::string>{*c.error}) << c.url;
        }
        EXPECT_EQ(screen->heard(), c.error ? 1u : 0u) << c.url;
        // Only lines starting with "Error = " count, so other platform messages neither satisfy
        // nor spoil the check.
        bool logged = false;
        for (const std::string& line : platformLines) logged |= line.starts_with("Error = ");
        EXPECT_EQ(logged, c.platformLog) << c.url;
    }
    PlatformLog::setSinkForTesting(nullptr);
    MainLoop::main().runUntilIdle();
    EXPECT_TRUE(env.server().requests().empty());

    // "PE" wins over "pe": the enrolment goes on with the service's own answer.
    auto screen = std::make_shared<EnrolmentScreen>();
    provider->activateByAppWithDelegate(screen, "butikkapp://");
    ASSERT_TRUE(until([&] { return !screen->openUrls.empty(); }));
    const std::string url = screen->openUrls[0];
    // Skips the four characters of "PSE=" so that start points at the value, which again ends at
    // the first ampersand.
    const std::size_t start = url.find("PSE=") + 4;
    const auto pe = env.service().completeIdentification(url.substr(start, url.find('&') - start),
                                                         {"02029054321", "4798765432", "Kari"});
    ASSERT_TRUE(pe);
    // The lower-case field holds a value that is no answer of the service. If it were chosen, the
    // enrolment would not reach a short code with the error list still empty.
    provider->parseActivationByAppUrl(
        "butikkapp://svar?signresponse=" + hexOf(R"({"pe":"feil","PE":")" + *pe + "\"}"), screen);
    // Waits for either outcome, so a wrong choice of field shows its error text at once instead of
    // as a timeout.
    ASSERT_TRUE(until([&] { return !screen->shortCodes.empty() || !screen->errors.empty(); }));
    EXPECT_TRUE(screen->errors.empty()) << screen->errors.front();
}

TEST_F(PaymentFunctionsProviderTest, InvalidPinReceiverTable) {
    // Which delegate hears a login's invalid PIN, by what the provider has recorded.
    struct Case {
        const char* name;
        bool identify;
        bool identifyTakesErrors;
        bool twoCC;
        bool twoCCTakesErrors;
        // "login", "identify", "2cc" or "" (only the log).
        std::string receiver;
    };
    // The 2cc delegate goes before the identify delegate, and that one before the caller of the
    // login. The choice is made before asking whether the delegate takes coded errors, so one that
    // does not take them ends the search: nobody is told and only the log has a line.
    const Case cases[] = {
        {"nothing else recorded", false, false, false, false, "login"},
        {"identify delegate", true, true, false, false, "identify"},
        {"identify delegate without the call", true, false, false, false, ""},
        {"2cc delegate", true, true, true, true, "2cc"},
        {"2cc delegate without the call", true, true, true, false, ""},
    };
    for (const Case& c : cases) {
        // Delegates recorded by the previous row would otherwise still be there and change who is
        // chosen.
        provider = std::make_shared<QXIdPaymentFunctionsProvider>();
        auto identify = std::make_shared<IdentifyScreen>(c.identifyTakesErrors);
        auto twoCC = std::make_shared<IdentifyScreen>(c.twoCCTakesErrors);
        if (c.identify) provider->setIdentifyDelegate(identify);
        if (c.twoCC) provider->setTwoCCIdentifyDelegate(twoCC);
        auto login = std::make_shared<RecordingScreen>();
        LogCapture log;
        // Three digits are refused on the device, so no request is returned and the report has
        // been made by the time the call ends.
        EXPECT_FALSE(provider->createLoginRequestWithDelegate(login, "937"));
        const std::string expected = "INVALID_PIN_CODE / Ugyldig PIN-kode / 0";
        EXPECT_EQ(login->firstError(), c.receiver == "login" ? expected : "no error") << c.name;
        EXPECT_EQ(identify->errors,
                  c.receiver == "identify" ? std::vector{expected} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(twoCC->errors,
                  c.receiver == "2cc" ? std::vector{expected} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(log.contains("No delegate found to propagate the error!"), c.receiver.empty())
            << c.name;
        // The caller is recorded as the request delegate even when its PIN is refused and another
        // delegate hears of it.
        EXPECT_EQ(provider->requestDelegate().lock(), login);
    }

    // A recorded delegate that has gone away no longer counts.
    provider = std::make_shared<QXIdPaymentFunctionsProvider>();
    auto twoCC = std::make_shared<IdentifyScreen>();
    provider->setTwoCCIdentifyDelegate(twoCC);
    // Drops the last owner. The provider holds its delegates weakly, so the recorded one is gone
    // and the error falls through to the caller.
    twoCC.reset();
    auto login = std::make_shared<RecordingScreen>();
    EXPECT_FALSE(provider->createChangePinRequest(kPin, "12", login));
    EXPECT_EQ(login->firstError(), "INVALID_PIN_CODE / Ugyldig PIN-kode / 0");

    // The same PIN given to an identification reports -1.
    auto identify = std::make_shared<IdentifyScreen>();
    provider->identifyWithPinCode("937", "ridizavodurirav://sign?request=00", identify);
    // A missing PIN is treated like one of the wrong length, and the in-app form reports it the
    // same way as the link form.
    provider->identifyWithPinCodeAndParams(nullptr, "{}", identify);
    EXPECT_EQ(identify->errors,
              (std::vector<std::string>{"INVALID_PIN_CODE / Ugyldig PIN-kode / -1",
                                        "INVALID_PIN_CODE / Ugyldig PIN-kode / -1"}));
    // The PIN is checked before the request text is read, so neither call left a sign request
    // behind.
    EXPECT_FALSE(provider->signRequest());

    // An empty Touch ID token is reported before the new delegate is recorded.
    auto later = std::make_shared<IdentifyScreen>();
    provider->identifyWithFingerprintToken(Bytes{}, "ridizavodurirav://sign?request=00", later);
    provider->identifyWithFingerprintTokenAndParams(std::nullopt, "{}", later);
    EXPECT_EQ(later->heard(), 0u);
    // Two errors from the PINs and two from the tokens. All four went to the delegate recorded
    // earlier, since the later one had not yet taken its place.
    EXPECT_EQ(identify->errors.size(), 4u);
    EXPECT_EQ(identify->errors[2],
              "INVALID_FINGERPRINT_TOKEN / Feil oppsto ved fingeravtrykk innlogging / 0");
    EXPECT_EQ(provider->identifyDelegate().lock(), identify);

    // Empty request texts of the in-app identification.
    provider->identifyWithPinCodeAndParams(kPin, "", identify);
    provider->identifyWithFingerprintTokenAndParams(Bytes{1, 2}, std::nullopt, identify);
    EXPECT_EQ(identify->errors[4], "INVALID_REQUEST / Invalid request string / -1");
    EXPECT_EQ(identify->errors[5],
              "INVALID_REQUEST / Noe gikk galt. Prøv igjen eller kontakt kundeservice (IRS) / -1");
    // A PIN or token must not stay in memory once the identification it was given for has been
    // refused.
    EXPECT_FALSE(provider->holdsPinCode());
    EXPECT_FALSE(provider->holdsFingerprintToken());
    MainLoop::main().runUntilIdle();
    EXPECT_TRUE(env.server().requests().empty());
}

TEST_F(PaymentFunctionsProviderTest, RequestWrappersCheckTheirInput) {
    // These wrappers build requests for an enrolled user, so the valid calls at the end need the
    // enrolment; the refusals before them can then only come from the input.
    enrol();
    auto screen = std::make_shared<RecordingScreen>();

    // Security answers of blanks give no request and no report; others go out trimmed.
    EXPECT_FALSE(
        provider->createSetSecurityAnswersRequestWithQAToken("qa", 1, "  \t", 2, "Oslo", screen));
    EXPECT_EQ(screen->codes.size(), 0u);
    // First a blank second answer, then a new PIN of two digits: each is an input error of its
    // own, unlike the blank security answers above, which passed in silence.
    EXPECT_FALSE(provider->createUnblockPinByRequestQuestion1(1, 2, "Oslo", " ", kPin, screen));
    EXPECT_FALSE(
        provider->createUnblockPinByRequestQuestion1(1, 2, "Oslo", "Bergen", "12", screen));
    EXPECT_EQ(screen->errors, (std::vector<std::string>{"INPUT_ERROR", "INPUT_ERROR"}));
    EXPECT_EQ(screen->texts[0], "Ett eller flere felter er ikke riktig utfylt");
    EXPECT_FALSE(provider->createUnblockPinByUbcRequest("ubc", "abcd", screen));
    EXPECT_FALSE(provider->setDeviceToken(Bytes{1}, "", screen));
    EXPECT_FALSE(provider->createActivateFingerprintRequestWithDelegate(screen, "1"));
    EXPECT_FALSE(provider->createLoginWithFingerprintRequestWithDelegate(screen, Bytes{}));
    // The two input errors plus one for each of the four calls above, with the empty fingerprint
    // token reported last: 2 + 4 = 6.
    EXPECT_EQ(screen->errors.size(), 6u);
    EXPECT_EQ(screen->errors.back(), "INVALID_FINGERPRINT_TOKEN");
    MainLoop::main().runUntilIdle();
    // Enrolment has its own verified operations, so the count is taken here and only the growth is
    // checked later.
    const std::size_t operations = env.service().verifiedOperations().size();
    EXPECT_EQ(QXSRequest::hasUnfinishedRequests(), false);

    // Valid input is sent, and the server's answer goes to the caller directly.
    auto questions = std::make_shared<RecordingScreen>();
    ASSERT_TRUE(provider->createSecurityQuestionsRequestWithDelegate(questions, true));
    auto token = std::make_shared<RecordingScreen>();
    ASSERT_TRUE(provider->setDeviceToken(Bytes{0xAB, 0xCD}, kPin, token));
    // Both requests are in the queue at this point, and one wait covers them.
    ASSERT_TRUE(drained());
    EXPECT_EQ(questions->codes.size(), 0u) << questions->firstError();
    EXPECT_EQ(questions->replies.size(), 1u);
    EXPECT_EQ(token->replies.size(), 1u) << token->firstError();
    // The refused calls added nothing; the two valid ones account for the whole difference.
    EXPECT_EQ(env.service().verifiedOperations().size(), operations + 2);
    EXPECT_EQ(env.service().verifiedOperations().back().type, 115);
}

// An identification can arrive as a web link, an app-to-app link or in-app JSON, and the form
// decides what the application gets back. Each block uses a new screen, while the provider and the
// enrolled user are shared, so a PIN or token left over from one block would show up in the next.
TEST_F(PaymentFunctionsProviderTest, SuccessRelayPerSource) {
    enrol();
    devserver::SignRequestOrder order;

    // A web request: the completion address, unchanged.
    {
        auto screen = std::make_shared<IdentifyScreen>();
        const std::string payload = identification().placeWebRequest(kWebHost, order);
        provider->identifyWithPinCode(kPin, "ridizavodurirav://sign?request=" + payload, screen);
        ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
        ASSERT_EQ(screen->successes, std::vector<std::string>{order.completeUrl})
            << (screen->failures.empty() ? "" : screen->failures[0]);
        EXPECT_EQ(screen->agents[0], "safari");
        // The PIN is kept only while the request loads and is approved, and has to be gone once
        // the result is delivered.
        EXPECT_FALSE(provider->holdsPinCode());
        const auto placed = placedNow();
        EXPECT_EQ(placed.approvedBy, kIdNumber);
    }

    // An app-to-app request: the caller's return address with the answer appended.
    {
        auto screen = std::make_shared<IdentifyScreen>();
        devserver::SignRequestOrder fromApp = order;
        fromApp.returnAddress = "https://butikken.example/svar?ordre=7";
        const auto values = identification().placeAppRequest(kWebHost, fromApp);
        // The return address has a query of its own, so its question mark and equals sign are
        // percent-encoded to stay within the respurl parameter. Decoded, it must match the address
        // the service holds: svar%3Fordre%3D7 becomes svar?ordre=7.
        provider->identifyWithPinCode(kPin,
                                      "ridizavodurirav://sign/?pse=" + values.pse +
                                          "&e=" + values.e + "&m=" + values.m + "&op=" + values.op +
                                          "&respurl=https://butikken.example/svar%3Fordre%3D7"
                                          "&cancelurl=butikkapp://avbryt%3Fgrunn%3D%C3%A6",
                                      screen);
        ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
        ASSERT_EQ(screen->successes.size(), 1u)
            << (screen->failures.empty() ? "" : screen->failures[0]);
        // Decoding goes through UTF-8, so the two escapes %C3%A6 become one letter.
        EXPECT_EQ(provider->signRequest()->cancelUrl, "butikkapp://avbryt?grunn=æ");
        // The address already contains a question mark, so the answer is joined on with an
        // ampersand.
        const std::string prefix = "https://butikken.example/svar?ordre=7&signresponse=";
        const std::string& result = screen->successes[0];
        ASSERT_EQ(result.rfind(prefix, 0), 0u) << result;
        // Undoes the two layers of the answer, hexadecimal outside and ISO 8859-1 JSON inside, to
        // compare its PE with the one in the service's record.
        const auto answer = dataByDeHexifying(result.substr(prefix.size()));
        ASSERT_TRUE(answer);
        const auto placed = placedNow();
        EXPECT_NE(textFromLatin1(*answer).find("\"PE\": \"" + placed.pe + "\""), std::string::npos)
            << textFromLatin1(*answer);
    }

    // A return address an answer may not travel to, though the service holds it: the
    // embedding application hears that the answer could not be handed over.
    for (const char* address : {"http://butikken.example/svar", "javascript:alert(1)//"}) {
        // Adds the address to every failure message of this round, as the checks themselves do not
        // print it.
        SCOPED_TRACE(address);
        auto screen = std::make_shared<IdentifyScreen>();
        devserver::SignRequestOrder fromApp = order;
        fromApp.returnAddress = address;
        const auto values = identification().placeAppRequest(kWebHost, fromApp);
        provider->identifyWithPinCode(kPin,
                                      "ridizavodurirav://sign/?pse=" + values.pse +
                                          "&e=" + values.e + "&m=" + values.m + "&op=" + values.op +
                                          "&respurl=" + address,
                                      screen);
        ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
        EXPECT_TRUE(screen->successes.empty()) << screen->successes[0];
        ASSERT_EQ(screen->errors.size(), 1u);
        // The text is searched for inside the entry, because the screen joins it with the error's
        // name and code.
        EXPECT_NE(screen->errors[0].find(QXIdPaymentFunctionsProvider::kTransferFailedText),
                  std::string::npos)
            << screen->errors[0];
    }

    // An in-app request: only the PE.
    {
        auto screen = std::make_shared<IdentifyScreen>();
        const auto values = identification().placeAppRequest(kWebHost, order);
        const std::string json = R"({"response":{"PSE":")" + values.pse + R"(","E":")" + values.e +
                                 R"(","M":")" + values.m + R"(","op":")" + values.op + R"("}})";
        const unsigned level = VAZLogger::logLevel();
        // The level is raised for the capture so that the checks below look at a log with more in
        // it than usual, and put back when the identification has ended.
        VAZLogger::setLogLevel(5);
        LogCapture log;
        provider->identifyWithPinCodeAndParams(kPin, json, screen);
        ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
        VAZLogger::setLogLevel(level);
        const auto placed = placedNow();
        // An empty PE would be found in any log text, so the log check only means something once
        // this holds.
        ASSERT_FALSE(placed.pe.empty());
        EXPECT_FALSE(log.contains(placed.pe));
        EXPECT_FALSE(log.contains(kPin));
        EXPECT_EQ(screen->pes, std::vector<std::string>{placed.pe})
            << (screen->failures.empty() ? "" : screen->failures[0]);
        // The marker for an in-app request is cleared on success; if it stayed, the next request's
        // result could be delivered in the wrong form.
        EXPECT_FALSE(provider->isInternalIdentificationWithParams());
        EXPECT_FALSE(provider->holdsPinCode());
    }

    // A web request approved with the Touch ID token.
    {
        const auto token = env.service().issueFingerprintToken(kIdNumber);
        ASSERT_TRUE(token);
        auto screen = std::make_shared<IdentifyScreen>();
        const std::string payload = identification().placeWebRequest(kWebHost, order);
        provider->identifyWithFingerprintToken(*token, "ridizavodurirav://sign?request=" + payload,
                                               screen);
        // The call returns before the request has loaded, so the token must still be held here for
        // the approval that follows. The same check at the end of the block finds it released.
        EXPECT_TRUE(provider->holdsFingerprintToken());
        ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
        ASSERT_EQ(screen->successes, std::vector<std::string>{order.completeUrl})
            << (screen->failures.empty() ? "" : screen->failures[0]);
        EXPECT_EQ(placedNow().approvedBy, kIdNumber);
        EXPECT_FALSE(provider->holdsFingerprintToken());
    }

    // Requests that cannot be read are refused before anything loads; the last request stays.
    const auto last = provider->signRequest();
    struct Refusal {
        std::string text;
        bool json;
        std::string failure;
    };
    // The first link and the JSON lack only op, which shows that all four values are required.
    // Links end in the (ISR) text and in-app requests in the (IIP) text, so support can tell the
    // two ways apart.
    const Refusal refusals[] = {
        {"ridizavodurirav://sign/?pse=1&e=2&m=3", false,
         "Noe gikk galt. Prøv igjen eller kontakt kundeservice (ISR) / Feil"},
        {"ridizavodurirav://sign", false,
         "Noe gikk galt. Prøv igjen eller kontakt kundeservice (ISR) / Feil"},
        {R"({"response":{"PSE":"1","E":"2","M":"3"}})", true,
         "Noe gikk galt. Prøv igjen eller kontakt kundeservice (IIP) / Feil"},
        {"no json", true, "Noe gikk galt. Prøv igjen eller kontakt kundeservice (IIP) / Feil"},
    };
    for (const Refusal& r : refusals) {
        auto screen = std::make_shared<IdentifyScreen>();
        if (r.json) {
            provider->identifyWithPinCodeAndParams(kPin, r.text, screen);
        } else {
            provider->identifyWithPinCode(kPin, r.text, screen);
        }
        // Checked without running the loop: the refusal comes while the call is still in progress.
        EXPECT_EQ(screen->failures, std::vector<std::string>{r.failure}) << r.text;
        EXPECT_EQ(provider->signRequest(), last);
        EXPECT_FALSE(provider->holdsPinCode());
    }

    // A web request the service does not know loads as not valid.
    auto screen = std::make_shared<IdentifyScreen>();
    // This link can be read, so it is the service that turns it down and the answer arrives
    // through the loop, yet the user sees the same text as for an unreadable link.
    provider->identifyWithPinCode(kPin, "ridizavodurirav://sign?request=00AB", screen);
    ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
    EXPECT_EQ(screen->failures,
              std::vector<std::string>{"Noe gikk galt. Prøv igjen eller kontakt kundeservice (ISR) "
                                       "/ Feil"});
}

TEST_F(PaymentFunctionsProviderTest, AFailedIdentificationReachesTheDelegateWithTheServiceTexts) {
    enrol();
    auto screen = std::make_shared<IdentifyScreen>();
    const std::string payload = identification().placeWebRequest(kWebHost, {});
    // Four digits pass the check on the device, so the refusal is the service's own and arrives in
    // the service's words.
    provider->identifyWithPinCode("0000", "ridizavodurirav://sign?request=" + payload, screen);
    ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
    // The service's text, with no heading: the error's name is none a person could read.
    EXPECT_EQ(screen->failures, std::vector<std::string>{"Feil PIN-kode. Prøv igjen. / (none)"});
    EXPECT_FALSE(provider->holdsPinCode());

    // A second identification started while the first loads takes over: only its own load
    // is approved.
    auto first = std::make_shared<IdentifyScreen>();
    auto second = std::make_shared<IdentifyScreen>();
    provider->identifyWithPinCode(
        kPin, "ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, {}),
        first);
    provider->identifyWithPinCode(
        kPin, "ridizavodurirav://sign?request=" + identification().placeWebRequest(kWebHost, {}),
        second);
    // Only the second screen is waited for, as the first is expected to hear nothing.
    ASSERT_TRUE(until([&] { return second->heard() > 0; }));
    // Gives the first request's load time to finish. A late approval or callback from it would
    // then be seen by the checks below.
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(second->successes.size(), 1u);
    EXPECT_EQ(first->heard(), 0u);
    std::size_t approved = 0;
    // Goes through every request placed in this test, including the one refused for its PIN.
    // Exactly one may have an approver, so the overtaken request was not approved in passing.
    for (const auto& placed : identification().placedRequests()) {
        approved += placed.approvedBy.empty() ? 0 : 1;
    }
    EXPECT_EQ(approved, 1u);
}

TEST_F(PaymentFunctionsProviderTest, TwoCCRelay) {
    // promptForPin by the signature type of the assignment's source message.
    struct Case {
        std::uint8_t signatureType;
        bool promptForPin;
    };
    // Types 50 and 52 ask the application for a PIN, 49 and 51 do not. Listing both groups guards
    // against a rule that tests only one value or one side of a limit.
    const Case cases[] = {{51, false}, {49, false}, {50, true}, {52, true}};
    auto screen = std::make_shared<IdentifyScreen>();
    provider->setTwoCCIdentifyDelegate(screen);
    for (const Case& c : cases) {
        const auto source = IdentitySourceMsg::createIdentitySourceMsg(
            c.signatureType, 1, Bytes{'0', '0'}, std::string("ref-9"), Bytes{0x01});
        ASSERT_TRUE(source);
        // The assignment carries its source message as hexadecimal text inside JSON, and the whole
        // JSON is turned into hexadecimal once more for the call below.
        const std::string json =
            R"({"param":{"type":2,"text":"Logg inn","challenge":"abc","requestid":"r1","sm":")" +
            stringByHexifyingData(source->messageBuffer()) + "\"}}";
        const auto signRequest = QXSignRequest::initWithAssignmentJson(hexOf(json), 2, "K7Q");
        // The PIN rule depends on the source message, so a message that could not be read has to
        // stop the test here.
        ASSERT_TRUE(signRequest->sourceMsg);
        // The relay works from the sign request alone, which lets the test pass no 2cc request and
        // check the screen straight after the call.
        provider->established2CCRequest(nullptr, signRequest);
        ASSERT_FALSE(screen->established.empty());
        EXPECT_EQ(screen->established.back().promptForPin, c.promptForPin) << int(c.signatureType);
        EXPECT_EQ(screen->established.back().controlCode, "K7Q");
        EXPECT_EQ(screen->established.back().policy, 2);
    }
    EXPECT_EQ(screen->established.size(), 4u);

    provider->finished2ccSignRequest(nullptr);
    EXPECT_EQ(screen->finished, 1);
    provider->setTwoCCIdentifyDelegate(std::make_shared<IdComponentIdentifyDelegate>());
    {
        LogCapture log;
        provider->finished2ccSignRequest(nullptr);
        EXPECT_TRUE(log.contains("Delegate should have a success/failure callback."));
    }

    // A payload that decodes to no bytes makes no request; its delegate is recorded all
    // the same.
    for (const std::string payload : {"", "@@@@", "AAA"}) {
        auto next = std::make_shared<IdentifyScreen>();
        EXPECT_FALSE(provider->create2ccRequestWithPayload(payload, next)) << payload;
        // Refusing the payload does not undo the recording, so later 2cc errors would go to this
        // delegate.
        EXPECT_EQ(provider->twoCCIdentifyDelegate().lock(), next);
    }
}

TEST_F(PaymentFunctionsProviderTest, ATwoCCRequestsErrorReachesTheTwoCCDelegate) {
    enrol();
    auto screen = std::make_shared<IdentifyScreen>();
    // Bytes that do not open under the holder's key: the request ends with its error,
    // which the provider relays; nothing is sent.
    const std::size_t sent = env.server().requests().size();
    const auto request = provider->create2ccRequestWithPayload("AAECAwQFBgc=", screen);
    ASSERT_TRUE(request);
    // The base64 payload becomes eight bytes, written as sixteen hexadecimal digits. It decodes
    // without trouble, so the request is made and the failure comes only when it is opened.
    EXPECT_EQ(request->cc2Data(), "0001020304050607");
    ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
    EXPECT_EQ(screen->errors,
              std::vector<std::string>{"PayloadUnreadable / Forespørselet mislyktes / 0"});
    EXPECT_EQ(env.server().requests().size(), sent);
}

// Follows three assignments: a pushed one that is approved, a waiting one that the device fetches
// and cancels, and a fetch when none is left. Their order matters, since the last part relies on
// the first two having been settled.
TEST_F(PaymentFunctionsProviderTest, TwoCCAssignmentsThroughTheProvider) {
    enrol();
    // A pushed assignment: the payload as the push carries it (base64), approved with the PIN.
    devserver::AssignmentOrder order;
    order.policy3d = 1;
    order.controlCode = "K7Q";
    const auto issued = env.service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(issued);
    auto screen = std::make_shared<IdentifyScreen>();
    const auto request = provider->create2ccRequestWithPayload(issued->payload, screen);
    ASSERT_TRUE(request);
    ASSERT_TRUE(until([&] { return screen->heard() > 0; }));
    // The wait above also ends on an error, so this line separates the two outcomes and prints the
    // error if there was one.
    ASSERT_EQ(screen->established.size(), 1u) << (screen->errors.empty() ? "" : screen->errors[0]);
    EXPECT_EQ(screen->established[0].controlCode, "K7Q");
    EXPECT_EQ(screen->established[0].policy, 1);
    EXPECT_TRUE(screen->established[0].promptForPin);

    // An invalid PIN is the request's own error, relayed; the assignment still waits.
    request->continueWithPin("12");
    ASSERT_TRUE(until([&] { return !screen->errors.empty(); }));
    EXPECT_EQ(screen->errors[0], "INPUT_ERROR / Ugyldig PIN-kode / 0");
    request->continueWithPin(kPin);
    ASSERT_TRUE(until([&] { return screen->finished > 0; }))
        << (screen->errors.size() > 1 ? screen->errors[1] : "");
    const auto answered = env.service().assignment(issued->requestId);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->state, devserver::Assignment::State::Approved);
    EXPECT_EQ(answered->answer, devserver::Assignment::Answer::HolderPin);

    // A pending assignment fetched on the device's own initiative, then cancelled.
    const auto pending = env.service().createAssignment(kIdNumber, {});
    ASSERT_TRUE(pending);
    auto passiveScreen = std::make_shared<IdentifyScreen>();
    // No payload is given: the service finds the waiting assignment by the enrolled user.
    const auto passive = provider->createPassive2ccRequestWithDelegate(passiveScreen);
    ASSERT_TRUE(passive);
    ASSERT_TRUE(until([&] { return passiveScreen->heard() > 0; }));
    ASSERT_EQ(passiveScreen->established.size(), 1u)
        << (passiveScreen->errors.empty() ? "" : passiveScreen->errors[0]);
    // Cancelling is also an answer to the service, so the screen hears finished just as it does
    // after an approval.
    passive->continueAsCancel2ccRequest();
    ASSERT_TRUE(until([&] { return passiveScreen->finished > 0; }))
        << (passiveScreen->errors.empty() ? "" : passiveScreen->errors[0]);
    EXPECT_EQ(env.service().assignment(pending->requestId)->state,
              devserver::Assignment::State::Cancelled);

    // Nothing waiting: the server's refusal reaches the 2cc delegate through the relay.
    auto nothing = std::make_shared<IdentifyScreen>();
    // The approved and the cancelled assignment no longer wait, so the service has nothing to hand
    // out.
    ASSERT_TRUE(provider->createPassive2ccRequestWithDelegate(nothing));
    ASSERT_TRUE(until([&] { return nothing->heard() > 0; }));
    ASSERT_EQ(nothing->errors.size(), 1u);
    // Only the code at the end is fixed; the name and text before it may change without breaking
    // the test.
    EXPECT_TRUE(nothing->errors[0].ends_with(" / 138")) << nothing->errors[0];
    EXPECT_TRUE(nothing->established.empty());
}
