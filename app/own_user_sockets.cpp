#include "app/own_user_sockets.h"

#include "platform/peer_credentials.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace zorv::ui {

void takeOwnUsersConnections(QLocalServer& server, QObject* context, const std::function<void(QLocalSocket*)>& read)
{
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto peer = platform::peerUserId(socket->socketDescriptor());
        if (!peer || *peer != platform::ownUserId()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, context, [read, socket] { read(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

} // namespace zorv::ui
