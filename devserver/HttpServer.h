#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bytes.h"
#include "CertificateAuthority.h"

namespace httplib {
class Server;
}

struct ssl_st;

namespace devserver {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string host;  // the Host header without a port
    std::string path;
    std::string query;  // the raw query text after "?", if any
    std::multimap<std::string, std::string> headers;
    Bytes body;
    // The client's port: requests that share it came over one connection.
    int remotePort = 0;
    // Whether the connection's TLS handshake resumed an earlier session.
    bool tlsSessionResumed = false;

    std::string header(const std::string& name) const;
};

struct Reply {
    int status = 200;
    Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The connection closes without the answer, as when the service goes away while the
    // client waits or the network drops the connection (tests). Over TLS not a byte of the
    // answer leaves; over plain http its header fields do, and the body is cut short.
    bool dropConnection = false;
};

// What the server does instead of answering normally, for the next requests (tests).
struct Fault {
    enum class Kind { None, Delay, DropConnection, Status, GarbageBody };
    Kind kind = Kind::None;
    std::chrono::milliseconds delay{0};  // Delay: wait this long, then answer normally
    int status = 500;                    // Status: answer with this status and the normal body
    int remaining = 1;                   // how many requests it applies to
    int skip = 0;                        // how many requests are answered normally first
};

// An HTTPS server on 127.0.0.1 (never another address) that plays the maker's services.
// It serves every host name of its certificate on one port (clients reach it through
// their connect-to mapping), routes by Host header and path, and answers 404 to anything
// else. It can record every request and inject faults, for tests. Made without an
// authority it speaks plain http, as a development server may.
class HttpServer {
  public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    // The largest request body the server takes, far above any request of the services
    // it plays; a larger one is answered 413 Payload Too Large without reaching a handler.
    static constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

    // How long a kept connection waits for its next request before the server ends it.
    static constexpr std::chrono::seconds kIdleTime{10};

    // Listens on `port` of the loopback address, or on a free port for 0; throws when it
    // cannot. Handlers run on the server's own threads. A kept connection ends after
    // `idleTime` without a request (whole seconds; tests shorten it).
    explicit HttpServer(const CertificateAuthority& authority, int port = 0,
                        std::chrono::seconds idleTime = kIdleTime);
    // The same over plain http.
    explicit HttpServer(int port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }

    // Answers requests for `host` whose path is `path` (without the query). Of several
    // routes for the same host and path, the one added last answers.
    void route(const std::string& host, const std::string& path, Handler handler);
    void injectFault(Fault fault);

    // Whether requests are kept for requests(); on until switched off.
    void setRecording(bool recording);
    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until the server has ended at least `count` connections with a TLS close
    // (close_notify): kept connections idle for too long, and those closed after an answer
    // or a dropped one. False on time-out.
    bool waitForTlsCloses(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    void start(int port, std::chrono::seconds idleTime);
    static void onTlsEvent(const ssl_st* ssl, int where, int value);
    bool waitFor(const std::function<bool()>& reached, std::chrono::milliseconds timeout) const;

    struct Route {
        std::string host;
        std::string path;
        Handler handler;
    };

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    bool recording_ = true;
    std::vector<RecordedRequest> requests_;
    std::size_t tlsClosesSent_ = 0;
    Fault fault_;
};

}  // namespace devserver
