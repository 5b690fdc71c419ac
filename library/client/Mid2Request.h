#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Bytes.h"
#include "QXSRequest.h"
#include "SecretWipe.h"

class QXSDazodozSecureManager;
class SignedMsg;
class UserManager;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;
class VazaMsg;

// One operation of the binary service, in two exchanges on the service URL: the
// establish-session exchange binds the user's counters and the device and brings a
// challenge; the operation's message, signed over that challenge with the PIN (or the
// Touch ID token), goes in the second. The reply reaches the delegate through
// requestCallBack or responseError.
//
// Both exchanges travel in the encryption envelope; each reply is read under the key of
// the message it answers. The user's counters are increased and saved before the
// establish-session message leaves: a request that never completes still uses them up,
// and a request whose counters cannot be saved sends nothing.
class Mid2Request : public QXSRequest {
  public:
    // What a request is made of, filled by name.
    struct Params {
        std::shared_ptr<QXSDazodozSecureManager> secureManager{};
        // The operation's request message; the request fills in its signed part.
        std::shared_ptr<VazaMsg> message{};
        std::weak_ptr<QXSRequestDelegate> delegate{};
        // Where the establish-session message goes.
        std::string url{};
        std::int64_t requestType = 0;
        std::uint8_t signatureType = 0;
        std::int32_t cc2Context = 0;
        std::string challenge{};
        // The user's PIN, or the placeholder PIN for signature type 51.
        SecretText pinCode{};
        // The Touch ID token: while the manager's Touch ID login flag is set it signs
        // instead of the PIN.
        std::optional<Bytes> fingerprintToken{};
    };
    explicit Mid2Request(Params params);
    ~Mid2Request() override;

    // The operation's message (the stored one, in the clear).
    std::optional<QXSOutgoingMessage> createRequest() override;
    // Tells the delegate requestCallBack with the reply.
    void sendCallback(const std::shared_ptr<VazaMsg>& reply) override;

    // Increases and saves the counters, then sends the establish-session message.
    void doStart() override;
    // Reads the reply of either exchange; see the class comment.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;

    // The signed message over the challenge the session cache holds (ChallengeSigner);
    // no result when it cannot be made honestly (a missing key, a text that cannot be
    // written in ISO 8859-1, a key-set id that is not 2 bytes). The payment request signs
    // otherwise.
    virtual std::optional<SignedMsg> createSignMessage();
    // Stores the signed message in the operation message's signed part, for the classes
    // that carry one; false for any other class.
    bool updateSignedMsgToReqMsg(const SignedMsg& signedMsg);

    const std::shared_ptr<VazaMsg>& message() const { return message_; }
    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    const std::string& challengeText() const { return challengeText_; }
    bool holdsFingerprintToken() const { return fingerprintToken_.has_value(); }
    bool includePaymentCardInfo() const { return includePaymentCardInfo_; }
    bool includeAccountInfo() const { return includeAccountInfo_; }

  protected:
    // Spends the user's counters and sends the establish-session message with
    // `clientContext` as the first exchange. What the message binds is checked first; when
    // any of it is missing, or the counters cannot be saved, the request ends with a local
    // error and nothing is sent.
    void sendEstablishSession(std::int32_t clientContext);
    // Enciphers the operation message and sends it as the second exchange, to the
    // environment's binary-service URL.
    void sendOperationMessage();
    // The login has ended one way or another: the Touch ID login flag and the token go.
    void dropFingerprintLogin();
    // Ends the request with an error for the delegate, after a reply it cannot use.
    void failWithReply(const std::string& error, const std::string& userText);

    void setIncludePaymentCardInfo(bool include) { includePaymentCardInfo_ = include; }
    void setIncludeAccountInfo(bool include) { includeAccountInfo_ = include; }
    const std::shared_ptr<UserManager>& userManager() const { return userManager_; }
    const SecretText& pinCode() const { return pinCode_; }

  private:
    void handleSessionReply(const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);

    std::shared_ptr<VazaMsg> message_;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::shared_ptr<UserManager> userManager_;
    SecretText pinCode_;
    std::optional<Bytes> fingerprintToken_;
    std::string challengeText_;
    // The serial number of the person the request went for: on a shared device another
    // person may be in use by the time the answer comes.
    std::optional<Bytes> sentFor_;
    bool includePaymentCardInfo_ = false;
    bool includeAccountInfo_ = false;
};
