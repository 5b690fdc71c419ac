#include "PushSender.h"

#include <cjson/cJSON.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "JsonOwner.h"

namespace devserver {

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1 && (entry.revents & events);
}

}  // namespace

bool sendPush(const std::filesystem::path& socket, const std::string& key, const std::string& value,
              std::string& error, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof(address.sun_path)) {
        error = "the push entry's path is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    Json object(cJSON_CreateObject());
    if (!object || !cJSON_AddStringToObject(object.get(), key.c_str(), value.c_str())) {
        error = "the payload cannot be written";
        return false;
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()),
                                                      cJSON_free);
    if (!text) {
        error = "the payload cannot be written";
        return false;
    }
    const std::string line = std::string(text.get()) + "\n";

    Descriptor connection;
    connection.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection.fd < 0 || ::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address),
                                       sizeof address) != 0) {
        error = std::string("no application listens at the push entry: ") + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < line.size()) {
        if (!waitFor(connection.fd, POLLOUT, timeout)) {
            error = "the application did not take the payload";
            return false;
        }
        const ssize_t n =
            ::send(connection.fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n <= 0) {
            error = "the application did not take the payload";
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    std::string answer;
    char c = 0;
    while (answer.size() < 8) {
        if (!waitFor(connection.fd, POLLIN, timeout) || ::read(connection.fd, &c, 1) != 1) break;
        if (c == '\n') break;
        answer += c;
    }
    if (answer != "OK") {
        error = answer == "NO" ? "the application refused the payload"
                               : "the application did not answer";
        return false;
    }
    return true;
}

}  // namespace devserver
