#include "support/rfb_script_server.h"

#include <QtEndian>

namespace zorv::test {

namespace {

constexpr int screenWidth = 64;
constexpr int screenHeight = 48;

QByteArray be16(int value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<quint16>(quint16(value), bytes.data());
    return bytes;
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray serverInit()
{
    QByteArray init = be16(screenWidth) + be16(screenHeight);
    const char format[16] = {32, 24, 0, 1, 0, char(255), 0, char(255), 0, char(255), 16, 8, 0, 0, 0, 0};
    init.append(format, 16);
    const QByteArray name("script");
    return init + be32(quint32(name.size())) + name;
}

} // namespace

RfbScriptServer::RfbScriptServer(Scene scene) : scene(scene)
{
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, &RfbScriptServer::took);
}

void RfbScriptServer::took()
{
    while (QTcpSocket* next = server.nextPendingConnection()) {
        ++connections;
        if (socket) {
            next->abort();
            next->deleteLater();
            continue;
        }
        socket = next;
        input.clear();
        step = 0;
        answered = false;
        connect(next, &QTcpSocket::readyRead, this, &RfbScriptServer::read);
        connect(next, &QTcpSocket::disconnected, next, &QObject::deleteLater);
        if (scene == Scene::Silent)
            continue;
        next->write("RFB 003.008\n");
        if (scene == Scene::HangsUp)
            next->disconnectFromHost();
    }
}

void RfbScriptServer::read()
{
    if (!socket)
        return;
    input.append(socket->readAll());
    for (;;) {
        if (step == 0) { // the client's version
            if (input.size() < 12)
                return;
            input.remove(0, 12);
            step = 1;
            if (scene == Scene::Refuses) {
                const QByteArray reason("too many security failures");
                socket->write(QByteArray(1, '\0') + be32(quint32(reason.size())) + reason);
                socket->disconnectFromHost();
                return;
            }
            socket->write(QByteArray("\x01\x01", 2));
        } else if (step == 1) { // the chosen security type
            if (input.isEmpty())
                return;
            input.remove(0, 1);
            socket->write(be32(0));
            step = 2;
        } else if (step == 2) { // ClientInit
            if (input.isEmpty())
                return;
            input.remove(0, 1);
            socket->write(serverInit());
            step = 3;
        } else if (!clientMessage()) {
            return;
        }
    }
}

// Takes one whole client message off the input; false while it is not all there.
bool RfbScriptServer::clientMessage()
{
    if (input.isEmpty())
        return false;
    const auto type = quint8(input[0]);
    qsizetype size = 0;
    switch (type) {
    case 0: size = 20; break;
    case 2: size = input.size() < 4 ? 4 : 4 + 4 * qsizetype(qFromBigEndian<quint16>(input.constData() + 2)); break;
    case 3: size = 10; break;
    case 4: size = 8; break;
    case 5: size = 6; break;
    case 6: size = input.size() < 8 ? 8 : 8 + qsizetype(qFromBigEndian<quint32>(input.constData() + 4)); break;
    default: size = input.size(); break;
    }
    if (input.size() < size)
        return false;
    const QByteArray message = input.left(size);
    input.remove(0, size);
    heard.append(message);
    if (type == 0)
        bytesPerPixel = std::max(1, int(quint8(message[4])) / 8);
    if (type == 3) {
        requests.append(message);
        if (!answered) {
            answered = true;
            QByteArray update("\x00\x00", 2);
            update += be16(1) + be16(0) + be16(0) + be16(screenWidth) + be16(screenHeight) + be32(0);
            if (scene == Scene::HalfMessage) {
                socket->write(update.left(6));
            } else {
                update.append(QByteArray(screenWidth * screenHeight * bytesPerPixel, '\x40'));
                socket->write(update);
            }
        }
    }
    return true;
}

} // namespace zorv::test
