#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace ui {

// Launch URLs on the desktop. The application is started with `--open-url URL` (the
// desktop entry registers it as the handler of its URL schemes). While one instance runs,
// a second start hands its URL to it over a local socket that only the same user can
// reach, and exits; the running instance receives the URL as an open-URL event. One
// instance per sandbox: the socket is named after the sandbox root.
class LaunchChannel : public QObject {
    Q_OBJECT

  public:
    // The longest URL accepted, in bytes.
    static constexpr std::size_t kMaxUrlLength = 8192;

    // The URL after `--open-url` (or in `--open-url=URL`); none when not given. The
    // other arguments are left alone.
    static std::optional<std::string> urlFromArguments(const std::vector<std::string>& arguments);

    // Whether `url` is one the channel carries: one line of printable text with a scheme,
    // at most kMaxUrlLength bytes.
    static bool isAcceptableUrl(const std::string& url);

    // The socket name for the sandbox in use.
    static std::string socketName();

    // Hands `url` (empty: just "show yourself") to a running instance. True when one took
    // it: this process should then exit. False when none runs.
    static bool handOver(const std::string& url,
                         std::chrono::milliseconds timeout = std::chrono::seconds(3),
                         const std::string& name = socketName());

    explicit LaunchChannel(QObject* parent = nullptr);
    ~LaunchChannel() override;

    // Listens for later starts; `receiver` hears each URL (empty: show yourself) on the
    // main thread. A socket left behind by an instance that died is replaced. False when
    // it cannot listen.
    bool listen(std::function<void(const std::string& url)> receiver,
                const std::string& name = socketName());

  private:
    void accept();

    QPointer<QLocalServer> server_;
    std::function<void(const std::string&)> receiver_;
};

}  // namespace ui
