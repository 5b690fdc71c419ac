#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Bytes.h"
#include "TestCertificateAuthority.h"

namespace httplib {
class Server;
}

// One request as the test server received it.
struct RecordedRequest {
    std::string method;
    std::string host;  // the Host header without a port
    std::string path;
    std::string query;  // the raw query text after "?", if any
    std::multimap<std::string, std::string> headers;
    Bytes body;

    std::string header(const std::string& name) const;
};

struct TestReply {
    int status = 200;
    Bytes body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the server does instead of answering normally, for the next requests.
struct TestFault {
    enum class Kind { None, Delay, DropConnection, Status, GarbageBody };
    Kind kind = Kind::None;
    std::chrono::milliseconds delay{0};  // Delay: wait this long, then answer normally
    int status = 500;                    // Status: answer with this status and the normal body
    int remaining = 1;                   // how many requests it applies to
};

// An HTTPS server on 127.0.0.1 that plays the maker's services for end-to-end tests.
// It serves every host name of its certificate on one port (the client reaches it
// through its connect-to mapping), routes by Host header and path, records every
// request, and can inject faults. Test code only.
//
// Made without an authority it speaks plain http, as a development server may.
class TestServer {
  public:
    using Handler = std::function<TestReply(const RecordedRequest&)>;

    explicit TestServer(const TestCertificateAuthority& authority);
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }

    // Answers requests for `host` whose path is `path` (without the query).
    void route(const std::string& host, const std::string& path, Handler handler);
    void injectFault(TestFault fault);

    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    void start();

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
    std::vector<RecordedRequest> requests_;
    TestFault fault_;
};
