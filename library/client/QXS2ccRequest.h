#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Assignment2ccRequest.h"
#include "Bytes.h"
#include "QXSAccount.h"
#include "SignedMsg.h"
#include "catalogue/AccountMessages.h"

class QXSDazodozSecureManager;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

// One assignment the server holds for the user (an identification, a payment or an SSID
// signing), announced by a sealed payload. The payload opens under the user's challenge
// request key; the establish-session exchange, on the queue, names the assignment and
// brings it back with a fresh challenge, and the delegate hears
// established2CCRequest. The request then leaves the queue; the screen holds it and
// calls one of the continue operations, which commit the approval (or the cancellation)
// on the queue again, next in turn, and the delegate hears finished2ccSignRequest. Main
// thread only.
class QXS2ccRequest : public Assignment2ccRequest {
  public:
    // Sign-request types the commit can sign besides kTypeSsid.
    static constexpr std::int64_t kTypeIdentification = typeNumber(SignRequestKind::Identification);
    static constexpr std::int64_t kTypePayment = typeNumber(SignRequestKind::LoadAndPay);
    // The bytes of the opened payload: the 2cc request key at 8, the 2cc session id at 32.
    static constexpr std::size_t kPayloadLength = 40;

    // `data`: the sealed payload as hexadecimal text; `challenge`: the text every signed
    // challenge hashes.
    QXS2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                  std::weak_ptr<QXSRequestDelegate> delegate, std::string data,
                  std::string challenge);
    ~QXS2ccRequest() override;

    // The establish-session exchange. A payload that does not open, or opens to fewer than
    // 40 bytes, ends the request with an error to the delegate; nothing is sent.
    void doStart() override;

    // How surely the sealed payload `data` (hexadecimal text) is sealed under `requestKey`:
    // the number of padding bytes it opens to under that key, 0 when it does not open as an
    // assignment does. Only the cipher's padding tells: a payload sealed under another key
    // opens with one padding byte about once in 256 tries, and with each byte more 256 times
    // more rarely, so of the keys it opens under, the one with the most padding sealed it.
    // Nothing is logged.
    static std::size_t paddingUnder(const std::string& data, ByteView requestKey);

    // ---- The user's decision ----

    // An invalid PIN sends nothing: the delegate hears "INPUT_ERROR", "Ugyldig PIN-kode",
    // 0 and the request waits for another decision.
    void continueWithPin(const char* pin);
    void continueWithPin(const SecretText& pin);
    // Only a payment carries the card code (plain, or enciphered with its key). Everything
    // is borrowed for the call: the commit is made before it returns.
    void continueWithPin(const SecretText& pin, const SecretText& plainCVC,
                         const std::optional<std::string>& encryptedCVC,
                         const std::optional<SecretText>& encryptionKey);
    void continueWithFingerprintToken(const Bytes& token);
    // continueAsCancel2ccRequest() commits a cancellation.

    // ---- Properties ----

    const std::string& cc2Data() const { return cc2Data_; }
    bool isCancelRequest() const { return cancelled(); }
    bool includePaymentCardInfo = false;
    bool includeAccountInfo = false;
    // The user's own and Divo accounts and registered cards as the establish-session reply
    // carries them (when asked for with includeAccountInfo and includePaymentCardInfo).
    const std::optional<QXSAccount>& qxAccountInfo() const { return qxAccountInfo_; }
    const std::optional<QXSAccount>& divoAccountInfo() const { return divoAccountInfo_; }
    const std::optional<VizArray<VazaMid2PaymentCardMsg>>& paymentCards() const {
        return paymentCards_;
    }

  private:
    std::optional<SessionIds> sessionIds(UserManager& userManager,
                                         const Bytes& requestKey) override;
    // The payload's 2cc request key is in the session cache: a new SMS session opens.
    bool opensNewSmsSession() const override { return true; }
    void keepSessionReply(
        const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) override;
    void announceAssignment() override;
    // The signed answer for the assignment's type: an identification or a payment.
    std::optional<SignedMsg> signAnswer(const SecretText* pin, const Bytes* token) override;
    const char* transportFailureLog() const override {
        return "QXS2ccRequest communicationCallback error";
    }
    std::optional<SignedMsg> createSignedPaymentMsg(const SecretText* pin, const Bytes* token);

    std::string cc2Data_;
    std::optional<QXSAccount> qxAccountInfo_;
    std::optional<QXSAccount> divoAccountInfo_;
    std::optional<VizArray<VazaMid2PaymentCardMsg>> paymentCards_;
};
