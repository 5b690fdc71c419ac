#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"

// The pushed assignments whose outcome the service did not confirm (an approval's answer
// lost, on its form or under a push that ended it, then the look-up or the cancel after
// it), kept on the disk
// under `Library/Outcomes` until the service's record has been learnt and told: a look-up
// that fails, a push, the window closed and started again, none of them drops one.
//
// Only what looks the assignment up again is kept: its id, the payload the push carried
// (sealed under its holder's key, as it came), and whose it is, by the digest of the
// holder's identity serial number, never named in the clear. Main thread only.
class KeptApprovalOutcomes {
  public:
    struct Outcome {
        // The holder: the digest personKey() gives.
        std::string person;
        std::string requestId;
        // The pushed payload (hexadecimal text) that fetches the assignment again.
        std::string payload;
        // An approval went out whose answer never came: an assignment no longer waiting was
        // taken by it.
        bool approvalMayHaveGone = false;
        // A cancel went out, after a fetch that found the assignment waiting, whose answer
        // never came: an assignment no longer waiting was cancelled by it.
        bool cancelMayHaveGone = false;
        // A push ended the approval, which is to end: one found still waiting is cancelled.
        // False for an approval whose answer was lost while its form stayed with the person
        // (the window closed on it, say): one found still waiting is offered again.
        bool endWhenWaiting = true;
    };

    // The key of the person with the identity serial number `serialNumber`; none for none.
    static std::optional<std::string> personKey(const std::optional<Bytes>& serialNumber);
    // The key of the person who uses the device now; none when nobody is picked.
    static std::optional<std::string> currentPerson();

    // Keeps `outcome`, replacing one kept for the same assignment. False when the disk
    // refused it (logged): it is then held for this run only.
    static bool keep(const Outcome& outcome);
    // The outcomes kept for `person`, oldest assignment first by nothing in particular: each
    // is looked up on its own.
    static std::vector<Outcome> of(const std::string& person);
    // Whether anything is kept for the assignment `requestId`.
    static bool holds(const std::string& requestId);
    // The outcome of `requestId` has been learnt and told: it is kept no more.
    static void forget(const std::string& requestId);
    // Forgets what this run holds beside the disk, as a new start does.
    static void resetForTesting();
};
