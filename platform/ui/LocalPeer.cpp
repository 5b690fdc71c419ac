#include "LocalPeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalSocket>

namespace ui {

bool peerIsThisUser(const QLocalSocket& socket) {
    const auto fd = socket.socketDescriptor();
    ucred peer{};
    socklen_t length = sizeof(peer);
    return fd >= 0 &&
           ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof(peer) && peer.uid == ::geteuid();
}

bool someoneListensOn(const QString& name) {
    QLocalSocket probe;
    probe.connectToServer(name);
    // A live listener's kernel takes the connection at once, even while it is busy.
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

}  // namespace ui
