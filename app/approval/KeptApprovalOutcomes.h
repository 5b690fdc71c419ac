#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"

class QXSDaruIdentityRequestCallback;
class QXSignRequest;

// The approvals whose outcome the service has not confirmed, kept on the disk (KeptRecords,
// under `Library/Outcomes`) until the service's record has been learnt and told: a look-up
// that fails, a push, the window closed (or killed) and started again, none of them drops
// one. An approval is kept from the moment it goes until its answer has come; an approval
// whose answer was lost, or a push's cancel whose answer was, stays kept.
//
// Only what looks the request up again, and names it to the person, is kept: a pushed
// assignment's id and the payload the push carried (sealed under its holder's key, as it
// came); a fetched assignment's id; a web page's or another app's request's address at the
// identification service, with its session (sealed under the data key where the keychain
// protects one); the request's text and amount. Whose it is goes by the digest of the
// holder's identity serial number, never named in the clear. Main thread only.
class KeptApprovalOutcomes {
  public:
    enum class Kind {
        // A pushed assignment, fetched again by its payload.
        Pushed,
        // The holder's pending assignment the person fetched, looked up as theirs again.
        Fetched,
        // A web page's request, or another app's, looked up at the identification service.
        WebPage,
        OtherApp,
    };
    // The request as the person is told of it.
    struct Name {
        std::optional<std::string> text;
        std::int64_t amount = 0;
        std::optional<std::string> currency;
        bool payment = false;
    };
    // What looks a web page's or another app's request up, and hands its answer on.
    struct ServiceRequest {
        std::optional<std::string> policyId;
        // The request's address at the identification service.
        std::string answerAddress;
        std::optional<std::string> userAgent;
        // The calling app's return address, as its link named it.
        std::optional<std::string> returnAddress;
        // "name=value" of the request's session at the service.
        std::optional<std::string> session;
    };
    struct Outcome {
        // The holder: the digest currentPerson() gives.
        std::string person;
        // The assignment's id, or the identification service's id of the request.
        std::string requestId;
        Kind kind = Kind::Pushed;
        // The pushed payload (hexadecimal text) that fetches the assignment again.
        std::string payload;
        std::optional<ServiceRequest> service;
        Name name;
        // An approval went out whose answer never came: a request no longer waiting was
        // taken by it.
        bool approvalMayHaveGone = false;
        // A cancel went out, after a fetch that found the assignment waiting, whose answer
        // never came: an assignment no longer waiting was cancelled by it.
        bool cancelMayHaveGone = false;
        // The request is to end: one found still waiting is cancelled (a push ended its
        // approval, or the person cancelled it). False for an approval whose answer was lost
        // while its form stayed with the person (the window closed on it, say): one found
        // still waiting is offered again.
        bool endWhenWaiting = true;
        // A push ended it, and it is told as a push's ending is; false for the person's own
        // approval or cancel, told in the request's own words.
        bool byPush = true;
        // Which keeping of the request this is, in this run (not on the disk): a later one
        // renews it.
        std::uint64_t version = 0;
    };

    // The key of the person with the identity serial number `serialNumber`; none for none.
    static std::optional<std::string> personKey(const std::optional<Bytes>& serialNumber);
    // The key of the person who uses the device now; none when nobody is picked.
    static std::optional<std::string> currentPerson();
    // How `request` is named to the person.
    static Name nameOf(const QXSignRequest* request);

    // Keeps `outcome`, replacing one kept for the same request. False when the disk refused
    // it (logged): it is then held for this run only.
    static bool keep(const Outcome& outcome);
    // Keeps the approval of the web page's or other app's `request` that goes now, for the
    // person using the device, and gives `target` back in something that hears its outcome
    // first: once the service has said what became of it (an answer, a refusal, the request
    // answered before), it is kept no more, while one whose answer never came stays kept. A
    // cancel's (`approval` false) only ends what an earlier approval kept.
    static std::shared_ptr<QXSDaruIdentityRequestCallback> keptUntilHeard(
        const QXSignRequest& request, bool approval,
        std::shared_ptr<QXSDaruIdentityRequestCallback> target);
    // Keeps the approval of the web page's or other app's `request` that goes now, for the
    // person using the device. False where it cannot be kept (logged).
    static bool keepServiceApproval(const QXSignRequest& request);
    // The outcomes kept for `person`, each to be looked up on its own.
    static std::vector<Outcome> of(const std::string& person);
    // Whether anything is kept for the request `requestId`.
    static bool holds(const std::string& requestId);
    // What is kept for the request `requestId`, if anything.
    static std::optional<Outcome> find(const std::string& requestId);
    // The outcome of `requestId` has been learnt and told: it is kept no more.
    static void forget(const std::string& requestId);
    // Forgets what this run holds beside the disk, as a new start does.
    static void resetForTesting();
};
