#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpUrl.h"
#include "PlatformError.h"

class MainLoop;

// The most a reply may bring, header fields and body together, unless a request says
// otherwise. Our services answer with a few kilobytes; a reply beyond this ends the
// exchange with a network error instead of filling memory.
inline constexpr std::size_t kHttpMaxReplyBytes = 4 * 1024 * 1024;

// One exchange to carry.
struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::uint8_t> body;  // sent as is for POST; no content type is added
    std::vector<std::pair<std::string, std::string>> headers;
    // For the whole exchange, from connecting to the last byte of the reply.
    std::chrono::milliseconds timeout{std::chrono::seconds(40)};
    // The limit for the reply's header fields and body together.
    std::size_t maxReplyBytes = kHttpMaxReplyBytes;
    // Whether a second copy of the request does the server no harm: it only reads. Such a
    // request may go on a connection kept idle for several seconds, and where that
    // connection closes before any answer it goes out again on a new one. Any other request
    // may act at the server, and goes out once: on a kept connection only while that has
    // been idle for under a second, so that it arrives before the server ends the connection
    // for idleness also over a slow network; else on a new connection.
    bool repeatable = false;
};

// What came back. An exchange either fails (error set) or delivers whatever status
// and body the server sent; the client does not judge the status. A failed exchange
// may still carry the header fields that arrived before it broke off.
struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
    std::optional<PlatformError> error;
    // Whether the request may have reached the server. False only for a failure before any
    // of it went out: no connection (a name not found, a connection refused or timed out), a
    // TLS handshake that failed, an address refused. The server cannot have acted on such a
    // request; on any other failure it may have.
    bool requestWentOut = false;

    bool ok() const { return !error.has_value(); }
    // Every value of the header field `name` (any case), in arrival order.
    std::vector<std::string> headerValues(std::string_view name) const;
};

// Traffic for `host`:`port` goes to `address`:`addressPort` instead, with the URL's host
// name still used for TLS and the Host header.
struct HttpConnectTo {
    std::string host;
    int port = 443;
    std::string address;
    int addressPort = 443;
};

// How connections are made. Peer and host name verification are always on: the
// system's trusted authorities plus the ones in `extraCaBundles` (PEM files).
struct HttpConnectionSettings {
    std::vector<std::filesystem::path> extraCaBundles;
    std::vector<HttpConnectTo> connectTo;
    // Plain http is refused unless this is set; only an environment the deployment
    // marks as a development environment sets it.
    bool plainHttpAllowed = false;
};

// The HTTP client of the process. One worker thread carries every exchange; each
// outcome is posted to the main loop, so completions run there, one at a time.
class HttpClient {
  public:
    using TaskId = std::uint64_t;
    using Completion = std::function<void(HttpResponse)>;

    // The process's client, delivering on MainLoop::main().
    static HttpClient& shared();

    // Whether `error`, an exchange's failure, is one of trust: the server's certificate
    // chain, name or dates could not be verified against the authorities trusted, or the
    // authorities themselves could not be read. Such a server was reached; it is not to be
    // believed.
    static bool isTrustFailure(const PlatformError& error);

    // Tests whose point is a request lost on a kept connection lengthen the idle bound of
    // requests that act, so that a slow machine's pause between two exchanges does not move
    // the request to a new connection; none restores the bound every build uses.
    static void setActingKeptIdleForTesting(std::optional<std::chrono::milliseconds> bound);

    // A client delivering on `loop`, which must outlive it.
    explicit HttpClient(MainLoop& loop);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the exchange; `completion` runs exactly once on the main loop unless the
    // exchange is cancelled first. A URL that is not an absolute https URL (or http URL,
    // where the settings allow plain http) fails without any traffic. Returns the
    // exchange's id, never 0. Call on the main loop's thread; the completion is also
    // released there. The request goes out once: where the connection it went out on
    // closes before any answer, the exchange fails as any lost answer does, since the
    // server may have acted on it. Only a request whose body had not begun to leave, or a
    // repeatable one, is sent again, on a fresh connection. A kept connection idle for
    // longer than the request allows (see HttpRequest::repeatable) is not used, nor one the
    // server has ended before the request went out on it: the request then goes on a new
    // connection.
    TaskId start(HttpRequest request, Completion completion);
    // The same for a request whose URL its caller has already read: `target` is
    // HttpUrl::parse(request.url), which is then not read a second time.
    TaskId start(HttpRequest request, const HttpUrl& target, Completion completion);

    // Whether start() would carry an exchange to `url` under the settings now: an
    // absolute https URL, or an http URL where the settings allow plain http.
    bool isUsableUrl(std::string_view url) const;
    // The same for a URL its caller has already read.
    bool isUsableUrl(const HttpUrl& url) const;

    // Stops the exchange. Once this returns its completion never runs, even when the
    // outcome is already queued on the main loop. False for an id that has already
    // completed or is unknown. Call on the main loop's thread.
    bool cancel(TaskId id);

    // Used by exchanges started from now on. Connections and TLS sessions are kept
    // between exchanges while the settings hold; those made under earlier settings are
    // never used again, and their idle connections close. False when an extra CA bundle
    // cannot be read or holds no certificate (it is logged; the other settings still
    // apply, and servers that only that bundle would vouch for are refused).
    bool setConnectionSettings(HttpConnectionSettings settings);
    HttpConnectionSettings connectionSettings() const;

    // For tests: the settings set from now on trust the authorities in `file` as the
    // system's, and no folder; no file restores libcurl's built-in bundle and folder. Each
    // set of settings reads the system's authorities once, before its first connection.
    void setSystemAuthoritiesForTesting(std::optional<std::filesystem::path> file);

    // For benchmarks and tests: while set, `server` answers every exchange that start()
    // would carry, on the caller's thread inside start(), with no traffic at all; the
    // outcome still reaches the completion through the main loop. An empty function
    // restores the network.
    using LocalServer = std::function<HttpResponse(const HttpRequest&)>;
    void setLocalServerForTesting(LocalServer server);

    // How many outcomes the worker has handed to the main loop so far.
    std::uint64_t postedOutcomeCountForTesting() const;
    // How many exchanges are started and neither completed nor cancelled.
    std::size_t openExchangeCountForTesting() const;
    // Cancels every open exchange, as cancel() does each. A test that drops the main
    // loop's tasks calls it first: an outcome already posted would be dropped with them,
    // and its exchange would then count as open for the rest of the process.
    void cancelAllForTesting();

  private:
    // start() with the URL read; no target when it does not read as an http(s) URL.
    TaskId startReadUrl(HttpRequest request, const HttpUrl* target, Completion completion);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
