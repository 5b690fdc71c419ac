/*
 * Carries one HTTP exchange at a time and turns its outcome into a single callback. The three
 * public senders log the address and meet in send(), which cancels a running task, parses the URL
 * once, attaches the stored cookies and starts the client. The completion leads to finished(),
 * which stores a session cookie from the reply, frees the transport for reuse and then tells the
 * caller. The parsed address stays in a member between the two, so the cookie is filed under the
 * host that was asked. The timeout and the trust flag are shared by all transports of the process.
 */
#include "QXSDefaultCommHandler.h"

#include <atomic>
#include <cctype>

#include "AsciiText.h"
#include "HttpCookieStore.h"
#include "HttpUrl.h"
#include "PlatformLog.h"
#include "VAZLogger.h"

namespace {

// Main thread only, as every transport's completion.
bool lastExchangeUntrusted_ = false;

// Holds the plain count, 40000 for the default of 40 seconds, in an atomic so that a change and a
// read on different threads do not race.
std::atomic<std::chrono::milliseconds::rep>& timeoutMilliseconds() {
    static std::atomic<std::chrono::milliseconds::rep> value{
        QXSDefaultCommHandler::kDefaultTimeout.count()};
    return value;
}

// A URL for the log, without its query and fragment: those may carry values that are
// nobody's business but the service's.
std::string loggableURL(const std::optional<std::string>& url) {
    if (!url) return "(null)";
    // Cuts at whichever mark comes first: "/a/b?x=1#y" becomes "/a/b". With neither mark the
    // search gives npos and the whole text stays.
    return url->substr(0, url->find_first_of("?#"));
}

}  // namespace

void QXSDefaultCommHandler::setTimeoutForTesting(std::chrono::milliseconds timeout) {
    timeoutMilliseconds().store(timeout.count());
}

std::chrono::milliseconds QXSDefaultCommHandler::timeout() {
    return std::chrono::milliseconds(timeoutMilliseconds().load());
}

void QXSDefaultCommHandler::sendRequest(const Bytes& body, std::shared_ptr<QXSCommunication> caller,
                                        std::int32_t requestType,
                                        const std::optional<std::string>& url) {
    // The level is asked first so that the shortened address is not built when debug logging is
    // off.
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("[%s:sendRequest] Sending POST Request to URL: %s, dataLen: %i",
                         "QXSDefaultCommHandler", loggableURL(url).c_str(),
                         static_cast<int>(body.size()));
    }
    send("POST", url, body, std::move(caller), requestType);
}

void QXSDefaultCommHandler::sendGetRequest(const std::optional<std::string>& url,
                                           std::shared_ptr<QXSCommunication> caller,
                                           std::int32_t requestType) {
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("[%s:sendGetRequest] Sending GET Request to URL: %s",
                         "QXSDefaultCommHandler", loggableURL(url).c_str());
    }
    send("GET", url, {}, std::move(caller), requestType);
}

void QXSDefaultCommHandler::sendReadRequest(const std::optional<std::string>& url,
                                            std::shared_ptr<QXSCommunication> caller,
                                            std::int32_t requestType) {
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("[%s:sendReadRequest] Sending GET Request to URL: %s",
                         "QXSDefaultCommHandler", loggableURL(url).c_str());
    }
    // The final true marks the request as repeatable. The other two senders leave it false, so
    // their requests are not declared fit for a second copy.
    send("GET", url, {}, std::move(caller), requestType, true);
}

std::shared_ptr<QXSDefaultCommHandler> QXSDefaultCommHandler::commHandlerWithRequest(
    const Bytes& body, std::shared_ptr<QXSCommunication> caller, std::int32_t requestType,
    const std::optional<std::string>& url) {
    // Shared ownership must exist before sending, because send() calls shared_from_this().
    auto handler = std::make_shared<QXSDefaultCommHandler>();
    handler->sendRequest(body, std::move(caller), requestType, url);
    return handler;
}

void QXSDefaultCommHandler::send(const char* method, const std::optional<std::string>& url,
                                 const Bytes& body, std::shared_ptr<QXSCommunication> caller,
                                 std::int32_t requestType, bool repeatable) {
    // Zero means no exchange. The old one must go first: its completion would otherwise run
    // finished() later and clear the task and caller of the new one.
    if (task_ != 0) {
        HttpClient::shared().cancel(task_);
        task_ = 0;
    }
    // A weak reference that serves caller(); the callback itself uses the strong one held by the
    // completion.
    caller_ = caller;
    requestType_ = requestType;
    url_ = url.value_or("");
    // Read once for the exchange: for the check, the client, the cookies it carries and the
    // one the reply may bring.
    target_ = url ? HttpUrl::parse(*url) : std::nullopt;

    HttpRequest request;
    request.method = method;
    request.url = url_;
    request.timeout = timeout();
    request.repeatable = repeatable;
    // A missing or unreadable URL leaves target_ empty, and the test stops there before
    // dereferencing it. Body and cookies are attached only once the address has passed.
    const bool usable = target_ && HttpClient::shared().isUsableUrl(*target_);
    if (usable) {
        request.body = body;
        request.headers = HttpCookieStore::shared().cookieHeaderFieldsForURL(*target_);
    } else {
        VAZLogger::error("QXSDefaultCommHandler: no usable URL; nothing is sent.");
        // The client refuses the empty address without any traffic and reports it on
        // the main loop, where a cancel can still stop it.
        request.url.clear();
    }
    // The completion alone keeps the caller alive: the HTTP client drops it, and with it
    // the caller, when the exchange is cancelled.
    auto completion = [self = shared_from_this(), caller](HttpResponse response) {
        self->finished(std::move(response), caller);
    };
    // finished() sets task_ to zero, so this assignment relies on the completion running after
    // start() has returned.
    task_ = usable ? HttpClient::shared().start(std::move(request), *target_, std::move(completion))
                   : HttpClient::shared().start(std::move(request), std::move(completion));
    // A refused address shows no wait screen; its caller hears only the failure. A null caller is
    // allowed, and the exchange then runs without reporting.
    if (usable && caller) caller->ShowWaitScreen(requestType_);
}

// Calling this with nothing in flight is harmless. The error text and the sent flag of the last
// finished exchange stay readable.
void QXSDefaultCommHandler::cancel() {
    if (task_ != 0) HttpClient::shared().cancel(task_);
    task_ = 0;
    caller_.reset();
}

// A URL that cannot be parsed stores nothing.
void QXSDefaultCommHandler::storeSessionCookie(const HttpResponse& response, std::string_view url) {
    if (const auto target = HttpUrl::parse(url)) storeSessionCookie(response, *target);
}

// Takes each field as one cookie. "JSESSIONID=abc; Path=/app; HttpOnly" gives the value "abc" and
// the path "/app"; the last part has no equals sign and is skipped. Names match in either case,
// and a name repeated within a field takes its later value. Fields that lack either item are
// passed over.
void QXSDefaultCommHandler::storeSessionCookie(const HttpResponse& response,
                                               const HttpUrl& target) {
    for (const std::string& field : response.headerValues("Set-Cookie")) {
        std::optional<std::string> value;
        std::optional<std::string> path;
        std::string_view rest(field);
        while (!rest.empty()) {
            const auto semicolon = rest.find(';');
            const std::string_view part = AsciiText::trimmed(rest.substr(0, semicolon));
            // The last part has no semicolon, and npos + 1 wraps to 0, which would hand back the
            // same text and loop for ever; so the rest is emptied instead.
            rest = semicolon == std::string_view::npos ? std::string_view()
                                                       : rest.substr(semicolon + 1);
            // Splits at the first equals sign, so a value may itself contain more: "a=b=" has the
            // value "b=".
            const auto equals = part.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string name =
                AsciiText::uppercased(AsciiText::trimmed(part.substr(0, equals)));
            const std::string_view text = AsciiText::trimmed(part.substr(equals + 1));
            if (name == "JSESSIONID") value = std::string(text);
            if (name == "PATH") path = std::string(text);
        }
        if (!value || !path) continue;
        // The domain is the host that was asked, since a Domain attribute is not read, and the
        // cookie is marked secure whatever the field says.
        HttpCookie cookie{"JSESSIONID", *value, target.host, *path, true};
        if (!HttpCookieStore::shared().setCookie(cookie)) {
            VAZLogger::warn("Session cookie from %s not kept: it is not a valid cookie.",
                            target.host.c_str());
            continue;
        }
        // The value is the session's credential: only its length is logged.
        VAZLogger::debug(
            "Decoded cookie from NSURLConnection response header and set in shared storage. "
            "JSESSIONID (%zu characters) for %s%s",
            cookie.value.size(), cookie.domain.c_str(), cookie.path.c_str());
    }
}

bool QXSDefaultCommHandler::lastExchangeUntrusted() {
    return lastExchangeUntrusted_;
}

// Runs from the completion, whose captures keep this transport and the caller alive throughout.
// The task is cleared first so that a new send from the callback does not try to cancel the
// exchange that has just ended.
void QXSDefaultCommHandler::finished(HttpResponse response,
                                     const std::shared_ptr<QXSCommunication>& caller) {
    task_ = 0;
    requestWentOut_ = response.requestWentOut;
    // The header fields may have arrived even when the body did not.
    if (target_) storeSessionCookie(response, *target_);

    // The caller is forgotten before it hears the outcome, so that it may send again
    // through this transport from its callback.
    caller_.reset();
    // Set before the callback so that the caller can ask for it there. A success resets it to
    // false; a cancelled exchange never gets here and leaves it as it was.
    lastExchangeUntrusted_ = response.error && HttpClient::isTrustFailure(*response.error);
    if (!response.ok()) {
        // Relies on a response that is not ok() carrying an error.
        const PlatformError& error = *response.error;
        errorMessage_ = error.localizedDescription;
        PlatformLog::write("Connection did fail with error. " + error.localizedDescription +
                           " (no recovery options) (no recovery suggestion) " + error.domain +
                           " code " + std::to_string(error.code));
        if (caller) caller->CommunicationCallback(std::nullopt, requestType_, false);
        return;
    }
    // The callback comes last because it may start another exchange, which overwrites the members;
    // nothing here reads them afterwards.
    if (caller) caller->CommunicationCallback(std::move(response.body), requestType_, true);
}
