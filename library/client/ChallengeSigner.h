#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

class SignedMsg;
class UserManager;

// Signs an operation over the challenge of the session in progress (the session cache's
// challenge id and data) with the current user's keys: what a binary-service operation, a
// payment and the signed self-service entry put into their messages.
//
// The signature covers the challenge hashed with the device's binding key and the user's
// SMS session data, which the server knows and which never travel; the message carries the
// challenge id and the SMS session id in their place. Source and signed message have
// subtype 0. The counter is the user's client sequence number as it stands: a caller that
// signs with the next one increases it first. Its two building blocks, the challenge frames
// and the signature block, also serve the signers whose sources and checks differ (the 2cc
// identification, the identification approval).
class ChallengeSigner {
  public:
    ChallengeSigner() = delete;

    static constexpr const char* kPaymentCurrency = "NOK";

    struct Input {
        std::uint8_t signatureType = 0;
        // Hashed into the challenge; it names the operation.
        std::string_view challengeText;
        // The secret that signs: the PIN, or, where `fingerprintToken` is given, the Touch
        // ID token (borrowed for the call).
        std::string_view pinCode;
        const Bytes* fingerprintToken = nullptr;
        // Signs a payment source of this amount in øre, in kPaymentCurrency, instead of an
        // identity source.
        std::optional<std::int64_t> paymentAmount;
    };

    // The signed message; none when it cannot be made honestly: a missing key or serial
    // number, a key-set id that is not 2 bytes, or a challenge text or hardware id that
    // cannot be written in ISO 8859-1 (nothing is signed over an empty stand-in). Each
    // refusal is logged without secrets.
    static std::optional<SignedMsg> sign(const UserManager& users,
                                         const std::optional<std::string>& hardwareId,
                                         const Input& input);

    // The session cache's challenge framed twice for the signature with `sequenceNumber`:
    // `signedOver`, which the signature covers, holds the challenge hashed with the
    // binding key and `hardwareId` and the user's SMS session data; `sent`, which travels
    // in its place, holds the challenge id and the SMS session id. Both hold `hashedText`
    // and, where given, `merchantChallenge`. None, without a log line (the callers word
    // it), when the hardware id cannot be written in ISO 8859-1.
    struct Challenges {
        Bytes signedOver;
        Bytes sent;
    };
    static std::optional<Challenges> challenges(const UserManager& users,
                                                std::int64_t sequenceNumber, ByteView bindingKey,
                                                std::string_view hardwareId,
                                                const Bytes& hashedText,
                                                const std::optional<Bytes>& merchantChallenge);

    // What a signature block is made of, filled by name; everything is borrowed for the
    // call.
    struct BlockInput {
        ByteView basisKey;
        // The frame the server rebuilds.
        ByteView signedSource;
        std::uint64_t counter = 0;
        ByteView keySetId;
        ByteView serialNumber;
        std::string_view pinCode;
        const Bytes* fingerprintToken = nullptr;
    };
    // The signature block over `signedSource`: the transaction MAC with the Touch ID token
    // where `fingerprintToken` is given and the block marked so, else with the PIN. The
    // counter, the key-set id and the serial number go into the block as they are. None,
    // with a log line without secrets, when the MAC or the block cannot be made.
    static std::optional<Bytes> signatureBlock(const BlockInput& input);
};
