#include "QXSRequest.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <variant>
#include <vector>

#include "MainLoop.h"
#include "QXSDazodozCoreManager.h"
#include "QXSDefaultCommHandler.h"
#include "StorageSpace.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"

namespace {

// The class-wide state. Only the main thread touches it.
struct QueueState {
    // Index 0 is the head, where new requests go in; the last element is the tail, which runs.
    std::vector<std::shared_ptr<QXSRequest>> queue;
    std::shared_ptr<QXSRequestQueueEmptyDelegate> queueEmptyDelegate;
};

QueueState& queueState() {
    static QueueState state;
    return state;
}

std::string demangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string describeQueue(const std::vector<std::shared_ptr<QXSRequest>>& queue) {
    std::string text = "(";
    for (const auto& request : queue) {
        if (text.size() > 1) text += ", ";
        text += request->description();
    }
    return text + ")";
}

}  // namespace

QXSRequest::QXSRequest(std::shared_ptr<QXSDazodozCoreManager> coreManager,
                       std::weak_ptr<QXSRequestDelegate> delegate, bool useChallenge,
                       std::int32_t productId, std::string url)
    : useChallenge_(useChallenge),
      productId_(productId),
      delegate_(std::move(delegate)),
      url_(std::move(url)),
      coreManager_(std::move(coreManager)) {}

QXSRequest::QXSRequest(std::shared_ptr<QXSDazodozCoreManager> coreManager,
                       std::weak_ptr<QXSRequestDelegate> delegate, bool useChallenge,
                       std::int32_t productId)
    : QXSRequest(coreManager, std::move(delegate), useChallenge, productId,
                 coreManager ? coreManager->environment().vazaUrl() : std::string()) {}

QXSRequest::QXSRequest(std::shared_ptr<QXSDazodozCoreManager> coreManager,
                       std::weak_ptr<QXSRequestDelegate> delegate, std::int32_t productId)
    : QXSRequest(std::move(coreManager), std::move(delegate), true, productId) {}

QXSRequest::~QXSRequest() {
    if (commHandler_) commHandler_->cancel();
}

// ---- The queue ----

void QXSRequest::addToQueue(const std::shared_ptr<QXSRequest>& request) {
    if (!request || request->state_ != State::Created) return;
    // The descriptions name classes and walk the queue: built only for a log that shows them.
    const bool logsDebug = VAZLogger::logs(VAZLogger::kDebug);
    if (logsDebug) {
        VAZLogger::debug("Request being added to queue: %s", request->description().c_str());
    }
    auto& queue = queueState().queue;
    request->state_ = State::Waiting;
    if (!queue.empty()) {
        queue.insert(queue.begin(), request);
        if (VAZLogger::logs(VAZLogger::kVerbose)) {
            VAZLogger::verbose("'%s' appended to queue: %s", request->description().c_str(),
                               describeQueue(queue).c_str());
        }
        return;
    }
    if (logsDebug) {
        VAZLogger::debug("New request queue, will be processed immediately. Request: %s",
                         request->description().c_str());
    }
    queue.push_back(request);
    run(request);
}

bool QXSRequest::hasUnfinishedRequests() {
    return !queueState().queue.empty();
}

void QXSRequest::setQueueEmptyDelegate(std::shared_ptr<QXSRequestQueueEmptyDelegate> delegate) {
    queueState().queueEmptyDelegate = std::move(delegate);
}

void QXSRequest::popAllRequestsOfType(const std::type_info& type) {
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("QXSRequest:popAllRequestsOfType: %s", demangledName(type).c_str());
    }
    auto& queue = queueState().queue;
    // The running request keeps its place: it finishes by itself later, and only then may
    // the next one talk to the server.
    auto at = queue.end();
    if (at != queue.begin() && std::prev(at)->get()->isRunning()) {
        const QXSRequest& running = **std::prev(at);
        if (typeid(running) != type) return;
        --at;
    }
    while (at != queue.begin()) {
        const std::shared_ptr<QXSRequest> dropped = *std::prev(at);
        const QXSRequest& last = *dropped;
        if (typeid(last) != type) break;
        // A decision waiting for its turn is the person's: it still goes.
        if (dropped->stepInTurn_ || dropped->keptWhenDropped_) {
            --at;
            continue;
        }
        at = queue.erase(std::prev(at));
        // A waiting request must never start.
        dropped->state_ = State::Finished;
    }
}

void QXSRequest::resetQueueForTesting() {
    abandonQueue();
    queueState().queueEmptyDelegate.reset();
}

void QXSRequest::abandonQueue() {
    auto& state = queueState();
    const auto queue = std::move(state.queue);
    state.queue.clear();
    for (const auto& request : queue) {
        if (request->commHandler_) request->commHandler_->cancel();
        request->commHandler_.reset();
        request->stepInTurn_ = nullptr;
        request->state_ = State::Finished;
    }
}

void QXSRequest::run(const std::shared_ptr<QXSRequest>& request) {
    request->state_ = State::Running;
    if (auto step = std::move(request->stepInTurn_)) {
        request->stepInTurn_ = nullptr;
        step();
        return;
    }
    request->doStart();
}

void QXSRequest::runInTurn(std::function<void()> step) {
    if (isRunning()) {
        step();
        return;
    }
    const auto self = shared_from_this();
    auto& queue = queueState().queue;
    // A request still waiting had spent nothing where it stood: it moves up with the step.
    if (const auto found = std::find(queue.begin(), queue.end(), self); found != queue.end())
        queue.erase(found);
    stepInTurn_ = std::move(step);
    state_ = State::Waiting;
    // Behind the running request and the steps queued before this one; ahead of the
    // requests that have not started.
    auto at = queue.end();
    while (at != queue.begin() &&
           (std::prev(at)->get()->isRunning() || std::prev(at)->get()->stepInTurn_)) {
        --at;
    }
    queue.insert(at, self);
    if (VAZLogger::logs(VAZLogger::kVerbose)) {
        VAZLogger::verbose("'%s' waits for its turn: %s", description().c_str(),
                           describeQueue(queue).c_str());
    }
    if (queue.back() == self) run(self);
}

void QXSRequest::requestCompleteProcessQueue(const std::shared_ptr<QXSRequest>& request,
                                             bool wasRunning) {
    auto& state = queueState();
    auto& queue = state.queue;
    const auto found = std::find(queue.begin(), queue.end(), request);
    const bool wasQueued = found != queue.end();
    if (wasQueued) {
        if (VAZLogger::logs(VAZLogger::kVerbose)) {
            VAZLogger::verbose("QXSRequest:requestCompleteProcessQueue. Removing object: %s",
                               request->description().c_str());
        }
        queue.erase(found);
    }
    // A request that was neither queued nor talking to the server changes nothing.
    if (!wasQueued && !wasRunning) return;

    if (queue.empty()) {
        if (auto delegate = std::move(state.queueEmptyDelegate)) {
            state.queueEmptyDelegate.reset();
            delegate->requestQueueEmpty();
        }
        return;
    }
    // Only the end of the running request frees the server for the next one.
    const std::shared_ptr<QXSRequest> next = queue.back();
    if (!wasRunning || next->state_ != State::Waiting) return;
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("QXSRequest:requestCompleteProcessQueue: starting next request in que: %s",
                         next->description().c_str());
    }
    run(next);
}

// ---- The life of a request ----

void QXSRequest::start() {
    addToQueue(shared_from_this());
}

void QXSRequest::doStart() {
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("Request started processing: %s", description().c_str());
    }
    auto message = createRequest();
    if (!message) {
        failLocally("MessageNotCreated", "The request's message could not be made; nothing sent.");
        return;
    }
    const std::string target = coreManager_ ? coreManager_->environment().vazaUrl() : url_;
    sendExchange(message->messageBuffer, kExchangeMessage, target, std::move(message->sessionKey));
}

void QXSRequest::CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                                       bool responseOk) {
    (void)requestType;
    if (!isRunning()) return;
    VAZLogger::verbose("CommunicationCallback with data: %zu bytes", data ? data->size() : 0);
    dropCommHandler();
    const auto delegate = liveDelegate();
    if (!responseOk || !data) {
        if (delegate) delegate->requestFailed();
        finishRequest();
        return;
    }
    std::shared_ptr<VazaMsg> reply = VazaMsgCreator::parseMsg(*data, replyKey_);
    if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
        VAZLogger::debug("responseMsg: %s", error->description().c_str());
        if (delegate) {
            delegate->responseError(error->errorMessage, error->errorMessageUserFriendly,
                                    error->errorCode);
        }
    } else if (!reply) {
        if (delegate) delegate->responseError(std::nullopt, std::nullopt, 0);
    } else {
        sendCallback(reply);
    }
    finishRequest();
}

void QXSRequest::ShowWaitScreen(std::int32_t requestType) {
    (void)requestType;
    if (const auto delegate = liveDelegate()) delegate->requestSent();
}

void QXSRequest::UpdateWaitScreenMessage(const std::string& message) {
    (void)message;
}

QXSRequest::State QXSRequest::end() {
    const State before = state_;
    state_ = State::Finished;
    return before;
}

void QXSRequest::finishRequest() {
    if (isFinished()) return;
    // The queue may hold the last reference to this request.
    const std::shared_ptr<QXSRequest> self = shared_from_this();
    const State before = end();
    dropCommHandler();
    if (const auto delegate = liveDelegate()) delegate->requestFinished();
    requestCompleteProcessQueue(self, before == State::Running);
}

void QXSRequest::cancel() {
    if (commHandler_) commHandler_->cancel();
    commHandler_.reset();
    stepInTurn_ = nullptr;
    if (isFinished()) return;
    const State before = end();
    if (before == State::Created) return;
    requestCompleteProcessQueue(shared_from_this(), before == State::Running);
}

std::string QXSRequest::description() const {
    return formatText("%s:{requestType= %lli}", demangledName(typeid(*this)).c_str(),
                      static_cast<long long>(requestType_));
}

// ---- For the subclasses ----

void QXSRequest::sendExchange(const Bytes& body, std::int32_t exchangeType, const std::string& url,
                              std::optional<Bytes> replyKey) {
    replyKey_ = std::move(replyKey);
    if (commHandler_) commHandler_->cancel();
    commHandler_ = std::make_shared<QXSDefaultCommHandler>();
    // The transport reports back to this request, which it keeps alive until then.
    const std::shared_ptr<QXSDefaultCommHandler> transport = commHandler_;
    transport->sendRequest(body, shared_from_this(), exchangeType, url);
}

void QXSRequest::dropCommHandler() {
    commHandler_.reset();
}

void QXSRequest::sendEstablishSessionExchange(UserManager& userManager,
                                              const QXSDazodozCoreManager& coreManager,
                                              const Bytes& requestKey, const std::string& hwId,
                                              const EstablishSession& session) {
    auto sealed = EstablishSessionMessage::seal(userManager, coreManager, requestKey, hwId,
                                                policyId(), session);
    if (const auto* failure = std::get_if<EstablishSessionMessage::Failure>(&sealed)) {
        failLocally(failure->error, failure->reason);
        return;
    }
    auto& encrypted = std::get<VazaEncryptedMsg>(sealed);
    sendExchange(encrypted.messageBuffer, kExchangeEstablishSession, url(),
                 std::move(encrypted.sessionKey));
}

std::string QXSRequest::localFailureText() {
    if (StorageSpace::isFull()) {
        VAZLogger::error("The device's storage is full.");
        return kStorageFullText;
    }
    return kRequestFailedText;
}

void QXSRequest::failLocally(const std::string& error, const std::string& reason) {
    VAZLogger::error("%s: %s", description().c_str(), reason.c_str());
    postLocalError(error, localFailureText());
}

void QXSRequest::postLocalError(const std::string& error, const std::string& userText) {
    MainLoop::main().post([self = shared_from_this(), error, userText] {
        if (!self->isRunning()) return;
        self->tellLocalError(error, userText);
        self->finishRequest();
    });
}

void QXSRequest::tellLocalError(const std::string& error, const std::string& userText) {
    if (const auto delegate = liveDelegate()) delegate->responseError(error, userText, 0);
}
