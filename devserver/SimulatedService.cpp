/*
 * Answers enciphered binary requests over HTTP, running enrolments itself and handing signed
 * operations, self-service, card checks and identifications to member objects that work on one
 * store. A request is opened, matched to the keys of its host, dispatched by type in answer() and
 * sent back enciphered with the session key it brought. Enrolment takes two or more requests,
 * linked by a record in the store: by SMS through requestShortCode and activate, by app through
 * initActivationByApp, an identification, requestShortCodeByApp and activate. Both ways end in
 * enrol(). The handlers from answer() down take no lock and rely on their caller holding mutex_.
 */
#include "SimulatedService.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "PkiKeyConfiguration.h"
#include "ServiceCrypto.h"
#include "VazaMid2ErrorRespMsg.h"
#include "catalogue/EnrolmentMessages.h"

namespace devserver {

namespace {

// Ends in a space because sendSms appends the code directly.
constexpr const char* kSmsText = "Din aktiveringskode for Dazodoz Roduvov er ";

std::string randomHex(std::size_t bytes) {
    return crypto::upperHex(crypto::randomBytes(bytes));
}

// Takes one random byte per digit, so 237 gives '7'. As 256 is not a multiple of 10, the digits 0
// to 5 come up slightly more often (26 bytes in 256) than 6 to 9 (25 bytes).
std::string randomDigits(std::size_t count) {
    std::string digits;
    for (std::uint8_t byte : crypto::randomBytes(count))
        digits += static_cast<char>('0' + byte % 10);
    return digits;
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

template <class Message>
Bytes frameOf(Message& message) {
    // The frame has to be generated before the buffer is read, which is why the message is taken
    // by non-const reference.
    message.generateMessage();
    return message.messageBuffer();
}

// The identification service's host beside a binary-service host: "vaza.x.y" gives "id.x.y".
std::string webHostFor(const std::string& serverHost) {
    // A host without a dot, such as localhost, has no first label to replace and serves both roles
    // under its own name.
    const auto dot = serverHost.find('.');
    return dot == std::string::npos ? serverHost : "id" + serverHost.substr(dot);
}

// Three years from today, as the service writes dates.
std::string expiryDate() {
    // Counts 1095 days, so a 29 February on the way makes the date one day earlier than the same
    // calendar day: 2025-03-01 gives 2028-02-29. The date is taken in UTC.
    const std::time_t later = std::time(nullptr) + 3 * 365 * 24 * 3600;
    std::tm parts{};
    gmtime_r(&later, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// Makes an absent field and an empty one the same, so the handlers test only empty().
std::string text(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

std::string text(const std::optional<SecretText>& value) {
    return value ? value->text() : std::string();
}

// A Norwegian national identity number as the device checks it before it sends one:
// eleven digits, a birth date that exists (a day above 40 counts as that day plus 40)
// and both control digits right. Written here on its own, so that the service does not
// take the device's rule on trust.
bool validNationalId(const std::string& number) {
    if (number.size() != 11) return false;
    // Filled digit by digit behind the range test, so the arithmetic below works on values from 0
    // to 9 whatever characters came in.
    int d[11];
    for (std::size_t i = 0; i < 11; ++i) {
        if (number[i] < '0' || number[i] > '9') return false;
        d[i] = number[i] - '0';
    }
    int day = 10 * d[0] + d[1];
    const int month = 10 * d[2] + d[3];
    const int yy = 10 * d[4] + d[5];
    const int individual = 100 * d[6] + 10 * d[7] + d[8];
    // The three digits after the date choose the century, with 2000 as the fallback. This matters
    // only for year 00: 29 February 00 with individual number 123 falls in 1900, no leap year, and
    // is refused, while with 500 it falls in 2000 and passes the date test.
    int year = 2000 + yy;
    if (individual <= 499) {
        year = 1900 + yy;
    } else if (yy >= 55 && individual <= 749) {
        year = 1800 + yy;
    } else if (yy >= 40 && individual >= 900) {
        year = 1900 + yy;
    }
    // Day 41 becomes 1 and day 71 becomes 31. Days 32 to 40 are left alone and fail the length
    // test of the month.
    if (day > 40) day -= 40;
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be tested before month - 1 is used as an index into kDaysIn.
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0)) return false;

    // Weighted sum modulo 11, subtracted from 11: a sum of 97 leaves 9 and gives 2, and a sum of
    // 99 gives 0. A sum of 100 leaves 1 and gives 10, which no single digit equals, so such a
    // number is refused.
    const auto control = [&](const int* weights, int count) {
        int sum = 0;
        for (int i = 0; i < count; ++i) sum += d[i] * weights[i];
        return sum % 11 == 0 ? 0 : 11 - sum % 11;
    };
    static constexpr int kFirst[] = {3, 7, 6, 1, 8, 9, 4, 5, 2};
    // The second control digit also covers the first one, hence ten weights against nine.
    static constexpr int kSecond[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    return control(kFirst, 9) == d[9] && control(kSecond, 10) == d[10];
}

}  // namespace

// The store must not be null: it is dereferenced here, and the signed operations and the
// self-service keep working on that same object. The card check reaches it through the accounts of
// the signed operations, so a change made by one is seen by the others.
SimulatedService::SimulatedService(const RsaKeyPair& vazaKey, std::unique_ptr<ServiceStore> store)
    : vazaKey_(vazaKey),
      store_(std::move(store)),
      signedOperations_(*store_),
      selfService_(signedOperations_, *store_),
      cardCheck_(signedOperations_.accounts()) {}

// Registers one handler for the binary service on each host and notes which key identifiers that
// host accepts. Several environments may share a host, so the identifiers are collected in a list.
void SimulatedService::serve(HttpServer& server,
                             const std::vector<ServedEnvironment>& environments) {
    {
        std::lock_guard lock(mutex_);
        for (const ServedEnvironment& environment : environments) {
            const std::uint32_t keyId = pkiKeyIdFor(PkiService::Vaza, environment.name);
            // An environment without a key identifier (0) adds nothing. If its host gets none from
            // another environment either, the route exists but handleBinaryRequest answers 400.
            if (keyId != 0) keyIdsByHost_[environment.serverHost].push_back(keyId);
        }
    }
    for (const std::string& host : serverHostsOf(environments)) {
        server.route(host, kBinaryServicePath, [this](const RecordedRequest& request) {
            return handleBinaryRequest(request);
        });
    }
}

// Creates the identification service and registers its routes. It must run before
// serveMerchantApi, which needs the object made here.
void SimulatedService::serveIdentification(HttpServer& server,
                                           const std::vector<ServedEnvironment>& environments,
                                           const RsaKeyPair& ipsKey) {
    {
        // The service may already be answering: its establish sessions consult the new one.
        std::lock_guard lock(mutex_);
        identification_ = std::make_unique<IdentificationService>(
            mutex_, *store_, signedOperations_, ipsKey,
            [this](const std::string& mobileNumber, const std::string& text) {
                // Takes no lock of its own, so it has to be called with mutex_ held: deliverSms
                // appends to sentSms_. The last field stays empty because this text carries no
                // activation code.
                deliverSms(Sms{mobileNumber, text, std::string()});
            });
    }
    std::map<std::string, std::vector<std::uint32_t>> keyIdsByHost;
    // The bare index creates an empty list, so a host for which no key identifier is found is
    // still handed to the identification service.
    for (const std::string& host : webHostsOf(environments)) keyIdsByHost[host];
    for (const ServedEnvironment& environment : environments) {
        const std::uint32_t keyId = pkiKeyIdFor(PkiService::Ips, environment.name);
        if (keyId != 0) keyIdsByHost[environment.webHost].push_back(keyId);
    }
    identification_->serve(server, keyIdsByHost);
}

void SimulatedService::serveMerchantApi(HttpServer& server,
                                        const std::vector<std::string>& webHosts,
                                        std::string secret) {
    // Dereferences identification_, so serveIdentification must have been called first.
    merchant_ = std::make_unique<MerchantApi>(*identification_, std::move(secret));
    for (const std::string& host : webHosts) {
        // No service lock here: the identification service takes it as it places.
        server.route(host, MerchantApi::kPath,
                     [this](const RecordedRequest& request) { return merchant_->handle(request); });
    }
}

// The routes below each hold mutex_ for the whole call, because the self-service works on the same
// store and signed operations as the binary requests, and SignedOperations leaves serialising to
// its caller.
void SimulatedService::serveSelfService(HttpServer& server,
                                        const std::vector<std::string>& apiHosts) {
    for (const std::string& host : apiHosts) {
        server.route(host, SelfServiceApi::kTokenPath, [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex_);
            return selfService_.tokenExchange(request);
        });
        server.route(host, SelfServiceApi::kEntryPath, [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex_);
            return selfService_.entry(request);
        });
        server.route(host, SelfServiceApi::kPinPath, [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex_);
            return selfService_.newPin(request);
        });
        server.route(host, SelfServiceApi::kMobileNumberPath,
                     [this](const RecordedRequest& request) {
                         std::lock_guard lock(mutex_);
                         return selfService_.newMobileNumber(request);
                     });
    }
}

void SimulatedService::serveCardCheck(HttpServer& server,
                                      const std::vector<std::string>& webSiteHosts) {
    for (const std::string& host : webSiteHosts) {
        server.route(host, CardCheckPage::kPath, [this](const RecordedRequest& request) {
            // The card check works on the accounts inside signedOperations_, so it needs the same
            // lock as the binary requests.
            std::lock_guard lock(mutex_);
            return cardCheck_.handle(request);
        });
    }
}

// Opens the envelope and enciphers the reply outside the lock, as both use only the request and
// the key. The lock covers the host's key list and the handling itself, so requests change the
// store one at a time.
Reply SimulatedService::handleBinaryRequest(const RecordedRequest& request) {
    Reply reply;
    const auto opened =
        request.method == "POST" ? envelope::openEnvelope(request.body, vazaKey_) : std::nullopt;
    if (!opened) {
        // Without an opened envelope there is no session key to encipher an error frame with, so
        // the refusal is a bare HTTP status.
        reply.status = 400;
        return reply;
    }
    Bytes frame;
    {
        std::lock_guard lock(mutex_);
        // Another environment's key identifier names a key this host does not hold, even
        // where the environments share one key pair.
        const auto served = keyIdsByHost_.find(request.host);
        if (served == keyIdsByHost_.end() ||
            std::find(served->second.begin(), served->second.end(),
                      static_cast<std::uint32_t>(opened->pkiKeyId)) == served->second.end()) {
            reply.status = 400;
            return reply;
        }
        frame = answer(*opened, request.host);
    }
    reply.body = envelope::encipheredReply(frame, opened->sessionKey);
    return reply;
}

// The listener runs inside the request that sends the text, while mutex_ is held. One that waits
// for another thread's request to finish would block for good, since that request needs the same
// mutex.
void SimulatedService::setSmsListener(std::function<void(const Sms&)> listener) {
    std::lock_guard lock(mutex_);
    smsListener_ = std::move(listener);
}

std::vector<Sms> SimulatedService::sentSms() const {
    std::lock_guard lock(mutex_);
    return sentSms_;
}

// Queues an error for a request of this type. answer() looks here before it calls a handler, so
// the failed request changes nothing in the store, and it removes the entry as it uses it.
void SimulatedService::failNext(std::uint8_t requestType, std::int32_t code, std::string message,
                                std::string userFriendlyMessage) {
    std::lock_guard lock(mutex_);
    failures_.emplace(requestType,
                      ErrorReply{code, std::move(message), std::move(userFriendlyMessage)});
}

// Finishes an app enrolment as an identification would: finds it by the PSE from
// initActivationByApp, records who was identified and returns a fresh PE. The device must show
// that PE in requestShortCodeByApp. An unknown or empty PSE, or a failed write, gives nothing.
std::optional<std::string> SimulatedService::completeIdentification(const std::string& pse,
                                                                    const Person& person) {
    std::lock_guard lock(mutex_);
    auto enrolment = store_->byAppEnrolmentByPse(pse);
    if (!enrolment || pse.empty()) return std::nullopt;
    enrolment->pe = randomHex(16);
    enrolment->nationalId = person.nationalId;
    enrolment->mobileNumber = person.mobileNumber;
    enrolment->commonName = person.commonName;
    if (!store_->putByAppEnrolment(*enrolment)) return std::nullopt;
    return enrolment->pe;
}

// Like the other forwarding methods below, takes the lock before touching signedOperations_,
// because tests may call this while the server is answering requests on other threads.
void SimulatedService::setNextSessionStatus(std::uint8_t status) {
    std::lock_guard lock(mutex_);
    signedOperations_.setNextSessionStatus(status);
}

void SimulatedService::setChallengeKeptAfterWrongPin(bool kept) {
    std::lock_guard lock(mutex_);
    signedOperations_.setChallengeKeptAfterWrongPin(kept);
}

std::optional<Bytes> SimulatedService::issueFingerprintToken(const std::string& nationalId) {
    std::lock_guard lock(mutex_);
    return signedOperations_.issueFingerprintToken(nationalId);
}

std::vector<VerifiedOperation> SimulatedService::verifiedOperations() const {
    std::lock_guard lock(mutex_);
    return signedOperations_.verifiedOperations();
}

std::optional<Wallet> SimulatedService::wallet(const std::string& nationalId) {
    std::lock_guard lock(mutex_);
    return signedOperations_.accounts().wallet(nationalId);
}

bool SimulatedService::replaceCardCodeKey(const std::string& nationalId, ByteView key) {
    std::lock_guard lock(mutex_);
    return signedOperations_.accounts().rememberCardCode(nationalId, key);
}

bool SimulatedService::setPendingAssignment(const std::string& nationalId,
                                            const std::string& requestId,
                                            const std::string& assignmentJson,
                                            std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    return signedOperations_.accounts().setPendingAssignment(nationalId, requestId, assignmentJson,
                                                             lifetime);
}

bool SimulatedService::setDivoBalance(const std::string& nationalId, std::int64_t balance) {
    std::lock_guard lock(mutex_);
    return signedOperations_.accounts().setDivoBalance(nationalId, balance);
}

std::optional<std::int32_t> SimulatedService::cardPayment(const std::string& nationalId,
                                                          std::int64_t amountOre) {
    std::lock_guard lock(mutex_);
    return signedOperations_.accounts().cardPayment(nationalId, amountOre);
}

bool SimulatedService::setHolderFacts(const std::string& nationalId,
                                      std::optional<std::int32_t> idLevel,
                                      std::optional<bool> ownAccount) {
    std::lock_guard lock(mutex_);
    return signedOperations_.accounts().setHolderFacts(nationalId, idLevel, ownAccount);
}

std::optional<IssuedAssignment> SimulatedService::createAssignment(const std::string& nationalId,
                                                                   const AssignmentOrder& order) {
    std::lock_guard lock(mutex_);
    return signedOperations_.assignments().create(nationalId, order);
}

std::optional<Assignment> SimulatedService::assignment(const std::string& requestId) {
    std::lock_guard lock(mutex_);
    return store_->assignment(requestId);
}

bool SimulatedService::expireAssignment(const std::string& requestId) {
    std::lock_guard lock(mutex_);
    return signedOperations_.assignments().expire(requestId);
}

// Once the store no longer holds the user, keepsPin() is false for that number, so the next
// activation must bring a PIN, and an SMS enrolment draws a new Dazodoz id.
bool SimulatedService::endActivation(const std::string& nationalId) {
    std::lock_guard lock(mutex_);
    return store_->removeUser(nationalId);
}

void SimulatedService::setLetterListener(std::function<void(const Letter&)> listener) {
    std::lock_guard lock(mutex_);
    signedOperations_.accounts().setLetterListener(std::move(listener));
}

std::vector<Letter> SimulatedService::sentLetters() const {
    std::lock_guard lock(mutex_);
    return signedOperations_.accounts().sentLetters();
}

std::vector<SelfServiceEntry> SimulatedService::selfServiceEntries() const {
    std::lock_guard lock(mutex_);
    return selfService_.entries();
}

std::int64_t SimulatedService::storeCommits() const {
    std::lock_guard lock(mutex_);
    return store_->commits();
}

void SimulatedService::failNextStoreCommit() {
    std::lock_guard lock(mutex_);
    store_->failNextCommitForTesting();
}

void SimulatedService::refuseStoreWritesTo(std::string table) {
    std::lock_guard lock(mutex_);
    store_->refuseWritesForTesting(std::move(table));
}

std::vector<EnrolledUser> SimulatedService::enrolledUsers() {
    std::lock_guard lock(mutex_);
    return store_->users();
}

std::optional<EnrolledUser> SimulatedService::enrolledUser(const std::string& nationalId) {
    std::lock_guard lock(mutex_);
    return store_->userByNationalId(nationalId);
}

// Tries a queued failure first, then the signed operations, then the enrolment requests handled
// here. A type none of them knows is answered as a bad request. The host is needed only to build
// the identification endpoint.
Bytes SimulatedService::answer(const envelope::OpenedEnvelope& opened, const std::string& host) {
    if (const auto failure = failures_.find(opened.type); failure != failures_.end()) {
        // Copied before the erase, which destroys the entry the iterator refers to.
        const ErrorReply error = failure->second;
        failures_.erase(failure);
        return errorReply(error);
    }
    if (SignedOperations::handles(opened.type)) return signedOperations_.answer(opened);
    switch (opened.type) {
        case VazaMid2RequestActivationShortCodeReqMsg::kType:
            return requestShortCode(opened);
        case VazaMid2ActivateShortCodeReqMsg::kType:
            return activate(opened);
        case VazaMid2InitActivationByIpsReqMsg::kType:
            return initActivationByApp(opened, host);
        case VazaMid2RequestActivationShortCodeByIpsReqMsg::kType:
            return requestShortCodeByApp(opened);
        default:
            return errorReply(kErrorBadRequest);
    }
}

// First step of the SMS enrolment. Missing fields, an invalid number and a refused pair are turned
// down in that order, before anything is stored or sent.
Bytes SimulatedService::requestShortCode(const envelope::OpenedEnvelope& opened) {
    VazaMid2RequestActivationShortCodeReqMsg request;
    if (!envelope::readRequest(request, opened)) return errorReply(kErrorBadRequest);
    PendingEnrolment enrolment;
    enrolment.nationalId = text(request.identifier);
    enrolment.mobileNumber = text(request.phonenumber);
    if (enrolment.nationalId.empty() || enrolment.mobileNumber.empty()) {
        return errorReply(kErrorBadRequest);
    }
    if (!validNationalId(enrolment.nationalId)) return errorReply(kErrorInvalidNationalId);
    if (enrolmentRules().refuses(enrolment.nationalId, enrolment.mobileNumber))
        return errorReply(kErrorRefusedPair);
    // Four hexadecimal characters: what a person types into the code field.
    enrolment.shortCode = randomHex(2);
    // activate() needs this request's session key again, since the device masks the code with its
    // digest.
    enrolment.sessionKey = opened.sessionKey;
    // Stored before the text goes out, so a code that reaches the holder has an enrolment to
    // match.
    if (!store_->putPendingEnrolment(enrolment)) return errorReply(kErrorNotStored);
    sendSms(enrolment.mobileNumber, enrolment.shortCode);

    VazaMid2RequestActivationShortCodeRespMsg response;
    response.status = 0;
    // Uses the same test as activate(), which accepts a missing PIN only where keepsPin() holds,
    // so the two answers agree as long as the rules and the user stay as they are.
    response.canSetPin = !keepsPin(enrolment.nationalId);
    return frameOf(response);
}

// Last step of both enrolments; a Dazodoz id in the request selects the app one. An absent code
// becomes empty bytes, which match neither way, because each refuses to compare against an empty
// expected code.
Bytes SimulatedService::activate(const envelope::OpenedEnvelope& opened) {
    VazaMid2ActivateShortCodeReqMsg request;
    if (!envelope::readRequest(request, opened) ||
        (text(request.pin).empty() && !keepsPin(text(request.identifier)))) {
        return errorReply(kErrorBadRequest);
    }
    const Bytes code = request.encodedActivationCode.value_or(Bytes());
    const std::string dazodozId = text(request.dazodozIdInsteadOfPhoneAndIdentifier);

    if (!dazodozId.empty()) {
        // Enrolment by another app: the code travels as it was handed over.
        auto enrolment = store_->byAppEnrolmentByDazodozId(dazodozId);
        // The activation code is empty until requestShortCodeByApp has run. Without this test an
        // empty code in the request would match it.
        if (!enrolment || enrolment->activationCode.empty()) return errorReply(kErrorNoEnrolment);
        if (!crypto::equalSecrets(code, bytesOf(enrolment->activationCode))) {
            // The wrong try that reaches kCodeTries removes the enrolment and is itself answered
            // as too many. Later tries then find no enrolment, and the holder has to start over.
            if (++enrolment->failedTries >= kCodeTries) {
                store_->removeByAppEnrolment(enrolment->requestId);
                return errorReply(kErrorTooManyTries);
            }
            // The raised count is only in the local record until it is put back; without this
            // write each try would start from the old count.
            store_->putByAppEnrolment(*enrolment);
            return errorReply(kErrorWrongCode);
        }
        // The person comes from the stored enrolment, filled by the identification, and not from
        // what this request claims.
        const Person person{enrolment->nationalId, enrolment->mobileNumber, enrolment->commonName};
        Bytes reply = enrol(person, dazodozId, request);
        store_->removeByAppEnrolment(enrolment->requestId);
        return reply;
    }

    // Enrolment by SMS: the code is masked with the digest of the short-code request's key
    // and travels as the upper-case hexadecimal text of the masked bytes.
    auto enrolment = store_->pendingEnrolment(text(request.identifier));
    // The mobile number must be the one the code was sent to, and a mismatch is answered like an
    // unknown enrolment and not counted as a try.
    if (!enrolment || enrolment->mobileNumber != text(request.mobileNumber)) {
        return errorReply(kErrorNoEnrolment);
    }
    const auto shortCode = crypto::fromHex(enrolment->shortCode);
    const Bytes digest = crypto::sha1(enrolment->sessionKey);
    Bytes expected;
    // A stored code that is not hexadecimal, or longer than the 20-byte digest, leaves the
    // expected text empty, which the comparison below refuses. The length test also keeps the
    // index within the digest.
    if (shortCode && shortCode->size() <= digest.size()) {
        Bytes masked;
        for (std::size_t i = 0; i < shortCode->size(); ++i) {
            // Byte by byte: code 3FA0 with a digest starting 5C 01 gives 63 A1, so the device must
            // send the text 63A1.
            masked.push_back((*shortCode)[i] ^ digest[i]);
        }
        expected = bytesOf(crypto::upperHex(masked));
    }
    if (expected.empty() || !crypto::equalSecrets(code, expected)) {
        if (++enrolment->failedTries >= kCodeTries) {
            store_->removePendingEnrolment(enrolment->nationalId);
            return errorReply(kErrorTooManyTries);
        }
        store_->putPendingEnrolment(*enrolment);
        return errorReply(kErrorWrongCode);
    }
    const std::string& nationalId = enrolment->nationalId;
    // No name is known in this enrolment, so one is made from the last five digits: a number
    // ending in 12345 becomes Testperson 12345.
    const std::string last =
        nationalId.size() > 5 ? nationalId.substr(nationalId.size() - 5) : nationalId;
    const Person person{nationalId, enrolment->mobileNumber, "Testperson " + last};
    const auto known = store_->userByNationalId(nationalId);
    // A holder who enrols again keeps the Dazodoz id they had. An empty one makes enrol() draw a
    // new one.
    Bytes reply = enrol(person, known ? known->dazodozId : std::string(), request);
    store_->removePendingEnrolment(nationalId);
    return reply;
}

// Creates the user record and the reply that carries its keys to the device. Keys, serial number,
// account and customer numbers are drawn anew even for a known holder; what can carry over is the
// Dazodoz id passed in and a PIN the request leaves out.
Bytes SimulatedService::enrol(const Person& person, std::string dazodozId,
                              const VazaMid2ActivateShortCodeReqMsg& request) {
    if (dazodozId.empty()) dazodozId = "DZ" + randomDigits(10);
    EnrolledUser user;
    user.nationalId = person.nationalId;
    user.mobileNumber = person.mobileNumber;
    user.commonName = person.commonName;
    user.dazodozId = dazodozId;
    user.customerId = randomDigits(8);
    user.npsAccount = "NPS" + randomDigits(10);
    user.serialNumber = crypto::randomBytes(8);
    user.keySetId = crypto::randomBytes(2);
    user.basisKey = crypto::randomBytes(24);
    user.challengeBindingKey = crypto::randomBytes(24);
    user.challengeRequestKey = crypto::randomBytes(24);
    user.expiryDate = expiryDate();
    user.smsSessionId = crypto::randomBytes(16);
    user.smsSessionData = crypto::randomBytes(32);
    // No PIN: the holder keeps theirs.
    const auto known = store_->userByNationalId(person.nationalId);
    // The conditional applies to the whole "no PIN and known" test. Known holders who send a PIN
    // therefore get the new one, and only those who send none keep the old.
    user.pin = text(request.pin).empty() && known ? known->pin : text(request.pin);
    user.productId = request.productId;
    user.hardwareId = request.hwData.value_or(Bytes());
    user.pushToken = text(request.clientDeviceToken);
    // The reply is built only after the store has accepted the user. Otherwise the device would
    // hold keys the service cannot check against.
    if (!store_->putUser(user)) return errorReply(kErrorNotStored);

    VazaMid2ActivateShortCodeRespMsg response;
    response.midSerialNumber = user.serialNumber;
    response.midKeySetId = user.keySetId;
    response.midBasisKey = user.basisKey;
    response.midChallengeBindingKey = user.challengeBindingKey;
    response.midChallengeRequestKey = user.challengeRequestKey;
    response.qxNpsAccount = user.npsAccount;
    response.customerId = user.customerId;
    response.midExpiryDate = user.expiryDate;
    response.commonName = user.commonName;
    response.smsSessionId = user.smsSessionId;
    response.smsSessionData = user.smsSessionData;
    return frameOf(response);
}

// First step of the app enrolment, before anyone is identified. The stored record is found again
// by its PSE when the identification completes and by its request id in requestShortCodeByApp.
Bytes SimulatedService::initActivationByApp(const envelope::OpenedEnvelope& opened,
                                            const std::string& host) {
    VazaMid2InitActivationByIpsReqMsg request;
    if (!envelope::readRequest(request, opened)) return errorReply(kErrorBadRequest);
    ByAppEnrolment enrolment;
    enrolment.requestId = randomHex(8);
    enrolment.pse = randomHex(24);
    if (!store_->putByAppEnrolment(enrolment)) return errorReply(kErrorNotStored);

    VazaMid2InitActivationByIpsRespMsg response;
    response.pse = enrolment.pse;
    response.e = randomHex(8);
    response.m = "DAZODOZ";
    response.op = "activate";
    // Derived from the host this request came to, so that the device is sent on to the
    // identification host of the same environment.
    response.ipsEndpoint = "https://" + webHostFor(host) + "/daru/service";
    response.requestId = enrolment.requestId;
    return frameOf(response);
}

// Exchanges the PE of a finished identification for a Dazodoz id and an activation code. The code
// goes back in the reply instead of by SMS, and activate() compares it unmasked.
Bytes SimulatedService::requestShortCodeByApp(const envelope::OpenedEnvelope& opened) {
    VazaMid2RequestActivationShortCodeByIpsReqMsg request;
    if (!envelope::readRequest(request, opened)) return errorReply(kErrorBadRequest);
    auto enrolment = store_->byAppEnrolment(text(request.requestId));
    // Without a finished identification there is no PE to match.
    if (!enrolment || enrolment->pe.empty() ||
        !crypto::equalSecrets(bytesOf(text(request.pe)), bytesOf(enrolment->pe))) {
        return errorReply(kErrorNoEnrolment);
    }
    // Settled once and kept in the enrolment, so a repeated request returns the same id. A known
    // holder's existing id is preferred over a new one.
    if (enrolment->dazodozId.empty()) {
        const auto known = store_->userByNationalId(enrolment->nationalId);
        enrolment->dazodozId = known ? known->dazodozId : "DZ" + randomDigits(10);
    }
    // Drawn again on each request, so a repeat makes the earlier code invalid. The count of wrong
    // tries is not reset.
    enrolment->activationCode = randomHex(4);
    if (!store_->putByAppEnrolment(*enrolment)) return errorReply(kErrorNotStored);

    VazaMid2RequestActivationShortCodeByIpsRespMsg response;
    response.dazodozId = enrolment->dazodozId;
    response.activationCode = enrolment->activationCode;
    response.canSetPin = true;
    return frameOf(response);
}

void SimulatedService::setEnrolmentRulesFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    rulesFolder_ = std::move(folder);
}

EnrolmentRules SimulatedService::enrolmentRules() const {
    // Read again for each question, so a change in the folder counts from the next request on.
    // Without a folder, default-constructed rules apply.
    return rulesFolder_ ? EnrolmentRules::read(*rulesFolder_) : EnrolmentRules();
}

// The rule alone is not enough: a number without an enrolled user has no PIN to keep, so its first
// activation must set one.
bool SimulatedService::keepsPin(const std::string& nationalId) {
    return enrolmentRules().keepsPin(nationalId) && store_->userByNationalId(nationalId);
}

// The code is also passed on its own, so that a listener need not cut it out of the text.
void SimulatedService::sendSms(const std::string& mobileNumber, const std::string& shortCode) {
    deliverSms(Sms{mobileNumber, kSmsText + shortCode, shortCode});
}

// Records the text before the listener runs, and without a listener the record is all that
// happens. Called with mutex_ held, as sentSms() reads the same list under it.
void SimulatedService::deliverSms(Sms sms) {
    sentSms_.push_back(sms);
    if (smsListener_) smsListener_(sms);
}

Bytes SimulatedService::errorReply(const ErrorReply& error) {
    VazaMid2ErrorRespMsg response;
    response.errorCode = error.code;
    response.errorMessage = error.message;
    response.errorMessageUserFriendly = error.userFriendlyMessage;
    return frameOf(response);
}

// Adds the texts for a code this service uses. A code without a case here goes out as
// kErrorBadRequest and not under its own number, so a new code needs a case of its own.
Bytes SimulatedService::errorReply(std::int32_t code) {
    switch (code) {
        case kErrorNoEnrolment:
            return errorReply(
                {code, "No enrolment in progress",
                 "Vi finner ingen aktivering som venter. Start aktiveringen på nytt."});
        case kErrorWrongCode:
            return errorReply({code, "Wrong activation code", "Feil aktiveringskode. Prøv igjen."});
        case kErrorRefusedPair:
            return errorReply({code, "National identity number and mobile number do not match",
                               "Fødselsnummeret og mobilnummeret hører ikke sammen."});
        case kErrorTooManyTries:
            return errorReply({code, "Too many wrong activation codes",
                               "For mange feil forsøk. Start aktiveringen på nytt."});
        case kErrorInvalidNationalId:
            return errorReply(
                {code, "Invalid national identity number", "Fødselsnummeret er ikke gyldig."});
        case kErrorNotStored:
            return errorReply({code, "Service store failed",
                               "Tjenesten er ikke tilgjengelig nå. Prøv igjen senere."});
        default:
            return errorReply({kErrorBadRequest, "Request not understood",
                               "Tjenesten forstod ikke forespørselen."});
    }
}

}  // namespace devserver
