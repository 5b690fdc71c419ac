#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "AccountOperations.h"
#include "Bytes.h"
#include "ServiceStore.h"

class VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

namespace devserver {

// What a merchant asks a holder to approve through the device: an identification, a
// payment or an SSID signing.
struct AssignmentOrder {
    std::int64_t type = Assignment::kIdentification;
    // What the device shows; a text of the type's own when empty.
    std::string text;
    std::string challenge = "Butikken-2cc";
    // In øre; payments only.
    std::int64_t amount = 0;
    std::string currency = "NOK";
    // 0 none, 1 the device shows the control code, 2 the holder types it.
    std::int32_t policy3d = 0;
    std::string controlCode;
    std::chrono::seconds lifetime = std::chrono::minutes(5);
};

// A new assignment: its id, and the payload a push notification carries as "cc2request".
struct IssuedAssignment {
    std::string requestId;
    std::string payload;
};

// The service's 2cc assignments. An assignment is made for a holder with a sealed payload
// (8 random bytes, a fresh 2cc request key, an 8-byte 2cc session id, enciphered under the
// holder's challenge request key) that only the holder's device can open, and it waits as
// the holder's pending assignment, which the enrolment check and the passive 2cc request
// find. The device fetches it with an establish session that names the payload's session
// id (client context 1) or asks for the pending one (context 2); the challenge that session
// issues is bound to the assignment, and the answer (SignedOperations) must be signed over
// it. An answer closes the assignment, approved or cancelled; a wrong PIN below the limit
// leaves it open over the same challenge, for the holder's next try with a higher counter
// (or, set so for tests, uses the challenge up: the device then fetches the assignment again).
// Not thread-safe: the caller serialises.
class Assignments {
  public:
    // The establish-session client context of a device that opened a payload.
    static constexpr std::int32_t kPushedContext = 1;
    // The texts a device hashes into an answer's challenge: a pushed assignment, one it
    // found itself, and a cancellation of one it knew from the enrolment check.
    static constexpr const char* kPushedText = "cc2Request";
    static constexpr const char* kPassiveText = "Passive2ccRequest";
    static constexpr const char* kKnownPassiveText = "Passive2CC";

    // Both must outlive the assignments.
    Assignments(ServiceStore& store, AccountOperations& accounts)
        : store_(store), accounts_(accounts) {}

    // Makes an assignment for the holder; none for an unknown holder, a type other than
    // 2, 3 or 4, or a store that fails.
    std::optional<IssuedAssignment> create(const std::string& nationalId,
                                           const AssignmentOrder& order);

    // For an establish session in the pushed context: fills `reply` with the assignment
    // whose session id the request names. An error code when it names none of the
    // holder's pending assignments (138) or one that has expired (139).
    std::optional<std::int32_t> pushedSession(
        const EnrolledUser& user,
        const VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg& request,
        VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);
    // Adds the control-code policy and code of the assignment `reply` names, if it is one.
    void describe(VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);
    // The challenge `challengeId`, just issued to `user` in a session that named
    // `requestId`, is the one the answer must be signed over.
    bool bind(const std::string& requestId, const EnrolledUser& user, ByteView challengeId);

    // The holder's pending assignment named `requestId`: none when there is none, with
    // the code to answer in `refusal` (138, or 139 for an expired one).
    std::optional<Assignment> pending(const std::string& requestId, std::int32_t& refusal);
    // Lets the assignment's time run out now: its answer and its fetch are refused as expired
    // (139), also as the holder's pending assignment. False when there is none, or the store
    // fails.
    bool expire(const std::string& requestId);
    // Closes the assignment as answered and takes it off the holder's pending one.
    bool close(Assignment& assignment, bool cancelled);

    // The assignment as the device receives it: hexadecimal text of its JSON's ISO 8859-1
    // bytes.
    static std::string assignmentText(const Assignment& assignment);

  private:
    ServiceStore& store_;
    AccountOperations& accounts_;
};

}  // namespace devserver
