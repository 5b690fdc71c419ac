#include "HttpServer.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace devserver {

namespace {

// Workers of the server's pool; see start().
constexpr std::size_t kWorkers = 64;
// How long the reading of a request may take, the TLS handshake included; see start().
constexpr time_t kReadTimeoutSeconds = HttpServer::kIdleTime.count();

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

// How long a connection answered before its body was read goes on taking what the client
// still sends: while it stays silent for kDrainIdle, and for kDrainAll at most.
constexpr std::chrono::seconds kDrainIdle{5};
constexpr std::chrono::seconds kDrainAll{30};

bool isChunked(const httplib::Request& request) {
    return equalsIgnoringCase(request.get_header_value("Transfer-Encoding"), "chunked");
}

// What an announced length says of the body: it fits the cap, it is past the cap, or it is
// no length at all (such as "-1", which the library would read as a huge one). A chunked
// body announces none: the library passes over the length.
enum class Announced { Fits, PastCap, Invalid };

Announced announcedLength(const httplib::Request& request) {
    if (!request.has_header("Content-Length") || isChunked(request)) return Announced::Fits;
    const std::string length = request.get_header_value("Content-Length");
    if (length.empty() || !std::all_of(length.begin(), length.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return Announced::Invalid;
    }
    // Too many digits to read count as past the cap: strtoull gives its largest value.
    return std::strtoull(length.c_str(), nullptr, 10) > HttpServer::kMaxRequestBytes
               ? Announced::PastCap
               : Announced::Fits;
}

// Reads and throws away what the client still sends on `fd`, until it closes, stays silent
// or the bound runs out. Closing a socket with unread data resets the connection, and the
// reset can reach the client before it has read the answer: a client that sends its whole
// body before reading would get a broken connection instead.
void drain(int fd) {
    const auto end = std::chrono::steady_clock::now() + kDrainAll;
    char discarded[16384];
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        const auto wait = std::min<std::chrono::steady_clock::duration>(end - now, kDrainIdle);
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(
            &readable, 1,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const ssize_t n = ::recv(fd, discarded, sizeof(discarded), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return;
        }
    }
}

// Answers `status` and closes the connection without reading more of the request. Over
// TLS, the answer is written whole first and what the client still sends is then drained
// before the library closes the connection. Over plain http the request shows no way to
// its connection, which then closes at once.
void answerAndClose(const httplib::Request& request, httplib::Response& response, int status,
                    const std::string& text) {
    response.status = status;
    response.set_header("Connection", "close");
    const int fd = request.ssl != nullptr ? SSL_get_fd(request.ssl) : -1;
    if (fd < 0) {
        response.set_content(text, "text/plain");
        return;
    }
    // The body goes out from the provider, after the headers; its announced length lets the
    // client read the whole answer before the drain ends.
    response.set_content_provider(
        text.size(), "text/plain",
        [text, fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset + length > text.size() || !sink.write(text.data() + offset, length)) {
                return false;
            }
            drain(fd);
            return true;
        });
}

void answerTooLarge(const httplib::Request& request, httplib::Response& response) {
    answerAndClose(request, response, 413, "The request body is too large.\n");
}

void answerBadRequest(const httplib::Request& request, httplib::Response& response) {
    answerAndClose(request, response, 400, "The request cannot be read.\n");
}

// A chunked body read from the connection's TLS object, which the library shows in the
// request only to be looked at. The handler runs on the connection's own thread between
// the library's reads, and the library keeps nothing of the stream itself; read exactly to
// the body's end, the stream stays where the library would have left it. Reading it here
// sees each chunk's announced size, so that a chunk past the cap is answered at once
// instead of after the client has sent it, or after the read timeout when it never does.
class ChunkedBody {
  public:
    enum class Outcome { Read, PastCap, Malformed };

    // Each read waits for the client as long as the library's own reads do.
    ChunkedBody(SSL* ssl, time_t readTimeoutSeconds) : ssl_(ssl) {
        const timeval timeout{readTimeoutSeconds, 0};
        ::setsockopt(SSL_get_fd(ssl), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }

    Outcome read(std::string& body) {
        for (;;) {
            std::string line;
            if (!readLine(line)) return Outcome::Malformed;
            // The size in hexadecimal, then any extensions after ';' and optional blanks.
            std::string size = line.substr(0, line.find(';'));
            while (!size.empty() && (size.back() == ' ' || size.back() == '\t')) size.pop_back();
            std::size_t length = 0;
            if (size.empty() || size.size() > 8) return Outcome::Malformed;
            for (const char c : size) {
                const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                  : c >= 'a' && c <= 'f'                      ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F'                      ? c - 'A' + 10
                                                                              : -1;
                if (digit < 0) return Outcome::Malformed;
                length = length * 16 + static_cast<std::size_t>(digit);
            }
            if (length == 0) {
                // The trailer fields, which nothing here uses, up to an empty line.
                for (;;) {
                    if (!readLine(line)) return Outcome::Malformed;
                    if (line.empty()) return Outcome::Read;
                }
            }
            if (length > HttpServer::kMaxRequestBytes - body.size()) return Outcome::PastCap;
            const std::size_t start = body.size();
            body.resize(start + length);
            if (!readExactly(body.data() + start, length)) return Outcome::Malformed;
            if (!readLine(line) || !line.empty()) return Outcome::Malformed;
        }
    }

  private:
    // One line without its CRLF; false on a failed read or a line past a sane length.
    bool readLine(std::string& line) {
        line.clear();
        for (char c = 0; line.size() <= kLongestLine;) {
            if (!readExactly(&c, 1)) return false;
            if (c == '\n') {
                if (line.empty() || line.back() != '\r') return false;
                line.pop_back();
                return true;
            }
            line += c;
        }
        return false;
    }

    bool readExactly(char* into, std::size_t length) {
        while (length > 0) {
            const int n =
                SSL_read(ssl_, into, static_cast<int>(std::min<std::size_t>(length, 16384)));
            if (n <= 0) return false;
            into += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static constexpr std::size_t kLongestLine = 4096;
    SSL* const ssl_;
};

// Closes the connection under `ssl` without a byte of the answer, as a network that drops
// it does: the client sees the connection end where it waits for the status line. A reply
// cut after its header fields would not do, since a client that has read any of an answer
// knows the request arrived. What the library still writes goes nowhere, so that it never
// writes to the closed socket (which would raise SIGPIPE in the test process).
// False when it cannot.
bool cutWithoutAnswer(SSL* ssl) {
    BIO* nowhere = BIO_new(BIO_s_null());
    if (nowhere == nullptr) return false;
    SSL_set0_wbio(ssl, nowhere);
    ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
    return true;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

HttpServer::HttpServer(const CertificateAuthority& authority, int port,
                       std::chrono::seconds idleTime)
    : server_(std::make_unique<httplib::SSLServer>(authority.serverCertificate(),
                                                   authority.serverKey())) {
    if (!server_->is_valid()) throw std::runtime_error("HTTPS server: TLS set-up failed");
    SSL_CTX* context = static_cast<httplib::SSLServer&>(*server_).ssl_context();
    SSL_CTX_set_app_data(context, this);
    SSL_CTX_set_info_callback(context, onTlsEvent);
    start(port, idleTime);
}

HttpServer::HttpServer(int port) : server_(std::make_unique<httplib::Server>()) {
    start(port, kIdleTime);
}

void HttpServer::onTlsEvent(const ssl_st* ssl, int where, int value) {
    // An alert's value holds its level in the high byte and its description in the low one.
    if ((where & SSL_CB_ALERT) == 0 || (where & SSL_CB_WRITE) == 0 ||
        (value & 0xff) != SSL_AD_CLOSE_NOTIFY) {
        return;
    }
    auto* server = static_cast<HttpServer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (server == nullptr) return;
    std::lock_guard lock(server->mutex_);
    ++server->tlsClosesSent_;
}

void HttpServer::start(int port, std::chrono::seconds idleTime) {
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
        if (reply.dropConnection) fault.kind = Fault::Kind::DropConnection;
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
                if (request.ssl == nullptr || !cutWithoutAnswer(const_cast<SSL*>(request.ssl))) {
                    // Over plain http the request shows no way to its connection: promise a
                    // body, then give up, and the connection closes mid-reply.
                    response.set_content_provider(
                        1024, "application/octet-stream",
                        [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                }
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
    // The library waits this long (kIdleTime, unless a test shortens it) for each request on
    // a connection, the first one after the TLS handshake included: a client on a busy machine can
    // be held off the processor for seconds in between, and a shorter wait closed connections under
    // clients about to send. Stopping waits for every open connection to end, and an idle kept
    // connection ends only when this runs out or its client closes it, as the application does when
    // it ends.
    server_->set_keep_alive_timeout(idleTime.count());
    // As long as kIdleTime for the TLS handshake and the reading of a request, which the
    // library bounds by its read timeout (five seconds unless set): a handshake under load, with
    // its client held off the processor, took longer, and its connection was closed under it.
    server_->set_read_timeout(kReadTimeoutSeconds, 0);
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
    // and one sent in chunks is answered 413 once a chunk's size takes it past the cap, its
    // connection closed.
    server_->set_payload_max_length(kMaxRequestBytes);
    // Answered as soon as its headers are in: the library would first read the announced
    // length and throw it away, and for a body that never comes whole wait out its read
    // timeout before answering. A length that is none is answered 400, not taken as a huge
    // one.
    server_->set_pre_routing_handler(
        [serve](const httplib::Request& request, httplib::Response& response) {
            switch (announcedLength(request)) {
                case Announced::PastCap:
                    answerTooLarge(request, response);
                    return httplib::Server::HandlerResponse::Handled;
                case Announced::Invalid:
                    answerBadRequest(request, response);
                    return httplib::Server::HandlerResponse::Handled;
                case Announced::Fits:
                    break;
            }
            if (!isChunked(request) || request.ssl == nullptr) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            std::string body;
            switch (ChunkedBody(const_cast<SSL*>(request.ssl), kReadTimeoutSeconds).read(body)) {
                case ChunkedBody::Outcome::PastCap:
                    answerTooLarge(request, response);
                    break;
                case ChunkedBody::Outcome::Malformed:
                    answerBadRequest(request, response);
                    break;
                case ChunkedBody::Outcome::Read:
                    serve(request, std::move(body), response);
                    break;
            }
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
            answerTooLarge(request, response);
            return;
        }
        if (!read) {
            answerBadRequest(request, response);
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
    return waitFor([&] { return requests_.size() >= count; }, timeout);
}

bool HttpServer::waitForTlsCloses(std::size_t count, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return tlsClosesSent_ >= count; }, timeout);
}

bool HttpServer::waitFor(const std::function<bool()>& reached,
                         std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            if (reached()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace devserver
