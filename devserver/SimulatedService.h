#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "CardCheckPage.h"
#include "DataFolder.h"
#include "EnrolmentRules.h"
#include "HttpServer.h"
#include "IdentificationService.h"
#include "MerchantApi.h"
#include "RsaKeyPair.h"
#include "SelfServiceApi.h"
#include "ServiceEnvelope.h"
#include "ServiceStore.h"
#include "SignedOperations.h"

class VazaMid2ActivateShortCodeReqMsg;

namespace devserver {

// A holder as an identification in another app establishes them.
struct Person {
    std::string nationalId;
    std::string mobileNumber;
    std::string commonName;
};

// A text message the service would send.
struct Sms {
    std::string mobileNumber;
    std::string text;
    // The short code the text carries; empty for a text without one.
    std::string shortCode;
};

// The maker's binary service as the client sees it: it opens each request envelope with
// its own private key, answers in the client's protocol under the request's session key,
// and keeps its state in a ServiceStore. Requests are handled one at a time, whatever
// thread the HTTPS server calls on.
//
// Enrolment: a short-code request sends a code by SMS (to the SMS listener and to
// sentSms()); the activation must carry that code masked with the SHA-1 of the short-code
// request's session key, as the upper-case hexadecimal text of the masked bytes, and then
// the holder is enrolled with fresh keys and counters. An
// enrolment started by another app gets a PSE; once the holder identified in that app
// (completeIdentification()) the device trades the app's PE for a service id and a code.
//
// Enrolled devices open each signed operation with the establish-session exchange and
// sign over the challenge it issues; SignedOperations checks counters, client elements
// and transaction MACs, and that each operation carries its own challenge text and
// signature type, counts wrong PINs, and records what it accepted; AccountOperations then
// answers: payments, card, transactions, agreements, credentials, the session facts of the
// enrolment check. The skin download needs no signature. The self-service API
// (SelfServiceApi) trades identity numbers for access tokens and lets devices into the
// self-service pages with a signed entry or a token. 2cc assignments (Assignments) are
// made on demand with the payload a push would carry; the device fetches one with an
// establish session and answers it with a commit signed over that session's challenge.
//
// The identification service on the web hosts (serveIdentification) is its own class,
// IdentificationService, on the same store and under the same lock.
class SimulatedService {
  public:
    static constexpr const char* kBinaryServicePath = "/vaza/service";

    // The error codes and texts the service answers with.
    static constexpr std::int32_t kErrorNoEnrolment = 1;
    static constexpr std::int32_t kErrorWrongCode = 2;
    static constexpr std::int32_t kErrorTooManyTries = 3;
    static constexpr std::int32_t kErrorRefusedPair = 4;
    static constexpr std::int32_t kErrorInvalidNationalId = 5;
    static constexpr std::int32_t kErrorNotStored = 98;
    static constexpr std::int32_t kErrorBadRequest = 99;
    // Wrong codes an enrolment survives; the next one ends it.
    static constexpr std::int32_t kCodeTries = 3;

    // `vazaKey` must outlive the service.
    SimulatedService(const RsaKeyPair& vazaKey, std::unique_ptr<ServiceStore> store);
    SimulatedService(const SimulatedService&) = delete;
    SimulatedService& operator=(const SimulatedService&) = delete;

    // Serves the binary service of each environment's host on `server`; the service must
    // outlive the server's use of these routes. An envelope is answered only when its key
    // identifier is the one its host's environment knows the service's key by.
    void serve(HttpServer& server, const std::vector<ServedEnvironment>& environments);
    // Serves the identification service on each environment's web host, opening its
    // envelopes with `ipsKey` (which must outlive the service) when they name the
    // identifier the environment knows that key by.
    void serveIdentification(HttpServer& server, const std::vector<ServedEnvironment>& environments,
                             const RsaKeyPair& ipsKey);
    // The identification service; serveIdentification() must have made it.
    IdentificationService& identification() { return *identification_; }

    // Serves the merchant API (MerchantApi) on each web host, for callers that present
    // `secret`; serveIdentification() must have made the identification service.
    void serveMerchantApi(HttpServer& server, const std::vector<std::string>& webHosts,
                          std::string secret);

    // Serves the self-service API (SelfServiceApi) of each host on `server`.
    void serveSelfService(HttpServer& server, const std::vector<std::string>& apiHosts);
    // Serves the card-check page (CardCheckPage) on each host on `server`.
    void serveCardCheck(HttpServer& server, const std::vector<std::string>& webSiteHosts);

    // One binary-service request: an envelope that does not open, or whose key identifier
    // is not that of the environment serve() serves on the request's host, gets HTTP 400;
    // anything else gets an enciphered reply, an error reply when the request cannot be
    // served.
    Reply handleBinaryRequest(const RecordedRequest& request);

    // Called, on the server's thread, for every text the service sends.
    void setSmsListener(std::function<void(const Sms&)> listener);
    std::vector<Sms> sentSms() const;

    // Reads the enrolment rules (EnrolmentRules) of `folder` at each enrolment request, so
    // that a person may change them while the service runs: a refused pair gets
    // kErrorRefusedPair to its short-code request, and an enrolled holder listed as keeping
    // their PIN is not offered a new one and enrols with no PIN, keeping the one they have.
    // Without a folder nobody is refused and every holder chooses a new PIN.
    void setEnrolmentRulesFolder(std::filesystem::path folder);

    // The next request of `requestType` gets this error reply instead of its answer.
    void failNext(std::uint8_t requestType, std::int32_t code, std::string message,
                  std::string userFriendlyMessage);

    // Plays the identification of `person` in another app for the enrolment whose PSE is
    // `pse`, and returns the PE that app hands back; none for an unknown PSE.
    std::optional<std::string> completeIdentification(const std::string& pse, const Person& person);

    // The next establish-session reply carries `status` and no challenge.
    void setNextSessionStatus(std::uint8_t status);
    // Whether a wrong PIN on an assignment leaves its challenge for the next try (the
    // default) or uses it up, so that the next try needs the assignment fetched again.
    void setChallengeKeptAfterWrongPin(bool kept);
    // Gives the holder a Touch ID token, as the Touch ID activation would, and returns it.
    std::optional<Bytes> issueFingerprintToken(const std::string& nationalId);

    // Every signed (or permitted unsigned) operation the service accepted, in order.
    std::vector<VerifiedOperation> verifiedOperations() const;
    // The holder's wallet as the service keeps it; none for an unknown holder.
    std::optional<Wallet> wallet(const std::string& nationalId);
    // Replaces the key the service keeps for the holder's remembered card code, as a new
    // payment that remembers a code does: a code remembered before no longer opens. False
    // for an unknown holder, one without a card, or a key that is not 24 bytes.
    bool replaceCardCodeKey(const std::string& nationalId, ByteView key);
    // Puts a 2cc assignment in wait for the holder for `lifetime` (0: already expired), for
    // the enrolment check and the passive 2cc request to find. False for an unknown holder.
    bool setPendingAssignment(const std::string& nationalId, const std::string& requestId,
                              const std::string& assignmentJson, std::chrono::seconds lifetime);
    // Puts `balance` øre in the holder's Divo account, as merchants' payments would. False
    // for an unknown holder.
    bool setDivoBalance(const std::string& nationalId, std::int64_t balance);
    // A payment with the holder's card somewhere else (AccountOperations::cardPayment):
    // `amountOre` above 0 draws the own account down, below 0 pays into it. None when made,
    // else the error code it was refused with.
    std::optional<std::int32_t> cardPayment(const std::string& nationalId, std::int64_t amountOre);
    // The holder's identification level and whether they have the own account (see
    // AccountOperations::setHolderFacts). False for an unknown holder.
    bool setHolderFacts(const std::string& nationalId, std::optional<std::int32_t> idLevel,
                        std::optional<bool> ownAccount);
    // Makes a 2cc assignment for the holder and hands back the payload a push carries;
    // it also waits as the holder's pending assignment. None for an unknown holder.
    std::optional<IssuedAssignment> createAssignment(const std::string& nationalId,
                                                     const AssignmentOrder& order);
    // The assignment as the service keeps it: pending, approved or cancelled, and how.
    std::optional<Assignment> assignment(const std::string& requestId);
    // The assignment's time runs out now (Assignments::expire). False for none.
    bool expireAssignment(const std::string& requestId);
    // Ends the holder's activation: the service forgets them, and every later request of
    // their device is refused as from a holder it does not know. False when the store
    // fails.
    bool endActivation(const std::string& nationalId);
    // Called, on the server's thread, for every letter the service posts.
    void setLetterListener(std::function<void(const Letter&)> listener);
    std::vector<Letter> sentLetters() const;
    // Every self-service entry the API let in, in order.
    std::vector<SelfServiceEntry> selfServiceEntries() const;

    // How many transactions the service's store committed so far.
    std::int64_t storeCommits() const;
    // The store's next commit fails and is undone, as a full disk would make it.
    void failNextStoreCommit();
    // Every write of the store to `table` fails, as a full disk would make one, until this
    // is called with an empty name.
    void refuseStoreWritesTo(std::string table);

    // The service's view of its enrolled holders.
    std::vector<EnrolledUser> enrolledUsers();
    std::optional<EnrolledUser> enrolledUser(const std::string& nationalId);

  private:
    struct ErrorReply {
        std::int32_t code;
        std::string message;
        std::string userFriendlyMessage;
    };

    Bytes answer(const envelope::OpenedEnvelope& opened, const std::string& host);
    EnrolmentRules enrolmentRules() const;
    // Whether the holder keeps the PIN the service has for them.
    bool keepsPin(const std::string& nationalId);
    Bytes requestShortCode(const envelope::OpenedEnvelope& opened);
    Bytes activate(const envelope::OpenedEnvelope& opened);
    Bytes initActivationByApp(const envelope::OpenedEnvelope& opened, const std::string& host);
    Bytes requestShortCodeByApp(const envelope::OpenedEnvelope& opened);
    Bytes enrol(const Person& person, std::string dazodozId,
                const VazaMid2ActivateShortCodeReqMsg& request);
    void sendSms(const std::string& mobileNumber, const std::string& shortCode);
    void deliverSms(Sms sms);
    static Bytes errorReply(const ErrorReply& error);
    static Bytes errorReply(std::int32_t code);

    const RsaKeyPair& vazaKey_;
    mutable std::mutex mutex_;
    std::unique_ptr<ServiceStore> store_;
    SignedOperations signedOperations_;
    SelfServiceApi selfService_;
    CardCheckPage cardCheck_;
    std::function<void(const Sms&)> smsListener_;
    std::vector<Sms> sentSms_;
    std::multimap<std::uint8_t, ErrorReply> failures_;
    std::optional<std::filesystem::path> rulesFolder_;
    std::unique_ptr<IdentificationService> identification_;
    std::unique_ptr<MerchantApi> merchant_;
    // The key identifiers the binary service's envelopes may carry, by host.
    std::map<std::string, std::vector<std::uint32_t>> keyIdsByHost_;
};

}  // namespace devserver
