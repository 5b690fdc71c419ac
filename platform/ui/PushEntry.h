#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ApplicationDelegate.h"

class QLocalServer;

namespace ui {

// The desktop's stand-in for the push service: a local socket in the sandbox's tmp folder
// ("push.sock", reachable by the same user only) on which a sender writes one push payload
// per line, as a JSON object of texts ({"cc2request": "..."}). The running application
// receives each as a remote notification. Anything that is not such an object is refused
// with "NO"; a payload taken is answered "OK". A sender running as another user is cut off
// unheard, as the launch channel does.
class PushEntry : public QObject {
    Q_OBJECT

  public:
    // The longest line accepted, in bytes.
    static constexpr std::size_t kMaxPayloadLength = 16384;

    // The socket of the sandbox in use.
    static std::filesystem::path socketPath();

    // The payload a line holds; none when it is not a JSON object whose values are all
    // texts.
    static std::optional<PushPayload> payloadFromJson(const std::string& line);

    explicit PushEntry(QObject* parent = nullptr);
    ~PushEntry() override;

    // Listens; `receiver` hears each payload on the main thread. A socket left behind by an
    // instance that died is replaced; a live one is left alone. False when it cannot listen.
    bool listen(std::function<void(const PushPayload&)> receiver,
                const std::filesystem::path& path = socketPath());

  private:
    void accept();

    QPointer<QLocalServer> server_;
    std::function<void(const PushPayload&)> receiver_;
};

}  // namespace ui
