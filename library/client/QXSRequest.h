#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "Bytes.h"
#include "EstablishSessionMessage.h"
#include "QXSCommunication.h"
#include "QXSRequestDelegate.h"

class QXSDazodozCoreManager;
class QXSDefaultCommHandler;
class UserManager;
class VazaMsg;

// What a request sends in its own exchange: the bytes, and the session key its reply
// will be enciphered under (none for bytes sent in the clear).
struct QXSOutgoingMessage {
    Bytes messageBuffer;
    std::optional<Bytes> sessionKey;
};

// One conversation with the binary service, and the class-wide queue that lets only one
// of them talk to the server at a time.
//
// A request is made with std::make_shared, started once, waits in the queue, runs when
// it reaches the tail, performs its exchange(s), reports to its delegate and ends with
// finishRequest() or cancel(). Subclasses supply the message (createRequest) and the
// form of a successful reply (sendCallback); requests that open with the
// establish-session exchange replace doStart() and CommunicationCallback() as well.
//
// The queue works on each request's identity: a new request goes in at the head, the
// tail runs, and finishing or cancelling removes that very request wherever it stands,
// so a late cancel never ends another request. A request reaches its end once; a
// cancelled request that was waiting never starts.
//
// The service takes each of the device's counters once and only rising, so the exchanges
// that carry them must reach it in the order the counters were spent: the queue lets one
// exchange talk to the server at a time, a request spends its counters only as it runs,
// and a request that must talk again after it has left the queue (a decision on an
// assignment fetched earlier) signs and sends only once its turn has come again
// (runInTurn), which it takes ahead of those that have not started.
//
// Main thread only: the queue, like the requests, carries no lock.
class QXSRequest : public QXSCommunication, public std::enable_shared_from_this<QXSRequest> {
  public:
    // Transport exchange types: the establish-session exchange, and the exchange that
    // carries the request's own message.
    static constexpr std::int32_t kExchangeEstablishSession = 1;
    static constexpr std::int32_t kExchangeMessage = 2;
    // Every request sends this policy in its establish-session message.
    static constexpr const char* kPolicyId = "10";
    // The user-facing text of a request that ends without a usable answer.
    static constexpr const char* kRequestFailedText = "Forespørselet mislyktes";
    // The user-facing text of a request that could not be made because the device's storage
    // is full (its counters or keys could not be written).
    static constexpr const char* kStorageFullText =
        "Lagringsplassen på enheten er full, så forespørselen kunne ikke sendes. Frigjør plass "
        "og prøv igjen.";
    // What a request that fails on this side tells the person: kStorageFullText when the
    // device's storage is full (StorageSpace), else kRequestFailedText.
    static std::string localFailureText();
    // The local error of a request that has no readable keys of the user to sign with.
    static constexpr const char* kUserKeysMissingError = "UserKeysMissing";

    // The request, not yet started, addressed to `url`.
    QXSRequest(std::shared_ptr<QXSDazodozCoreManager> coreManager,
               std::weak_ptr<QXSRequestDelegate> delegate, bool useChallenge,
               std::int32_t productId, std::string url);
    // Addressed to the core manager's binary-service URL.
    QXSRequest(std::shared_ptr<QXSDazodozCoreManager> coreManager,
               std::weak_ptr<QXSRequestDelegate> delegate, bool useChallenge,
               std::int32_t productId);
    // The same, opening with the establish-session exchange.
    QXSRequest(std::shared_ptr<QXSDazodozCoreManager> coreManager,
               std::weak_ptr<QXSRequestDelegate> delegate, std::int32_t productId);
    ~QXSRequest() override;
    QXSRequest(const QXSRequest&) = delete;
    QXSRequest& operator=(const QXSRequest&) = delete;

    // ---- The queue ----

    // Puts `request` at the head of the queue; on an empty queue it runs at once, inside
    // this call. A request already queued, running or ended is left alone.
    static void addToQueue(const std::shared_ptr<QXSRequest>& request);
    // Whether any request is waiting or running.
    static bool hasUnfinishedRequests();
    // The one object to tell when the queue next drains; it is told once and then
    // forgotten. Replaces an earlier one.
    static void setQueueEmptyDelegate(std::shared_ptr<QXSRequestQueueEmptyDelegate> delegate);
    // Drops requests of exactly class T (not its subclasses) from the running end of the
    // queue, up to the first request of another class. They are neither cancelled nor
    // told. A running one stays at the tail until it ends, as its exchange is still on its
    // way with counters that a request started beside it would overtake, and so does a
    // decision waiting for its turn (runInTurn), and one kept (keepWhenDropped); the others
    // waiting are dropped and never start.
    template <class T>
    static void popAllRequestsOfType() {
        popAllRequestsOfType(typeid(T));
    }
    static void popAllRequestsOfType(const std::type_info& type);
    // Empties the queue without telling any request's delegate, cancelling the exchange
    // on the wire: the application is quitting. A request and its transport keep each
    // other until the reply, which would never come.
    static void abandonQueue();
    // abandonQueue, and forgets the queue-empty delegate, for a test that starts from a
    // fresh process state.
    static void resetQueueForTesting();

    // ---- The life of a request ----

    // Queues the request (addToQueue). Returns at once; on an empty queue the request
    // has started by then. A request starts at most once.
    void start();

    // Performs the request's first exchange; the queue calls it when the request reaches
    // the tail. Here: the single exchange, the message of createRequest() to the
    // binary-service URL. A message that cannot be made ends the request with a local
    // error.
    virtual void doStart();

    // The bytes of the request's own exchange; no result when they cannot be made.
    virtual std::optional<QXSOutgoingMessage> createRequest() = 0;

    // Hands a successful reply to the delegate in the subclass's form.
    virtual void sendCallback(const std::shared_ptr<VazaMsg>& reply) = 0;

    // The transport's report of one exchange. Here: the single exchange's reply, parsed
    // under the key of the message it answers; an error reply, an unreadable reply or a
    // transport failure goes to the delegate as such. Then the request finishes.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    // Tells the delegate requestSent.
    void ShowWaitScreen(std::int32_t requestType) override;
    void UpdateWaitScreenMessage(const std::string& message) override;

    // Ends the request: drops the transport, tells the delegate requestFinished and lets
    // the queue move on. Nothing happens for a request that has already ended.
    void finishRequest();
    // Stops the exchange in flight (its reply never arrives) and ends the request without
    // telling the delegate; a waiting request leaves the queue and never starts. Nothing
    // happens for a request that has already ended.
    virtual void cancel();

    // "<class>:{requestType= <type code>}"
    virtual std::string description() const;

    // ---- Properties ----

    bool useChallenge() const { return useChallenge_; }
    std::uint8_t signatureType() const { return signatureType_; }
    void setSignatureType(std::uint8_t type) { signatureType_ = type; }
    std::int32_t cc2Context() const { return cc2Context_; }
    void setCc2Context(std::int32_t context) { cc2Context_ = context; }
    std::int32_t productId() const { return productId_; }
    const std::shared_ptr<QXSDefaultCommHandler>& commHandler() const { return commHandler_; }
    std::int64_t requestType() const { return requestType_; }
    void setRequestType(std::int64_t type) { requestType_ = type; }
    const std::weak_ptr<QXSRequestDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QXSRequestDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const std::string& policyId() const { return policyId_; }
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::shared_ptr<QXSDazodozCoreManager>& coreManager() const { return coreManager_; }

    // Whether the request has started and not yet ended.
    bool isRunning() const { return state_ == State::Running; }
    // Whether the request waits in the queue behind another.
    bool isWaiting() const { return state_ == State::Waiting; }
    // Whether the request has ended (finished, cancelled, or dropped while waiting).
    bool isFinished() const { return state_ == State::Finished; }
    // Keeps the request in the queue when requests of its class are dropped
    // (popAllRequestsOfType): one whose delegate must hear its end, as nothing else would
    // start it again.
    void keepWhenDropped() { keptWhenDropped_ = true; }

  protected:
    // Runs `step`, which spends counters and sends an exchange (sendExchange), once this
    // request may talk to the server: at once, inside this call, when it already does or
    // nothing else is queued; else as soon as the request talking to the server and the
    // steps queued this way before have ended, ahead of every request still waiting. The
    // request holds the queue from then until it ends, as a running request does. For a
    // request that has left the queue (its first exchange answered), was never started, or
    // still waits; a cancel before its turn drops the step, and whatever it holds, unrun.
    void runInTurn(std::function<void()> step);
    // Sends `body` as `exchangeType` to `url` through a fresh transport, which replaces
    // the one before; the reply will be read under `replyKey`.
    void sendExchange(const Bytes& body, std::int32_t exchangeType, const std::string& url,
                      std::optional<Bytes> replyKey);
    // The key the reply of the exchange in flight is enciphered under.
    const std::optional<Bytes>& replyKey() const { return replyKey_; }
    // Drops the transport without cancelling it (its exchange has ended).
    void dropCommHandler();

    // What an establish-session message says besides the user's counters.
    using EstablishSession = EstablishSessionMessage::Fields;
    // Sends `session` as the establish-session exchange to url(), naming policyId(). The
    // user's sequence and request counters are spent and saved before anything leaves
    // (EstablishSessionMessage); a counter that cannot be saved or a message that cannot
    // be built ends the request with failLocally, nothing sent.
    void sendEstablishSessionExchange(UserManager& userManager,
                                      const QXSDazodozCoreManager& coreManager,
                                      const Bytes& requestKey, const std::string& hwId,
                                      const EstablishSession& session);

    // Ends the request with a local error: logs `reason`, then, as postLocalError, tells
    // the delegate of `error` with localFailureText() and finishes.
    void failLocally(const std::string& error, const std::string& reason);
    // Tells the delegate of `error` with `userText` (tellLocalError) and finishes.
    // Delivered through the main loop, so that a caller still inside start() is never
    // re-entered; nothing happens for a request that has ended by then.
    void postLocalError(const std::string& error, const std::string& userText);
    // How a local error reaches the delegate: here responseError(`error`, `userText`, 0).
    // A request with a delegate of another kind tells its own.
    virtual void tellLocalError(const std::string& error, const std::string& userText);

    // The delegate, if it is still there.
    std::shared_ptr<QXSRequestDelegate> liveDelegate() const { return delegate_.lock(); }

  private:
    enum class State { Created, Waiting, Running, Finished };

    // The queue's completion step for `request`, which has just ended; `wasRunning` says
    // whether it was the request talking to the server.
    static void requestCompleteProcessQueue(const std::shared_ptr<QXSRequest>& request,
                                            bool wasRunning);
    static void run(const std::shared_ptr<QXSRequest>& request);

    // Marks the request ended and hands back the state it was in.
    State end();

    bool useChallenge_;
    std::uint8_t signatureType_ = 0;
    std::int32_t cc2Context_ = 0;
    std::int32_t productId_;
    std::shared_ptr<QXSDefaultCommHandler> commHandler_;
    std::int64_t requestType_ = 0;
    std::weak_ptr<QXSRequestDelegate> delegate_;
    std::string policyId_ = kPolicyId;
    std::string url_;
    std::shared_ptr<QXSDazodozCoreManager> coreManager_;
    std::optional<Bytes> replyKey_;
    // A step waiting for the request's turn (runInTurn).
    std::function<void()> stepInTurn_;
    bool keptWhenDropped_ = false;
    State state_ = State::Created;
};
