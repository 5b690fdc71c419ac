#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "AccountOperations.h"
#include "Assignments.h"
#include "Bytes.h"
#include "ServiceEnvelope.h"
#include "ServiceErrors.h"
#include "ServiceStore.h"
#include "VerifiedOperation.h"

namespace devserver {

// What a signature over a challenge must be, for check().
struct SignatureRule {
    // The texts the operation may be signed over; any of them.
    std::vector<std::string> challengeTexts;
    std::uint8_t signatureType = 0;
    // Signed over a payment source (amount and currency) instead of an identity source.
    bool payment = false;
    // Signed with the sequence number after the one the session bound (payments and the
    // signed self-service entry increase it once more before signing).
    bool nextSequenceNumber = false;
    // The Touch ID token may sign instead of the PIN (the login).
    bool fingerprintAllowed = false;
    // Subtype of the signed message and of an identity source (a payment source is always
    // subtype 0): 0 for the factory's operations, 2 for an answer to an assignment.
    std::uint8_t subType = 0;
    // The reference the source must name and the merchant's challenge (ISO 8859-1) its
    // challenge must carry; empty for the factory's operations.
    Bytes reference;
    Bytes merchantChallenge;
    // The one challenge it may be signed over; any this device was issued when none.
    std::optional<Bytes> challengeId;
    // Any counter above the last the device used instead of the one the session bound:
    // other operations may have run between the challenge and the signature.
    bool counterAfterLast = false;
    // Signed with the placeholder PIN whatever the source's signature type says (a
    // cancellation).
    bool placeholderPin = false;
    // The challenge may already have been used: a device that learnt of an assignment from
    // the enrolment check cancels it over that check's challenge, the only one it has.
    bool usedChallengeAllowed = false;
    // Only over the challenge of the holder's latest session: refused once a later session,
    // or a signature, has used a counter of the holder's since this challenge was issued.
    // For transfers of money, so that a look-up that found one absent stays true: the
    // transfer cannot be taken after it. Operations whose challenge a device holds while
    // other requests run (an answer to an assignment, waiting for the PIN) are not bound so.
    bool latestSessionOnly = false;
    // A wrong PIN below the limit leaves the challenge for the holder's next try, signed
    // with a higher counter (an answer to an assignment, which stays open).
    bool keptAfterWrongPin = false;
};

// The binary service's signed operations as the device runs them: the establish-session
// exchange, which checks the device's counters and client elements and issues a challenge,
// and the operations signed over that challenge, whose transaction MAC the service computes
// again with the holder's keys and PIN (or Touch ID token, or the placeholder PIN). Every
// operation of the request factory is here, each with the challenge text and signature type
// it must carry; AccountOperations then does what it asks. The answers to 2cc assignments
// (the commit and the SSID commit) are checked against the assignment and the challenge
// bound to it (Assignments). Also the unsigned skin download.
// Each operation returns the reply frame to encipher; refusals are error replies. Not
// thread-safe: the caller serialises.
class SignedOperations {
  public:
    // The error codes the device knows (ServiceErrors.h has them all).
    static constexpr std::int32_t kErrorUserNotFound = errors::kUserNotFound;
    static constexpr std::int32_t kErrorSignatureFailed = errors::kSignatureFailed;
    static constexpr std::int32_t kErrorTooManyPinRetries = errors::kTooManyPinRetries;
    static constexpr std::int32_t kErrorSignatureTypeNotAccepted =
        errors::kSignatureTypeNotAccepted;
    static constexpr std::int32_t kErrorPinSequence = errors::kPinSequence;
    static constexpr std::int32_t kErrorSequence = errors::kSequence;
    static constexpr std::int32_t kErrorFingerprintTokenRejected =
        errors::kFingerprintTokenRejected;
    static constexpr std::int32_t kErrorNotStored = errors::kNotStored;
    static constexpr std::int32_t kErrorBadRequest = errors::kBadRequest;
    // Wrong PINs a holder has; the last one blocks the PIN.
    static constexpr std::int32_t kPinTries = 3;

    // `store` must outlive the operations.
    explicit SignedOperations(ServiceStore& store)
        : store_(store), accounts_(store), assignments_(store, accounts_) {}

    // Whether `type` is a request this class answers.
    static bool handles(std::uint8_t type);
    // The reply frame for an opened request of one of those types.
    Bytes answer(const envelope::OpenedEnvelope& opened);

    // Checks a signed message (the frame the device puts into clientSignedMsg) against
    // `rule` and the challenge it names; on success the challenge is used up, the
    // holder's sequence number and PIN tries are kept, and the holder and what was
    // verified come back. Otherwise the error code to answer with.
    struct Verified {
        EnrolledUser user;
        VerifiedOperation operation;
    };
    std::variant<Verified, std::int32_t> check(ByteView signedMsg, const SignatureRule& rule);

    // The signature block a device puts behind the source it signs: the key-set id, the
    // serial number twice, the counter (its second byte marks a Touch ID signature) and the
    // transaction MAC.
    struct SignatureBlock {
        // The counter as the MAC was made with it: without the Touch ID mark.
        Bytes counter;
        bool touchId = false;
        Bytes mac;
    };
    // The block in `bytes` when it names `user`'s key set and serial number; otherwise
    // kErrorBadRequest for a block of another length, kErrorSignatureFailed for another
    // holder's.
    static std::variant<SignatureBlock, std::int32_t> readSignatureBlock(ByteView bytes,
                                                                         const EnrolledUser& user);
    // What a signature covers in place of the challenge id it names: the challenge bound to
    // `user`'s device and to `counter`.
    static Bytes boundChallenge(const EnrolledUser& user, ByteView challengeId, ByteView challenge,
                                ByteView counter);
    // Checks `block`'s MAC over `source` (the source as the device signed it) with the secret
    // it must have been made with: the Touch ID token when the block is marked so (refused
    // unless `fingerprintAllowed`), else the holder's PIN when `holderPin`, else the
    // placeholder PIN. A holder's PIN is refused once kPinTries wrong ones are counted; a
    // wrong one is counted and a right one clears the count, both kept in `store`. Where
    // the holder's PIN is asked for, a MAC made with the placeholder PIN is refused (and
    // not counted), whatever PIN the holder chose. What signed, or the error code to
    // answer with.
    static std::variant<SignedWith, std::int32_t> checkMac(const SignatureBlock& block,
                                                           ByteView source, EnrolledUser& user,
                                                           ServiceStore& store,
                                                           bool fingerprintAllowed, bool holderPin);

    // Counts a wrong PIN of `user` in `store`; the one that blocks the PIN also ends the
    // holder's logged-in session. False when the store could not keep it.
    static bool countWrongPin(EnrolledUser& user, ServiceStore& store);

    // Every operation accepted so far, in order.
    const std::vector<VerifiedOperation>& verifiedOperations() const { return verified_; }

    // The next establish-session reply carries `status` and no challenge (for tests: 3
    // asks for a new SMS session, anything but 1 is a session error).
    void setNextSessionStatus(std::uint8_t status) { nextSessionStatus_ = status; }

    // Whether an assignment's challenge survives a wrong PIN below the limit (the default)
    // or is used up by it, as a service may do: the device must then fetch the assignment
    // again for a fresh challenge before the next try (for tests).
    void setChallengeKeptAfterWrongPin(bool kept) { challengeKeptAfterWrongPin_ = kept; }

    // Issues a fresh Touch ID token to the holder, as the Touch ID activation does; none
    // for an unknown holder.
    std::optional<Bytes> issueFingerprintToken(const std::string& nationalId);

    // The error reply frame for one of the codes above, with the service's texts.
    static Bytes errorReply(std::int32_t code) { return errors::reply(code); }

    // Establish-session messages may name this policy too (every request names "10").
    void acceptPolicy(const std::string& policyId) { acceptedPolicies_.insert(policyId); }

    // Asked, for each establish session whose counters and client elements check, before a
    // challenge is issued: a reply frame answers instead.
    using SessionHook = std::function<std::optional<Bytes>(const EnrolledUser& user,
                                                           const envelope::OpenedEnvelope& opened)>;
    void setSessionHook(SessionHook hook) { sessionHook_ = std::move(hook); }

    AccountOperations& accounts() { return accounts_; }
    const AccountOperations& accounts() const { return accounts_; }
    Assignments& assignments() { return assignments_; }

  private:
    // The reply of `exchange`, whose writes reach the store in one commit made before the
    // reply goes; the busy code (kErrorNotStored) instead when the store cannot begin or
    // commit that transaction, or when the exchange answered notStored(), with nothing of
    // it kept.
    Bytes inOneCommit(const std::function<Bytes()>& exchange);
    // The busy code, for an exchange one of whose writes failed: none of its writes is kept,
    // so that what the device tries again finds the store as it was.
    Bytes notStored();
    Bytes establishSession(const envelope::OpenedEnvelope& opened);
    Bytes signedOperation(const envelope::OpenedEnvelope& opened);
    Bytes skin(const envelope::OpenedEnvelope& opened);
    // The answers to an assignment: approvals and cancellations of identifications and
    // payments, and of SSID signings.
    Bytes commit2cc(const envelope::OpenedEnvelope& opened);
    Bytes commitSsid(const envelope::OpenedEnvelope& opened);
    // The SSID-signed message of `user` for `assignment`: its cryptogram opened with the
    // secret its record names (the holder's PIN or Touch ID token, or the placeholder PIN
    // for a cancellation) and its plaintext rebuilt from the bound challenge. On success the
    // challenge is used up and what was verified comes back; otherwise the error code.
    std::variant<VerifiedOperation, std::int32_t> checkSsid(ByteView signedMsg, EnrolledUser& user,
                                                            const Assignment& assignment,
                                                            bool cancel);

    ServiceStore& store_;
    AccountOperations accounts_;
    Assignments assignments_;
    std::optional<std::uint8_t> nextSessionStatus_;
    bool challengeKeptAfterWrongPin_ = true;
    std::set<std::string> acceptedPolicies_{"10"};
    SessionHook sessionHook_;
    std::vector<VerifiedOperation> verified_;
    bool undoExchange_ = false;
};

}  // namespace devserver
