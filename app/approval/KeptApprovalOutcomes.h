#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"

class Assignment2ccRequest;
class QXSDaruIdentityRequestCallback;
class QXSignRequest;

// The approvals and cancels whose outcome the service has not confirmed, kept on the disk
// (KeptRecords, under `Library/Outcomes`) until the service's record has been learnt and
// told: a look-up that fails, a push, the window closed (or killed) and started again, none
// of them drops one. An answer is kept from the moment it goes until it has been heard; one
// whose answer was lost stays kept.
//
// Each record belongs to one person and one request: it is kept, found and forgotten by
// both, and sealed under a key of that person's own (derived from their challenge request
// key), with the person and the request as its identity, so that a record made up, altered,
// or moved to another person's or request's name opens for nobody and tells nothing.
//
// Only what looks the request up again, and names it to the person, is kept: a pushed
// assignment's id and the payload the push carried (sealed under its holder's key, as it
// came); a fetched assignment's id, with what answers it over its own challenge; a web
// page's or another app's request's address at the identification service, with its
// session; the request's text and amount. The file names hold digests of the holder's
// serial number and of the request's id, never a name in the clear. Main thread only.
class KeptApprovalOutcomes {
  public:
    enum class Kind {
        // A pushed assignment, fetched again by its payload.
        Pushed,
        // An assignment the person fetched as their pending one: found again as the pending
        // one while it is that, else answered over the challenge its own fetch brought.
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
    // What a fetched assignment is answered by, over the challenge its own fetch brought:
    // the one way to ask the service of that very assignment once another is the holder's
    // pending one.
    struct OwnChallenge {
        // The assignment as the service sent it.
        std::string assignmentJson;
        std::int32_t policy3d = 0;
        std::optional<std::string> controlCode3d;
        Bytes challengeId;
        Bytes challenge;
    };
    struct Outcome {
        // The holder: the key personKey() gives.
        std::string person;
        // The assignment's id, or the identification service's id of the request.
        std::string requestId;
        Kind kind = Kind::Pushed;
        // The pushed payload (hexadecimal text) that fetches the assignment again.
        std::string payload;
        std::optional<OwnChallenge> ownChallenge;
        std::optional<ServiceRequest> service;
        Name name;
        // An approval went out whose answer never came: a request no longer waiting may have
        // been taken by it.
        bool approvalMayHaveGone = false;
        // A cancel went out whose answer never came: a request no longer waiting may have
        // been cancelled by it.
        bool cancelMayHaveGone = false;
        // The request is to end: one found still waiting is cancelled (a push ended its
        // approval, or the person cancelled it). False for an approval whose answer was lost
        // while its form stayed with the person (the window closed on it, say): one found
        // still waiting is offered again.
        bool endWhenWaiting = true;
        // A push ended it, and it is told as a push's ending is; false for the person's own
        // approval or cancel, told in the request's own words.
        bool byPush = true;
        // What the service was learnt to have recorded, by a look-up whose words have not
        // been told yet: a look-up that ended the request (its cancel taken) cannot be made
        // again, so what it learnt is kept until told, and not asked again.
        enum class Learnt { Approved, Cancelled, Expired, Unknown };
        std::optional<Learnt> learnt;
        // Which keeping of the request this is, in this run (not on the disk): a later one
        // renews it.
        std::uint64_t version = 0;
    };

    // The key of the person with the identity serial number `serialNumber`; none for none.
    static std::optional<std::string> personKey(const std::optional<Bytes>& serialNumber);
    // The key of the person whose keys the device uses now; none when nobody is current.
    // (On a pad, before anyone is picked, that is whoever the store made current: it never
    // says whose a thing is.)
    static std::optional<std::string> currentPerson();
    // How `request` is named to the person.
    static Name nameOf(const QXSignRequest* request);
    // What answers the assignment `request` holds over its own challenge; none while it has
    // none.
    static std::optional<OwnChallenge> ownChallengeOf(const Assignment2ccRequest* request);

    // Keeps `outcome`, replacing one kept for the same person and request. False when the
    // disk refused it (logged): it is then held for this run only.
    static bool keep(const Outcome& outcome);
    // Keeps the approval of the web page's or other app's `request` that goes now, for the
    // person using the device, and gives `target` back in something that hears its outcome
    // first: once the service has said what became of it (an answer, a refusal, the request
    // answered before), it is kept no more, while one whose answer never came stays kept. A
    // cancel (`approval` false) is kept as a cancel that may have gone, unless an approval
    // was kept before it.
    static std::shared_ptr<QXSDaruIdentityRequestCallback> keptUntilHeard(
        const QXSignRequest& request, bool approval,
        std::shared_ptr<QXSDaruIdentityRequestCallback> target);
    // Keeps the answer of the web page's or other app's `request` that goes now, for the
    // person using the device: an approval, or a cancel (`byPush` when a push ended it).
    // False where it cannot be kept (logged).
    static bool keepServiceAnswer(const QXSignRequest& request, bool approval, bool byPush);
    // The outcomes kept for `person`, each to be looked up on its own.
    static std::vector<Outcome> of(const std::string& person);
    // Whether anything is kept for `person`'s request `requestId`.
    static bool holds(const std::string& person, const std::string& requestId);
    // What is kept for `person`'s request `requestId`, if anything.
    static std::optional<Outcome> find(const std::string& person, const std::string& requestId);
    // The outcome of `person`'s request `requestId` has been learnt and told: it is kept no
    // more.
    static void forget(const std::string& person, const std::string& requestId);
    // Forgets what this run holds beside the disk, as a new start does.
    static void resetForTesting();
};
