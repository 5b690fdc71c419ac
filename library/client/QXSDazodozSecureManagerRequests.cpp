// The secure manager's request factory: which operation sends which message with which
// kind of signature. The rest of the class is in QXSDazodozSecureManager.cpp.

#include <algorithm>
#include <utility>

#include "CDUser.h"
#include "EndedSessions.h"
#include "Mid2PaymentRequest.h"
#include "Mid2Request.h"
#include "Mid2RequestCreator.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSVerifyMidRequest.h"
#include "QXSelfServiceRequest.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace {

// The signature types of a binary-service request.
constexpr std::uint8_t kSignedWithPin = 50;
// Goes together with kPlaceholderPin: an operation that does not ask the user for a PIN still
// fills the PIN field, and this type tells such a request apart from one signed with a PIN the
// user typed.
constexpr std::uint8_t kSignedWithPlaceholder = 51;
// Used for one case here, the full list of security questions. The placeholder PIN is still passed
// along then; only the signature type changes.
constexpr std::uint8_t kUnsigned = 0;
// The client context of every request here but the enrolment check, which asks whether
// a 2cc assignment waits.
constexpr std::int32_t kNoCc2Context = 0;
constexpr std::int32_t kAssignmentCc2Context = 2;

// Takes the concrete message by value and moves it into shared ownership, then returns it as the
// base type that Mid2Request::Params is given. The concrete type is lost to the caller at this
// point, which is why each operation passes the matching kType separately; message and type must
// be changed together.
template <class Message>
std::shared_ptr<VazaMsg> shared(Message message) {
    return std::make_shared<Message>(std::move(message));
}

// A binary-service request for `message`, started.
std::shared_ptr<Mid2Request> started(std::shared_ptr<QXSDazodozSecureManager> manager,
                                     std::shared_ptr<VazaMsg> message,
                                     std::weak_ptr<QXSRequestDelegate> delegate,
                                     std::int64_t requestType, std::uint8_t signatureType,
                                     std::string challenge, std::string_view pin) {
    // Read into a local first, because the initializers below run in order and the first one moves
    // manager away. Reading the address inside the braces would go through an empty pointer.
    std::string url = manager->environment().vazaUrl();
    auto request =
        std::make_shared<Mid2Request>(Mid2Request::Params{.secureManager = std::move(manager),
                                                          .message = std::move(message),
                                                          .delegate = std::move(delegate),
                                                          .url = std::move(url),
                                                          .requestType = requestType,
                                                          .signatureType = signatureType,
                                                          .cc2Context = kNoCc2Context,
                                                          .challenge = std::move(challenge),
                                                          .pinCode = SecretText(pin)});
    // The caller receives a request that is already running. An operation that has to set
    // something on the request between construction and start, as the MID check does, cannot use
    // this helper and builds its own.
    request->start();
    return request;
}

}  // namespace

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createAccountInfoRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, bool includeDivoAccount, std::int32_t marchantId) {
    // The pattern of the plain queries: the message is built, its kType names it, and the request
    // carries the placeholder signature with a fixed challenge text. No PIN has to be asked for,
    // so a screen can call these without user input.
    return started(
        self(),
        shared(Mid2RequestCreator::getAccountInfo(std::nullopt, includeDivoAccount, marchantId)),
        std::move(delegate), VazaMid2GetAccountInfoReqMsg::kType, kSignedWithPlaceholder,
        "GetAccountInfo", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createLoginRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, const std::string& pinCode) {
    // Both login methods set this flag before their request starts, one to false and one to true,
    // so it describes the login attempt now under way and not the previous one.
    setIsFingerprintLogin(false);
    return started(self(), shared(Mid2RequestCreator::login(std::nullopt)), std::move(delegate),
                   VazaMid2AppLoginReqMsg::kType, kSignedWithPin, "Login", pinCode);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createFingerPrintLoginRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, const Bytes& fingerPrintToken) {
    setIsFingerprintLogin(true);
    // Built by hand because started() takes a PIN and has no parameter for a token. The message,
    // type, signature type and challenge are the same as in the PIN login; the difference is that
    // fingerprintToken is filled and pinCode is left at its default.
    auto request = std::make_shared<Mid2Request>(
        Mid2Request::Params{.secureManager = self(),
                            .message = shared(Mid2RequestCreator::login(std::nullopt)),
                            .delegate = std::move(delegate),
                            .url = environment().vazaUrl(),
                            .requestType = VazaMid2AppLoginReqMsg::kType,
                            .signatureType = kSignedWithPin,
                            .cc2Context = kNoCc2Context,
                            .challenge = "Login",
                            .fingerprintToken = fingerPrintToken});
    request->start();
    return request;
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createLogoutRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    // Kept before it leaves: a window closed or killed before the answer has nobody to hear
    // it, and the service would then still hold the session open at the next start. The
    // answer, or the next login, takes the mark away; a mark the disk refused still ends
    // the session here (EndedSessions::contains).
    if (const auto serialNumber = userManager_ ? userManager_->getMidSerialNumber() : std::nullopt)
        EndedSessions::add(*serialNumber);
    // Sent whether or not a mark was made above: without a user manager or a serial number only
    // the mark is skipped, and the service is still told of the logout.
    return started(self(), shared(Mid2RequestCreator::logout(std::nullopt)), std::move(delegate),
                   VazaMid2AppLogoutReqMsg::kType, kSignedWithPlaceholder, "Logout",
                   kPlaceholderPin);
}

std::shared_ptr<QXSVerifyMidRequest> QXSDazodozSecureManager::createVerifyMidRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    // Built by hand for three reasons: it is a QXSVerifyMidRequest and not a plain Mid2Request, it
    // needs the assignment context where started() fixes kNoCc2Context, and it has a flag to set
    // before it starts.
    auto request = std::make_shared<QXSVerifyMidRequest>(
        Mid2Request::Params{.secureManager = self(),
                            .message = shared(Mid2RequestCreator::verifyMid(std::nullopt)),
                            .delegate = std::move(delegate),
                            .url = environment().vazaUrl(),
                            .requestType = VazaMid2VerifyMidReqMsg::kType,
                            .signatureType = kSignedWithPlaceholder,
                            .cc2Context = kAssignmentCc2Context,
                            .challenge = "VerifyMid",
                            .pinCode = SecretText(kPlaceholderPin)});
    // Must stay between construction and start, so that the requirement is in place when the
    // request begins to run.
    request->setLoggedInRequired(true);
    request->start();
    return request;
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createSetCreditcardInfoRequestWithCardNumber(
    const std::string& cardNumber, const std::string& expiryDate, const std::string& pin,
    const std::string& npsAccountNumber, std::weak_ptr<QXSRequestDelegate> delegate) {
    // Changing the stored card is signed with the PIN the user typed, while reading the card in
    // createCreditcardInfoRequestWithDelegate makes do with the placeholder. The PIN goes into the
    // request's signature parameters and not into the message.
    return started(self(),
                   shared(Mid2RequestCreator::setCreditcardInfo(std::nullopt, cardNumber,
                                                                expiryDate, npsAccountNumber)),
                   std::move(delegate), VazaMid2SetCreditCardInfoReqMsg::kType, kSignedWithPin,
                   "SetCreditCard", pin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createGetDazodozIdRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    return started(self(), shared(Mid2RequestCreator::getDazodozId(std::nullopt)),
                   std::move(delegate), VazaMid2GetDazodozIdReqMsg::kType, kSignedWithPlaceholder,
                   "GetDazodozId", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createCreditcardInfoRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    return started(self(), shared(Mid2RequestCreator::getCreditcardInfo(std::nullopt)),
                   std::move(delegate), VazaMid2GetCreditCardInfoReqMsg::kType,
                   kSignedWithPlaceholder, "GetCreditCardInfo", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createTransactionsRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, bool includeDivoTransactions) {
    // The flag decides what the message asks for, so a list with Divo transactions and one without
    // share the same message type and challenge. An answer cannot be told apart by those two
    // alone.
    return started(
        self(), shared(Mid2RequestCreator::getTransactions(std::nullopt, includeDivoTransactions)),
        std::move(delegate), VazaMid2GetTransactionsListReqMsg::kType, kSignedWithPlaceholder,
        "GetTransactionsList", kPlaceholderPin);
}

std::shared_ptr<Mid2Request>
QXSDazodozSecureManager::createGetRecurringPaymentsListRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, std::int32_t status) {
    // The status is handed to the message builder as given; no range is checked here.
    return started(self(), shared(Mid2RequestCreator::getRecurringPayments(std::nullopt, status)),
                   std::move(delegate), VazaMid2GetRecurringPaymentsListReqMsg::kType,
                   kSignedWithPlaceholder, "CreateRecuringPaymentList", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createStopRecurringPaymentRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, std::int64_t contractId) {
    // The contract id is the only thing that selects which payment is stopped. It is passed on
    // unchecked, so it has to be the id of the contract the user picked.
    return started(self(),
                   shared(Mid2RequestCreator::stopRecurringPayment(std::nullopt, contractId)),
                   std::move(delegate), VazaMid2StopRecurringPaymentReqMsg::kType,
                   kSignedWithPlaceholder, "StopRecurringPayment", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createSetDeviceTokenRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, const std::string& deviceToken,
    const std::string& pinCode, const std::string& policy) {
    // Registering a device token needs the user's PIN. Note the argument order: here the token
    // comes first in the builder call and std::nullopt second, unlike the other builders used in
    // this class's requests, which take std::nullopt first.
    return started(self(),
                   shared(Mid2RequestCreator::setDeviceToken(deviceToken, std::nullopt, policy)),
                   std::move(delegate), VazaMid2SetDeviceTokenReqMsg::kType, kSignedWithPin,
                   "SetDeviceToken", pinCode);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createGetIdInfoRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    // No builder makes this message: merchant -1, version info 0, no client version.
    VazaMid2GetIdInfoReqMsg message;
    message.merchantId = Mid2RequestCreator::kNoMerchantId;
    message.versionInfo = 0;
    // Called once the fields above are filled and before the message is moved into shared
    // ownership. A field added to this message belongs above this call.
    message.generateMessage();
    return started(self(), shared(std::move(message)), std::move(delegate),
                   VazaMid2GetIdInfoReqMsg::kType, kSignedWithPlaceholder, "GetIdInfo",
                   kPlaceholderPin);
}

// ---- Credentials ----

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createChangePinRequest(
    const std::string& pin, const std::string& newPin, std::weak_ptr<QXSRequestDelegate> delegate) {
    // The two PINs take different ways: the current one signs the request, the new one travels
    // inside the message. Both are plain strings, so swapping them would compile and would sign
    // with the PIN that is not yet valid.
    return started(self(), shared(Mid2RequestCreator::changePin(std::nullopt, newPin)),
                   std::move(delegate), VazaMid2ChangePinReqMsg::kType, kSignedWithPin, "ChangePin",
                   pin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createSecurityQuestionsRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, bool loadAllQuestions) {
    // Every question to choose from is no secret of the user's: that list goes unsigned.
    return started(self(), shared(Mid2RequestCreator::getSecurityQuestions(std::nullopt)),
                   std::move(delegate), VazaMid2GetSecurityQuestionsReqMsg::kType,
                   loadAllQuestions ? kUnsigned : kSignedWithPlaceholder, "GetSecurityQuetions",
                   kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createSetSecurityAnswersRequestWithQAToken(
    const std::string& qaToken, std::int64_t question1, const std::string& answer1,
    std::int64_t question2, const std::string& answer2,
    std::weak_ptr<QXSRequestDelegate> delegate) {
    // Each answer is tied to its question by number, so questionId1 belongs with answer1 and
    // questionId2 with answer2. The user's PIN is not involved: the QA token goes in the message
    // and the signature is the placeholder one.
    return started(self(),
                   shared(Mid2RequestCreator::setSecurityAnswers({
                       .qaToken = qaToken,
                       .questionId1 = question1,
                       .questionId2 = question2,
                       .answer1 = answer1,
                       .answer2 = answer2,
                       .isSspPrepared = false,
                   })),
                   std::move(delegate), VazaMid2SetSecurityAnswersReqMsg::kType,
                   kSignedWithPlaceholder, "SetSecurityQuetions", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createGenerateUBCRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    return started(self(), shared(Mid2RequestCreator::generateUnblockCode(std::nullopt)),
                   std::move(delegate), VazaMid2GenerateUbcReqMsg::kType, kSignedWithPlaceholder,
                   "GenerateUbc", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createUnblockPinByUbcRequest(
    const std::string& ubc, const std::string& newPin, std::weak_ptr<QXSRequestDelegate> delegate) {
    // No current PIN is asked for, since this is the way to a new one by unblock code. The code
    // and the new PIN both travel in the message, under the placeholder signature.
    return started(self(), shared(Mid2RequestCreator::unblockPinByUbc(std::nullopt, ubc, newPin)),
                   std::move(delegate), VazaMid2UnblockPinByUbcReqMsg::kType,
                   kSignedWithPlaceholder, "UnblockPinByUbc", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createUnblockPinByRequestQuestion1(
    std::int64_t question1, std::int64_t question2, const std::string& answer1,
    const std::string& answer2, const std::string& newPin,
    std::weak_ptr<QXSRequestDelegate> delegate) {
    // The parameters come as both questions and then both answers, whereas
    // createSetSecurityAnswersRequestWithQAToken alternates question and answer. The answers and
    // the new PIN are three neighbouring strings, so the compiler does not notice if a caller
    // mixes them up.
    return started(self(),
                   shared(Mid2RequestCreator::unblockPinBySq({
                       .questionId1 = question1,
                       .questionId2 = question2,
                       .answer1 = answer1,
                       .answer2 = answer2,
                       .newPin = newPin,
                       .isSspPrepared = false,
                   })),
                   std::move(delegate), VazaMid2UnblockPinBySecurityQuestionsReqMsg::kType,
                   kSignedWithPlaceholder, "UnblockPinBySequrityQuestions", kPlaceholderPin);
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createActivateFingerPrintRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, const std::string& pinCode) {
    // Turning fingerprint use on takes the real PIN, so the PIN holder has to approve it before
    // createFingerPrintLoginRequestWithDelegate can log in with a token alone.
    return started(self(), shared(Mid2RequestCreator::activateFingerprint(std::nullopt)),
                   std::move(delegate), VazaMid2ActivateFingerprintReqMsg::kType, kSignedWithPin,
                   "activatefingerprint", pinCode);
}

// ---- Payments ----

std::shared_ptr<Mid2PaymentRequest> QXSDazodozSecureManager::createWithdrawRequestWithAmount(
    std::int64_t amount, std::optional<std::string_view> plainCVC,
    const std::optional<Bytes>& encryptedCVC, const std::optional<Bytes>& encryptionKey,
    const std::string& pin, std::weak_ptr<QXSRequestDelegate> delegate) {
    // The amount is not part of the message built here: it goes to Mid2PaymentRequest as a
    // separate argument after the parameters, which is why the payments do not use started(). The
    // three card code arguments are optional and are handed to the builder as given. plainCVC is
    // only a view, so the caller's text must stay alive during this call.
    auto request = std::make_shared<Mid2PaymentRequest>(
        Mid2Request::Params{.secureManager = self(),
                            .message = shared(Mid2RequestCreator::withdraw(
                                std::nullopt, plainCVC, encryptedCVC, encryptionKey)),
                            .delegate = std::move(delegate),
                            .url = environment().vazaUrl(),
                            .requestType = VazaMid2WithdrawReqMsg::kType,
                            .signatureType = kSignedWithPin,
                            .cc2Context = kNoCc2Context,
                            .challenge = "WithdrawMoney",
                            .pinCode = SecretText(pin)},
        amount);
    request->start();
    return request;
}

std::shared_ptr<Mid2PaymentRequest> QXSDazodozSecureManager::createDepositRequestWithAmount(
    std::int64_t amount, const std::string& pin, std::weak_ptr<QXSRequestDelegate> delegate) {
    // The second std::nullopt is the bank account: this form of the deposit names none, and its
    // challenge is the fixed text "Deposit".
    auto request = std::make_shared<Mid2PaymentRequest>(
        Mid2Request::Params{
            .secureManager = self(),
            .message = shared(Mid2RequestCreator::deposit(std::nullopt, std::nullopt)),
            .delegate = std::move(delegate),
            .url = environment().vazaUrl(),
            .requestType = VazaMid2DepositReqMsg::kType,
            .signatureType = kSignedWithPin,
            .cc2Context = kNoCc2Context,
            .challenge = "Deposit",
            .pinCode = SecretText(pin)},
        amount);
    request->start();
    return request;
}

std::shared_ptr<Mid2PaymentRequest> QXSDazodozSecureManager::createDepositRequestWithBankAccount(
    const std::string& bankAccount, std::int64_t amount, const std::string& pin,
    std::weak_ptr<QXSRequestDelegate> delegate) {
    // The account is used twice, once in the message and once as the challenge. For the account
    // "12345" the message names 12345 and the challenge is "12345" too, where the form without an
    // account has "Deposit". A change to how the account is written has to reach both places.
    auto request = std::make_shared<Mid2PaymentRequest>(
        Mid2Request::Params{
            .secureManager = self(),
            .message = shared(Mid2RequestCreator::deposit(std::nullopt, bankAccount)),
            .delegate = std::move(delegate),
            .url = environment().vazaUrl(),
            .requestType = VazaMid2DepositReqMsg::kType,
            .signatureType = kSignedWithPin,
            .cc2Context = kNoCc2Context,
            .challenge = bankAccount,
            .pinCode = SecretText(pin)},
        amount);
    request->start();
    return request;
}

// ---- Self-service ----

std::shared_ptr<QXSelfServiceRequest> QXSDazodozSecureManager::createSelfServiceRequestWithFunction(
    std::int64_t function, const std::string& completeUrl,
    std::weak_ptr<QXSelfServiceRequestDelegate> delegate) {
    // This form passes the manager itself and a function number. The other one passes neither, and
    // identifies the user by the social security and mobile numbers instead.
    auto request = std::make_shared<QXSelfServiceRequest>(
        self(), environment().vazaUrl(), environment().getSelfServiceHost(), completeUrl, function,
        std::move(delegate));
    request->start();
    return request;
}

std::shared_ptr<QXSelfServiceRequest> QXSDazodozSecureManager::createSelfServiceRequestWithSSN(
    const std::optional<std::string>& ssn, const std::optional<std::string>& mobileNumber,
    const std::string& completeUrl, std::weak_ptr<QXSelfServiceRequestDelegate> delegate) {
    // Either number may be absent; both optionals are passed on as they are, and no check here
    // demands at least one.
    auto request = std::make_shared<QXSelfServiceRequest>(
        ssn, mobileNumber, environment().vazaUrl(), environment().getSelfServiceHost(), completeUrl,
        std::move(delegate));
    request->start();
    return request;
}

// ---- 2cc ----

std::shared_ptr<QXS2ccRequest> QXSDazodozSecureManager::create2ccRequestWithData(
    const std::optional<std::string>& data, std::weak_ptr<QXSRequestDelegate> delegate) {
    // Nothing is started for absent or empty contents, and the delegate is not told. The null
    // result is the caller's only sign of it, so it must be checked before use.
    if (!data || data->empty()) {
        VAZLogger::info("No cc2 contents. ");
        return nullptr;
    }
    auto request =
        std::make_shared<QXS2ccRequest>(self(), std::move(delegate), *data, "cc2Request");
    request->start();
    return request;
}

// Finds which users' keys fit the payload, the likeliest first. With paddings A 0, B 3, C 8 and D
// 3 the list is built as B, C, D and returned as C, B, D. An empty result means that no key gave
// any padding.
std::vector<std::shared_ptr<CDUser>> QXSDazodozSecureManager::holdersOf2ccPayload(
    const std::vector<std::shared_ptr<CDUser>>& users, const std::string& data) const {
    // The padding is only our service's habit (the payload names no holder, and nothing
    // after its first bytes is read): it orders, it never excludes.
    std::vector<std::pair<std::size_t, std::shared_ptr<CDUser>>> opening;
    for (const auto& user : users) {
        // Both the user and the key are dereferenced below, so an empty entry or a user without a
        // key has to be passed over first. Such a user can never appear in the result.
        if (!user || !user->midChallengeRequestKey) continue;
        const std::size_t padding =
            QXS2ccRequest::paddingUnder(data, *user->midChallengeRequestKey);
        // Zero keeps the user out; from 1 upwards the user is in, and the size of the count
        // matters only for the rank.
        if (padding > 0) opening.emplace_back(padding, user);
    }
    // Largest padding first. The sort is stable, so users with equal counts keep the order they
    // had in the input, as B and D do above, and the same input gives the same order each time.
    // The comparison must stay strict: with >= equal elements would break the ordering rule the
    // sort relies on.
    std::stable_sort(opening.begin(), opening.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::shared_ptr<CDUser>> holders;
    holders.reserve(opening.size());
    // Bound by plain reference so that the move really takes the pointer; a const reference would
    // quietly copy it. The caller's vector is untouched, since opening holds its own copies of the
    // pointers.
    for (auto& [padding, user] : opening) holders.push_back(std::move(user));
    return holders;
}

std::shared_ptr<QXSPassive2ccRequest> QXSDazodozSecureManager::createPassive2ccRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    // Takes no payload, unlike create2ccRequestWithData, so there is no empty case to refuse and
    // the result is never null.
    auto request =
        std::make_shared<QXSPassive2ccRequest>(self(), std::move(delegate), "Passive2ccRequest");
    request->start();
    return request;
}

std::shared_ptr<QXSPassive2ccRequest> QXSDazodozSecureManager::createPassive2ccRequestWithRequest(
    std::shared_ptr<QXSignRequest> signRequest, std::weak_ptr<QXSRequestDelegate> delegate) {
    // Here the request is made from an existing sign request through the class's own factory, and
    // no challenge text is given. The caller's share of signRequest is moved on, not kept in the
    // manager.
    auto request = QXSPassive2ccRequest::initWithSignRequest(std::move(signRequest), self(),
                                                             std::move(delegate));
    request->start();
    return request;
}
