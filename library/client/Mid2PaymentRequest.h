#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Mid2Request.h"

// An operation that moves money: fetching money from the registered card into the account
// (withdrawal, 63) or paying it back (deposit, 65). It runs the binary service's two
// exchanges like every Mid2Request, but its signature covers a payment source (the amount
// in øre and the currency "NOK") instead of an identity source, is always made with the
// request's PIN, and uses the sequence number after the one the session bound: a payment
// spends two sequence numbers and one request counter.
//
// The delegate hears requestCallBack with the reply (its new balance), responseError with
// the server's error, or requestFailed when the transport failed before the payment could
// reach the service. An unreadable reply is "MessgeDecodeFailed", "Kan ikke overføre
// melding", 0, and so is a payment whose connection failed after it went out: the service
// may have acted on either. The Touch ID login flag is never touched.
class Mid2PaymentRequest : public Mid2Request {
  public:
    // The user-facing text of a reply that cannot be read.
    static constexpr const char* kDecodeFailedText = "Kan ikke overføre melding";
    // The error of a reply that cannot be read: the service may have acted on the request.
    static constexpr const char* kDecodeFailedError = "MessgeDecodeFailed";

    // As Mid2Request's PIN constructor, with the amount in øre.
    Mid2PaymentRequest(Params params, std::int64_t amount);

    std::int64_t amount() const { return amount_; }

    // Increases the sequence counter once more (saved, or nothing is signed) and signs
    // the payment source over the session's challenge with the PIN.
    std::optional<SignedMsg> createSignMessage() override;

    // Reads the reply of either exchange; see the class comment.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;

  private:
    std::int64_t amount_;
};
