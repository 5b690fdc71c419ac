/*
 * Takes the launch URL off the command line and passes it between two processes over a local
 * socket, with one line sent each way. The starting side connects, checks the user at the other
 * end, writes the URL and a line end, and blocks until a reply line comes or a wait runs out. The
 * listening side works from signals: each accepted socket gets its own handler, which gathers the
 * line, checks it, answers OK or NO and passes an accepted URL to the receiver. Both sides apply
 * the same URL check, and an empty line passes as a bare request to show the application.
 */
#include "LaunchChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>

#include "LocalPeer.h"
#include "PlatformLog.h"
#include "SandboxFolders.h"
#include "URLLauncher.h"

namespace ui {

namespace {

constexpr const char* kOption = "--open-url";

}  // namespace

std::optional<std::string> LaunchChannel::urlFromArguments(
    const std::vector<std::string>& arguments) {
    const std::string prefix = std::string(kOption) + "=";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The option as the last argument has no URL after it and is skipped, as it lacks the "="
        // the prefix test needs.
        if (arguments[i] == kOption && i + 1 < arguments.size()) return arguments[i + 1];
        if (arguments[i].rfind(prefix, 0) == 0) return arguments[i].substr(prefix.size());
    }
    return std::nullopt;
}

// Compacts argv in place: `i` reads, `kept` writes. With {app, --open-url, x:y, -v}, the pair at 1
// and 2 is skipped, -v moves to slot 1, argc becomes 2 and slots 2 and 3 become null.
std::optional<std::string> LaunchChannel::takeUrlFromArguments(int& argc, char** argv) {
    const std::size_t optionLength = std::strlen(kOption);
    std::optional<std::string> url;
    // Slot 0 is the program's name and stays; with argc 0 there is nothing to keep.
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        char* value = nullptr;
        int taken = 1;
        if (std::strcmp(argv[i], kOption) == 0 && i + 1 < argc) {
            value = argv[i + 1];
            taken = 2;
        } else if (std::strncmp(argv[i], kOption, optionLength) == 0 &&
                   argv[i][optionLength] == '=') {
            value = argv[i] + optionLength + 1;
        }
        if (!value) {
            argv[kept++] = argv[i];
            continue;
        }
        // The first URL wins, and it must be copied before the wipe below. Later ones are dropped
        // but still wiped.
        if (!url) url = std::string(value);
        // The kernel shows the arguments' memory as it is now: zeros leave nothing to read.
        std::memset(value, 0, std::strlen(value));
        i += taken - 1;
    }
    for (int i = kept; i < argc; ++i) argv[i] = nullptr;
    argc = kept;
    return url;
}

bool LaunchChannel::isAcceptableUrl(const std::string& url) {
    if (url.empty() || url.size() > kMaxUrlLength) return false;
    // Bytes are read as unsigned so that those from 0x80 up, as in UTF-8, don't count as negative
    // and fail the control test. A line end must be refused, because it would end the message
    // early.
    for (const unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return URLLauncher::schemeOf(url).has_value();
}

std::filesystem::path LaunchChannel::socketPath() {
    try {
        return SandboxFolders::tmp() / "launch.sock";
    } catch (const std::exception&) {
        // No sandbox: the start stops at its preparation; nothing is handed over meanwhile.
        return {};
    }
}

LaunchChannel::HandOver LaunchChannel::tryHandOver(const std::string& url,
                                                   std::chrono::milliseconds timeout,
                                                   const std::filesystem::path& path) {
    if (!url.empty() && !isAcceptableUrl(url)) return HandOver::NoInstance;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path.string()));
    const int ms = static_cast<int>(timeout.count());
    if (!socket.waitForConnected(ms)) return HandOver::NoInstance;
    // This check comes before the write, so a listener of another user never sees the URL.
    if (!peerIsThisUser(socket)) {
        PlatformLog::write(
            "Launch URLs: the running instance is another user's; nothing is handed to it");
        socket.abort();
        return HandOver::NoInstance;
    }
    socket.write(QByteArray::fromStdString(url + "\n"));
    if (!socket.waitForBytesWritten(ms)) return HandOver::NoAnswer;
    // The reply may come in pieces. Each wait gets the full timeout, so the whole call can take
    // longer than `timeout`.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ms)) return HandOver::NoAnswer;
    }
    // Any reply other than OK, such as NO, counts as no instance.
    return socket.readLine().trimmed() == "OK" ? HandOver::Taken : HandOver::NoInstance;
}

bool LaunchChannel::handOver(const std::string& url, std::chrono::milliseconds timeout,
                             const std::filesystem::path& path) {
    return tryHandOver(url, timeout, path) == HandOver::Taken;
}

LaunchChannel::LaunchChannel(QObject* parent) : QObject(parent) {}

LaunchChannel::~LaunchChannel() {
    if (server_) server_->close();
}

bool LaunchChannel::listen(std::function<void(const std::string&)> receiver,
                           const std::filesystem::path& path) {
    receiver_ = std::move(receiver);
    auto* server = new QLocalServer(this);  // owned by the channel
    // Only this user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString qname = QString::fromStdString(path.string());
    if (!server->listen(qname)) {
        // A socket someone still accepts on belongs to a live instance: taking it away
        // would leave that one deaf and this one running beside it.
        if (someoneListensOn(qname)) {
            PlatformLog::write("Launch URLs: another instance listens on " + path.string());
            delete server;
            return false;
        }
        // Nobody accepts on it: an instance that died left it behind.
        QLocalServer::removeServer(qname);
        if (!server->listen(qname)) {
            PlatformLog::write("Launch URLs: cannot listen on " + path.string() + ": " +
                               server->errorString().toStdString());
            delete server;
            return false;
        }
    }
    // Set only once listening has succeeded, since the failure paths above delete the server.
    server_ = server;
    connect(server, &QLocalServer::newConnection, this, &LaunchChannel::accept);
    return true;
}

void LaunchChannel::accept() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            PlatformLog::write("Launch URLs: refused a start of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the handler's context, so the connection ends with it. It is a child of
        // the server, itself a child of this channel, so `this` stays valid in the handler.
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                // One line is all a start sends; more without a line end is not one of ours.
                if (socket->bytesAvailable() > static_cast<qint64>(kMaxUrlLength + 1))
                    socket->abort();
                return;
            }
            // Leaves room for the longest URL and its line end. A line too long for this limit
            // comes back without '\n' and is answered NO.
            const QByteArray line = socket->readLine(static_cast<qint64>(kMaxUrlLength + 2));
            const std::string url = line.trimmed().toStdString();
            const bool whole = line.endsWith('\n');
            const bool ok = whole && (url.empty() || isAcceptableUrl(url));
            // The answer goes out before the receiver runs, so the waiting process isn't held up
            // by what the receiver does.
            socket->write(ok ? "OK\n" : "NO\n");
            socket->flush();
            socket->disconnectFromServer();
            if (!ok) {
                PlatformLog::write("Launch URLs: refused a URL from another start");
                return;
            }
            if (receiver_) receiver_(url);
        });
    }
}

}  // namespace ui
