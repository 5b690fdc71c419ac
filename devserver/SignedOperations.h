#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Bytes.h"
#include "ServiceEnvelope.h"
#include "ServiceStore.h"

namespace devserver {

// The binary service's signed operations as the device runs them: the establish-session
// exchange, which checks the device's counters and client elements and issues a challenge,
// and the operations signed over that challenge (login, logout, account information),
// whose transaction MAC the service computes again with the holder's keys and PIN (or
// Touch ID token). Also the unsigned skin download. Each operation returns the reply frame
// to encipher; refusals are error replies. Not thread-safe: the caller serialises.
class SignedOperations {
  public:
    // The error codes the device knows.
    static constexpr std::int32_t kErrorUserNotFound = 1;
    static constexpr std::int32_t kErrorSignatureFailed = 2;
    static constexpr std::int32_t kErrorTooManyPinRetries = 3;
    static constexpr std::int32_t kErrorSignatureTypeNotAccepted = 7;
    static constexpr std::int32_t kErrorPinSequence = 8;
    static constexpr std::int32_t kErrorSequence = 46;
    static constexpr std::int32_t kErrorFingerprintTokenRejected = 137;
    static constexpr std::int32_t kErrorNotStored = 98;
    static constexpr std::int32_t kErrorBadRequest = 99;
    // Wrong PINs a holder has; the last one blocks the PIN.
    static constexpr std::int32_t kPinTries = 3;

    // `store` must outlive the operations.
    explicit SignedOperations(ServiceStore& store) : store_(store) {}

    // Whether `type` is a request this class answers.
    static bool handles(std::uint8_t type);
    // The reply frame for an opened request of one of those types.
    Bytes answer(const envelope::OpenedEnvelope& opened);

    // The next establish-session reply carries `status` and no challenge (for tests: 3
    // asks for a new SMS session, anything but 1 is a session error).
    void setNextSessionStatus(std::uint8_t status) { nextSessionStatus_ = status; }

    // Issues a fresh Touch ID token to the holder, as the Touch ID activation would; none
    // for an unknown holder.
    std::optional<Bytes> issueFingerprintToken(const std::string& nationalId);

    // The error reply frame for one of the codes above, with the service's texts.
    static Bytes errorReply(std::int32_t code);

    // Establish-session messages may name this policy too (every request names "10").
    void acceptPolicy(const std::string& policyId) { acceptedPolicies_.insert(policyId); }

    // Asked, for each establish session whose counters and client elements check, before a
    // challenge is issued: a reply frame answers instead.
    using SessionHook = std::function<std::optional<Bytes>(const EnrolledUser& user,
                                                           const envelope::OpenedEnvelope& opened)>;
    void setSessionHook(SessionHook hook) { sessionHook_ = std::move(hook); }

  private:
    Bytes establishSession(const envelope::OpenedEnvelope& opened);
    Bytes signedOperation(const envelope::OpenedEnvelope& opened);
    Bytes skin(const envelope::OpenedEnvelope& opened);

    ServiceStore& store_;
    std::optional<std::uint8_t> nextSessionStatus_;
    std::set<std::string> acceptedPolicies_{"10"};
    SessionHook sessionHook_;
};

}  // namespace devserver
