#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Bytes.h"
#include "ChallengeMsg.h"
#include "CryptogramMessages.h"
#include "SignedMsg.h"
#include "SourceMsg.h"

class QXSignRequest;
class UserManager;

// The signed answers to a server-held assignment: the identification signed with the PIN
// or the Touch ID token, and the SSID-signed message whose signature is an enciphered
// cryptogram. Reads the user's keys and counter, the session cache's challenge and the
// sign request; changes none of them (callers advance the counter before they call).
//
// Every operation gives no message, with a log line, when it cannot sign honestly (a
// missing key or serial number, a text ISO 8859-1 cannot hold, no MAC or cryptogram): a
// message with an empty signature is never produced. Main thread only.
class QXMessageFactory {
  public:
    QXMessageFactory() = delete;

    // The identification over the session cache's challenge. The MAC covers the source
    // whose challenge holds the device-bound challenge hash and the SMS session data;
    // the message carries the same source naming the challenge id and the SMS session id.
    // Signed with `fingerPrintToken` when `isFingerPrint` is set and a token is given,
    // with `pinCode` otherwise. Everything is borrowed for the call.
    struct IdentificationSigning {
        std::string_view pinCode;
        std::string_view hwData;
        // The text whose SHA-1 the challenge carries.
        std::string_view challengeText;
        bool isFingerPrint = false;
        const Bytes* fingerPrintToken = nullptr;
    };
    static std::optional<SignedMsg> createSignedIdentificationMsgWithRequest(
        const QXSignRequest& request, const UserManager& userManager,
        const IdentificationSigning& signing);

    // A generated challenge whose hashed text is SHA-1 of `signText`; none when the text
    // cannot be written in ISO 8859-1.
    static std::optional<ChallengeMsg> createChallengeMsg(std::optional<Bytes> challenge,
                                                          std::string_view signText,
                                                          std::optional<Bytes> merchantChallenge,
                                                          std::optional<Bytes> sessionField);

    // An identity source (type 2, subtype 2) with `idValue` as upper-case hexadecimal ASCII.
    static std::optional<IdentitySourceMsg> createIdentitySourceMsg(
        std::uint8_t signatureType, std::uint8_t idType, ByteView idValue,
        const std::optional<std::string>& reference, std::optional<Bytes> challenge);

    // The SSID-signed message, its cryptogram keyed with the PIN or with the token.
    static std::optional<SignedMsg> signedMsgForSsid(std::string_view pinCode,
                                                     std::string_view hwData,
                                                     const QXSignRequest& signRequest,
                                                     const UserManager& userManager,
                                                     std::string_view challengeText);
    static std::optional<SignedMsg> signedMsgForSsidWithFingerprint(
        ByteView fingerprint, std::string_view hwData, const QXSignRequest& signRequest,
        const UserManager& userManager, std::string_view challengeText);

    // The plaintext's frame behind 8 random bytes, enciphered with triple DES under the
    // first 24 bytes of SHA-256 of "PIN|basis key|counter" (the token's bytes in place of
    // the PIN). None for a PIN ISO 8859-1 cannot hold or a failed cipher.
    static std::optional<Bytes> createSsidCryptogram(const Mid2SSIDEncodedPlaintextMsg& message,
                                                     std::string_view pin, ByteView basisKey,
                                                     std::uint64_t counter);
    static std::optional<Bytes> createSsidCryptogram(const Mid2SSIDEncodedPlaintextMsg& message,
                                                     ByteView fingerprint, ByteView basisKey,
                                                     std::uint64_t counter);

    // The SSID signature's source (type 6, subtype 0): signature type 52, the serial
    // number in hexadecimal, the request's reference, the challenge naming the session
    // cache's challenge id and `smsSessionId`, and the request's data to be signed.
    static std::optional<EncryptSourceMsg> createEncryptSourceMsg(ByteView serialNumber,
                                                                  std::optional<Bytes> smsSessionId,
                                                                  const QXSignRequest& request,
                                                                  std::string_view challengeText);

  private:
    // The SSID-signed message with `keyHead` (the PIN's bytes or the token) first in the
    // cryptogram's key material; `fingerprint` marks the token in the record.
    static std::optional<SignedMsg> ssidSignedMsg(ByteView keyHead, bool fingerprint,
                                                  std::string_view hwData,
                                                  const QXSignRequest& signRequest,
                                                  const UserManager& userManager,
                                                  std::string_view challengeText);
    static std::optional<Bytes> ssidCryptogram(const Mid2SSIDEncodedPlaintextMsg& message,
                                               ByteView keyHead, ByteView basisKey,
                                               std::uint64_t counter);
};
