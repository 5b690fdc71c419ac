#include "HttpServer.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace devserver {

namespace {

// Workers of the server's pool; see start().
constexpr std::size_t kWorkers = 64;
// How long a connection waits for its next request; see start().
constexpr time_t kKeepAliveSeconds = 10;

std::string hostWithoutPort(const std::string& host) {
    if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether `request` announces a body longer than the cap, read as the library reads the
// announced length. A chunked body announces none (the library passes over the length),
// and its reader stops at the cap.
bool announcesBodyPastCap(const httplib::Request& request) {
    if (!request.has_header("Content-Length") ||
        equalsIgnoringCase(request.get_header_value("Transfer-Encoding"), "chunked")) {
        return false;
    }
    const std::string length = request.get_header_value("Content-Length");
    return std::strtoull(length.c_str(), nullptr, 10) > HttpServer::kMaxRequestBytes;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

HttpServer::HttpServer(const CertificateAuthority& authority, int port)
    : server_(std::make_unique<httplib::SSLServer>(authority.serverCertificate(),
                                                   authority.serverKey())) {
    if (!server_->is_valid()) throw std::runtime_error("HTTPS server: TLS set-up failed");
    start(port);
}

HttpServer::HttpServer(int port) : server_(std::make_unique<httplib::Server>()) {
    start(port);
}

void HttpServer::start(int port) {
    auto serve = [this](const httplib::Request& request, std::string body,
                        httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.host = hostWithoutPort(request.get_header_value("Host"));
        recorded.path = request.path;
        const auto question = request.target.find('?');
        if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
        for (const auto& [key, value] : request.headers) recorded.headers.emplace(key, value);
        recorded.body.assign(body.begin(), body.end());
        recorded.remotePort = request.remote_port;
        recorded.tlsSessionResumed = request.ssl != nullptr && SSL_session_reused(request.ssl) == 1;

        Handler handler;
        Fault fault;
        {
            std::lock_guard lock(mutex_);
            if (recording_) requests_.push_back(recorded);
            for (const Route& route : routes_) {
                if (route.host == recorded.host && route.path == recorded.path)
                    handler = route.handler;
            }
            if (fault_.kind != Fault::Kind::None && fault_.skip > 0) {
                --fault_.skip;
            } else if (fault_.kind != Fault::Kind::None && fault_.remaining > 0) {
                fault = fault_;
                if (--fault_.remaining == 0) fault_ = Fault{};
            }
        }

        Reply reply;
        if (handler) {
            reply = handler(recorded);
        } else {
            reply.status = 404;
        }
        switch (fault.kind) {
            case Fault::Kind::Delay:
                std::this_thread::sleep_for(fault.delay);
                break;
            case Fault::Kind::Status:
                reply.status = fault.status;
                break;
            case Fault::Kind::GarbageBody:
                reply.body = Bytes{0x3C, 0x68, 0x74, 0x6D, 0x6C, 0x3E, 0x00, 0xFF, 0x13};
                break;
            case Fault::Kind::DropConnection:
                // Promise a body, then give up: the connection closes mid-reply.
                response.set_content_provider(
                    1024, "application/octet-stream",
                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            case Fault::Kind::None:
                break;
        }
        response.status = reply.status;
        // The binary service answers octet streams; a handler may name another type.
        std::string contentType = "application/octet-stream";
        for (const auto& [name, value] : reply.headers) {
            if (equalsIgnoringCase(name, "Content-Type")) {
                contentType = value;
            } else {
                response.set_header(name, value);
            }
        }
        response.set_content(std::string(reply.body.begin(), reply.body.end()), contentType);
    };
    // The library waits this long for each request on a connection, the first one after the
    // TLS handshake included: a client on a busy machine can be held off the processor for
    // seconds in between, and a shorter wait closed connections under clients about to
    // send. Stopping waits for every open connection to end, and an idle kept connection
    // ends only when this runs out or its client closes it, as the application does when
    // it ends.
    server_->set_keep_alive_timeout(kKeepAliveSeconds);
    // The same for the TLS handshake and the reading of a request, which the library bounds
    // by its read timeout (five seconds unless set): a handshake under load, with its
    // client held off the processor, took longer, and its connection was closed under it.
    server_->set_read_timeout(kKeepAliveSeconds, 0);
    // A kept connection carries a client's exchanges one after another; each reply goes
    // out at once, without waiting for the last one's acknowledgement.
    server_->set_keep_alive_max_count(100);
    server_->set_tcp_nodelay(true);
    // Each kept connection holds a worker until it has been idle for the keep-alive time;
    // with the library's default of eight, a ninth client waited for one to let go. The pool
    // is sized for the connections the clients of a development machine keep.
    // The library takes the pool it is handed and deletes it when it stops.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // A body is read only up to the cap: one announced as larger is answered 413 unread,
    // and one sent in chunks is answered 413 once it passes the cap, its connection closed.
    server_->set_payload_max_length(kMaxRequestBytes);
    // Answered as soon as its headers are in: the library would first read the announced
    // length and throw it away, and for a body that never comes whole wait out its read
    // timeout before answering.
    server_->set_pre_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            if (!announcesBodyPastCap(request)) return httplib::Server::HandlerResponse::Unhandled;
            response.status = 413;
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        });
    server_->Get(".*", [serve](const httplib::Request& request, httplib::Response& response) {
        serve(request, request.body, response);
    });
    server_->Post(".*", [serve](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
        std::string body;
        bool tooLarge = false;
        const bool read = reader([&](const char* data, std::size_t length) {
            if (length > kMaxRequestBytes - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        // The library answers a body announced as larger than the cap 413 itself.
        if (tooLarge || response.status == 413) {
            response.status = 413;
            response.set_header("Connection", "close");
            return;
        }
        if (!read) {
            response.status = 400;
            response.set_header("Connection", "close");
            return;
        }
        serve(request, std::move(body), response);
    });

    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    if (port_ <= 0) throw std::runtime_error("HTTP server: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void HttpServer::route(const std::string& host, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({host, path, std::move(handler)});
}

void HttpServer::injectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void HttpServer::setRecording(bool recording) {
    std::lock_guard lock(mutex_);
    recording_ = recording;
}

std::vector<RecordedRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            if (requests_.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace devserver
