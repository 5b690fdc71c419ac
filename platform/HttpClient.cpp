#include "HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "AsciiText.h"
#include "HttpUrl.h"
#include "MainLoop.h"
#include "PlatformLog.h"

namespace {

constexpr const char* kErrorDomain = "HttpClient";

// How long a kept connection may have been idle and still carry a request that acts (any
// request not marked repeatable). A server ends a kept connection after an idle time of its
// own, from 5 s (Apache httpd and Node.js by default) to 10 s for the simulated service and
// more; its close takes the network's one-way delay to reach us, and our request as long
// to reach it. A request written after an idle time T arrives at a server idle for T plus
// twice that delay, and one that arrives after the server's close is lost: the server may
// have acted on it or not, so it cannot go out again. The check for a close already waiting
// on the connection (serverEndedKeptConnection) cannot see a close still on its way. Under a
// second leaves a 5 s server room for two seconds each way. The exchanges of one step follow
// each other within milliseconds and still share their connection; after a person's pause
// a request that acts goes on a new connection, which resumes the TLS session.
constexpr std::chrono::milliseconds kActingKeptIdle{1000};
// The bound in force; see HttpClient::setActingKeptIdleForTesting.
std::atomic<std::int64_t> actingKeptIdleMs{kActingKeptIdle.count()};
// The same for a repeatable request, which goes out again on a new connection where a kept
// one turns out closed: under eight seconds, as libcurl counts whole seconds (7.9 s idle
// counts as 7), which keeps it under the simulated service's idle time.
constexpr long kKeptConnectionIdleSeconds = 7;

bool isHeaderSafe(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Where the system's authorities are read from: libcurl's built-in bundle and folder
// unless a test names a file of its own.
struct SystemAuthorities {
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> folder;
};

// The authorities every connection made under one set of connection settings trusts: the
// system's and the settings' extra bundles, in one store made once and shared by those
// connections. Read for each connection instead, inside its TLS handshake, the system's
// bundle cost a busy machine more than ten seconds, and servers gave up on handshakes that
// took that long. The extra bundles are parsed when the settings are set; the store is made
// on the worker thread before the first connection that uses it, and used only there.
class TrustStore {
  public:
    explicit TrustStore(SystemAuthorities system) : system_(std::move(system)) {}
    ~TrustStore() {
        X509_STORE_free(store_);
        for (X509* certificate : certificates_) X509_free(certificate);
    }
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Adds the certificates of an extra bundle. False when the file cannot be read or holds
    // no certificate.
    bool addPemFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        std::ostringstream text;
        text << in.rdbuf();
        const std::string pem = text.str();
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
        if (!bio) return false;
        std::size_t found = 0;
        while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            certificates_.push_back(certificate);
            ++found;
        }
        ERR_clear_error();
        return found > 0;
    }

    // The store, made on the first call; null only when OpenSSL cannot make one. Worker
    // thread only. A system bundle that cannot be read is logged and left out: the extra
    // authorities alone are then trusted.
    X509_STORE* store() {
        if (made_) return store_;
        made_ = true;
        store_ = X509_STORE_new();
        if (store_ == nullptr) return nullptr;
        if (system_.file && X509_STORE_load_file(store_, system_.file->c_str()) != 1) {
            PlatformLog::write("HttpClient: the system's authorities in " + system_.file->string() +
                               " cannot be read.");
        }
        if (system_.folder && X509_STORE_load_path(store_, system_.folder->c_str()) != 1) {
            PlatformLog::write("HttpClient: the system's authorities in " +
                               system_.folder->string() + " cannot be read.");
        }
        for (X509* certificate : certificates_) {
            // A certificate the store already holds is not an error worth stopping for.
            X509_STORE_add_cert(store_, certificate);
        }
        ERR_clear_error();
        return store_;
    }

  private:
    const SystemAuthorities system_;
    std::vector<X509*> certificates_;
    X509_STORE* store_ = nullptr;
    bool made_ = false;
};

// The open connections and TLS sessions that exchanges under one set of connection
// settings share, so that the second exchange to a host skips the TCP and TLS handshakes
// (or, when its connection has closed, resumes the TLS session). Settings that change
// start a new pool: a connection or session made under other authorities or another
// connect-to mapping is never used again. Made on any thread before its first use; used
// and ended only on the worker thread, so libcurl needs no locks for it.
class ConnectionPool {
  public:
    ConnectionPool() : share_(curl_share_init()) {
        if (share_ == nullptr) return;
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // Closes the pool's idle connections. Every exchange that used it must have ended.
    ~ConnectionPool() {
        if (share_ != nullptr) curl_share_cleanup(share_);
    }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Null when libcurl could not make one: exchanges then connect afresh.
    CURLSH* handle() const { return share_; }

    // Called for each socket libcurl opens for a connection of the pool.
    void opened(int socket) {
        sockets_.insert(socket);
        lastUsed_.erase(socket);
    }
    // An exchange ended on the pool's connection between those ports: its idle time starts.
    void used(int localPort, int serverPort) {
        const int socket = socketOf(localPort, serverPort);
        if (socket >= 0) lastUsed_[socket] = std::chrono::steady_clock::now();
    }
    // How long the connection on `socket` has been idle since its last exchange ended; none
    // when no exchange is known to have ended on it.
    std::optional<std::chrono::steady_clock::duration> idleFor(int socket) const {
        const auto found = lastUsed_.find(socket);
        if (found == lastUsed_.end()) return std::nullopt;
        return std::chrono::steady_clock::now() - found->second;
    }
    // The socket of the pool's connection between local port `localPort` and the server's
    // port `serverPort`, or -1. libcurl names a connection's ports before a request goes out
    // on it, not its socket. Sockets closed since are forgotten on the way.
    int socketOf(int localPort, int serverPort) {
        for (auto it = sockets_.begin(); it != sockets_.end();) {
            sockaddr_storage local{};
            sockaddr_storage server{};
            socklen_t localLength = sizeof(local);
            socklen_t serverLength = sizeof(server);
            if (::getsockname(*it, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
                lastUsed_.erase(*it);
                it = sockets_.erase(it);
                continue;
            }
            if (::getpeername(*it, reinterpret_cast<sockaddr*>(&server), &serverLength) == 0 &&
                portOf(local) == localPort && portOf(server) == serverPort) {
                return *it;
            }
            ++it;
        }
        return -1;
    }

  private:
    static int portOf(const sockaddr_storage& address) {
        if (address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        if (address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
        return -1;
    }

    CURLSH* const share_;
    // The sockets opened for the pool's connections; some may have closed since.
    std::set<int> sockets_;
    // When the last exchange on each socket ended.
    std::map<int, std::chrono::steady_clock::time_point> lastUsed_;
};

struct Transfer {
    HttpClient::TaskId id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    HttpRequest request;
    HttpResponse response;
    std::shared_ptr<TrustStore> trust;
    // Released after the easy handle, which must leave the pool first.
    std::shared_ptr<ConnectionPool> pool;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Header and body bytes received so far, and whether they went beyond the limit.
    std::size_t received = 0;
    bool tooLarge = false;
    // How much of the request's body has been handed to libcurl.
    std::size_t bodyHanded = 0;
    // How often the request has been about to go out, and whether it was refused a second
    // time out.
    int attempts = 0;
    bool resendRefused = false;
    // How many connections libcurl had made for the exchange when the request was last about
    // to go out: none more since then means it is about to go out on a kept connection.
    long connectsSeen = 0;
    // Whether the kept connection the request was about to go out on had been ended by the
    // server before a byte of the request went out on it, and whether the exchange has
    // started again on a new connection for that reason (once at most).
    bool keptConnectionEnded = false;
    bool startedAgain = false;
    // Whether the kept connection the request was about to go out on had been idle for
    // longer than the request allows (the exchange then starts again, as above).
    bool keptConnectionTooIdle = false;
    // Whether the request has been let go out on a connection at least once.
    bool wentOut = false;

    // Counts `count` more bytes; false once the reply is larger than its limit.
    bool receive(std::size_t count) {
        if (count > request.maxReplyBytes - std::min(received, request.maxReplyBytes)) {
            tooLarge = true;
            return false;
        }
        received += count;
        return true;
    }

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        pool.reset();
    }
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    // Answering fewer bytes than offered makes libcurl end the exchange.
    if (!transfer->receive(size * count)) return 0;
    transfer->response.body.insert(transfer->response.body.end(), data, data + size * count);
    return size * count;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    if (!transfer->receive(size * count)) return 0;
    const std::string_view line = AsciiText::trimmed(std::string_view(data, size * count));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after an interim reply or a redirect) starts a new header block.
        transfer->response.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->response.headers.emplace_back(
            std::string(AsciiText::trimmed(line.substr(0, colon))),
            std::string(AsciiText::trimmed(line.substr(colon + 1))));
    }
    return size * count;
}

std::size_t onBodyWanted(char* into, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::vector<std::uint8_t>& body = transfer->request.body;
    const std::size_t length = std::min(size * count, body.size() - transfer->bodyHanded);
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(transfer->bodyHanded), length, into);
    transfer->bodyHanded += length;
    return length;
}

// libcurl sends a request again on a fresh connection when the kept one it went out on dies
// before any answer, whatever the method: it cannot know whether the server acted on it,
// and neither can we. So a request goes out once, unless its caller marked it repeatable:
// a read, of which a second copy costs the server nothing. The other exception is a request
// of which no body byte has been handed to libcurl: without its body the server cannot have
// taken it, so a stale kept connection found at the first bytes still costs nothing. A
// request without a body offers no such sign, and some of the service's act on it (an
// identification's approval and cancel are GETs): it never goes out a second time. A refused
// second time ends the exchange as failed, the answer lost.
bool mayGoAgain(Transfer& transfer) {
    if (transfer.request.repeatable) return true;
    if (!transfer.request.body.empty() && transfer.bodyHanded == 0) return true;
    transfer.resendRefused = true;
    return false;
}

// Whether the request is about to go out on a kept connection of the pool, and that
// connection's socket when it is (-1 when it cannot be found).
struct KeptConnection {
    bool kept = false;
    int socket = -1;
};
KeptConnection keptConnectionOf(Transfer& transfer, int serverPort, int localPort) {
    long connects = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &connects);
    const bool kept = connects == transfer.connectsSeen;
    transfer.connectsSeen = connects;
    if (!kept || !transfer.pool) return {};
    return {true, transfer.pool->socketOf(localPort, serverPort)};
}

// Whether the server has already ended the kept connection on `socket`, which the request
// is about to go out on. A server that ends an idle connection over TLS sends its close
// (close_notify) first, and libcurl's own check before it reuses a connection takes any
// byte waiting there for a sign of life: the request would then meet the closed connection,
// and could not go out again (see mayGoAgain). No byte of the request has left yet, so a
// connection found ended here costs the request nothing. Between an HTTP/1.1 server's answer
// and the next request the server has nothing to say, so a byte waiting, or the
// connection's end, means the server is done with it. An HTTP/2 connection carries frames of
// its own between requests and is left to libcurl.
bool serverEndedKeptConnection(Transfer& transfer, int socket) {
    curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK &&
        tls != nullptr && tls->backend == CURLSSLBACKEND_OPENSSL && tls->internals != nullptr) {
        const unsigned char* protocol = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &protocol, &length);
        if (length == 2 && std::memcmp(protocol, "h2", 2) == 0) return false;
    }
    if (socket < 0) return false;
    char waiting = 0;
    if (::recv(socket, &waiting, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// Whether the kept connection on `socket` has been idle for too long to carry the request:
// the server's close may be on its way (see kActingKeptIdle). A connection whose idle time
// is not known is taken as idle too long.
bool keptConnectionTooIdle(const Transfer& transfer, int socket) {
    if (transfer.request.repeatable) return false;
    const auto idle = socket >= 0 ? transfer.pool->idleFor(socket) : std::nullopt;
    return !idle || *idle >= std::chrono::milliseconds(actingKeptIdleMs.load());
}

// Called each time the request is about to go out.
int onRequestAboutToGo(void* context, char*, char*, int serverPort, int localPort) {
    auto* transfer = static_cast<Transfer*>(context);
    if (++transfer->attempts > 1 && !mayGoAgain(*transfer)) return CURL_PREREQFUNC_ABORT;
    // A request that starts again goes out on a new connection, which needs no look.
    if (!transfer->startedAgain) {
        const KeptConnection connection = keptConnectionOf(*transfer, serverPort, localPort);
        if (connection.kept && serverEndedKeptConnection(*transfer, connection.socket)) {
            transfer->keptConnectionEnded = true;
            return CURL_PREREQFUNC_ABORT;
        }
        if (connection.kept && keptConnectionTooIdle(*transfer, connection.socket)) {
            transfer->keptConnectionTooIdle = true;
            return CURL_PREREQFUNC_ABORT;
        }
    }
    transfer->wentOut = true;
    return CURL_PREREQFUNC_OK;
}

// Notes each socket libcurl opens for a connection of the pool (the context).
int onSocketOpened(void* context, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<ConnectionPool*>(context)->opened(socket);
    return CURL_SOCKOPT_OK;
}

// Called to rewind the body for a second time out; libcurl rewinds a body it was given as
// one block of its own accord, which is why the body is read through onBodyWanted.
int onBodyRewind(void* context, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(context);
    if (offset == 0 && origin == SEEK_SET && mayGoAgain(*transfer)) return CURL_SEEKFUNC_OK;
    return CURL_SEEKFUNC_FAIL;
}

CURLcode onSslContext(CURL*, void* sslContext, void* context) {
    const auto* transfer = static_cast<Transfer*>(context);
    X509_STORE* store = transfer->trust ? transfer->trust->store() : nullptr;
    // Without a store no server could be verified; the connection is refused.
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

// libcurl's built-in bundle and folder of the system's authorities.
SystemAuthorities libcurlAuthorities() {
    SystemAuthorities system;
    CURL* probe = curl_easy_init();
    if (probe == nullptr) return system;
    char* file = nullptr;
    char* folder = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr)
        system.file = file;
    if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr)
        system.folder = folder;
    curl_easy_cleanup(probe);
    return system;
}

}  // namespace

std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (AsciiText::equalsIgnoringCase(key, name)) values.push_back(value);
    }
    return values;
}

struct HttpClient::Impl {
    // What the main loop's tasks share with the client; they outlive it if they must.
    struct Deliveries {
        std::mutex mutex;
        std::map<TaskId, Completion> completions;
    };

    explicit Impl(MainLoop& mainLoop) : loop(mainLoop) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
        systemAuthorities = libcurlAuthorities();
        trust = std::make_shared<TrustStore>(systemAuthorities);
        worker = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        worker.join();
        for (auto& [id, transfer] : active) curl_multi_remove_handle(multi, transfer->easy);
        active.clear();
        toAdd.clear();
        curl_multi_cleanup(multi);
        // Every exchange has left its pool; the pools close their idle connections.
        retiredPools.clear();
        pool.reset();
    }

    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> adding;
            std::vector<TaskId> cancelling;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                adding.swap(toAdd);
                cancelling.swap(toCancel);
            }
            for (const TaskId id : cancelling) {
                const auto found = active.find(id);
                if (found == active.end()) continue;
                curl_multi_remove_handle(multi, found->second->easy);
                active.erase(found);
            }
            for (auto& transfer : adding) {
                if (std::find(cancelling.begin(), cancelling.end(), transfer->id) !=
                    cancelling.end()) {
                    continue;
                }
                // The pool is joined here, on the worker, which alone uses it.
                if (transfer->pool && transfer->pool->handle() != nullptr)
                    curl_easy_setopt(transfer->easy, CURLOPT_SHARE, transfer->pool->handle());
                // The trust store is made before any connection: its cost then delays the
                // exchange, never a handshake a server is waiting on.
                if (transfer->trust) transfer->trust->store();
                curl_multi_add_handle(multi, transfer->easy);
                const TaskId id = transfer->id;
                active.emplace(id, std::move(transfer));
            }

            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                const auto found = std::find_if(active.begin(), active.end(), [&](const auto& e) {
                    return e.second->easy == message->easy_handle;
                });
                if (found == active.end()) continue;
                if (found->second->keptConnectionEnded || found->second->keptConnectionTooIdle) {
                    curl_multi_remove_handle(multi, found->second->easy);
                    startAgain(*found->second);
                    curl_multi_add_handle(multi, found->second->easy);
                    continue;
                }
                noteConnectionUsed(*found->second);
                finish(*found->second, message->data.result);
                curl_multi_remove_handle(multi, found->second->easy);
                active.erase(found);
            }
            endRetiredPools();
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    // Pools of earlier settings end, with their idle connections, once no exchange uses
    // them any more.
    void endRetiredPools() {
        std::vector<std::shared_ptr<ConnectionPool>> ending;
        {
            std::lock_guard lock(mutex);
            for (auto it = retiredPools.begin(); it != retiredPools.end();) {
                if (it->use_count() == 1) {
                    ending.push_back(std::move(*it));
                    it = retiredPools.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    // The idle time of the connection an exchange ended on starts now (see kActingKeptIdle).
    static void noteConnectionUsed(Transfer& transfer) {
        long localPort = 0;
        long serverPort = 0;
        if (!transfer.pool ||
            curl_easy_getinfo(transfer.easy, CURLINFO_LOCAL_PORT, &localPort) != CURLE_OK ||
            curl_easy_getinfo(transfer.easy, CURLINFO_PRIMARY_PORT, &serverPort) != CURLE_OK ||
            localPort <= 0 || serverPort <= 0) {
            return;
        }
        transfer.pool->used(static_cast<int>(localPort), static_cast<int>(serverPort));
    }

    // The exchange whose kept connection the server had ended, or that had been idle for too
    // long, before the request went out goes out again, on a new connection: nothing of it
    // reached the server.
    static void startAgain(Transfer& transfer) {
        PlatformLog::write(
            transfer.keptConnectionEnded
                ? "HttpClient: the server had ended the kept connection before the request "
                  "went out; it goes out on a new connection."
                : "HttpClient: the kept connection had been idle for too long to carry a "
                  "request that acts; it goes out on a new connection.");
        transfer.keptConnectionEnded = false;
        transfer.keptConnectionTooIdle = false;
        transfer.startedAgain = true;
        transfer.attempts = 0;
        transfer.connectsSeen = 0;
        transfer.response = HttpResponse{};
        transfer.received = 0;
        transfer.tooLarge = false;
        transfer.bodyHanded = 0;
        transfer.errorBuffer[0] = '\0';
        curl_easy_setopt(transfer.easy, CURLOPT_FRESH_CONNECT, 1L);
    }

    void finish(Transfer& transfer, CURLcode result) {
        HttpResponse response = std::move(transfer.response);
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &response.status);
        response.requestWentOut = transfer.wentOut;
        if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            response.error =
                PlatformError{kErrorDomain, CURLE_FILESIZE_EXCEEDED,
                              "The reply is larger than " +
                                  std::to_string(transfer.request.maxReplyBytes) + " bytes."};
            response.body.clear();
        } else if (transfer.resendRefused) {
            response.error = PlatformError{
                kErrorDomain, static_cast<int>(result),
                "The connection closed before any answer came. The request is not sent again: "
                "the server may have acted on it."};
            response.body.clear();
        } else if (result != CURLE_OK) {
            const std::string detail = transfer.errorBuffer[0] != '\0'
                                           ? std::string(transfer.errorBuffer)
                                           : std::string(curl_easy_strerror(result));
            response.error = PlatformError{kErrorDomain, static_cast<int>(result), detail};
            response.body.clear();
        }
        post(transfer.id, std::move(response));
    }

    void post(TaskId id, HttpResponse response) {
        loop.post([deliveries = deliveries, id, response = std::move(response)]() mutable {
            Completion completion;
            {
                std::lock_guard lock(deliveries->mutex);
                const auto found = deliveries->completions.find(id);
                if (found == deliveries->completions.end()) return;  // cancelled
                completion = std::move(found->second);
                deliveries->completions.erase(found);
            }
            completion(std::move(response));
        });
        postedOutcomes.fetch_add(1);
    }

    std::unique_ptr<Transfer> makeTransfer(TaskId id, HttpRequest request) {
        auto transfer = std::make_unique<Transfer>();
        transfer->id = id;
        transfer->request = std::move(request);
        transfer->easy = curl_easy_init();
        CURL* easy = transfer->easy;
        if (easy == nullptr) return nullptr;
        const HttpRequest& r = transfer->request;

        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeout.count()));
        // A body announced as larger than the limit is refused before it is read.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::size_t>(
                             r.maxReplyBytes, std::numeric_limits<curl_off_t>::max())));
        // Connections and TLS sessions are kept in the pool of the settings below, never
        // across a change of them.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Every connection verifies against the store of its settings (onSslContext), which
        // holds the system's authorities already: libcurl reads no bundle of its own, and
        // its cache of one would replace that store.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());

        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kKeptConnectionIdleSeconds);
        // Every request goes out once (see mayGoAgain), never on a kept connection the server
        // has ended (see serverEndedKeptConnection).
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onRequestAboutToGo);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());
        if (r.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, onBodyWanted);
            curl_easy_setopt(easy, CURLOPT_READDATA, transfer.get());
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onBodyRewind);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, transfer.get());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.body.size()));
            // libcurl would otherwise add a form content type and wait for "100 Continue".
            transfer->headers = curl_slist_append(transfer->headers, "Content-Type:");
            transfer->headers = curl_slist_append(transfer->headers, "Expect:");
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        for (const auto& [name, value] : r.headers) {
            if (name.empty() || !isHeaderSafe(name) || !isHeaderSafe(value) ||
                name.find(':') != std::string::npos) {
                PlatformLog::write("HttpClient: header field dropped: not a valid field.");
                continue;
            }
            const std::string line = name + ": " + value;
            transfer->headers = curl_slist_append(transfer->headers, line.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

        std::lock_guard lock(mutex);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR,
                         settings.plainHttpAllowed ? "http,https" : "https");
        for (const HttpConnectTo& mapping : settings.connectTo) {
            const std::string line = mapping.host + ":" + std::to_string(mapping.port) + ":" +
                                     mapping.address + ":" + std::to_string(mapping.addressPort);
            transfer->connectTo = curl_slist_append(transfer->connectTo, line.c_str());
        }
        if (transfer->connectTo != nullptr)
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connectTo);
        transfer->trust = trust;
        transfer->pool = pool;
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, transfer->pool.get());
        return transfer;
    }

    MainLoop& loop;
    std::shared_ptr<Deliveries> deliveries = std::make_shared<Deliveries>();
    std::atomic<TaskId> lastId{0};
    std::atomic<std::uint64_t> postedOutcomes{0};

    std::mutex mutex;  // guards what follows, up to the worker's own state
    HttpConnectionSettings settings;
    SystemAuthorities systemAuthorities;
    // The authorities of the settings now, shared by the exchanges started under them.
    std::shared_ptr<TrustStore> trust;
    // The pool of the settings now; pools of earlier settings wait for their exchanges to
    // end. Declared before the transfers, so that those release them first.
    std::shared_ptr<ConnectionPool> pool = std::make_shared<ConnectionPool>();
    std::vector<std::shared_ptr<ConnectionPool>> retiredPools;
    std::deque<std::unique_ptr<Transfer>> toAdd;
    std::vector<TaskId> toCancel;
    HttpClient::LocalServer localServer;
    bool stopping = false;

    // The worker's own.
    CURLM* multi = nullptr;
    std::map<TaskId, std::unique_ptr<Transfer>> active;
    std::thread worker;
};

void HttpClient::setActingKeptIdleForTesting(std::optional<std::chrono::milliseconds> bound) {
    actingKeptIdleMs = (bound ? *bound : kActingKeptIdle).count();
}

bool HttpClient::isTrustFailure(const PlatformError& error) {
    if (error.domain != kErrorDomain) return false;
    switch (error.code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

HttpClient& HttpClient::shared() {
    // The loop is made first so that it outlives the client at exit.
    static MainLoop& loop = MainLoop::main();
    static HttpClient client(loop);
    return client;
}

HttpClient::HttpClient(MainLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}

HttpClient::~HttpClient() = default;

HttpClient::TaskId HttpClient::start(HttpRequest request, Completion completion) {
    const auto target = HttpUrl::parse(request.url);
    return startReadUrl(std::move(request), target ? &*target : nullptr, std::move(completion));
}

HttpClient::TaskId HttpClient::start(HttpRequest request, const HttpUrl& target,
                                     Completion completion) {
    return startReadUrl(std::move(request), &target, std::move(completion));
}

HttpClient::TaskId HttpClient::startReadUrl(HttpRequest request, const HttpUrl* target,
                                            Completion completion) {
    const TaskId id = ++impl_->lastId;
    {
        std::lock_guard lock(impl_->deliveries->mutex);
        impl_->deliveries->completions.emplace(id, std::move(completion));
    }
    const bool methodKnown = request.method == "GET" || request.method == "POST";
    if (!methodKnown || !target) {
        HttpResponse failed;
        failed.error = PlatformError{kErrorDomain, CURLE_URL_MALFORMAT,
                                     methodKnown ? "The address is not an http or https URL."
                                                 : "The request method is not supported."};
        impl_->post(id, std::move(failed));
        return id;
    }
    if (!isUsableUrl(*target)) {
        HttpResponse failed;
        failed.error = PlatformError{kErrorDomain, CURLE_UNSUPPORTED_PROTOCOL,
                                     "Plain http is refused outside a development environment."};
        impl_->post(id, std::move(failed));
        return id;
    }
    HttpClient::LocalServer localServer;
    {
        std::lock_guard lock(impl_->mutex);
        localServer = impl_->localServer;
    }
    if (localServer) {
        HttpResponse response = localServer(request);
        response.requestWentOut = true;
        impl_->post(id, std::move(response));
        return id;
    }
    auto transfer = impl_->makeTransfer(id, std::move(request));
    if (!transfer) {
        HttpResponse failed;
        failed.error = PlatformError{kErrorDomain, CURLE_FAILED_INIT, "No transfer available."};
        impl_->post(id, std::move(failed));
        return id;
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->toAdd.push_back(std::move(transfer));
    }
    curl_multi_wakeup(impl_->multi);
    return id;
}

bool HttpClient::isUsableUrl(std::string_view url) const {
    const auto parsed = HttpUrl::parse(url);
    return parsed && isUsableUrl(*parsed);
}

bool HttpClient::isUsableUrl(const HttpUrl& url) const {
    if (url.isSecure()) return true;
    std::lock_guard lock(impl_->mutex);
    return impl_->settings.plainHttpAllowed;
}

bool HttpClient::cancel(TaskId id) {
    Completion dropped;
    {
        std::lock_guard lock(impl_->deliveries->mutex);
        const auto found = impl_->deliveries->completions.find(id);
        if (found == impl_->deliveries->completions.end()) return false;
        dropped = std::move(found->second);
        impl_->deliveries->completions.erase(found);
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->toCancel.push_back(id);
    }
    curl_multi_wakeup(impl_->multi);
    return true;  // `dropped` is released here, on the caller's thread
}

bool HttpClient::setConnectionSettings(HttpConnectionSettings settings) {
    SystemAuthorities system;
    {
        std::lock_guard lock(impl_->mutex);
        system = impl_->systemAuthorities;
    }
    auto trust = std::make_shared<TrustStore>(std::move(system));
    bool allRead = true;
    for (const auto& bundle : settings.extraCaBundles) {
        if (!trust->addPemFile(bundle)) {
            PlatformLog::write("HttpClient: CA bundle " + bundle.string() +
                               " cannot be read or holds no certificate.");
            allRead = false;
        }
    }
    auto pool = std::make_shared<ConnectionPool>();
    std::lock_guard lock(impl_->mutex);
    impl_->settings = std::move(settings);
    impl_->trust = std::move(trust);
    impl_->retiredPools.push_back(std::move(impl_->pool));
    impl_->pool = std::move(pool);
    // The worker closes the old pool's idle connections at once rather than at its next
    // exchange.
    curl_multi_wakeup(impl_->multi);
    return allRead;
}

HttpConnectionSettings HttpClient::connectionSettings() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->settings;
}

void HttpClient::setSystemAuthoritiesForTesting(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(impl_->mutex);
    impl_->systemAuthorities =
        file ? SystemAuthorities{std::move(file), std::nullopt} : libcurlAuthorities();
}

void HttpClient::setLocalServerForTesting(LocalServer server) {
    std::lock_guard lock(impl_->mutex);
    impl_->localServer = std::move(server);
}

std::uint64_t HttpClient::postedOutcomeCountForTesting() const {
    return impl_->postedOutcomes.load();
}

void HttpClient::cancelAllForTesting() {
    std::map<TaskId, Completion> dropped;
    {
        std::lock_guard lock(impl_->deliveries->mutex);
        dropped.swap(impl_->deliveries->completions);
    }
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [id, completion] : dropped) impl_->toCancel.push_back(id);
    }
    curl_multi_wakeup(impl_->multi);
}  // `dropped` is released here, on the caller's thread

std::size_t HttpClient::openExchangeCountForTesting() const {
    std::lock_guard lock(impl_->deliveries->mutex);
    return impl_->deliveries->completions.size();
}
