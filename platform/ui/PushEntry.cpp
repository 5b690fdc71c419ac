#include "PushEntry.h"

#include <cjson/cJSON.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include "JsonOwner.h"
#include "LocalPeer.h"
#include "PlatformLog.h"
#include "SandboxFolders.h"

namespace ui {

std::filesystem::path PushEntry::socketPath() {
    return SandboxFolders::tmp() / "push.sock";
}

std::optional<PushPayload> PushEntry::payloadFromJson(const std::string& line) {
    const Json root = parseJson(line);
    if (!root || !cJSON_IsObject(root.get())) return std::nullopt;
    PushPayload payload;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, root.get()) {
        if (!cJSON_IsString(item) || !item->string) return std::nullopt;
        payload[item->string] = item->valuestring;
    }
    return payload;
}

PushEntry::PushEntry(QObject* parent) : QObject(parent) {}

PushEntry::~PushEntry() {
    if (server_) server_->close();
}

bool PushEntry::listen(std::function<void(const PushPayload&)> receiver,
                       const std::filesystem::path& path) {
    receiver_ = std::move(receiver);
    auto* server = new QLocalServer(this);  // owned by the entry
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(path.string());
    if (!server->listen(name)) {
        if (someoneListensOn(name)) {
            PlatformLog::write("Push entry: another instance listens on " + path.string());
            delete server;
            return false;
        }
        // Nobody accepts on it: an instance that died left it behind.
        QLocalServer::removeServer(name);
        if (!server->listen(name)) {
            PlatformLog::write("Push entry: cannot listen: " + server->errorString().toStdString());
            delete server;
            return false;
        }
    }
    server_ = server;
    connect(server, &QLocalServer::newConnection, this, &PushEntry::accept);
    return true;
}

void PushEntry::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // A payload opens an approval screen: only a sender of this user may hand one in,
        // even where the socket's folder has been opened up to others.
        if (!peerIsThisUser(*socket)) {
            PlatformLog::write("Push entry: refused a sender of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > static_cast<qint64>(kMaxPayloadLength + 1))
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(static_cast<qint64>(kMaxPayloadLength + 2));
            const bool whole = line.endsWith('\n');
            const auto payload =
                whole ? payloadFromJson(line.trimmed().toStdString()) : std::nullopt;
            socket->write(payload ? "OK\n" : "NO\n");
            socket->flush();
            socket->disconnectFromServer();
            if (!payload) {
                PlatformLog::write(
                    "Push entry: refused a payload that is not a JSON object of texts");
                return;
            }
            if (receiver_) receiver_(*payload);
        });
    }
}

}  // namespace ui
