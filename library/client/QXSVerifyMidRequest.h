#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Mid2Request.h"

class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

// The enrolment check: asks the server whether the device's enrolment still holds and what
// it knows of the user's session (logged in, PIN blocked, the accounts, a pending 2cc
// assignment). Its establish-session exchange asks for account and card information with
// the request's 2cc context (2: "is an assignment waiting?"); the facts of that reply go
// into the shared RequestInstance and the session cache before the signed check is sent,
// so they are in place even when the second exchange fails.
//
// The server answers 138 or 139 when no assignment waits: the check then starts over once
// with context 0, and the delegate hears nothing of it; a second such answer ends the check
// with that error. Success reaches the delegate as verifyMidRequestCallback; failures as
// responseError (local and transport failures with code -1), or requestFailed where the
// delegate takes it. A session status other than 1 keeps the session key and the
// enciphered session data in small files for the SMS session road, tells the optional
// requestEstablishNewSMSSession, and ends the check with "NewSmsSessionRequired".
class QXSVerifyMidRequest : public Mid2Request {
  public:
    // As Mid2Request's PIN constructor; the establish-session message asks for account and
    // payment-card information.
    explicit QXSVerifyMidRequest(Params params);

    // Set by the creator; the check itself does not consult it.
    bool loggedInRequired() const { return loggedInRequired_; }
    void setLoggedInRequired(bool required) { loggedInRequired_ = required; }

    // Tells the delegate verifyMidRequestCallback with the reply.
    void sendCallback(const std::shared_ptr<VazaMsg>& reply) override;

    // The establish-session exchange with client context `context`.
    void startWithContext(std::int32_t context);

    // Reads the reply of either exchange; see the class comment.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;

    // Ends the check with an error: `error` and, as text, the transport's description of a
    // connection failure when there was one, else `message`.
    void handleError(const std::string& error, const std::string& message, std::int32_t code);

    // Keeps the session facts of an establish-session reply in RequestInstance (absent
    // values clear what was there) and its challenge in the session cache.
    static void cacheUserInfo(const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);

  private:
    bool loggedInRequired_ = false;
    // Whether the check has already started over after a 138 or 139.
    bool restarted_ = false;
    // The transport's description of the connection failure just reported, if any.
    std::string transportError_;
};
