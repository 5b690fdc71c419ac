/*
 * Stands between an app and the secure manager: it checks PINs, tokens, numbers and links, passes
 * good input to the manager and relays the outcome to the delegate the app gave. An identification
 * stores a PIN or a fingerprint token, loads a sign request through `loadSignRequest`, and goes on
 * in `requestLoaded`, which picks the credential and hands everything to the manager. The outcome
 * returns through the `daruIdentityRequest...` methods or `responseError`, and each of them wipes
 * the stored credentials before a delegate is called. The provider passes itself to the manager
 * with `shared_from_this()`, so it must be owned by a `shared_ptr`.
 */
#include "QXIdPaymentFunctionsProvider.h"

#include <cjson/cJSON.h>

#include <functional>
#include <mutex>

#include "AsciiText.h"
#include "Base64.h"
#include "Hexify.h"
#include "JsonOwner.h"
#include "Mid2Request.h"
#include "PlatformLog.h"
#include "QXDeviceInfo.h"
#include "QXIdComponentException.h"
#include "QXMobileNumber.h"
#include "QXPersonNummer.h"
#include "QXPinCode.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSVerifyMidRequest.h"
#include "QXSecurityAnswer.h"
#include "QXSelfServiceRequest.h"
#include "QXSignRequest.h"
#include "ReturnAddress.h"
#include "SecretWipe.h"
#include "ServerErrorCode.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "URLParser.h"
#include "UrlComponents.h"
#include "VAZLogger.h"
#include "VazaMsg.h"

namespace {

constexpr const char* kClassName = "QXIdPaymentFunctionsProvider";
// The environment a provider starts in, whatever the embedding application sets later.
constexpr const char* kStartEnvironment = "PROD";
// The challenge text every identification through the provider signs.
constexpr const char* kIdentifyChallenge = "PrepareIdentify";
// Where a sign request waits while the service sets up a new SMS session.
constexpr const char* kParkedSignRequestFile = "signrequest.json";
// The policy a push-token registration is sent with.
constexpr const char* kDeviceTokenPolicy = "10";
// Both bounds keep the prefix at exactly three digits, so the product id that `setAppTypePrefix`
// joins from it and a three-digit device code has six.
constexpr std::int64_t kSmallestPrefix = 100;
constexpr std::int64_t kLargestPrefix = 999;
// Signature types of a 2cc assignment's source message that need no PIN from the user:
// the placeholder PIN's, and the one below it.
constexpr std::uint8_t kPlaceholderSignature = 51;
constexpr std::uint8_t kUnsignedSignature = 49;
// The code a failure on this side is relayed with.
constexpr std::int32_t kLocalFailure = static_cast<std::int32_t>(ServerErrorCode::LocalFailure);

// A function-local static is built on first use, so the lock exists even when another file's
// static initialiser asks for the shared provider.
std::mutex& sharedProviderLock() {
    static std::mutex lock;
    return lock;
}

// Read and change the slot only while holding `sharedProviderLock()`: the reference returned here
// carries no protection of its own.
std::shared_ptr<QXIdPaymentFunctionsProvider>& sharedProviderSlot() {
    static std::shared_ptr<QXIdPaymentFunctionsProvider> provider;
    return provider;
}

// For `%s` arguments. The pointer belongs to `text`, so it must be used before that string changes
// or goes away.
const char* orNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : "(null)";
}

std::int32_t smsSupport() {
    return QXDeviceInfo::canSendSMS() ? 2 : 0;
}

// The view borrows the string's characters, so `text` must outlive it. A missing text stays
// missing and does not turn into an empty one.
std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The text's percent escapes resolved as UTF-8; none when the bytes they stand for are
// not UTF-8.
std::optional<std::string> percentDecodedUtf8(std::string_view text) {
    // Works on bytes, since one character may span several escapes: `%C3%A5` gives 12 * 16 + 3 =
    // 195 and 10 * 16 + 5 = 165, which together are one UTF-8 letter.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. In `%41` the percent sign is at 0 and 0 + 2 < 3
        // holds; in `%4` it does not, so the percent sign is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hexDigitValue(text[i + 1]);
            const auto low = hexDigitValue(text[i + 2]);
            if (high && low) {
                out.push_back(static_cast<char>(*high * 16 + *low));
                // Skips the two digits; the loop's own step then passes the percent sign.
                i += 2;
                continue;
            }
        }
        // Reached by plain characters and by a percent sign without two hexadecimal digits after
        // it, so a malformed escape is kept literally and does not fail the text.
        out.push_back(text[i]);
    }
    // Checked once over the whole result, because a single decoded byte can be half of a character
    // and says nothing by itself.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// The text member `name` of a JSON object; none when it is missing or not text.
std::optional<std::string> textMember(const cJSON* object, const char* name) {
    // A missing member gives a null item, which `cJSON_IsString` answers with false, so absence
    // and a wrong type take the same way out. The text is copied because it belongs to the JSON
    // tree, which the callers free.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return std::nullopt;
    return std::string(item->valuestring);
}

}  // namespace

// ---- Shared instance and set-up ----

std::shared_ptr<QXIdPaymentFunctionsProvider> QXIdPaymentFunctionsProvider::sharedProvider() {
    // The lock covers both the test and the creation, so two threads asking for the first time get
    // the same provider.
    std::lock_guard lock(sharedProviderLock());
    auto& provider = sharedProviderSlot();
    if (!provider) provider = std::make_shared<QXIdPaymentFunctionsProvider>();
    return provider;
}

void QXIdPaymentFunctionsProvider::resetSharedProviderForTesting() {
    // Declared before the lock so that it is destroyed after it: locals go in reverse order. If
    // this was the last reference, the provider's destructor runs with the lock already free and
    // may not block other callers of `sharedProvider()`.
    std::shared_ptr<QXIdPaymentFunctionsProvider> released;
    std::lock_guard lock(sharedProviderLock());
    released.swap(sharedProviderSlot());
}

QXIdPaymentFunctionsProvider::QXIdPaymentFunctionsProvider()
    : secureManager_(std::make_shared<QXSDazodozSecureManager>(Environment(kStartEnvironment))) {
    secureManager_->setPlatformInfo(QXDeviceInfo::getPlatformInfo() + "; " + kVersion);
}

// Credentials of an identification still under way are wiped here, since no later callback will
// reach this object to do it.
QXIdPaymentFunctionsProvider::~QXIdPaymentFunctionsProvider() {
    forgetCredentials();
}

std::string QXIdPaymentFunctionsProvider::description() const {
    return formatText("[%s: AppType = %lld, Environment = %s, CustomAppUrl = %s]", kClassName,
                      static_cast<long long>(secureManager_->productId()), orNull(environment_),
                      orNull(customAppUrl_));
}

// The name is kept as text for `description()`, while the manager gets the parsed environment. A
// sign request takes its service address from the manager when it is made, so one already loading
// keeps the address it started with.
void QXIdPaymentFunctionsProvider::setEnvironment(const std::string& name) {
    environment_ = name;
    secureManager_->setEnvironment(Environment(name));
}

void QXIdPaymentFunctionsProvider::setAppTypePrefix(std::int64_t prefix) {
    // Checked before anything is stored, so that a refused prefix does not reach the product id.
    if (prefix < kSmallestPrefix || prefix > kLargestPrefix) {
        QXIdComponentException::raise(kAppTypePrefixReason);
    }
    const char* deviceCode = QXDeviceInfo::isIPod()     ? "008"
                             : QXDeviceInfo::isIPadUI() ? "007"
                                                        : "303";
    // The parts are joined as text because the device code's leading zeros count: prefix 123 with
    // "007" becomes 123007, whereas adding or joining plain numbers would lose them.
    secureManager_->setProductId(std::stoll(std::to_string(prefix) + deviceCode));
    appTypePrefix_ = prefix;
}

// Keeps the raw bytes here and gives the manager the hexadecimal text, the same form
// `setDeviceToken` sends.
void QXIdPaymentFunctionsProvider::setClientDeviceToken(const Bytes& token) {
    clientDeviceToken_ = token;
    secureManager_->setClientDeviceToken(stringByHexifyingData(token));
}

void QXIdPaymentFunctionsProvider::setCurrentUser(std::optional<QxidUserInfo> user) {
    // Copied here first and moved into the manager afterwards; the other order would store a
    // moved-from value.
    currentUser_ = user;
    secureManager_->setCurrentUser(std::move(user));
}

// ---- Device and user facts ----

bool QXIdPaymentFunctionsProvider::activated() const {
    return secureManager_->activated();
}

bool QXIdPaymentFunctionsProvider::canSendSMS() {
    return QXDeviceInfo::canSendSMS();
}

bool QXIdPaymentFunctionsProvider::supportMultiUser() {
    return QXDeviceInfo::isIPadUI();
}

// The device must be able to send SMS and must not be one with the multi-user tablet interface,
// where `supportMultiUser()` is true.
bool QXIdPaymentFunctionsProvider::support2CC() {
    return canSendSMS() && !supportMultiUser();
}

bool QXIdPaymentFunctionsProvider::isPinBlocked() const {
    return secureManager_->isPinBlocked();
}

bool QXIdPaymentFunctionsProvider::isLoggedIn() const {
    return secureManager_->isLoggedIn();
}

std::optional<std::string> QXIdPaymentFunctionsProvider::userName() const {
    return secureManager_->commonName();
}

std::int64_t QXIdPaymentFunctionsProvider::getNumberOfUsers() const {
    return static_cast<std::int64_t>(secureManager_->getNumberOfUsers());
}

std::vector<QxidUserInfo> QXIdPaymentFunctionsProvider::getUserList() const {
    return secureManager_->getAllSqliteUser();
}

std::optional<QxidUserInfo> QXIdPaymentFunctionsProvider::getSingleUser() const {
    auto users = secureManager_->getAllSqliteUser();
    // `front()` on an empty list is undefined, so having no enrolled user is answered before the
    // first entry is moved out of the local list.
    if (users.empty()) return std::nullopt;
    return std::move(users.front());
}

std::optional<QxidUserInfo> QXIdPaymentFunctionsProvider::getLastUser() const {
    return secureManager_->getLastUserSqlite();
}

bool QXIdPaymentFunctionsProvider::deleteAllUsers() {
    return secureManager_->deleteAllUsers();
}

bool QXIdPaymentFunctionsProvider::deleteUserByName(const std::string& name) {
    return secureManager_->deleteUserByName(name);
}

// ---- Enrolment ----

void QXIdPaymentFunctionsProvider::activateWithPhoneNumber(
    const std::string& phoneNumber, const std::string& idNumber,
    const std::shared_ptr<IdComponentActivationDelegate>& delegate) {
    // Remembered before the checks, because `sendActivationError` speaks to the stored delegate: a
    // refusal would otherwise reach the previous caller or nobody.
    activationDelegate_ = delegate;
    if (!QXMobileNumber(phoneNumber).isValid()) {
        sendActivationError(kInvalidMobileText);
        return;
    }
    if (!QXPersonNummer(idNumber).isValid()) {
        sendActivationError(kInvalidIdNumberText);
        return;
    }
    // The provider gives itself as the callback target, so progress arrives in
    // `activationStateUpdated` and is passed on from there.
    secureManager_->activateWithPhoneNumber(phoneNumber, idNumber, smsSupport(),
                                            shared_from_this());
}

void QXIdPaymentFunctionsProvider::activateByAppWithDelegate(
    const std::shared_ptr<IdComponentActivationDelegate>& delegate, const std::string& respUrl) {
    activationDelegate_ = delegate;
    secureManager_->createInitActivationByIpsRequest(shared_from_this(), respUrl);
}

void QXIdPaymentFunctionsProvider::parseActivationUrl(
    const std::string& url, const std::shared_ptr<IdComponentActivationDelegate>& delegate) {
    activationDelegate_ = delegate;
    const URLParser parser(url, true);
    // The comparison ignores case, so "Activate" is accepted too. A link without a path counts as
    // an empty one and is refused.
    if (AsciiText::lowercased(parser.path().value_or("")) != "activate") {
        sendActivationError(kActivationLinkText);
        return;
    }
    handleActivationUrl(parser);
}

bool QXIdPaymentFunctionsProvider::handleActivationUrl(const URLParser& parser) {
    const auto shortCode = parser.valueForVariable("shortCode");
    const auto pin = parser.valueForVariable("pin");
    // The user chooses a PIN unless the link says otherwise: no `pin` variable or `pin=1` gives
    // true, and another value such as `pin=0` gives false.
    const bool shouldSetPin = !pin || *pin == "1";
    // The manager is told before the delegate, because the delegate may continue the enrolment
    // straight from its callback.
    secureManager_->canSetPinFromSMS(shouldSetPin);
    if (const auto delegate = liveActivationDelegate()) {
        delegate->continueWithShortCode(shortCode, shouldSetPin);
    }
    return true;
}

void QXIdPaymentFunctionsProvider::parseActivationByAppUrl(
    const std::string& url, const std::shared_ptr<IdComponentActivationDelegate>& delegate) {
    activationDelegate_ = delegate;
    const auto components = UrlComponents::parse(url);
    // A cancelled enrolment is recognised by the host alone and is handled before the query is
    // read. An address that does not parse here is not refused yet; its variables are still looked
    // up below.
    if (components && components->host == "cancel") {
        sendActivationError(kActivationCancelledText);
        return;
    }
    const URLParser parser(url, false);
    const auto signResponse = parser.valueForVariable("signresponse");
    const auto error = parser.valueForVariable("error");
    // An empty `error=` counts as no error, so an answer that carries the variable without a value
    // still goes on to `signresponse`.
    if (error && !error->empty()) {
        VAZLogger::debug("Error %s send to: %s", error->c_str(),
                         delegate ? "the activation delegate" : "(null)");
        // Only the multi-user error has a text of its own; other codes share the general one, and
        // the code itself appears only in the debug log.
        sendActivationError(*error == kMultiUserError ? kMultiUserText : kByAppFailedText);
        return;
    }
    if (!signResponse) return;

    // The other app answers with the ISO 8859-1 bytes of its JSON, as hexadecimal text.
    const auto bytes = dataByDeHexifying(*signResponse);
    // Text that is not hexadecimal leaves `bytes` empty and the JSON null. `cJSON_IsObject` is
    // false for null, so both kinds of bad answer meet in the one check below.
    const std::string text = bytes ? textFromLatin1(*bytes) : std::string();
    const Json answer = bytes ? parseJson(text) : nullptr;
    if (!cJSON_IsObject(answer.get())) {
        // The answer is the other app's PE: only that something is wrong is written down.
        PlatformLog::write(
            formatText("Error = %s, requestDict: %s",
                       bytes ? "the answer is no JSON object" : "the answer is no hexadecimal text",
                       "(null)"));
        return;
    }
    // The lookup is case-sensitive, so both spellings are tried and the upper-case one wins when
    // both are present. With neither, the manager receives an empty text.
    auto pe = textMember(answer.get(), "PE");
    if (!pe) pe = textMember(answer.get(), "pe");
    secureManager_->continueActivationByIps(shared_from_this(), smsSupport(), pe.value_or(""));
}

void QXIdPaymentFunctionsProvider::continueActivationWithShortcode(
    const std::string& shortcode, const std::shared_ptr<IdComponentActivationDelegate>& delegate) {
    activationDelegate_ = delegate;
    // This overload has no PIN to pass and hands the manager an empty one without a check; the
    // overload below is the one that validates.
    secureManager_->continueActivationWithShortcode(shortcode, "", smsSupport(),
                                                    shared_from_this());
}

void QXIdPaymentFunctionsProvider::continueActivationWithShortcode(
    const std::string& shortcode, const char* pinCode,
    const std::shared_ptr<IdComponentActivationDelegate>& delegate) {
    activationDelegate_ = delegate;
    // The PIN chosen here signs everything the user does later: it must be one the rest
    // of the library accepts.
    QXPinCode pin = QXPinCode::initWithChar(pinCode);
    if (!pin.isValid()) {
        sendActivationError(kInvalidPinText);
        return;
    }
    // `getValue()` is dereferenced without a test, which relies on the `isValid()` check above
    // having passed.
    secureManager_->continueActivationWithShortcode(shortcode, *pin.getValue(), smsSupport(),
                                                    shared_from_this());
}

void QXIdPaymentFunctionsProvider::sendActivationError(const std::string& message) {
    if (const auto delegate = liveActivationDelegate()) delegate->activationError(message);
}

void QXIdPaymentFunctionsProvider::activationStateUpdated(std::int64_t state) {
    VAZLogger::debug("ActivationState: %lld", static_cast<long long>(state));
    // These three states end the enrolment with a message taken from the manager, and the delegate
    // gets `activationError` in place of the state update.
    if (state == QXSActivationStateServerError || state == QXSActivationStateLocalError ||
        state == QXSActivationStateNoNetwork) {
        sendActivationError(secureManager_->lastErrorMessage());
        return;
    }
    const auto delegate = liveActivationDelegate();
    if (!delegate) return;
    // A delegate that implements the two-argument form gets only that one for a received short
    // code, so it is not told twice. Others get the plain update below, without the PIN flag.
    if (state == QXSActivationStateShortCodeReceived &&
        delegate->implementsActivationStateUpdatedShouldSetPin()) {
        delegate->activationStateUpdated(state, secureManager_->canSetPin());
        return;
    }
    delegate->activationStateUpdated(state);
    // The success call comes in addition to the plain state update and after it. A delegate that
    // implements both must expect two calls for one enrolment.
    if (state == QXSActivationStateActivated && delegate->implementsActivationSuccessForUser()) {
        // The user just enrolled becomes the current one, here and in the manager, before the
        // delegate hears of it, so requests it starts from the callback already concern that user.
        setCurrentUser(secureManager_->getLastUserSqlite());
        if (!currentUser_) {
            VAZLogger::error("Enrolment completed, but no enrolled user can be read.");
            return;
        }
        delegate->activationSuccessForUser(*currentUser_);
    }
}

void QXIdPaymentFunctionsProvider::activationByAppWithUrl(const std::string& url) {
    if (const auto delegate = liveActivationDelegate()) delegate->continueActivationByOpenUrl(url);
}

void QXIdPaymentFunctionsProvider::activationByAppWithShortCode(const std::string& shortCode,
                                                                bool shouldSetPin) {
    if (const auto delegate = liveActivationDelegate()) {
        delegate->continueWithShortCode(shortCode, shouldSetPin);
    }
}

// ---- Server requests ----

bool QXIdPaymentFunctionsProvider::validRequestPin(QXPinCode& pin) {
    // Reports a bad PIN itself, so callers just return null and must not relay a second error. The
    // stored delegate has to be set before this runs.
    if (pin.isValid()) return true;
    relayError(kInvalidPinError, kInvalidPinText, 0);
    return false;
}

bool QXIdPaymentFunctionsProvider::validRequestFingerprintToken(const std::optional<Bytes>& token) {
    // A missing token and an empty one are refused alike, with the same error.
    if (token && !token->empty()) return true;
    relayError(kInvalidTokenError, kInvalidTokenText, 0);
    return false;
}

std::shared_ptr<Mid2Request> QXIdPaymentFunctionsProvider::createLoginRequestWithDelegate(
    const std::shared_ptr<QXSRequestDelegate>& delegate, const char* pinCode) {
    // Stored before the PIN check because `relayError` finds the request delegate through this
    // member; the other request methods that validate input keep this order as well.
    requestDelegate_ = delegate;
    QXPinCode pin = QXPinCode::initWithChar(pinCode);
    if (!validRequestPin(pin)) return nullptr;
    return secureManager_->createLoginRequestWithDelegate(delegate, *pin.getValue());
}

std::shared_ptr<Mid2Request>
QXIdPaymentFunctionsProvider::createLoginWithFingerprintRequestWithDelegate(
    const std::shared_ptr<QXSRequestDelegate>& delegate, const Bytes& fingerprintToken) {
    requestDelegate_ = delegate;
    if (!validRequestFingerprintToken(fingerprintToken)) return nullptr;
    return secureManager_->createFingerPrintLoginRequestWithDelegate(delegate, fingerprintToken);
}

std::shared_ptr<Mid2Request>
QXIdPaymentFunctionsProvider::createActivateFingerprintRequestWithDelegate(
    const std::shared_ptr<QXSRequestDelegate>& delegate, const char* pinCode) {
    requestDelegate_ = delegate;
    QXPinCode pin = QXPinCode::initWithChar(pinCode);
    if (!validRequestPin(pin)) return nullptr;
    return secureManager_->createActivateFingerPrintRequestWithDelegate(delegate, *pin.getValue());
}

std::shared_ptr<Mid2Request> QXIdPaymentFunctionsProvider::createLogoutRequestWithDelegate(
    const std::shared_ptr<QXSRequestDelegate>& delegate) {
    requestDelegate_ = delegate;
    return secureManager_->createLogoutRequestWithDelegate(delegate);
}

std::shared_ptr<QXSVerifyMidRequest>
QXIdPaymentFunctionsProvider::createVerifyMidRequestWithDelegate(
    const std::shared_ptr<QXSRequestDelegate>& delegate) {
    requestDelegate_ = delegate;
    return secureManager_->createVerifyMidRequestWithDelegate(delegate);
}

std::shared_ptr<Mid2Request> QXIdPaymentFunctionsProvider::createChangePinRequest(
    const char* pin, const char* newPin, const std::shared_ptr<QXSRequestDelegate>& delegate) {
    requestDelegate_ = delegate;
    QXPinCode current = QXPinCode::initWithChar(pin);
    QXPinCode chosen = QXPinCode::initWithChar(newPin);
    // The `||` stops at the first PIN that fails. As `validRequestPin` relays its own error, two
    // bad PINs still produce just one report, for the current PIN.
    if (!validRequestPin(current) || !validRequestPin(chosen)) return nullptr;
    return secureManager_->createChangePinRequest(*current.getValue(), *chosen.getValue(),
                                                  delegate);
}

std::shared_ptr<Mid2Request>
QXIdPaymentFunctionsProvider::createSecurityQuestionsRequestWithDelegate(
    const std::shared_ptr<QXSRequestDelegate>& delegate, bool loadAllQuestions) {
    requestDelegate_ = delegate;
    return secureManager_->createSecurityQuestionsRequestWithDelegate(delegate, loadAllQuestions);
}

std::shared_ptr<Mid2Request>
QXIdPaymentFunctionsProvider::createSetSecurityAnswersRequestWithQAToken(
    const std::string& qaToken, std::int64_t question1, const std::string& answer1,
    std::int64_t question2, const std::string& answer2,
    const std::shared_ptr<QXSRequestDelegate>& delegate) {
    requestDelegate_ = delegate;
    QXSecurityAnswer first(answer1);
    QXSecurityAnswer second(answer2);
    const bool firstValid = first.isValid();
    const bool secondValid = second.isValid();
    // Both answers must pass before either value is dereferenced below; one bad answer is enough
    // for a null result.
    if (!firstValid || !secondValid) return nullptr;
    return secureManager_->createSetSecurityAnswersRequestWithQAToken(
        qaToken, question1, *first.getValue(), question2, *second.getValue(), delegate);
}

std::shared_ptr<Mid2Request> QXIdPaymentFunctionsProvider::createUnblockPinByRequestQuestion1(
    std::int64_t question1, std::int64_t question2, const char* answer1, const char* answer2,
    const char* newPin, const std::shared_ptr<QXSRequestDelegate>& delegate) {
    requestDelegate_ = delegate;
    QXSecurityAnswer first = QXSecurityAnswer::initWithChar(answer1);
    QXSecurityAnswer second = QXSecurityAnswer::initWithChar(answer2);
    QXPinCode pin = QXPinCode::initWithChar(newPin);
    const bool firstValid = first.isValid();
    const bool secondValid = second.isValid();
    const bool pinValid = pin.isValid();
    // One general error covers the three inputs, so the delegate is not told which of them failed,
    // and it is called once however many did.
    if (!firstValid || !secondValid || !pinValid) {
        relayError(kInputError, kInputErrorText, 0);
        return nullptr;
    }
    return secureManager_->createUnblockPinByRequestQuestion1(
        question1, question2, *first.getValue(), *second.getValue(), *pin.getValue(), delegate);
}

std::shared_ptr<Mid2Request> QXIdPaymentFunctionsProvider::createUnblockPinByUbcRequest(
    const std::string& ubc, const char* newPin,
    const std::shared_ptr<QXSRequestDelegate>& delegate) {
    requestDelegate_ = delegate;
    QXPinCode pin = QXPinCode::initWithChar(newPin);
    if (!validRequestPin(pin)) return nullptr;
    return secureManager_->createUnblockPinByUbcRequest(ubc, *pin.getValue(), delegate);
}

std::shared_ptr<Mid2Request> QXIdPaymentFunctionsProvider::createGenerateUBCRequestWithDelegate(
    const std::shared_ptr<QXSRequestDelegate>& delegate) {
    return secureManager_->createGenerateUBCRequestWithDelegate(delegate);
}

std::shared_ptr<Mid2Request> QXIdPaymentFunctionsProvider::setDeviceToken(
    const Bytes& deviceToken, const char* pinCode,
    const std::shared_ptr<QXSRequestDelegate>& delegate) {
    requestDelegate_ = delegate;
    QXPinCode pin = QXPinCode::initWithChar(pinCode);
    if (!validRequestPin(pin)) return nullptr;
    // The token travels as hexadecimal text. The PIN is read only after its check, and the policy
    // is the fixed one, whatever the caller wants.
    return secureManager_->createSetDeviceTokenRequestWithDelegate(
        delegate, stringByHexifyingData(deviceToken), *pin.getValue(), kDeviceTokenPolicy);
}

std::shared_ptr<QXSelfServiceRequest>
QXIdPaymentFunctionsProvider::createSelfServiceRequestWithFunction(
    std::int64_t function, const std::string& completeUrl,
    const std::shared_ptr<QXSelfServiceRequestDelegate>& delegate) {
    // Self-service requests report to a delegate type of their own, so `requestDelegate_` keeps
    // the value an earlier request gave it.
    return secureManager_->createSelfServiceRequestWithFunction(function, completeUrl, delegate);
}

std::shared_ptr<QXSelfServiceRequest> QXIdPaymentFunctionsProvider::createSelfServiceRequestWithSSN(
    const std::optional<std::string>& ssn, const std::optional<std::string>& mobileNumber,
    const std::string& completeUrl, const std::shared_ptr<QXSelfServiceRequestDelegate>& delegate) {
    return secureManager_->createSelfServiceRequestWithSSN(ssn, mobileNumber, completeUrl,
                                                           delegate);
}

// ---- Identification ----

void QXIdPaymentFunctionsProvider::identifyWithPinCode(
    const char* pinCode, const std::optional<std::string>& requestString,
    const std::shared_ptr<IdComponentIdentifyDelegate>& delegate) {
    // On false the error has already been relayed, so there is nothing left to do but return.
    if (!beginIdentificationWithPin(pinCode, false, delegate)) return;
    handleSignRequest(requestString);
}

bool QXIdPaymentFunctionsProvider::beginIdentificationWithPin(
    const char* pinCode, bool withParams,
    const std::shared_ptr<IdComponentIdentifyDelegate>& delegate) {
    // Delegate and mode are set before the PIN is checked, since the error for a bad PIN goes
    // through `relayError` to the stored delegate.
    identifyDelegate_ = delegate;
    isInternalIdentificationWithParams_ = withParams;
    // A token left from an earlier identification must go: `requestLoaded` prefers a stored token,
    // so it would be used in place of the PIN given now. The bytes are wiped first because
    // `reset()` alone frees them without clearing them.
    wipeSecret(fingerprintToken_);
    fingerprintToken_.reset();
    QXPinCode pin = QXPinCode::initWithChar(pinCode);
    if (!pin.isValid()) {
        relayError(kInvalidPinError, kInvalidPinText, kLocalFailure);
        return false;
    }
    setPinCode(pin.getValue());
    return true;
}

void QXIdPaymentFunctionsProvider::identifyWithFingerprintToken(
    const std::optional<Bytes>& token, const std::optional<std::string>& requestString,
    const std::shared_ptr<IdComponentIdentifyDelegate>& delegate) {
    if (!validRequestFingerprintToken(token)) return;
    fingerprintToken_ = token;
    // Wipes a PIN left from an earlier identification, so that only one kind of credential is held
    // while the request loads.
    setPinCode(std::nullopt);
    identifyDelegate_ = delegate;
    isInternalIdentificationWithParams_ = false;
    handleSignRequest(requestString);
}

void QXIdPaymentFunctionsProvider::identifyWithPinCodeAndParams(
    const char* pinCode, const std::optional<std::string>& requestString,
    const std::shared_ptr<IdComponentIdentifyDelegate>& delegate) {
    if (!beginIdentificationWithPin(pinCode, true, delegate)) return;
    // Unlike the plain identification, this one needs its parameters up front. `relayError` also
    // wipes the PIN stored a moment ago.
    if (!requestString || requestString->empty()) {
        relayError(kInvalidRequestError, kInvalidRequestText, kLocalFailure);
        return;
    }
    handleInternalIdentificationWithParamsRequest(requestString);
}

void QXIdPaymentFunctionsProvider::identifyWithFingerprintTokenAndParams(
    const std::optional<Bytes>& token, const std::optional<std::string>& requestString,
    const std::shared_ptr<IdComponentIdentifyDelegate>& delegate) {
    if (!validRequestFingerprintToken(token)) return;
    // Marks the answer as one the delegate gets as a bare PE; `daruIdentityRequestSuccess` reads
    // the flag and clears it.
    isInternalIdentificationWithParams_ = true;
    identifyDelegate_ = delegate;
    fingerprintToken_ = token;
    setPinCode(std::nullopt);
    if (!requestString || requestString->empty()) {
        relayError(kInvalidRequestError, kInvalidTokenRequestText, kLocalFailure);
        return;
    }
    handleInternalIdentificationWithParamsRequest(requestString);
}

void QXIdPaymentFunctionsProvider::handleSignRequest(const std::optional<std::string>& launchUrl) {
    // Two link forms are understood. A `request` variable holds the whole sign request in one
    // payload; without it the link is read again as an app-to-app request with separate variables.
    const URLParser parser(viewOf(launchUrl), true);
    if (const auto payload = parser.valueForVariable("request")) {
        // The lambda borrows `payload` by reference, which works because `loadSignRequest` calls
        // it before returning and does not keep it.
        loadSignRequest([&](std::shared_ptr<void> target, QXSignRequest::Action action) {
            return QXSignRequest::initWithString(*payload, std::move(target), std::move(action));
        });
        return;
    }
    handleAppToAppSignRequest(launchUrl);
}

void QXIdPaymentFunctionsProvider::handleAppToAppSignRequest(
    const std::optional<std::string>& launchUrl) {
    const URLParser parser(viewOf(launchUrl), false);
    const auto pse = parser.valueForVariable("pse");
    const auto e = parser.valueForVariable("e");
    const auto m = parser.valueForVariable("m");
    const auto op = parser.valueForVariable("op");
    const auto respurl = parser.valueForVariable("respurl");
    const auto cancelEscaped = parser.valueForVariable("cancelurl");
    // A cancel address whose escapes do not resolve to UTF-8 is dropped, and the request goes on
    // without one.
    const auto cancelurl = cancelEscaped ? percentDecodedUtf8(*cancelEscaped) : std::nullopt;
    // These four are required; `respurl` and `cancelurl` may be missing and are passed on as they
    // were found. The check precedes the load, so a refused link leaves the current `signRequest_`
    // in place.
    if (!pse || !e || !m || !op) {
        reportUnreadableRequest(kUnreadableRequestText);
        return;
    }
    loadSignRequest([&](std::shared_ptr<void> target, QXSignRequest::Action action) {
        return QXSignRequest::initWithPse(
            {.pse = pse, .e = e, .m = m, .op = op, .respurl = respurl, .cancelurl = cancelurl},
            secureManager_->environment().daruUrl(), std::move(target), std::move(action));
    });
}

void QXIdPaymentFunctionsProvider::handleInternalIdentificationWithParamsRequest(
    const std::optional<std::string>& json) {
    // A missing text is parsed as an empty one, so a null never reaches the parser, and parameters
    // that cannot be read end in the same report.
    const auto values = QXSignRequest::parseGetParamsForInternalSignRequest(json.value_or(""));
    const std::string& daruUrl = secureManager_->environment().daruUrl();
    VAZLogger::debug("daruUrl: %s", daruUrl.c_str());
    if (!values) {
        reportUnreadableRequest(kUnreadableParamsText);
        return;
    }
    loadSignRequest([&](std::shared_ptr<void> target, QXSignRequest::Action action) {
        // Only the four protocol values are filled in: there is no calling app to return to, so
        // the response and cancel addresses stay unset.
        return QXSignRequest::initWithPse(
            {.pse = values->PSE, .e = values->E, .m = values->M, .op = values->Op}, daruUrl,
            std::move(target), std::move(action));
    });
}

void QXIdPaymentFunctionsProvider::loadSignRequest(const SignRequestMaker& make) {
    // The callback's target names the request without holding it or the provider: the
    // provider holds the request, and a request whose load ends in an answer for the
    // calling app keeps its target for good.
    auto watch = std::make_shared<std::weak_ptr<QXSignRequest>>();
    // The callback is created before the request exists, so it looks the request up through
    // `watch`, which is filled once `make` returns. A callback that ran earlier would find it
    // empty, and `requestLoaded` would ignore it.
    std::weak_ptr<QXIdPaymentFunctionsProvider> provider = weak_from_this();
    auto request = make(watch, [provider, watch] {
        if (const auto self = provider.lock()) self->requestLoaded(watch->lock());
    });
    *watch = request;
    // Moved last, as `watch` is filled from the same pointer. Replacing the member is also what
    // makes the previous request stale: if it finishes later, it no longer matches and is dropped.
    signRequest_ = std::move(request);
}

void QXIdPaymentFunctionsProvider::requestLoaded(const std::shared_ptr<QXSignRequest>& loaded) {
    // A request that a newer identification replaced while it loaded is not approved.
    if (!loaded || loaded != signRequest_) {
        VAZLogger::debug("[%s:requestLoaded] a replaced sign request finished loading.",
                         kClassName);
        return;
    }
    if (!loaded->valid) {
        reportUnreadableRequest(kUnreadableRequestText);
        return;
    }
    // Parsed in a local and moved into the member only on success, so a message that cannot be
    // read does not leave a half-filled one behind.
    SourceMsg source(1, 0);
    if (!loaded->sourceMessage || !source.initializeVizMsg(*loaded->sourceMessage)) {
        reportUnreadableRequest(kUnreadableRequestText);
        return;
    }
    sourceMsg_ = std::move(source);
    // A stored token decides the path. The entry points clear the other credential, so this test
    // needs no separate mode flag.
    if (fingerprintToken_) {
        identifyWithFingerprintToken();
    } else {
        identifyWithPin(pinCode_);
    }
}

void QXIdPaymentFunctionsProvider::identifyWithPin(const std::optional<std::string>& pinText) {
    // On this path the manager gets a PIN and no token, so a remaining token is wiped before the
    // PIN is looked at.
    wipeSecret(fingerprintToken_);
    fingerprintToken_.reset();
    QXPinCode pin(pinText);
    // `pinText` refers to `pinCode_` when `requestLoaded` calls this, and a refusal wipes that
    // member. Read nothing from `pinText` after this line.
    if (!validRequestPin(pin)) return;
    // Needs a current sign request. `requestLoaded` guarantees it: it goes on only when the loaded
    // request is non-null and equal to `signRequest_`.
    const QXSignRequest& request = *signRequest_;
    // The extra step before finalising is asked for with every source but app-to-app. The
    // `pinCode` is a separate `SecretText` made from the checked value, not a reference to the
    // stored one.
    secureManager_->prepareIdentificationWithChallenge(
        {.challenge = kIdentifyChallenge,
         .pinCode = SecretText(*pin.getValue()),
         .merchantChallenge = request.challenge,
         .sourceMessage = sourceMsg_,
         .policyId = request.policyId,
         .oneMoreStepBeforeFinalize = request.source != QXSignRequest::kSourceAppToApp,
         .url = request.responseUrl},
        shared_from_this());
}

void QXIdPaymentFunctionsProvider::identifyWithFingerprintToken() {
    if (!validRequestFingerprintToken(fingerprintToken_)) return;
    const QXSignRequest& request = *signRequest_;
    // Same preconditions and same fields as in `identifyWithPin`, except that the token goes as
    // its own argument and `pinCode` is left out. A field added to one call most likely belongs in
    // the other.
    secureManager_->prepareIdentificationWithFingerprintToken(
        *fingerprintToken_,
        {.challenge = kIdentifyChallenge,
         .merchantChallenge = request.challenge,
         .sourceMessage = sourceMsg_,
         .policyId = request.policyId,
         .oneMoreStepBeforeFinalize = request.source != QXSignRequest::kSourceAppToApp,
         .url = request.responseUrl},
        shared_from_this());
}

// Used when a request cannot be read, before the manager is involved. It speaks only to the
// identification delegate, through the form without an error code, and passes the message first
// and the heading second.
void QXIdPaymentFunctionsProvider::reportUnreadableRequest(const char* message) {
    forgetCredentials();
    if (const auto delegate = identifyDelegate_.lock()) {
        delegate->identifyRequestError(std::optional<std::string>(message),
                                       std::optional<std::string>(kErrorHeading));
    }
}

void QXIdPaymentFunctionsProvider::setPinCode(std::optional<std::string> pin) {
    // The old PIN is wiped before the assignment, which could otherwise release or reuse its
    // storage with the digits still in it.
    wipeSecret(pinCode_);
    pinCode_ = std::move(pin);
}

// Wipes before resetting, because an empty optional no longer gives access to the bytes. It may be
// called repeatedly, and several paths do so.
void QXIdPaymentFunctionsProvider::forgetCredentials() {
    wipeSecret(pinCode_);
    pinCode_.reset();
    wipeSecret(fingerprintToken_);
    fingerprintToken_.reset();
}

void QXIdPaymentFunctionsProvider::daruIdentityRequestSuccess(const std::string& response) {
    // The answer is the caller's proof of the identification: only its size is logged.
    VAZLogger::debug("[%s:daruIdentityRequestSuccess] response= %zu characters, internal? = %i",
                     kClassName, response.size(), isInternalIdentificationWithParams_ ? 1 : 0);
    // Cleared before the delegate is told, so that an identification it starts from the
    // call keeps its own values.
    forgetCredentials();
    const auto delegate = identifyDelegate_.lock();

    if (isInternalIdentificationWithParams_) {
        // Cleared before the delegate is called, for the same reason as the credentials: an
        // identification started from the callback sets its own mode, which must not be
        // overwritten afterwards.
        isInternalIdentificationWithParams_ = false;
        const Json answer = parseJson(response);
        const auto pe =
            cJSON_IsObject(answer.get()) ? textMember(answer.get(), "PE") : std::nullopt;
        // Covers an answer that is no JSON object, one without a "PE" and one where it is not
        // text. The delegate then gets an error and no empty success.
        if (!pe) {
            relayError(kErrorHeading, kTransferFailedText, kLocalFailure);
            return;
        }
        if (delegate) delegate->identifyRequestSuccessWithPe(*pe);
        return;
    }

    // For requests that did not come from another app, the delegate receives the service's answer
    // unchanged.
    std::string result = response;
    if (signRequest_ && signRequest_->source == QXSignRequest::kSourceAppToApp) {
        // The calling app reads the answer as the ISO 8859-1 bytes of the text, on the
        // return address the service confirms for the request.
        const Json answer = parseJson(response);
        // The address in the answer and the request's own `bxRespUrl` both go into the
        // confirmation, and the whole response is then attached to the confirmed address. If the
        // answer names no address, the confirmation is asked with none.
        const auto url = ReturnAddress::answerAddress(
            ReturnAddress::confirmedAddress(
                cJSON_IsObject(answer.get()) ? textMember(answer.get(), "address") : std::nullopt,
                signRequest_->bxRespUrl),
            response);
        // Without a return address there is nothing the calling app could be opened with, so the
        // identification is reported as failed even though the service accepted it.
        if (!url) {
            relayError(kErrorHeading, kTransferFailedText, kLocalFailure);
            return;
        }
        result = *url;
    }
    if (delegate) {
        delegate->identifyRequestSuccess(result,
                                         signRequest_ ? signRequest_->userAgent : std::nullopt);
    }
}

void QXIdPaymentFunctionsProvider::daruIdentityRequestFailure(
    const std::optional<std::string>& message, const std::optional<std::string>& heading,
    std::int32_t) {
    // The error log says only that it failed; the texts from the service go to the debug log. The
    // numeric code is not used, as the delegate form called below takes none.
    VAZLogger::error("Error: DARU identity request failed.");
    VAZLogger::debug("heading: %s, msg: %s", orNull(heading), orNull(message));
    forgetCredentials();
    if (const auto delegate = identifyDelegate_.lock()) {
        delegate->identifyRequestError(message, heading);
    }
}

void QXIdPaymentFunctionsProvider::daruIdentityRequestEstablishNewSMSSession() {
    VAZLogger::debug("Establishing new session ...");
    // Nothing here resumes the parked request: the PIN has no further use.
    forgetCredentials();
    // A failed write is only logged. The request itself stays in `signRequest_` either way.
    if (signRequest_ && !signRequest_->persist(kParkedSignRequestFile)) {
        VAZLogger::error("The sign request could not be parked for the new SMS session.");
    }
}

// ---- Errors and 2cc assignments ----

void QXIdPaymentFunctionsProvider::relayError(const char* error, const char* errorMsg,
                                              std::int32_t code) {
    // Wraps fixed texts for `responseError`, so local failures are logged, cleaned up and
    // delivered like those from the server. Neither pointer may be null, since a `std::string`
    // cannot be built from one.
    responseError(std::optional<std::string>(error), std::optional<std::string>(errorMsg), code);
}

void QXIdPaymentFunctionsProvider::responseError(const std::optional<std::string>& error,
                                                 const std::optional<std::string>& errorMsg,
                                                 std::int32_t errorCode) {
    VAZLogger::error("[%s:responseError: %s, Msg: %s, code: %i]", kClassName, orNull(error),
                     orNull(errorMsg), errorCode);
    // Done before a delegate is called, so that a new identification started from the error
    // callback does not have its fresh PIN wiped.
    forgetCredentials();
    // A live 2cc delegate is preferred, then the identification delegate; the request delegate is
    // used only when neither is alive. Locking gives a strong reference, which keeps the chosen
    // delegate alive during the call.
    std::shared_ptr<IdComponentIdentifyDelegate> identify = twoCCIdentifyDelegate_.lock();
    if (!identify) identify = identifyDelegate_.lock();
    if (identify) {
        if (identify->implementsIdentifyRequestErrorWithCode()) {
            identify->identifyRequestError(error, errorMsg, errorCode);
            return;
        }
    } else if (const auto request = requestDelegate_.lock()) {
        request->responseError(error, errorMsg, errorCode);
        return;
    }
    VAZLogger::error("[%s:responseError:errorMsg:errorCode]. %s", kClassName,
                     "No delegate found to propagate the error!");
}

void QXIdPaymentFunctionsProvider::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    VAZLogger::error("requestCallBack() > Not implemented. ResponseMsg: %s",
                     reply ? reply->description().c_str() : "(null)");
}

std::shared_ptr<QXS2ccRequest> QXIdPaymentFunctionsProvider::create2ccRequestWithPayload(
    const std::string& payload, const std::shared_ptr<IdComponentIdentifyDelegate>& delegate) {
    twoCCIdentifyDelegate_ = delegate;
    // The payload arrives as Base64 and the manager takes hexadecimal text, so it is converted by
    // way of the bytes. Bad Base64 and an empty payload both give null.
    const auto bytes = dataFromBase64EncodedString(payload);
    if (!bytes || bytes->empty()) {
        VAZLogger::error("[%s:create2ccRequestWithPayload] the payload holds no data.", kClassName);
        return nullptr;
    }
    // Passed as a weak pointer so that the request does not keep the provider alive.
    return secureManager_->create2ccRequestWithData(
        stringByHexifyingData(*bytes), std::weak_ptr<QXSRequestDelegate>(shared_from_this()));
}

std::shared_ptr<QXSPassive2ccRequest>
QXIdPaymentFunctionsProvider::createPassive2ccRequestWithDelegate(
    const std::shared_ptr<IdComponentIdentifyDelegate>& delegate) {
    twoCCIdentifyDelegate_ = delegate;
    return secureManager_->createPassive2ccRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate>(shared_from_this()));
}

void QXIdPaymentFunctionsProvider::passive2ccRequest(
    const std::shared_ptr<QXSRequest>& /*request*/,
    const std::shared_ptr<QXSignRequest>& signRequest) {
    VAZLogger::debug("[%s:passive2ccRequest: signRequest:]", kClassName);
    // Passive and pushed assignments differ only in their logging here; both reach the delegate
    // through `relayTwoCC`.
    relayTwoCC(signRequest);
}

void QXIdPaymentFunctionsProvider::established2CCRequest(
    const std::shared_ptr<QXSRequest>& /*request*/,
    const std::shared_ptr<QXSignRequest>& signRequest) {
    // The control code proves the assignment is the one on the other screen: only its
    // presence is logged.
    VAZLogger::debug("[%s:established2CCRequest; code=%s, policy=%ld, requestType=%ld]", kClassName,
                     signRequest && signRequest->controlCode3d ? "(given)" : "(null)",
                     signRequest ? static_cast<long>(signRequest->policy3d) : 0L,
                     signRequest ? static_cast<long>(signRequest->type) : 0L);
    relayTwoCC(signRequest);
}

void QXIdPaymentFunctionsProvider::relayTwoCC(const std::shared_ptr<QXSignRequest>& signRequest) {
    // Falls back to 0 when the request or its source message is missing. As 0 is neither of the
    // two types that need no PIN, the user is then asked for one.
    const std::uint8_t signatureType =
        signRequest && signRequest->sourceMsg ? signRequest->sourceMsg->getSignatureType() : 0;
    // Types 51 and 49 give false; 0, 50 or another value gives true, so an unfamiliar type leads
    // to a PIN prompt and not to skipping it.
    const bool promptForPin =
        signatureType != kPlaceholderSignature && signatureType != kUnsignedSignature;
    if (const auto delegate = twoCCIdentifyDelegate_.lock()) {
        // A missing request still reaches the delegate, with no control code, policy 0 and the PIN
        // prompt on, so the delegate must cope with an absent code.
        delegate->twoCCIdentificationEstablishedWithControlCode(
            signRequest ? signRequest->controlCode3d : std::nullopt,
            signRequest ? signRequest->policy3d : 0, promptForPin);
    }
}

void QXIdPaymentFunctionsProvider::finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) {
    const auto delegate = twoCCIdentifyDelegate_.lock();
    // The callback is optional, so it is asked for before use. An expired delegate and one without
    // the callback are treated alike: the end is logged and nothing else happens.
    if (!delegate || !delegate->implementsFinished2CCIdentification()) {
        VAZLogger::error("Delegate should have a success/failure callback.");
        return;
    }
    delegate->finished2CCIdentification();
}
