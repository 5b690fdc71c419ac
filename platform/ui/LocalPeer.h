#pragma once

#include <QString>

class QLocalSocket;

namespace ui {

// Whether the process at the other end of `socket` runs as this user. The local sockets
// carry activation codes, session addresses and assignments: nobody else may hand one in
// or take one away, even where the socket's folder would let them reach it. False when the
// peer cannot be told.
bool peerIsThisUser(const QLocalSocket& socket);

// Whether a live listener accepts connections on the local socket `name`: a socket file
// left behind by a process that died refuses them. Such a socket must never be removed.
bool someoneListensOn(const QString& name);

}  // namespace ui
