#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AssignmentCommit.h"
#include "Bytes.h"
#include "QXSAccount.h"
#include "QXSRequest.h"
#include "SignedMsg.h"
#include "catalogue/AccountMessages.h"

class QXSDazodozSecureManager;
class QXSignRequest;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

// One assignment the server holds for the user (an identification, a payment or an SSID
// signing), announced by a sealed payload. The payload opens under the user's challenge
// request key; the establish-session exchange, on the queue, names the assignment and
// brings it back with a fresh challenge, and the delegate hears
// established2CCRequest. The request then leaves the queue; the screen holds it and
// calls one of the continue operations, which commit the approval (or the cancellation)
// outside the queue, and the delegate hears finished2ccSignRequest.
//
// The commit signs over the challenge its own establish received and reads its reply
// under its own session key, whatever ran in between. Main thread only.
class QXS2ccRequest : public QXSRequest {
  public:
    // Sign-request types the commit can sign.
    static constexpr std::int64_t kTypeIdentification = 2;
    static constexpr std::int64_t kTypePayment = 3;
    static constexpr std::int64_t kTypeSsid = 4;
    // The bytes of the opened payload: the 2cc request key at 8, the 2cc session id at 32.
    static constexpr std::size_t kPayloadLength = 40;
    // The PIN a cancellation is signed with; the server checks it as such.
    static constexpr const char* kCancelPin = AssignmentCommit::kCancelPin;

    // `data`: the sealed payload as hexadecimal text; `challenge`: the text every signed
    // challenge hashes.
    QXS2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                  std::weak_ptr<QXSRequestDelegate> delegate, std::string data,
                  std::string challenge);
    ~QXS2ccRequest() override;

    // The establish-session exchange. A payload that does not open, or opens to fewer than
    // 40 bytes, ends the request with an error to the delegate; nothing is sent.
    void doStart() override;
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    std::optional<QXSOutgoingMessage> createRequest() override { return std::nullopt; }
    void sendCallback(const std::shared_ptr<VazaMsg>&) override {}
    std::string description() const override;

    // ---- The user's decision ----

    // An invalid PIN sends nothing: the delegate hears "INPUT_ERROR", "Ugyldig PIN-kode",
    // 0 and the request waits for another decision.
    void continueWithPin(const char* pin);
    // Only a payment carries the card code (plain, or enciphered with its key).
    void continueWithPin(const std::string& pin, const std::string& plainCVC,
                         const std::optional<std::string>& encryptedCVC,
                         const std::optional<std::string>& encryptionKey);
    void continueWithFingerprintToken(const Bytes& token);
    void continueAsCancel2ccRequest();

    // ---- Properties ----

    const std::string& cc2Data() const { return cc2Data_; }
    const std::string& challengeText() const { return challengeText_; }
    bool isCancelRequest() const { return isCancelRequest_; }
    bool includePaymentCardInfo = false;
    bool includeAccountInfo = false;
    const std::optional<std::string>& requestId2cc() const { return requestId2cc_; }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    const std::optional<Bytes>& recievedChallengeId() const { return recievedChallengeId_; }
    const std::optional<Bytes>& recievedChallenge() const { return recievedChallenge_; }
    // The user's own and Divo accounts and registered cards as the establish-session reply
    // carries them (when asked for with includeAccountInfo and includePaymentCardInfo).
    const std::optional<QXSAccount>& qxAccountInfo() const { return qxAccountInfo_; }
    const std::optional<QXSAccount>& divoAccountInfo() const { return divoAccountInfo_; }
    const std::optional<std::vector<VazaMid2PaymentCardMsg>>& paymentCards() const {
        return paymentCards_;
    }

  private:
    enum class Phase { Establishing, Established, Committing, Done };

    void handleSessionReply(const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);
    void commit(const std::optional<std::string>& pin, const std::optional<Bytes>& token,
                const std::string& plainCVC, const std::optional<std::string>& encryptedCVC,
                const std::optional<std::string>& encryptionKey);
    // The signed answer for the assignment's type; none when it cannot be signed.
    std::optional<SignedMsg> createSignMessage(const std::optional<std::string>& pin,
                                               const std::optional<Bytes>& token);
    std::optional<SignedMsg> createSignedPaymentMsg(const std::optional<std::string>& pin,
                                                    const std::optional<Bytes>& token);
    void endWithError(const std::string& error, const std::string& message);
    void endCommit();

    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::string cc2Data_;
    std::string challengeText_;
    bool isCancelRequest_ = false;
    Phase phase_ = Phase::Establishing;
    std::optional<std::string> requestId2cc_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::optional<Bytes> recievedChallengeId_;
    std::optional<Bytes> recievedChallenge_;
    std::optional<QXSAccount> qxAccountInfo_;
    std::optional<QXSAccount> divoAccountInfo_;
    std::optional<std::vector<VazaMid2PaymentCardMsg>> paymentCards_;
};
