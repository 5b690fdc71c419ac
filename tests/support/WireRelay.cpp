#include "WireRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "HttpClient.h"
#include "TestServiceEnvironment.h"

namespace {

// Beyond these a message is not one of a test's, and its connection closes.
constexpr std::size_t kLongestHead = 64 * 1024;
constexpr std::size_t kLargestBody = 16 * 1024 * 1024;

constexpr std::string_view kAnswer500 =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: "
    "22\r\n\r\nInternal Server Error\n";
constexpr std::string_view kAnswerEmpty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool containsText(std::string_view text, std::string_view word) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (sameText(text.substr(at, word.size()), word)) return true;
    }
    return false;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A message's start line and header fields.
struct Head {
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> fields;

    std::optional<std::string> field(std::string_view name) const {
        for (const auto& [key, value] : fields) {
            if (sameText(key, name)) return value;
        }
        return std::nullopt;
    }
    bool closesConnection() const {
        const auto connection = field("Connection");
        return connection && containsText(*connection, "close");
    }
    bool chunked() const {
        const auto encoding = field("Transfer-Encoding");
        return encoding && containsText(*encoding, "chunked");
    }
    // The announced length; none where there is none or it does not read.
    std::optional<std::size_t> length() const {
        const auto text = field("Content-Length");
        if (!text) return std::nullopt;
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
        return value;
    }
};

// `text` up to and with its empty line.
std::optional<Head> parseHead(std::string_view text) {
    Head head;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 2);
        if (line.empty()) break;
        if (first) {
            head.startLine = line;
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        head.fields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    if (head.startLine.empty()) return std::nullopt;
    return head;
}

// The status of an answer's start line, 0 when it does not read.
int statusOf(const Head& head) {
    const auto space = head.startLine.find(' ');
    if (head.startLine.rfind("HTTP/", 0) != 0 || space == std::string::npos) return 0;
    int status = 0;
    const char* from = head.startLine.data() + space + 1;
    std::from_chars(from, head.startLine.data() + head.startLine.size(), status);
    return status;
}

// One side of a relayed connection: TLS over a blocking socket, with what has been read and
// not yet used. The socket itself belongs to the link.
class End {
  public:
    End(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
    ~End() { SSL_free(ssl_); }
    End(const End&) = delete;
    End& operator=(const End&) = delete;

    int fd() const { return fd_; }
    bool hasBuffered() const { return !buffer_.empty() || SSL_pending(ssl_) > 0; }

    // The next head, up to and with its empty line; false where the stream ends first.
    bool readHead(std::string& head) {
        for (;;) {
            const auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = buffer_.substr(0, end + 4);
                buffer_.erase(0, end + 4);
                return true;
            }
            if (buffer_.size() > kLongestHead || !fill()) return false;
        }
    }

    // Appends `count` bytes to `into`.
    bool readExactly(std::size_t count, std::string& into) {
        while (buffer_.size() < count) {
            if (!fill()) return false;
        }
        into.append(buffer_, 0, count);
        buffer_.erase(0, count);
        return true;
    }

    // Appends one line with its CRLF to `into`; `line` is the line without it.
    bool readLine(std::string& into, std::string& line) {
        for (;;) {
            const auto end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                into.append(buffer_, 0, end + 2);
                buffer_.erase(0, end + 2);
                return true;
            }
            if (buffer_.size() > kLongestHead || !fill()) return false;
        }
    }

    // Appends everything up to the end of the stream.
    void readToEnd(std::string& into) {
        while (into.size() + buffer_.size() <= kLargestBody && fill()) {
        }
        into += buffer_;
        buffer_.clear();
    }

    // Whether the stream has ended, without waiting: what came may have been TLS's own
    // records (a TLS 1.3 server sends its session tickets after the handshake), not an end.
    bool endedWithoutWaiting() {
        const int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        ERR_clear_error();
        char byte = 0;
        const int read = SSL_peek(ssl_, &byte, 1);
        const int error = read > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, read);
        ::fcntl(fd_, F_SETFL, flags);
        ERR_clear_error();
        // Bytes nobody asked for end the connection as well: they are no answer.
        return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
    }

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const int written = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

  private:
    bool fill() {
        char chunk[16384];
        const int read = SSL_read(ssl_, chunk, sizeof chunk);
        if (read <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(read));
        return true;
    }

    SSL* const ssl_;
    const int fd_;
    std::string buffer_;
};

// Appends the body `head` announces to `message`; `bytes` is its length without the framing.
// `toTheEnd`: a body without length or chunks runs to the end of the stream (an answer's),
// rather than being none (a request's).
bool readBody(End& from, const Head& head, bool toTheEnd, std::string& message,
              std::size_t& bytes) {
    bytes = 0;
    if (head.chunked()) {
        for (;;) {
            std::string line;
            if (!from.readLine(message, line)) return false;
            std::size_t size = 0;
            const std::string_view digits =
                trimmed(std::string_view(line).substr(0, line.find(';')));
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
            if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
                return false;
            if (size == 0) {
                // Trailer fields, up to the empty line.
                do {
                    if (!from.readLine(message, line)) return false;
                } while (!line.empty());
                return true;
            }
            if (size > kLargestBody - bytes || !from.readExactly(size + 2, message)) return false;
            bytes += size;
        }
    }
    if (const auto length = head.length()) {
        if (*length > kLargestBody) return false;
        bytes = *length;
        return from.readExactly(*length, message);
    }
    if (head.field("Content-Length")) return false;  // a length that does not read
    if (toTheEnd) {
        const std::size_t before = message.size();
        from.readToEnd(message);
        bytes = message.size() - before;
    }
    return true;
}

void blockBrokenPipe() {
    // A write to a connection the peer has closed raises SIGPIPE, which would end the test
    // process; blocked on the relay's threads, the write fails instead.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    noDelay(fd);
    return fd;
}

}  // namespace

const char* nameOf(WireRelay::Fault fault) {
    switch (fault) {
        case WireRelay::Fault::DropBeforeTheService:
            return "dropped before the service";
        case WireRelay::Fault::DropAfterTheService:
            return "dropped after the service answered";
        case WireRelay::Fault::Answer500:
            return "answered 500 by the relay";
        case WireRelay::Fault::AnswerEmpty:
            return "answered empty by the relay";
        case WireRelay::Fault::Delay:
            return "delayed";
    }
    return "?";
}

struct WireRelay::State {
    // Where an exchange is.
    enum class Stage { Arrived, WithTheService, Ended };

    struct Tracked {
        Exchange seen;
        std::chrono::milliseconds delay{0};
        Stage stage = Stage::Arrived;
    };

    struct Armed {
        Fault fault;
        Match match;
        std::chrono::milliseconds delay;
    };

    // One client connection and the server connection made for it. The sockets are closed
    // under the mutex, so that stop() never shuts down a number already given to another.
    struct Link {
        int client = -1;
        int server = -1;
        bool finished = false;
        std::thread thread;
    };

    State(const TestCertificateAuthority& authority, int upstreamPort)
        : upstreamPort(upstreamPort) {
        toClients = SSL_CTX_new(TLS_server_method());
        toServer = SSL_CTX_new(TLS_client_method());
        if (!toClients || !toServer ||
            SSL_CTX_use_certificate(toClients, authority.serverCertificate()) != 1 ||
            SSL_CTX_use_PrivateKey(toClients, authority.serverKey()) != 1 ||
            SSL_CTX_check_private_key(toClients) != 1) {
            freeContexts();
            throw std::runtime_error("relay: TLS set-up failed");
        }
        // The server is believed only under the environment's authority.
        const std::string pem = authority.caPem();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* ca = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        const bool trusted = ca && X509_STORE_add_cert(SSL_CTX_get_cert_store(toServer), ca) == 1;
        X509_free(ca);
        if (!trusted) {
            freeContexts();
            throw std::runtime_error("relay: the authority's certificate cannot be read");
        }
        SSL_CTX_set_verify(toServer, SSL_VERIFY_PEER, nullptr);
    }

    ~State() { freeContexts(); }

    void freeContexts() {
        SSL_CTX_free(toClients);
        SSL_CTX_free(toServer);
        toClients = nullptr;
        toServer = nullptr;
    }

    void listen(int wanted) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(wanted));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) ::close(listener);
            throw std::runtime_error("relay: cannot listen on 127.0.0.1");
        }
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] { acceptLoop(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (const auto& link : links) {
                if (link->client >= 0) ::shutdown(link->client, SHUT_RDWR);
                if (link->server >= 0) ::shutdown(link->server, SHUT_RDWR);
            }
        }
        changed.notify_all();
        ::shutdown(listener, SHUT_RDWR);
        if (acceptor.joinable()) acceptor.join();
        ::close(listener);
        for (const auto& link : links) {
            if (link->thread.joinable()) link->thread.join();
        }
        links.clear();
    }

    void acceptLoop() {
        blockBrokenPipe();
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::list<std::unique_ptr<Link>> ended;
            {
                std::lock_guard lock(mutex);
                if (client < 0 && errno == EINTR && !stopping) continue;
                if (client < 0 || stopping) {
                    if (client >= 0) ::close(client);
                    return;
                }
                noDelay(client);
                for (auto it = links.begin(); it != links.end();) {
                    if ((*it)->finished) {
                        ended.push_back(std::move(*it));
                        it = links.erase(it);
                    } else {
                        ++it;
                    }
                }
                auto link = std::make_unique<Link>();
                link->client = client;
                Link& made = *link;
                links.push_back(std::move(link));
                made.thread = std::thread([this, &made] { serve(made); });
            }
            // Ended links' threads are past their last use of the mutex.
            for (const auto& done : ended) done->thread.join();
        }
    }

    void serve(Link& link) {
        blockBrokenPipe();
        SSL* fromClient = SSL_new(toClients);
        SSL* fromServer = nullptr;
        if (fromClient && SSL_set_fd(fromClient, link.client) == 1 && SSL_accept(fromClient) == 1) {
            // The server is reached under the name the client asked for.
            const char* name = SSL_get_servername(fromClient, TLSEXT_NAMETYPE_host_name);
            const int server = name ? connectToLoopback(upstreamPort) : -1;
            bool opened = false;
            if (server >= 0) {
                std::lock_guard lock(mutex);
                if (!stopping) {
                    link.server = server;
                    opened = true;
                } else {
                    ::close(server);
                }
            }
            fromServer = opened ? SSL_new(toServer) : nullptr;
            if (fromServer && SSL_set_fd(fromServer, link.server) == 1 &&
                SSL_set_tlsext_host_name(fromServer, name) == 1 &&
                SSL_set1_host(fromServer, name) == 1 && SSL_connect(fromServer) == 1) {
                End client(fromClient, link.client);
                End toService(fromServer, link.server);
                fromClient = nullptr;
                fromServer = nullptr;
                relay(client, toService);
            }
        }
        SSL_free(fromClient);
        SSL_free(fromServer);
        ERR_clear_error();
        // Both ends close together, without a TLS close: as a network connection that ends.
        std::lock_guard lock(mutex);
        for (int* fd : {&link.client, &link.server}) {
            if (*fd < 0) continue;
            ::shutdown(*fd, SHUT_RDWR);
            ::close(*fd);
            *fd = -1;
        }
        link.finished = true;
    }

    // The link's exchanges, one after another, until either end closes or a fault closes
    // both.
    void relay(End& client, End& server) {
        // Whether an exchange went over the connection before.
        bool kept = false;
        for (;;) {
            if (!client.hasBuffered()) {
                pollfd ends[2] = {{client.fd(), POLLIN, 0}, {server.fd(), POLLIN, 0}};
                if (::poll(ends, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                // The server closed its idle connection: the client's closes with it, as it
                // would have without the relay.
                if (ends[1].revents != 0 && server.endedWithoutWaiting()) return;
                if (ends[0].revents == 0) continue;
            }
            std::string request;
            if (!client.readHead(request)) return;
            const auto head = parseHead(request);
            if (!head) return;
            const std::size_t index = arrived(*head, kept);
            kept = true;
            std::size_t bodyBytes = 0;
            if (!readBody(client, *head, false, request, bodyBytes)) {
                ended(index, 0);
                return;
            }
            {
                std::lock_guard lock(mutex);
                exchanges[index].seen.bodyBytes = bodyBytes;
            }
            if (!wait(index)) return ended(index, 0);

            std::optional<Fault> fault = goesOn(index);
            if (fault == Fault::DropBeforeTheService) return ended(index, 0);
            if (fault == Fault::Answer500 || fault == Fault::AnswerEmpty) {
                const int status = fault == Fault::Answer500 ? 500 : 200;
                leaves(index, status);
                const bool sent = client.write(status == 500 ? kAnswer500 : kAnswerEmpty);
                ended(index, sent ? status : 0);
                if (!sent || head->closesConnection()) return;
                continue;
            }
            if (!server.write(request)) return ended(index, 0);
            std::string answer;
            int status = 0;
            bool toTheEnd = false;
            bool closes = head->closesConnection();
            // Interim answers travel with the final one.
            do {
                std::string answerHead;
                if (!server.readHead(answerHead)) return ended(index, 0);
                const auto parsed = parseHead(answerHead);
                if (!parsed) return ended(index, 0);
                answer += answerHead;
                status = statusOf(*parsed);
                if (status >= 200) {
                    std::size_t bytes = 0;
                    const bool noBody = sameText(head->startLine.substr(0, 5), "HEAD ") ||
                                        status == 204 || status == 304;
                    toTheEnd = !noBody && !parsed->chunked() && !parsed->length();
                    if (!noBody && !readBody(server, *parsed, true, answer, bytes))
                        return ended(index, 0);
                    closes = closes || toTheEnd || parsed->closesConnection();
                }
            } while (status > 0 && status < 200);
            if (status == 0) return ended(index, 0);

            if (!wait(index)) return ended(index, 0);
            fault = leaves(index, status);
            if (fault == Fault::DropAfterTheService) return ended(index, 0);
            if (fault == Fault::Answer500 || fault == Fault::AnswerEmpty) {
                answer = fault == Fault::Answer500 ? kAnswer500 : kAnswerEmpty;
                status = fault == Fault::Answer500 ? 500 : 200;
            }
            if (!client.write(answer)) return ended(index, 0);
            ended(index, status);
            if (closes) return;
        }
    }

    // Notes the exchange whose head came, and gives it the first waiting fault it matches.
    std::size_t arrived(const Head& head, bool kept) {
        Tracked tracked;
        tracked.seen.overAKeptConnection = kept;
        const std::string& line = head.startLine;
        const auto space = line.find(' ');
        tracked.seen.method = line.substr(0, space);
        std::string target =
            space == std::string::npos ? "" : line.substr(space + 1, line.rfind(' ') - space - 1);
        tracked.seen.path = target.substr(0, target.find('?'));
        const std::string host = head.field("Host").value_or("");
        tracked.seen.host = host.substr(0, host.find(':'));
        std::lock_guard lock(mutex);
        auto chosen = armed.end();
        for (auto it = armed.begin(); it != armed.end(); ++it) {
            const bool matches = (it->match.host.empty() || it->match.host == tracked.seen.host) &&
                                 (it->match.path.empty() || it->match.path == tracked.seen.path);
            if (!matches) continue;
            if (it->match.skip > 0) {
                --it->match.skip;
            } else if (chosen == armed.end()) {
                chosen = it;
            }
        }
        if (chosen != armed.end()) {
            tracked.seen.fault = chosen->fault;
            tracked.delay = chosen->delay;
            armed.erase(chosen);
        }
        exchanges.push_back(std::move(tracked));
        return exchanges.size() - 1;
    }

    // The fault of the exchange whose request is about to go on to the service; unless that
    // fault keeps it from the service, it counts as with the service from now on, so that
    // a fault given meanwhile can no longer keep it away.
    std::optional<Fault> goesOn(std::size_t index) {
        std::lock_guard lock(mutex);
        Tracked& tracked = exchanges[index];
        const std::optional<Fault> fault = tracked.seen.fault;
        if (fault != Fault::DropBeforeTheService && fault != Fault::Answer500 &&
            fault != Fault::AnswerEmpty) {
            tracked.seen.reachedService = true;
            tracked.stage = Stage::WithTheService;
        }
        return fault;
    }

    // The fault of the exchange whose answer is about to go back: no fault given from now on
    // meets it, and it is no longer on its way, since the client may have the answer before
    // the relay says so.
    std::optional<Fault> leaves(std::size_t index, int status) {
        std::lock_guard lock(mutex);
        Tracked& tracked = exchanges[index];
        tracked.stage = Stage::Ended;
        const std::optional<Fault> fault = tracked.seen.fault;
        if (fault == Fault::Answer500) status = 500;
        if (fault == Fault::AnswerEmpty) status = 200;
        tracked.seen.status = fault == Fault::DropAfterTheService ? 0 : status;
        return fault;
    }

    // One way of the exchange: the latency, and a Delay fault's delay. False when the relay
    // stops meanwhile.
    bool wait(std::size_t index) {
        std::unique_lock lock(mutex);
        const auto start = std::chrono::steady_clock::now();
        // The delay is read again at each wake: letDelayedGo() may have ended it.
        for (;;) {
            if (stopping) return false;
            auto hold = latency;
            if (exchanges[index].seen.fault == Fault::Delay) hold += exchanges[index].delay;
            if (std::chrono::steady_clock::now() >= start + hold) return true;
            changed.wait_until(lock, start + hold);
        }
    }

    void ended(std::size_t index, int status) {
        std::function<void(const std::string&)> tell;
        std::string line;
        {
            std::lock_guard lock(mutex);
            Tracked& tracked = exchanges[index];
            tracked.stage = Stage::Ended;
            tracked.seen.status = status;
            tell = log;
            if (tell) {
                const Exchange& seen = tracked.seen;
                line = "#" + std::to_string(index + 1) + " " + seen.method + " " + seen.host +
                       seen.path + " (" + std::to_string(seen.bodyBytes) + " bytes): ";
                const bool relayAnswered =
                    seen.fault == Fault::Answer500 || seen.fault == Fault::AnswerEmpty;
                line += seen.fault ? nameOf(*seen.fault) : "passed";
                if (!status) {
                    line += ", no answer; the connection closes";
                } else if (!relayAnswered) {
                    line += ", answered " + std::to_string(status);
                }
                line += seen.reachedService ? "" : " (the service never saw it)";
                if (seen.overAKeptConnection) line += " [over a kept connection]";
            }
        }
        if (tell) tell(line);
    }

    const int upstreamPort;
    SSL_CTX* toClients = nullptr;
    SSL_CTX* toServer = nullptr;
    int listener = -1;
    int port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::chrono::milliseconds latency{0};
    std::list<Armed> armed;
    std::vector<Tracked> exchanges;
    std::function<void(const std::string&)> log;
    std::list<std::unique_ptr<Link>> links;
};

WireRelay::WireRelay(const TestCertificateAuthority& authority, int upstreamPort, int port)
    : state_(std::make_shared<State>(authority, upstreamPort)) {
    state_->listen(port);
    // The faults here are meant for the exchanges the client makes as it would on any
    // network, kept connections included: a busy machine's pause between two steps must not
    // send a request that acts on a new connection instead (the slow network's own bound is
    // tested through a delaying relay).
    HttpClient::setActingKeptIdleForTesting(std::chrono::seconds(7));
}

WireRelay::WireRelay(TestServiceEnvironment& env)
    : WireRelay(env.authority(), env.server().port()) {
    env.connectThrough(port());
    env_ = &env;
}

WireRelay::~WireRelay() {
    if (env_) env_->connectDirectly();
    state_->stop();
    HttpClient::setActingKeptIdleForTesting(std::nullopt);
}

int WireRelay::port() const {
    return state_->port;
}

void WireRelay::fault(Fault fault, Match match, std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->armed.push_back({fault, std::move(match), delay});
}

bool WireRelay::faultOnItsWay(Fault fault, std::size_t position, std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(state_->mutex);
        State::Tracked* found = nullptr;
        for (State::Tracked& tracked : state_->exchanges) {
            if (tracked.stage == State::Stage::Ended) continue;
            if (position == 0) {
                found = &tracked;
                break;
            }
            --position;
        }
        if (!found) return false;
        if (fault == Fault::DropBeforeTheService && found->stage == State::Stage::WithTheService)
            return false;
        found->seen.fault = fault;
        found->delay = delay;
    }
    state_->changed.notify_all();
    return true;
}

void WireRelay::letDelayedGo() {
    {
        std::lock_guard lock(state_->mutex);
        for (State::Tracked& tracked : state_->exchanges) {
            if (tracked.stage != State::Stage::Ended) tracked.delay = std::chrono::milliseconds(0);
        }
    }
    state_->changed.notify_all();
}

std::size_t WireRelay::onItsWay() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::count_if(state_->exchanges.begin(), state_->exchanges.end(),
                      [](const State::Tracked& t) { return t.stage != State::Stage::Ended; }));
}

std::size_t WireRelay::faultsWaiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->armed.size();
}

std::size_t WireRelay::forgetFaults() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->armed, {}).size();
}

void WireRelay::setLatency(std::chrono::milliseconds eachWay) {
    std::lock_guard lock(state_->mutex);
    state_->latency = eachWay;
}

std::vector<WireRelay::Exchange> WireRelay::exchanges() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Exchange> all;
    for (const State::Tracked& tracked : state_->exchanges) all.push_back(tracked.seen);
    return all;
}

std::size_t WireRelay::exchangesTo(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::count_if(state_->exchanges.begin(), state_->exchanges.end(),
                      [&](const State::Tracked& t) { return t.seen.path == path; }));
}

void WireRelay::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(state_->mutex);
    state_->log = std::move(log);
}
