#include "Assignments.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>

#include "JsonOwner.h"
#include "ServiceCrypto.h"
#include "ServiceEnvelope.h"
#include "ServiceErrors.h"
#include "TextEncoding.h"
#include "catalogue/SessionMessages.h"

namespace devserver {

namespace {

// The signature type the assignment's source message asks for: the holder's PIN.
constexpr std::uint8_t kSignedWithPin = 50;
constexpr std::size_t kRequestKeyLength = 24;
constexpr std::size_t kSessionIdLength = 8;
constexpr std::size_t kSsidChallengeLength = 32;

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string defaultText(std::int64_t type) {
    switch (type) {
        case Assignment::kPayment:
            return "Betal hos Butikken";
        case Assignment::kSsid:
            return "Signer avtalen hos Butikken";
        default:
            return "Logg inn hos Butikken";
    }
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

std::optional<IssuedAssignment> Assignments::create(const std::string& nationalId,
                                                    const AssignmentOrder& order) {
    const auto user = store_.userByNationalId(nationalId);
    if (!user || user->challengeRequestKey.size() != kRequestKeyLength) return std::nullopt;
    if (order.type != Assignment::kIdentification && order.type != Assignment::kPayment &&
        order.type != Assignment::kSsid) {
        return std::nullopt;
    }
    Assignment assignment;
    assignment.requestId = "2CC-" + crypto::upperHex(crypto::randomBytes(6));
    assignment.nationalId = nationalId;
    assignment.type = order.type;
    assignment.text = order.text.empty() ? defaultText(order.type) : order.text;
    assignment.challenge = order.challenge;
    assignment.reference = crypto::upperHex(crypto::randomBytes(8));
    if (order.type == Assignment::kPayment) {
        assignment.amount = order.amount;
        assignment.currency = order.currency;
    }
    if (order.type == Assignment::kSsid) {
        assignment.dtbs = crypto::randomBytes(20);
        assignment.ssidChallenge = crypto::randomBytes(kSsidChallengeLength);
    }
    assignment.policy3d = order.policy3d;
    assignment.controlCode = order.controlCode;
    assignment.requestKey = crypto::randomBytes(kRequestKeyLength);
    assignment.sessionId = crypto::randomBytes(kSessionIdLength);
    assignment.expiresAt = nowSeconds() + order.lifetime.count();
    if (!store_.putAssignment(assignment) ||
        !accounts_.setPendingAssignment(nationalId, assignment.requestId,
                                        assignmentText(assignment), order.lifetime)) {
        return std::nullopt;
    }

    // Only the holder's device can open it: it holds the challenge request key.
    Bytes plain = crypto::randomBytes(8);
    plain.insert(plain.end(), assignment.requestKey.begin(), assignment.requestKey.end());
    plain.insert(plain.end(), assignment.sessionId.begin(), assignment.sessionId.end());
    const auto sealed = crypto::tdesCbc(user->challengeRequestKey, crypto::pad(plain), true);
    if (!sealed) return std::nullopt;
    return IssuedAssignment{assignment.requestId, crypto::base64(*sealed)};
}

std::optional<std::int32_t> Assignments::pushedSession(
    const EnrolledUser& user, const VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg& request,
    VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    const auto found =
        request.existingSmsSessionId
            ? store_.assignmentBySession(user.nationalId, *request.existingSmsSessionId)
            : std::nullopt;
    std::int32_t refusal = errors::kNoPendingAssignment;
    const auto assignment = found ? pending(found->requestId, refusal) : std::nullopt;
    if (!assignment) return refusal;
    reply.requestId2cc = assignment->requestId;
    reply.assignmentJson = assignmentText(*assignment);
    describe(reply);
    return std::nullopt;
}

void Assignments::describe(VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    const auto assignment =
        reply.requestId2cc ? store_.assignment(*reply.requestId2cc) : std::nullopt;
    if (!assignment) return;
    reply.policy3d = assignment->policy3d;
    if (!assignment->controlCode.empty()) reply.controlCode3d = assignment->controlCode;
}

bool Assignments::bind(const std::string& requestId, const EnrolledUser& user,
                       ByteView challengeId) {
    auto assignment = store_.assignment(requestId);
    if (!assignment || assignment->nationalId != user.nationalId ||
        assignment->state != Assignment::State::Pending) {
        return false;
    }
    assignment->challengeId.assign(challengeId.begin(), challengeId.end());
    return store_.putAssignment(*assignment);
}

std::optional<Assignment> Assignments::pending(const std::string& requestId,
                                               std::int32_t& refusal) {
    auto assignment = store_.assignment(requestId);
    const bool expired = assignment && assignment->state == Assignment::State::Expired;
    if (!assignment || (assignment->state != Assignment::State::Pending && !expired)) {
        refusal = errors::kNoPendingAssignment;
        return std::nullopt;
    }
    // An expiry of now counts as past, as for the pending assignment of the session facts.
    if (expired || assignment->expiresAt <= nowSeconds()) {
        refusal = errors::kAssignmentExpired;
        return std::nullopt;
    }
    return assignment;
}

bool Assignments::close(Assignment& assignment, bool cancelled) {
    assignment.state = cancelled ? Assignment::State::Cancelled : Assignment::State::Approved;
    return store_.putAssignment(assignment) &&
           accounts_.clearPendingAssignment(assignment.nationalId, assignment.requestId);
}

bool Assignments::expire(const std::string& requestId) {
    auto assignment = store_.assignment(requestId);
    if (!assignment) return false;
    // A holder the service no longer knows answers nothing any more: nothing is left to run
    // out, and their records are gone with them.
    if (!store_.userByNationalId(assignment->nationalId)) return true;
    // An expiry of now counts as past.
    assignment->expiresAt = std::min(assignment->expiresAt, nowSeconds());
    if (assignment->state == Assignment::State::Pending)
        assignment->state = Assignment::State::Expired;
    return store_.putAssignment(*assignment) &&
           accounts_.expirePendingAssignment(assignment->nationalId, requestId);
}

std::string Assignments::assignmentText(const Assignment& assignment) {
    // The source message names the request by its reference and asks for the PIN.
    envelope::Frame source;
    source.type = 2;
    source.subType = 0;
    source.fields = {Bytes{kSignedWithPin}, Bytes(), Bytes(),
                     envelope::textField(assignment.reference)};

    const Json root(cJSON_CreateObject());
    cJSON* param = cJSON_AddObjectToObject(root.get(), "param");
    cJSON_AddNumberToObject(param, "type", static_cast<double>(assignment.type));
    cJSON_AddStringToObject(param, "version", "1");
    cJSON_AddStringToObject(param, "text", assignment.text.c_str());
    cJSON_AddStringToObject(param, "challenge", assignment.challenge.c_str());
    cJSON_AddNumberToObject(param, "merchant", 1234);
    cJSON_AddNumberToObject(param, "merchantskin", 7);
    cJSON_AddStringToObject(param, "requestid", assignment.requestId.c_str());
    cJSON_AddStringToObject(param, "sm", crypto::upperHex(envelope::buildFrame(source)).c_str());
    if (assignment.type == Assignment::kPayment) {
        cJSON_AddNumberToObject(param, "amount", static_cast<double>(assignment.amount));
        cJSON_AddStringToObject(param, "currency", assignment.currency.c_str());
    }
    if (assignment.type == Assignment::kSsid) {
        cJSON_AddStringToObject(param, "dtbs", crypto::upperHex(assignment.dtbs).c_str());
        cJSON_AddStringToObject(param, "ssidchallenge",
                                crypto::upperHex(assignment.ssidChallenge).c_str());
    }
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(root.get()),
                                                               &cJSON_free);
    const std::string json = printed ? printed.get() : "{}";
    return crypto::upperHex(latin1FromText(json).value_or(bytesOf(json)));
}

}  // namespace devserver
