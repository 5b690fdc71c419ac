/*
 * Accepts TCP connections on the loopback, opens one to the upstream port for each, and passes the
 * bytes between the two sockets after a delay. A link holds two pipes, one for each direction, and
 * a pipe has a reader thread that stamps chunks with a due time and a writer thread that sends
 * them when due. Ending follows a fixed order: sockets are shut down to release blocked threads,
 * the threads are joined, and only then are the descriptors closed.
 */
#include "DelayRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// One direction: a reader takes bytes as they come and a writer passes each chunk on once
// it has been held for the delay, in order. An empty chunk stands for the end.
class DelayedPipe {
  public:
    // `firstExtra` is added to the first chunk's delay.
    DelayedPipe(int from, int to, std::chrono::microseconds delay,
                std::chrono::microseconds firstExtra)
        : from_(from), to_(to), delay_(delay), firstExtra_(firstExtra) {
        // The threads use the mutex and the queue at once, so they start in the body, when every
        // member has been initialised.
        reader_ = std::thread([this] { read(); });
        writer_ = std::thread([this] { write(); });
    }
    // The flag releases the writer only. The reader may sit in recv, so the owner has to shut the
    // sockets down first or the join would block.
    ~DelayedPipe() {
        {
            // Setting the flag under the mutex keeps the writer from missing the wake-up between
            // its check and its wait.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        reader_.join();
        writer_.join();
    }

  private:
    struct Chunk {
        // Counted from arrival, so delays do not add up: with a delay of 10 ms, chunks read at 0
        // and 4 ms are due at 10 and 14 ms.
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    void read() {
        std::vector<std::uint8_t> buffer(64 * 1024);
        for (;;) {
            // Received without the lock, so that the writer can go on while this thread waits for
            // bytes.
            const ssize_t count = ::recv(from_, buffer.data(), buffer.size(), 0);
            std::lock_guard lock(mutex_);
            // With a delay of 10 ms and an extra of 20 ms the first chunk is due after 30 ms. A
            // second one read at 5 ms is due at 15 ms, but it waits behind the first, which keeps
            // the order.
            chunks_.push_back(
                {Clock::now() + delay_ + (first_ ? firstExtra_ : decltype(delay_){}), {}});
            first_ = false;
            // At the end of the stream or on an error the chunk just queued stays empty, and so
            // the end is delayed like data.
            if (count <= 0) {
                ready_.notify_all();
                return;
            }
            chunks_.back().bytes.assign(buffer.begin(), buffer.begin() + count);
            ready_.notify_all();
        }
    }

    void write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return stopping_ || !chunks_.empty(); });
            // A stop drops whatever is still queued.
            if (stopping_) return;
            const Clock::time_point due = chunks_.front().due;
            // Only a stop cuts this wait short. The front chunk stays the same meanwhile, since
            // the reader appends at the back and only this thread removes.
            if (ready_.wait_until(lock, due, [&] { return stopping_; })) return;
            Chunk chunk = std::move(chunks_.front());
            chunks_.pop_front();
            // The chunk now belongs to this thread, so the reader can queue more during a slow
            // send.
            lock.unlock();
            // Closes just the sending side of the target, so that the other direction can still
            // finish.
            if (chunk.bytes.empty()) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            // send may take only part of a chunk, so the rest is offered again. MSG_NOSIGNAL turns
            // a vanished peer into an error instead of a SIGPIPE that would end the test program.
            std::size_t sent = 0;
            while (sent < chunk.bytes.size()) {
                const ssize_t n =
                    ::send(to_, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
            lock.lock();
        }
    }

    const int from_;
    const int to_;
    const std::chrono::microseconds delay_;
    const std::chrono::microseconds firstExtra_;
    bool first_ = true;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk> chunks_;
    bool stopping_ = false;
    std::thread reader_;
    std::thread writer_;
};

// Returns a connected socket that the caller must close, or -1.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this the kernel could hold small writes back and add to the delay being modelled.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

// Owns both descriptors and the two pipes that use them.
struct DelayRelay::Link {
    // The kernel completes the client's TCP handshake at once on the loopback; on the path
    // modelled the client could send its first bytes only a round trip later.
    Link(int client, int server, std::chrono::microseconds delay)
        : client(client),
          server(server),
          up(std::make_unique<DelayedPipe>(client, server, delay, 2 * delay)),
          down(std::make_unique<DelayedPipe>(server, client, delay, std::chrono::microseconds{})) {}
    ~Link() {
        // Wakes both readers; then the pipes end and the sockets close.
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        // Each reset joins two threads. Closing the sockets earlier could let a descriptor number
        // be reused while a thread still reads or writes on it.
        up.reset();
        down.reset();
        ::close(client);
        ::close(server);
    }
    const int client;
    const int server;
    std::unique_ptr<DelayedPipe> up;
    std::unique_ptr<DelayedPipe> down;
};

DelayRelay::DelayRelay(int upstreamPort, std::chrono::microseconds oneWay)
    : upstreamPort_(upstreamPort), oneWay_(oneWay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one, and getsockname writes it back into
    // `address`.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("relay: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and port are set; a constructor that throws above leaves no
    // thread to join.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayRelay::~DelayRelay() {
    // Set before the shutdown wakes the acceptor, so a connection accepted in that moment is
    // closed instead of linked.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    // The acceptor has ended, so no link can be added after this. Clearing waits for the threads
    // of each link.
    std::lock_guard lock(mutex_);
    links_.clear();
}

void DelayRelay::acceptLoop() {
    for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        if (stopping_) {
            ::close(client);
            return;
        }
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int server = connectTo(upstreamPort_);
        // An upstream that refuses costs only this client its connection; the relay goes on
        // accepting.
        if (server < 0) {
            ::close(client);
            continue;
        }
        // Counted once the upstream connection stands, so clients dropped above are not included.
        connections_.fetch_add(1);
        std::lock_guard lock(mutex_);
        // A link stays here until the relay is destroyed, even when its connection has ended
        // earlier.
        links_.push_back(std::make_unique<Link>(client, server, oneWay_));
    }
}
