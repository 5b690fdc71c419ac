/*
 * Enrols a person on the device in steps, by SMS or through another app, and passes questions
 * about users and session on to the shared stores. A step keeps in small files what a later step
 * needs, builds its message and gives it to sendEnciphered, which remembers the reply key and
 * sends. CommunicationCallback takes that key back, reads the reply and chooses the handling by
 * its type. Outcomes reach the screens by one pattern: text and state are set first, then the
 * listeners are told. The last reply stores the user, and only then are files of the earlier steps
 * deleted.
 */
#include "QXSDazodozSecureManager.h"

#include "CVC.h"
#include "CommonUtil.h"
#include "Hexify.h"
#include "LocalStorage.h"
#include "Mid2RequestCreator.h"
#include "QXCryptoUtil.h"
#include "QXDeviceInfo.h"
#include "QXSDefaultCommHandler.h"
#include "RequestInstance.h"
#include "SecretWipe.h"
#include "SessionCache.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "UserDefaults.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

// The device-identifier scheme that enrolment with the short code switches to.
constexpr const char* kUniqueIdVersionKey = "UniqueIdVersion";
constexpr float kUniqueIdVersionAtEnrolment = 4.0f;
// A short code is masked byte by byte with a SHA-1 digest: it cannot be longer.
constexpr std::size_t kShortCodeMaxBytes = 20;
// Enciphered payloads begin with this many random bytes.
constexpr std::size_t kRandomPrefixLength = 8;
constexpr const char* kLogTraceId = "logTraceId";

struct DeviceIdentity {
    std::int64_t productId;
    bool cc2Support;
};

// Gives the product id and 2cc support from the same device test, so the two cannot disagree. The
// iPod is asked about first, and whatever is neither iPod nor tablet layout counts as a phone, the
// one kind with 2cc.
DeviceIdentity deviceIdentity() {
    if (QXDeviceInfo::isIPod()) return {QXSDazodozCoreManager::kProductIdPod, false};
    if (QXDeviceInfo::isIPadUI()) return {QXSDazodozCoreManager::kProductIdPad, false};
    return {QXSDazodozCoreManager::kProductIdPhone, true};
}

// The device model name the server takes as user agent.
std::string deviceModelName() {
    return QXDeviceInfo::platformModel(QXDeviceInfo::platform());
}

// Enrolment temporaries: false when they could not be kept, so that the step stops.
bool keepText(const char* name, std::string_view text) {
    return LocalStorage::storeTempString(text, name);
}

// The session key is a key file: written whole or not at all (a fragment would read back
// as a key and mask the short code wrongly), and enciphered where a keychain can keep the
// data key.
bool keepData(const char* name, ByteView data) {
    return LocalStorage::storeTempSecret(data, name);
}

}  // namespace

QXSDazodozSecureManager::QXSDazodozSecureManager(const Environment& environment)
    : QXSDazodozCoreManager(deviceIdentity().productId, environment, deviceIdentity().cc2Support),
      userManager_(UserManager::sharedManager()) {
    // Sets the state without telling anyone: no listener can be registered before the constructor
    // ends.
    if (userManager_->numberOfUsers() > 0) setActivationState(QXSActivationStateActivated);
}

QXSDazodozSecureManager::~QXSDazodozSecureManager() {
    // The base destructor runs after this one and cancels the exchange itself; the key belongs to
    // this class and has to be wiped here.
    wipeSecret(exchangeKey_);
}

void QXSDazodozSecureManager::setCurrentUser(std::optional<QxidUserInfo> user) {
    currentUser_ = std::move(user);
    // Passes the member and not `user`, which has just been moved from.
    userManager_->setSqliteUser(currentUser_);
}

std::string QXSDazodozSecureManager::description() const {
    return formatText("@QXSDazodozSecureManager [activated = %s, Name: %s, hwId: %s]",
                      activationState() == QXSActivationStateActivated ? "Yes" : "No",
                      commonName().value_or("(null)").c_str(),
                      uniqueHwId().value_or("(null)").c_str());
}

// The name comes from one of two stores, and setCurrentUser writes to the second of them, the
// users database. With Core Data in use the name therefore follows the user manager's own current
// user.
std::optional<std::string> QXSDazodozSecureManager::commonName() const {
    if (UserManager::usesCoreData()) {
        const auto& user = userManager_->currentUser();
        return user ? user->commonName : std::nullopt;
    }
    const auto& user = userManager_->sqliteUser();
    return user ? user->commonName : std::nullopt;
}

CardCodeOwner QXSDazodozSecureManager::cardCodeOwner() const {
    return userManager_->cardCodeOwner();
}

std::size_t QXSDazodozSecureManager::getNumberOfUsers() const {
    return userManager_->numberOfUsers();
}

std::vector<QxidUserInfo> QXSDazodozSecureManager::getAllSqliteUser() const {
    return userManager_->getAllSqliteUsers();
}

std::optional<QxidUserInfo> QXSDazodozSecureManager::getLastUserSqlite() const {
    return userManager_->getLastUserSqlite();
}

bool QXSDazodozSecureManager::deleteAllUsers() {
    return userManager_->deleteAll();
}

bool QXSDazodozSecureManager::deleteUserByName(std::string_view name) {
    return userManager_->deleteUserWithName(name);
}

// Counts enrolled users and does not look at activationState(). The two differ while one more
// person is being enrolled: this stays true although the state has moved to, say, request sent.
bool QXSDazodozSecureManager::activated() const {
    return userManager_->numberOfUsers() > 0;
}

bool QXSDazodozSecureManager::isLoggedIn() const {
    return RequestInstance::sharedInstance().isLoggedIn();
}

bool QXSDazodozSecureManager::isPinBlocked() const {
    return RequestInstance::sharedInstance().isPinBlocked();
}

void QXSDazodozSecureManager::activateWithPhoneNumber(
    const std::string& phoneNumber, const std::string& idNumber, std::int32_t smsSupport,
    const std::shared_ptr<QXSActivationListener>& delegate) {
    // Registered before anything can fail, so that a local error in this step already reaches
    // `delegate`.
    addActivationListener(delegate);
    // Both values are read back in continueActivationWithShortcode, so the step ends here, with
    // nothing sent, if either cannot be kept.
    if (!keepText(kIdNumberFile, idNumber) || !keepText(kPhoneNumberFile, phoneNumber)) {
        localError(kLocalFailureText);
        return;
    }
    auto message = Mid2RequestCreator::requestActivationShortCode(
        phoneNumber, deviceModelName(), idNumber, smsSupport,
        static_cast<std::int32_t>(productId()));
    // The last argument keeps this request's session key in a file: step 2 masks the short code
    // with it. On failure sendEnciphered has already set the error state and told the listeners,
    // so a plain return is enough.
    if (!sendEnciphered(message, VazaMid2RequestActivationShortCodeReqMsg::kType, true)) return;
    setActivationState(QXSActivationStateRequestSent);
    updateActivationListeners();
}

void QXSDazodozSecureManager::continueActivationWithShortcode(
    const std::string& shortcode, const std::string& pinCode, std::int32_t smsSupport,
    const std::shared_ptr<QXSActivationListener>& delegate) {
    addActivationListener(delegate);
    UserDefaults& defaults = UserDefaults::standard();
    // The scheme is written before the identifier is read again below, so that the new reading,
    // and not the one from construction, goes into the message.
    defaults.setFloat(kUniqueIdVersionKey, kUniqueIdVersionAtEnrolment);
    defaults.synchronize();
    updateHwId();

    const auto idNumber = LocalStorage::loadTempString(kIdNumberFile, false);
    const auto phoneNumber = LocalStorage::loadTempString(kPhoneNumberFile, false);
    const auto dazodozId = LocalStorage::loadTempString(kDazodozIdFile, true);
    auto sessionKey = LocalStorage::loadTempSecret(kSessionKeyFile, false);
    // Noted before the move: a moved-from optional still reports that it has a value, so asking it
    // afterwards would tell nothing about the file. The cache is given the result even when there
    // is no key, and mangleShortCode reads it from there.
    const bool haveSessionKey = sessionKey.has_value();
    SessionCache::sharedCache().setSessionKey(std::move(sessionKey));

    // Without a service id the short code is masked with the step-1 key: it must be there
    // too, or the server could only refuse the code.
    if (!dazodozId && (!idNumber || !phoneNumber || !haveSessionKey)) {
        localError(kMissingParametersText);
        return;
    }
    // The identifier is dereferenced when the message is built, so its absence has to stop the
    // step before that.
    if (!uniqueHwId()) {
        VAZLogger::error("Enrolment not sent: the device identifier cannot be read.");
        localError(kLocalFailureText);
        return;
    }

    std::optional<Bytes> activationCode;
    // Set up while the code is still empty, so that it covers both branches below and every way
    // out of the method.
    const WipeOnExit wipeCode(activationCode);
    // The service id, kept by the road through another app, decides the form of the code: with it
    // the code goes as typed, without it masked under the step-1 key.
    if (dazodozId) {
        activationCode = Bytes(shortcode.begin(), shortcode.end());
    } else if (const auto mangled = mangleShortCode(shortcode)) {
        // The masked code travels as the hexadecimal text itself, not the bytes it spells.
        activationCode = Bytes(mangled->begin(), mangled->end());
    }
    if (!clientDeviceToken()) {
        VAZLogger::info(
            "ClientDeviceToken == nil; This device will not receive push notification.");
    }

    auto message = Mid2RequestCreator::activate({
        .identifier = idNumber,
        .pin = pinCode,
        .hwData = latin1FromText(*uniqueHwId()),
        .shortActivationCode = activationCode,
        .mobileNumber = phoneNumber,
        .userAgent = deviceModelName(),
        .clientSmsSupport = smsSupport,
        .clientDeviceToken = clientDeviceToken(),
        .support2cc = is2ccSupported(),
        .appType = static_cast<std::int32_t>(productId()),
        .dazodozId = dazodozId,
    });
    // This request's key is not written to the file, which goes on holding the step-1 key. A
    // repeated step 2 can thus mask its code with the right key.
    const bool sent = sendEnciphered(message, VazaMid2ActivateShortCodeReqMsg::kType, false);
    // Comes before the test of `sent`, so the PIN is wiped from the message whether or not it went
    // out. Enciphering, the one use of it here, is over by now.
    wipeSecret(message.pin);
    if (!sent) return;
    setActivationState(QXSActivationStateActivationSent);
    updateActivationListeners();
}

void QXSDazodozSecureManager::createInitActivationByIpsRequest(
    const std::shared_ptr<QXSActivationListener>& delegate, const std::string& respUrl) {
    addActivationListener(delegate);
    // handleInitActivationByIpsReply reads this address back to build the link for the other app,
    // and cannot go on without it.
    if (!keepText(kResponseUrlFile, respUrl)) {
        localError(kLocalFailureText);
        return;
    }
    auto message = Mid2RequestCreator::initActivationByIps(std::nullopt);
    if (!sendEnciphered(message, VazaMid2InitActivationByIpsReqMsg::kType, false)) return;
    setActivationState(QXSActivationStateRequestSent);
    updateActivationListeners();
}

void QXSDazodozSecureManager::continueActivationByIps(
    const std::shared_ptr<QXSActivationListener>& delegate, std::int32_t clientSmsSupport,
    const std::string& pe) {
    addActivationListener(delegate);
    // The id that handleInitActivationByIpsReply kept ties this request to the first one of the
    // road. It is passed on as loaded, absent or not.
    const auto requestId = LocalStorage::loadTempString(kRequestIdFile, true);
    auto message = Mid2RequestCreator::requestActivationShortCodeByIps({
        .userAgent = deviceModelName(),
        .clientSmsSupport = clientSmsSupport,
        .appType = static_cast<std::int32_t>(productId()),
        .logTraceId = kLogTraceId,
        .pe = pe,
        .requestId = requestId,
    });
    if (!sendEnciphered(message, VazaMid2RequestActivationShortCodeByIpsReqMsg::kType, false)) {
        return;
    }
    setActivationState(QXSActivationStateRequestSent);
    updateActivationListeners();
}

void QXSDazodozSecureManager::leaveUnfinishedActivation() {
    // Does nothing when the state is already activated, or when nobody is enrolled and there is no
    // earlier state to return to.
    if (activationState() == QXSActivationStateActivated || userManager_->numberOfUsers() == 0)
        return;
    VAZLogger::info(
        "An enrolment was left unfinished; the people enrolled find the device as "
        "before.");
    // The exchange is cancelled before its key goes, and the key is reset after the wipe so that
    // the member reads as "no key" and not as a wiped one. The listeners are not told of the state
    // set last.
    cancelEnrolmentExchange();
    wipeSecret(exchangeKey_);
    exchangeKey_.reset();
    setActivationState(QXSActivationStateActivated);
}

// Takes its key from the session cache and not from the file, so the caller must have put the
// step-1 key there first, as continueActivationWithShortcode does.
std::optional<std::string> QXSDazodozSecureManager::mangleShortCode(std::string_view shortCode) {
    auto code = dataByDeHexifying(shortCode);
    const WipeOnExit wipeCode(code);
    if (!code || code->size() > kShortCodeMaxBytes) return std::nullopt;
    const auto& key = SessionCache::sharedCache().sessionKey();
    if (!key) return std::nullopt;
    Bytes digest = QXCryptoUtil::sha1FromData(*key);
    Bytes masked(code->size());
    const WipeOnExit wipeMask(digest, masked);
    // The length check above keeps the index inside the 20-byte digest; a shorter code uses only
    // its first bytes. For example, code "0A1B" with a digest beginning FF 01 gives F5 1A, sent as
    // the text "F51A". XOR with the same digest restores the code.
    for (std::size_t i = 0; i < code->size(); ++i) masked[i] = (*code)[i] ^ digest[i];
    return stringByHexifyingData(masked);
}

void QXSDazodozSecureManager::parseSmsSessoinData(ByteView data) {
    const auto& key = SessionCache::sharedCache().requestKey2cc();
    if (!key) {
        VAZLogger::error("SMS session data not kept: there is no key to decipher it.");
        return;
    }
    auto plain = QXCryptoUtil::desDecrypt(data, *key);
    const WipeOnExit wipePlain(plain);
    // The size is tested before subspan, which is undefined for an offset beyond the end. Of 40
    // deciphered bytes the last 32 are read as the message; exactly 8 leave an empty one for the
    // parser to judge.
    if (!plain || plain->size() < kRandomPrefixLength) {
        VAZLogger::error("SMS session data not kept: it does not decipher to a message.");
        return;
    }
    VazaMid2SessionDataMsg message;
    if (!message.initializeVizMsg(ByteView(*plain).subspan(kRandomPrefixLength))) {
        VAZLogger::error("SMS session data not kept: it does not decipher to a message.");
        return;
    }
    // Both or neither: the stored session data and its id are only ever replaced together, from
    // the same message.
    if (message.smsSessionData && message.smsSessionId) {
        userManager_->updateSmsSessionData(message.smsSessionData, message.smsSessionId);
    }
}

// Asks the transport about its most recent exchange, whichever that was, so the answer fits a
// failure only until another exchange is made.
const char* QXSDazodozSecureManager::connectionFailureText() {
    return QXSDefaultCommHandler::lastExchangeUntrusted() ? kUntrustedServiceText
                                                          : kNoServerContactText;
}

void QXSDazodozSecureManager::sendNetworkError() {
    setActivationState(QXSActivationStateNoNetwork);
    setLastErrorMessage(connectionFailureText());
    updateActivationListeners();
}

// Shares the state of sendNetworkError, so listeners take the same path for both; only the text
// tells them apart.
void QXSDazodozSecureManager::sendUnreadableReply() {
    setActivationState(QXSActivationStateNoNetwork);
    setLastErrorMessage(kUnreadableReplyText);
    updateActivationListeners();
}

std::optional<std::string> QXSDazodozSecureManager::prepareActivationUrlWithParams(
    const std::string& pse, const std::string& e, const std::string& m, const std::string& op,
    const std::string& respUrl) {
    const auto encodedPse = CommonUtil::encodeUrl(pse, StringEncoding::ISOLatin1);
    const auto encodedE = CommonUtil::encodeUrl(e, StringEncoding::ISOLatin1);
    if (!encodedPse || !encodedE) return std::nullopt;
    // The address starts out with a query, so the items below are added to an existing one.
    std::optional<std::string> url = "ridizavodurirav://sign/?PSE=" + *encodedPse;
    const std::pair<const char*, std::string> items[] = {
        {"E", *encodedE},
        {"M", m},
        {"op", op},
        {"respurl", respUrl},
        {"cancelurl", respUrl + "cancel"},
        {"scheme", "activate"},
    };
    // A failed append leaves `url` empty, which the test at the top of the next round catches;
    // after the last item the empty value is simply returned. The cancel address is plain joining
    // with no separator: a respurl ending in "/back/" gives one ending in "/back/cancel".
    for (const auto& [key, value] : items) {
        if (!url) return std::nullopt;
        url = URLByAppendingQueryKey(*url, key, value);
    }
    return url;
}

void QXSDazodozSecureManager::CommunicationCallback(const std::optional<Bytes>& data, std::int32_t,
                                                    bool responseOk) {
    // Handler and key are taken out of the members before any listener hears of the reply. A
    // listener may start the next step from its call, and clearing them afterwards would hit the
    // new exchange.
    dropCommHandler();
    std::optional<Bytes> key = std::move(exchangeKey_);
    // Moving from an optional does not empty it; the reset makes the member say that no key is
    // waiting.
    exchangeKey_.reset();
    const WipeOnExit wipeKey(key);
    if (!responseOk || !data) {
        sendNetworkError();
        return;
    }
    const auto reply = VazaMsgCreator::parseMsg(*data, key);
    if (!reply) {
        // Only the length: a reply that cannot be read may still carry key material.
        VAZLogger::error("Error: \nunreadable enrolment reply of %zu bytes", data->size());
        sendUnreadableReply();
        return;
    }

    // The casts point into `reply`, which lives until the end of this method, so the handlers can
    // take plain references. They must copy what is to last longer.
    if (const auto* shortCode =
            dynamic_cast<const VazaMid2RequestActivationShortCodeRespMsg*>(reply.get())) {
        setActivationState(QXSActivationStateShortCodeReceived);
        // Set before the listeners are told, since their screens may ask canSetPin() during the
        // call.
        setCanSetPin(shortCode->canSetPin);
        updateActivationListeners();
    } else if (const auto* activated =
                   dynamic_cast<const VazaMid2ActivateShortCodeRespMsg*>(reply.get())) {
        finishActivationBookKeeping(*activated);
    } else if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
        // An error without a text for the user clears the previous message, so an old one is not
        // shown for a new failure.
        setLastErrorMessage(error->errorMessageUserFriendly.value_or(std::string()));
        setActivationState(QXSActivationStateServerError);
        updateActivationListeners();
    } else if (const auto* init =
                   dynamic_cast<const VazaMid2InitActivationByIpsRespMsg*>(reply.get())) {
        handleInitActivationByIpsReply(*init);
    } else if (const auto* byApp =
                   dynamic_cast<const VazaMid2RequestActivationShortCodeByIpsRespMsg*>(
                       reply.get())) {
        handleShortCodeByIpsReply(*byApp);
    }
}

void QXSDazodozSecureManager::handleInitActivationByIpsReply(
    const VazaMid2InitActivationByIpsRespMsg& reply) {
    const auto respUrl = LocalStorage::loadTempString(kResponseUrlFile, false);
    if (!respUrl) {
        localError(kNoResponseUrlText);
        return;
    }
    const auto url =
        prepareActivationUrlWithParams(reply.pse.value_or(""), reply.e.value_or(""),
                                       reply.m.value_or(""), reply.op.value_or(""), *respUrl);
    // The request id must be on file before the link goes out: once the other app returns,
    // continueActivationByIps reads it.
    if (!url || !keepText(kRequestIdFile, reply.requestId.value_or(""))) {
        localError(kLocalFailureText);
        return;
    }
    updateActivationListeners();
    // activationListeners() hands out a separate list of owning pointers, so a listener may come
    // or go during the loop without disturbing it. The link is offered only to listeners that
    // declare they handle it.
    for (const auto& listener : activationListeners()) {
        if (listener->implementsActivationByAppWithUrl()) listener->activationByAppWithUrl(*url);
    }
}

void QXSDazodozSecureManager::handleShortCodeByIpsReply(
    const VazaMid2RequestActivationShortCodeByIpsRespMsg& reply) {
    // Kept before the code is handed out, because step 2 looks for this id to decide whether the
    // short code is masked.
    if (!keepText(kDazodozIdFile, reply.dazodozId.value_or(""))) {
        localError(kLocalFailureText);
        return;
    }
    setActivationState(QXSActivationStateShortCodeReceived);
    updateActivationListeners();
    for (const auto& listener : activationListeners()) {
        if (listener->implementsActivationByAppWithShortCode()) {
            // The PIN choice travels with the code as an argument, where the SMS road stores it on
            // the manager instead.
            listener->activationByAppWithShortCode(reply.activationCode.value_or(""),
                                                   reply.canSetPin);
        }
    }
}

void QXSDazodozSecureManager::finishActivationBookKeeping(
    const VazaMid2ActivateShortCodeRespMsg& message) {
    // Keys a signed request could not work with would leave an enrolment that looks
    // finished and can never log in.
    const auto basisKeyLength = message.midBasisKey ? message.midBasisKey->size() : 0;
    // A missing basis key counts as length 0 and fails the length test, so it needs no test of its
    // own. A 16- or 24-byte key passes, a 20-byte one does not. The null test of the serial number
    // has to come before its size is read.
    if (!message.midSerialNumber || message.midSerialNumber->size() != 8 ||
        (basisKeyLength != 16 && basisKeyLength != 24) || !message.midChallengeBindingKey ||
        !message.midChallengeRequestKey || !message.midKeySetId ||
        message.commonName.value_or("").empty()) {
        VAZLogger::error("Enrolment reply without usable keys; nothing is stored.");
        sendNetworkError();
        return;
    }
    const auto phoneNumber = LocalStorage::loadTempString(kPhoneNumberFile, false);
    // The user is stored before the files are deleted. If storing fails, the number, phone and key
    // files are still there for another try at step 2.
    if (!userManager_->addUserFromMsg(message, phoneNumber.value_or(""))) {
        localError(kLocalFailureText);
        return;
    }
    LocalStorage::deleteFile(kIdNumberFile);
    LocalStorage::deleteFile(kPhoneNumberFile);
    // The step-1 key and the caller's address have done their work once enrolled.
    LocalStorage::deleteFile(kSessionKeyFile);
    LocalStorage::deleteFile(kResponseUrlFile);
    setActivationState(QXSActivationStateActivated);
    updateActivationListeners();
}

// Enciphers, optionally keeps the key, then sends; each failure reports itself through localError,
// so callers only return. True means the message was handed to the transport, not that the server
// answered. Callers set their own state after it.
bool QXSDazodozSecureManager::sendEnciphered(VazaMsg& message, std::int32_t requestType,
                                             bool keepSessionKey) {
    auto encrypted = message.generateEncrypted(pkiCryptoVaza(), platformInfo());
    if (!encrypted) {
        VAZLogger::error("Enrolment message %d not sent: it cannot be enciphered.", requestType);
        localError(kLocalFailureText);
        return false;
    }
    // Has to come before the move below, which takes the key out of `encrypted`, and before
    // sending: a short code whose key was lost could not be masked in step 2.
    if (keepSessionKey && !keepData(kSessionKeyFile, encrypted->sessionKey)) {
        localError(kLocalFailureText);
        return false;
    }
    // Wipes the key of an exchange that is being replaced; sendEnrolmentExchange then cancels that
    // exchange. The new key is in place before the message leaves, so the callback finds it.
    wipeSecret(exchangeKey_);
    exchangeKey_ = std::move(encrypted->sessionKey);
    sendEnrolmentExchange(encrypted->messageBuffer, requestType);
    return true;
}

// Ends a step that failed on the device itself. Listeners read the message from the manager during
// their call, so telling them comes last.
void QXSDazodozSecureManager::localError(const char* text) {
    setLastErrorMessage(text);
    setActivationState(QXSActivationStateLocalError);
    updateActivationListeners();
}
