#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace ui {

// Launch URLs on the desktop. The application is started with `--open-url URL` (the
// desktop entry registers it as the handler of its URL schemes). While one instance runs,
// a second start hands its URL to it over a local socket and exits; the running instance
// receives the URL as an open-URL event. The socket lies in the sandbox's tmp folder
// ("launch.sock"), which only this user can reach, so one instance runs per sandbox; and
// each side checks that the process at the other end runs as the same user, so that a
// link never goes to, or comes from, anyone else.
class LaunchChannel : public QObject {
    Q_OBJECT

  public:
    // The longest URL accepted, in bytes.
    static constexpr std::size_t kMaxUrlLength = 8192;

    // The URL after `--open-url` (or in `--open-url=URL`); none when not given. The
    // other arguments are left alone.
    static std::optional<std::string> urlFromArguments(const std::vector<std::string>& arguments);

    // The URL as urlFromArguments() finds it in `argv`, taken off the command line: every
    // URL given with the option is overwritten in place (the process's command line is
    // readable by every local user) and the option and its URL are removed from `argv`,
    // which keeps its terminating null; `argc` shrinks to match. Call before anything else
    // reads or copies `argv`.
    static std::optional<std::string> takeUrlFromArguments(int& argc, char** argv);

    // Whether `url` is one the channel carries: one line of printable text with a scheme,
    // at most kMaxUrlLength bytes.
    static bool isAcceptableUrl(const std::string& url);

    // The socket of the sandbox in use.
    static std::filesystem::path socketPath();

    // What became of a link handed over.
    enum class HandOver {
        // The running instance took it: this process should exit.
        Taken,
        // Nobody listens, the listener is another user's (it heard nothing), or the URL is
        // not one the channel carries.
        NoInstance,
        // A listener took the connection but did not answer within the time: an instance
        // that is busy (a keyring prompt may block it). It may still read the link later.
        NoAnswer,
    };

    // Hands `url` (empty: just "show yourself") to a running instance, waiting at most
    // `timeout` for each step.
    static HandOver tryHandOver(const std::string& url,
                                std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                const std::filesystem::path& path = socketPath());
    // Whether tryHandOver() ends Taken.
    static bool handOver(const std::string& url,
                         std::chrono::milliseconds timeout = std::chrono::seconds(3),
                         const std::filesystem::path& path = socketPath());

    explicit LaunchChannel(QObject* parent = nullptr);
    ~LaunchChannel() override;

    // Listens for later starts; `receiver` hears each URL (empty: show yourself) on the
    // main thread. A socket left behind by an instance that died is replaced; one that a
    // live listener still holds is left alone. Starts of other users are refused unheard.
    // False when it cannot listen.
    bool listen(std::function<void(const std::string& url)> receiver,
                const std::filesystem::path& path = socketPath());

  private:
    void accept();

    QPointer<QLocalServer> server_;
    std::function<void(const std::string&)> receiver_;
};

}  // namespace ui
