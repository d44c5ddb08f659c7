#include "core/wall/vnc_greeting.h"

#include "core/rules/vnc_address.h"
#include "core/wall/kvm_probe_answers.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace zorv::core::probe {

namespace {

// The address as a VNC server's: the same host and port, the port written out since a KVM's
// default is not a VNC server's.
std::optional<QString> vncAddressOf(const QUrl& address, bool overTls)
{
    const QString host = address.host(QUrl::FullyEncoded);
    const int port = address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
    const QString written = QStringLiteral("%1://%2:%3")
                                .arg(overTls ? QStringLiteral("vncs") : QStringLiteral("vnc"),
                                    host.contains(QLatin1Char(':')) ? u'[' + host + u']' : host)
                                .arg(port);
    const base::Result<QString> read = vnc::parseAddress(written);
    if (!read)
        return std::nullopt;
    return read.value();
}

} // namespace

void lookForVncGreeting(QObject* context, const QUrl& address, bool overTls, int connectLimitMs, int greetingWaitMs,
    std::function<void(Greeting)> answer)
{
    auto* socket = new QSslSocket(context);
    socket->setProxy(QNetworkProxy::NoProxy);
    auto told = std::make_shared<bool>(false);
    auto seen = std::make_shared<Greeting>();
    auto received = std::make_shared<QByteArray>();
    // The guard is empty already while the context deletes its children: a socket ended with
    // it says nothing.
    const QPointer<QObject> guard(context);
    const auto end = [socket, told, seen, guard, answer = std::move(answer)] {
        if (!guard || std::exchange(*told, true))
            return;
        socket->abort();
        socket->deleteLater();
        QTimer::singleShot(0, guard, [answer, said = *seen] { answer(said); });
    };
    const auto came = [socket, seen, end, greetingWaitMs] {
        seen->connected = true;
        QTimer::singleShot(greetingWaitMs, socket, end);
    };
    QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, received, seen, end, address, overTls] {
        *received += socket->read(greetingSize - received->size());
        if (received->size() < greetingSize)
            return;
        if (isVncGreeting(*received))
            seen->vncAddress = vncAddressOf(address, overTls);
        end();
    });
    if (overTls) {
        QObject::connect(socket, &QSslSocket::encrypted, socket, [socket, seen, came] {
            const QSslCertificate shown = socket->peerCertificate();
            if (!shown.isNull())
                seen->certificate = QCryptographicHash::hash(shown.toDer(), QCryptographicHash::Sha256);
            came();
        });
    }
    else
        QObject::connect(socket, &QAbstractSocket::connected, socket, came);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, end);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, end);
    QTimer::singleShot(connectLimitMs, socket, [seen, end] {
        if (seen->connected)
            return;
        seen->noConnection = true;
        end();
    });
    const QString host = address.host(QUrl::FullyDecoded);
    const quint16 port = quint16(address.port(address.scheme() == QLatin1String("https") ? 443 : 80));
    if (overTls) {
        // Only a look: nothing is sent that a certificate would have to vouch for.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(host, port);
    } else {
        socket->connectToHost(host, port);
    }
}

} // namespace zorv::core::probe
