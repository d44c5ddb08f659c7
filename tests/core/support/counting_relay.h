#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace zorv::test {

// Passes every connection on to a port behind it on 127.0.0.1 and counts the bytes that came
// back from there, so that a test knows the server answered before it moves its clock.
class CountingRelay : public QTcpServer {
public:
    explicit CountingRelay(int backPort)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this, backPort] {
            QTcpSocket* front = nextPendingConnection();
            auto* back = new QTcpSocket(front);
            connect(front, &QTcpSocket::readyRead, back, [front, back] { back->write(front->readAll()); });
            connect(back, &QTcpSocket::readyRead, front, [this, front, back] {
                const QByteArray bytes = back->readAll();
                fromServer += bytes.size();
                front->write(bytes);
            });
            connect(back, &QTcpSocket::disconnected, front, &QTcpSocket::disconnectFromHost);
            connect(front, &QTcpSocket::disconnected, front, &QObject::deleteLater);
            back->connectToHost(QHostAddress::LocalHost, quint16(backPort));
        });
    }
    int port() const { return int(serverPort()); }

    qint64 fromServer = 0;
};

} // namespace zorv::test
