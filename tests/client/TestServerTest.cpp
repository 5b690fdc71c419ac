#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "EventWait.h"
#include "ServiceCrypto.h"
#include "ServiceEnvelope.h"
#include "TestServer.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "vaza.test1.dazodoz.no";

struct CurlResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// Talks to the test server the way the client's transport will: real host name and
// TLS verification, the connection mapped onto 127.0.0.1.
// The body is sent with its length announced, or in chunks without one.
CurlResult post(int port, const std::string& caFile, const std::string& body,
                bool chunked = false) {
    CurlResult result;
    CURL* curl = curl_easy_init();
    const std::string mapping = std::string(kHost) + ":443:127.0.0.1:" + std::to_string(port);
    curl_slist* connectTo = curl_slist_append(nullptr, mapping.c_str());
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL,
                     (std::string("https://") + kHost + "/vaza/service").c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    std::string_view unsent = body;
    if (chunked) {
        headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READDATA, &unsent);
        curl_easy_setopt(
            curl, CURLOPT_READFUNCTION, +[](char* buffer, size_t size, size_t count, void* in) {
                auto& rest = *static_cast<std::string_view*>(in);
                const std::size_t length = std::min(rest.size(), size * count);
                std::copy_n(rest.data(), length, buffer);
                rest.remove_prefix(length);
                return length;
            });
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(connectTo);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

class TestServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/testserver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        caFile = authority.writeCaPem(folder);
        server.route(kHost, "/vaza/service", [](const RecordedRequest& request) {
            TestReply reply;
            reply.body = request.body;
            std::reverse(reply.body.begin(), reply.body.end());
            return reply;
        });
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    TestCertificateAuthority authority{{kHost}};
    TestServer server{authority};
    std::string folder;
    std::string caFile;
};

TEST_F(TestServerTest, AnswersOverVerifiedTlsAndRecords) {
    const CurlResult result = post(server.port(), caFile, "abc");
    ASSERT_EQ(result.code, CURLE_OK) << curl_easy_strerror(result.code);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "cba");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, kHost);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, (Bytes{'a', 'b', 'c'}));
}

// A client on a busy machine may be held off the processor for seconds before its TLS
// handshake and again between the handshake and its request: the server waits for it as a
// real one does, instead of closing the connection under it.
TEST_F(TestServerTest, AClientSlowToShakeHandsAndToSendItsRequestIsAnswered) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
        SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    ASSERT_EQ(SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr), 1);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    const std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), SSL_free);
    SSL_set_fd(tls.get(), socket);
    SSL_set_tlsext_host_name(tls.get(), kHost);
    SSL_set1_host(tls.get(), kHost);

    // The pauses are the slow client itself, each longer than the server used to wait.
    std::this_thread::sleep_for(6s);
    const int shaken = SSL_connect(tls.get());
    std::this_thread::sleep_for(2s);
    const std::string request = std::string("POST /vaza/service HTTP/1.1\r\nHost: ") + kHost +
                                "\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc";
    const int written =
        shaken == 1 ? SSL_write(tls.get(), request.data(), static_cast<int>(request.size())) : 0;
    std::string reply;
    char buffer[4096];
    for (int n = 0; written > 0 && (n = SSL_read(tls.get(), buffer, sizeof(buffer))) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(socket);
    EXPECT_EQ(shaken, 1) << "the server closed the connection during the handshake";
    EXPECT_EQ(written, static_cast<int>(request.size())) << "the request could not be sent";
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_TRUE(reply.ends_with("cba")) << reply;
    EXPECT_EQ(server.requests().size(), 1u);
}

// A body past the cap never reaches a handler, whether its length is announced or it
// comes in chunks; one at the cap does.
TEST_F(TestServerTest, ABodyPastTheCapIsAnswered413) {
    const std::string atCap(TestServer::kMaxRequestBytes, 'x');
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "length announced");
        const CurlResult fits = post(server.port(), caFile, atCap, chunked);
        ASSERT_EQ(fits.code, CURLE_OK) << curl_easy_strerror(fits.code);
        EXPECT_EQ(fits.status, 200);
        EXPECT_EQ(fits.body.size(), atCap.size());
        const CurlResult tooLarge = post(server.port(), caFile, atCap + "x", chunked);
        EXPECT_EQ(tooLarge.status, 413) << curl_easy_strerror(tooLarge.code);
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

// A body announced as larger than the cap is answered as soon as the headers are in. The
// client here goes on sending it, a byte at a time and never long enough apart for the
// server's read timeout, until the answer comes: a server that read the body first would
// answer only after the whole announced length.
TEST(TestServerPlainTest, ABodyAnnouncedPastTheCapIsAnsweredBeforeItIsSent) {
    TestServer server;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string start =
        std::string("POST /vaza/service HTTP/1.1\r\nHost: ") + kHost +
        "\r\nContent-Length: " + std::to_string(TestServer::kMaxRequestBytes + 1) + "\r\n\r\n" +
        std::string(100, 'x');
    ASSERT_EQ(::send(socket, start.data(), start.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(start.size()));

    std::string reply;
    std::size_t bodySent = 100;
    const auto deadline = std::chrono::steady_clock::now() + kEventBound;
    while (reply.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        } else if (::send(socket, "x", 1, MSG_NOSIGNAL) == 1) {
            ++bodySent;
        }
    }
    ::close(socket);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413"))
        << "no answer within the event bound, " << bodySent << " bytes of the body sent: " << reply;
    EXPECT_TRUE(server.requests().empty());
}

// A client of its own over verified TLS, which writes and reads the raw request, for
// requests a transport library would not send as they stand.
class RawTlsClient {
  public:
    RawTlsClient(int port, const std::string& caFile)
        : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free),
          tls_(nullptr, SSL_free) {
        // A blocking read ends by the event bound at the latest, should no answer come.
        const timeval bound{static_cast<time_t>(kEventBound.count()), 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
        SSL_CTX_load_verify_locations(context_.get(), caFile.c_str(), nullptr);
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        tls_.reset(SSL_new(context_.get()));
        SSL_set_fd(tls_.get(), socket_);
        SSL_set_tlsext_host_name(tls_.get(), kHost);
        SSL_set1_host(tls_.get(), kHost);
        connected_ = SSL_connect(tls_.get()) == 1;
    }
    ~RawTlsClient() { ::close(socket_); }

    bool connected() const { return connected_; }
    int socket() const { return socket_; }

    // Writes all of `bytes`; false when the connection broke first.
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const int n = SSL_write(tls_.get(), bytes.data(),
                                    static_cast<int>(std::min<std::size_t>(bytes.size(), 65536)));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // What one read brings; empty at the end of the connection or on a failure.
    std::string readSome() {
        char buffer[4096];
        const int n = SSL_read(tls_.get(), buffer, sizeof(buffer));
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // What has come so far, without waiting: empty also when what came were only TLS
    // records of the handshake's aftermath, such as session tickets.
    std::string readAvailable() {
        const int flags = ::fcntl(socket_, F_GETFL);
        ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK);
        std::string some = readSome();
        ::fcntl(socket_, F_SETFL, flags);
        return some;
    }
    // One response, read as far as its announced length, as a client that closes the
    // connection once it has its answer reads it; what came before the connection ended
    // otherwise.
    std::string readResponse() {
        std::string response;
        std::size_t end = std::string::npos;
        while ((end = response.find("\r\n\r\n")) == std::string::npos) {
            const std::string some = readSome();
            if (some.empty()) return response;
            response += some;
        }
        std::string head = response.substr(0, end);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto length = head.find("\r\ncontent-length: ");
        const std::size_t bodyLength =
            length == std::string::npos ? 0 : std::strtoul(head.c_str() + length + 18, nullptr, 10);
        while (response.size() < end + 4 + bodyLength) {
            const std::string some = readSome();
            if (some.empty()) break;
            response += some;
        }
        return response;
    }

  private:
    const int socket_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    std::unique_ptr<SSL, decltype(&SSL_free)> tls_;
    bool connected_ = false;
};

// A write to a connection the server has closed raises SIGPIPE; it is ignored while the
// test writes, as the failed write says what happened.
class IgnoredBrokenPipe {
  public:
    IgnoredBrokenPipe() : before_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoredBrokenPipe() { std::signal(SIGPIPE, before_); }

  private:
    void (*before_)(int);
};

std::string postHead(const std::string& length) {
    return std::string("POST /vaza/service HTTP/1.1\r\nHost: ") + kHost +
           "\r\nContent-Length: " + length + "\r\n\r\n";
}

// A client that sends its whole body before it reads gets the 413 the server answered
// before the body was read, not a connection reset under it: the server goes on reading
// and throwing away what the client sends until the client is done.
TEST_F(TestServerTest, AClientThatSendsItsWholeOversizedBodyBeforeReadingGetsIts413) {
    const IgnoredBrokenPipe ignored;
    const Bytes random = devserver::crypto::randomBytes(8 * 1024 * 1024);
    devserver::envelope::Frame envelope;
    envelope.subType = 0;
    envelope.fields = {devserver::envelope::int32Field(1),
                       Bytes(random.begin(), random.begin() + 4 * 1024 * 1024),
                       Bytes(random.begin(), random.begin() + 256), Bytes{'A', 'P', 'P'}};
    const Bytes cipherField = devserver::envelope::buildFrame(envelope);
    struct Body {
        const char* what;
        std::string bytes;
    };
    for (const Body& body :
         {Body{"8 MiB of random bytes", std::string(random.begin(), random.end())},
          Body{"an envelope with a 4 MiB ciphertext field",
               std::string(cipherField.begin(), cipherField.end())}}) {
        SCOPED_TRACE(body.what);
        RawTlsClient client(server.port(), caFile);
        ASSERT_TRUE(client.connected());
        EXPECT_TRUE(client.write(postHead(std::to_string(body.bytes.size())) + body.bytes))
            << "the server broke the connection while the body was sent";
        const std::string reply = client.readResponse();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << reply;
    }
    EXPECT_TRUE(server.requests().empty());
}

// A chunk whose announced size takes the body past the cap is answered at once. The client
// goes on sending it, a byte at a time and never long enough apart for the server's read
// timeout, until the answer comes: a server that read the chunk first would not answer
// before the whole chunk.
TEST_F(TestServerTest, AChunkAnnouncedPastTheCapIsAnsweredBeforeItIsSent) {
    const IgnoredBrokenPipe ignored;
    RawTlsClient client(server.port(), caFile);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write(std::string("POST /vaza/service HTTP/1.1\r\nHost: ") + kHost +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" +
                             std::string(100, 'x')));
    std::string reply;
    std::size_t chunkSent = 100;
    const auto deadline = std::chrono::steady_clock::now() + kEventBound;
    while (reply.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd readable{client.socket(), POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0) {
            const std::string some = client.readAvailable();
            reply += some;
            if (!some.empty()) continue;
        }
        if (!client.write("x")) break;
        ++chunkSent;
    }
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413"))
        << "no answer within the event bound, " << chunkSent
        << " bytes of the chunk sent: " << reply;
    EXPECT_TRUE(server.requests().empty());
}

// A length that is no length is a request that cannot be read (400), not one too large;
// chunks that are not chunks are refused as well, and good ones are read whole.
TEST_F(TestServerTest, ALengthOrChunkThatIsNotOneIsABadRequest) {
    const IgnoredBrokenPipe ignored;
    for (const char* length : {"-1", "+3", "0x3", "3 4"}) {
        SCOPED_TRACE(length);
        RawTlsClient client(server.port(), caFile);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.write(postHead(length) + "abc"));
        const std::string reply = client.readResponse();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
    }
    const std::string chunked = std::string("POST /vaza/service HTTP/1.1\r\nHost: ") + kHost +
                                "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (const char* chunks : {"3\r\nabcd\r\n0\r\n\r\n", "g\r\nabc\r\n0\r\n\r\n",
                               "3\nabc\r\n0\r\n\r\n", "-3\r\nabc\r\n0\r\n\r\n"}) {
        SCOPED_TRACE(chunks);
        RawTlsClient client(server.port(), caFile);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.write(chunked + chunks));
        const std::string reply = client.readResponse();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
    }
    EXPECT_TRUE(server.requests().empty());

    // Chunks with an extension and a trailer are read whole, and the connection goes on
    // with the next request.
    RawTlsClient client(server.port(), caFile);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write(std::string("POST /vaza/service HTTP/1.1\r\nHost: ") + kHost +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n2;name=value\r\nab\r\n"
                             "1\r\nc\r\n0\r\nTrailer: x\r\n\r\n"));
    const std::string first = client.readResponse();
    EXPECT_TRUE(first.starts_with("HTTP/1.1 200")) << first;
    EXPECT_TRUE(first.ends_with("cba")) << first;
    ASSERT_TRUE(client.write(postHead("2") + "de"));
    const std::string second = client.readResponse();
    EXPECT_TRUE(second.starts_with("HTTP/1.1 200")) << second;
    EXPECT_TRUE(second.ends_with("ed")) << second;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
}

TEST_F(TestServerTest, AnUnknownAuthorityIsRefused) {
    const TestCertificateAuthority stranger{{kHost}};
    const std::string strangerFile = folder + "/stranger";
    std::filesystem::create_directory(strangerFile);
    const CurlResult result = post(server.port(), stranger.writeCaPem(strangerFile), "abc");
    EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TestServerTest, InjectedFaults) {
    server.injectFault({TestFault::Kind::Status, {}, 503, 1});
    CurlResult result = post(server.port(), caFile, "abc");
    EXPECT_EQ(result.status, 503);
    EXPECT_EQ(result.body, "cba");

    server.injectFault({TestFault::Kind::GarbageBody, {}, 0, 1});
    result = post(server.port(), caFile, "abc");
    EXPECT_EQ(result.body.size(), 9u);

    server.injectFault({TestFault::Kind::DropConnection, {}, 0, 1});
    result = post(server.port(), caFile, "abc");
    EXPECT_NE(result.code, CURLE_OK);

    result = post(server.port(), caFile, "xy");
    EXPECT_EQ(result.body, "yx");
    EXPECT_EQ(server.requests().size(), 4u);
}

}  // namespace
