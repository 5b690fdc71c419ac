#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnswerOnItsWay.h"
#include "KeptApprovalOutcomes.h"

class Assignment2ccRequest;
class QXSDazodozSecureManager;
class QXSignRequest;
namespace ui {
class ViewController;
}

// A new request (a push) arrives while an approval is open. The approval's screens go, and
// the request they held must still end with the service, so that its web page, app or
// assignment hears it instead of waiting until it expires: it is cancelled as the screen's
// own cancel would. The cancel spends the device's counters as it starts, so the new
// request's exchanges wait for its reply: started before it, they would spend later
// counters and the service would refuse the cancel. Main thread only.
class InterruptedApproval {
  public:
    using Then = AnswerOnItsWay::Then;

    // Said when the service did not confirm the cancel of a request whose screen has gone:
    // it may still wait there.
    static constexpr const char* kNotCancelledText =
        "Forespørselen du holdt på med kunne ikke avbrytes.";
    // Said when the cancel's answer never came (the network failed): the service may have
    // cancelled the request, or still hold it.
    static constexpr const char* kCancelUnconfirmedText =
        "Vi fikk ikke bekreftet at forespørselen du holdt på med ble avbrutt.";
    // Said when the service, asked to cancel a request whose screen has gone, had already
    // taken its approval, whose answer never reached the device.
    static constexpr const char* kApprovedBeforeCancelText =
        "Forespørselen du holdt på med ble godkjent før den kunne avbrytes.";
    // The words for an ending whose cancel was not confirmed (NotCancelled or
    // CancelUnconfirmed); none for the others.
    static const char* unconfirmedCancelText(ApprovalEnding ending);
    // What the person's own cancel of `request` became, said once its flow has closed and
    // something else shows: the request named by its text (and a payment by its amount),
    // and, for a cancel the service refused, that the request opens again when
    // `offeredAgain`. None for a cancel the service confirmed, or no outcome at all.
    static std::optional<std::string> ownCancelText(ApprovalEnding ending,
                                                    const QXSignRequest* request,
                                                    bool offeredAgain);

    // A request whose approval a push ended, as the person is told of it: the request, by
    // whose text (and a payment's amount) it is named, none when it had not come yet; and a
    // pushed assignment's payload (hexadecimal text), by which one the service still waits
    // for is offered again.
    struct EndedRequest {
        std::shared_ptr<QXSignRequest> request;
        std::optional<std::string> payload;
        // A push ended it; false for an approval whose answer was lost on its own form, whose
        // outcome is told in its own words.
        bool endedByPush = true;
        // The person's own cancel of it was not confirmed: told in the words of that cancel.
        bool ownCancel = false;
        // The kept request it was learnt of: whose it is, and which keeping of it.
        std::optional<std::string> person;
        std::optional<std::string> requestId;
        std::uint64_t keptVersion = 0;
        // Where what was learnt may change (still waiting, say): how much the service had
        // said of it by then (RequestNews).
        std::optional<std::uint64_t> newsCount;
        // What was kept was the person's approval, whose answer never came (not a cancel).
        bool wasApproval = false;
        // What it was, and how it is named where its look-up brought no `request`.
        KeptApprovalOutcomes::Kind kind = KeptApprovalOutcomes::Kind::Pushed;
        KeptApprovalOutcomes::Name name;
    };
    // What the service recorded of an approval whose answer was lost on its own form (or
    // whose window closed before it came), learnt after the form had gone: the request
    // named by its text (and a payment by its amount). Approved, still waiting (and offered
    // again), expired, or cancelled (a web page's or another app's by its look-up, which
    // hands its caller the cancel); none for the rest. One a push ended is told approved
    // before the push or cancelled by it, named too: learnt later, when other requests may
    // have come and gone, the words must say which request they are about.
    static std::optional<std::string> learntOutcomeText(ApprovalEnding ending,
                                                        const EndedRequest& ended);
    // How a kept request is named and told, before anything is learnt of it.
    static EndedRequest endedOf(const KeptApprovalOutcomes::Outcome& kept);
    // What is said of a kept request whose outcome the service will not say: that it is not
    // known whether it was approved, naming it, and where to look.
    static std::string unknownOutcomeText(const EndedRequest& ended);
    // The person using the device answered "Nei" to the start's offer of their waiting
    // assignment `requestId`: what is kept of that one, if still waiting, was answered
    // there, and is neither told nor offered again in this run. Others kept beside it stay.
    static void waitingDeclined(const std::optional<std::string>& requestId);
    // Whether `ended`, learnt still waiting, is one the person declined so.
    static bool declinedWhileWaiting(const EndedRequest& ended);
    // Hears what became of the requests a push ended: the heaviest ending, and the request
    // that ended so (the first, where several did).
    using ThenTold = std::function<void(ApprovalEnding, const EndedRequest&)>;

    // How an assignment whose cancel the service refused is offered to the person again, so
    // that it does not wait unseen until it expires: by its pushed payload (hexadecimal
    // text), or, without one, as the holder's pending assignment. The shell sets it once.
    using OfferAgain = std::function<void(const std::optional<std::string>& payload)>;
    static void setOfferAgain(OfferAgain offer);
    // Offers the assignment again; false when nobody set how.
    static bool offerAgain(const std::optional<std::string>& payload);
    // Whether an assignment can be offered again (someone set how).
    static bool canOfferAgain();

    // Ends the request of every approval screen in `chain` (the window's presentation chain;
    // a navigation controller counts with the screens it holds) that still waits for the
    // person, unless it is the assignment `newPayload` itself, pushed again. An answer on
    // its way is waited for first. `then` hears, once every cancel has had its reply, what
    // became of them; at once, inside this call, when nothing had to be waited for.
    static void endOpenApprovals(const std::vector<std::shared_ptr<ui::ViewController>>& chain,
                                 const std::string& newPayload, ThenTold then);

    // Whether an outcome is kept unknown for `person`.
    static bool outcomesUnknown(const std::string& person);
    // Asks the service again about each request kept for `person`, whose keys the device
    // uses now (nothing otherwise), with `manager`; `then` hears each outcome, with the
    // request it is of. One that is still not known keeps itself again, and one already
    // being asked is not asked twice. Called at the person's home where no request is on
    // its way, so that its exchanges are not crossed.
    static void lookUpUnknownOutcomes(QXSDazodozSecureManager& manager, const std::string& person,
                                      const ThenTold& then);
    // A kept request whose outcome was learnt stays kept, and is not asked again, until it
    // has been told: a window closed before then asks again at its next start. Whether what
    // was learnt of `ended` is still to be told: nothing since (the person answering it
    // another way, say) has ended or renewed what was kept of it.
    static bool stillToTell(const EndedRequest& ended);
    // What was learnt of `ended` has been told, or needs no telling: it is kept no more.
    static void told(const EndedRequest& ended);
    // Forgets what this run holds beside the disk, as a new start does.
    static void resetForTesting();

    // Cancels a web page's or another app's request with the identification service, which
    // tells the page or app; `then` hears whether the service confirmed it. The cancel is
    // kept on the disk as it goes, for the person using the device: one whose answer is lost
    // is sent again by lookUpUnknownOutcomes() at their home; one the service
    // refuses after an approval whose answer was lost (`approvalMayHaveGone`) is told
    // OutcomeUnknown, as that approval may have been taken. False, and `then` not called,
    // when the request has no answer address to cancel at.
    static bool cancelWithoutScreen(QXSDazodozSecureManager& manager, const QXSignRequest& request,
                                    bool approvalMayHaveGone, Then then);

    // What is kept of an assignment's cancel as it goes, so that one whose answer is lost
    // is looked up and told later: the payload that fetches it again, where it was pushed
    // (else it is answered over its own challenge), how it is named, and whether a push
    // ended it (told in the push's words) or the person cancelled it (in its own).
    struct CancelKept {
        std::optional<std::string> payload;
        KeptApprovalOutcomes::Name name;
        bool byPush = true;
    };
    // Cancels the assignment `request` holds while it waits for a decision; `then` hears
    // whether the service confirmed it. The cancel is kept as it goes (`kept`) until its
    // answer has come. False, and `then` not called, when it waits for none.
    static bool cancelWithoutScreen(const std::shared_ptr<Assignment2ccRequest>& request, Then then,
                                    CancelKept kept);

    // An assignment the person fetched themselves carries no payload to compare with a
    // push's: the push may name that very assignment, come late. The pushed payload is
    // fetched first, under `manager`; where it brings the assignment `heldId`, `then` hears
    // Nothing (the assignment is shown again, as one pushed again is, never cancelled);
    // otherwise, or where the fetch brings nothing, `otherwise` ends the held one as before.
    static void unlessPushedAgain(QXSDazodozSecureManager& manager,
                                  const std::optional<std::string>& heldId,
                                  const std::string& newPayload, std::function<void()> otherwise,
                                  Then then);

    // An approval of the assignment `request` holds went and its answer never came: the
    // assignment is cancelled over its own challenge, without the fetch that, once another
    // assignment has come for the person, would bring that one. `then` hears Cancelled when
    // the service took the cancel, Approved when it no longer holds the assignment waiting
    // (the approval took it), Expired, or CancelUnconfirmed when nothing says which. False,
    // and `then` not called, when the request's last commit was not lost.
    static bool cancelAfterLostAnswer(const std::shared_ptr<Assignment2ccRequest>& request,
                                      Then then, CancelKept kept);
};
