#include "core/wall/vnc_greeting.h"

#include "core/rules/vnc_address.h"
#include "core/wall/kvm_probe_answers.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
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

GreetingRead readGreeting(QByteArray& received, const QByteArray& came, const QUrl& address, bool overTls)
{
    received += came.left(std::max<qsizetype>(0, greetingSize - received.size()));
    GreetingRead read;
    read.whole = received.size() >= greetingSize;
    if (read.whole && isVncGreeting(received))
        read.vncAddress = vncAddressOf(address, overTls);
    return read;
}

AfterLook afterLookBefore(const Greeting& seen, bool overTls)
{
    if (seen.vncAddress || seen.noConnection)
        return AfterLook::Tell;
    if (overTls && seen.noTls)
        return AfterLook::LookInTheClear;
    return AfterLook::Ask;
}

AfterQuestion afterQuestion(bool noConnection, bool refused, bool looksForVnc, bool closedUnanswered)
{
    if (noConnection || refused)
        return AfterQuestion::EndTheRest;
    if (looksForVnc && closedUnanswered)
        return AfterQuestion::LookFirst;
    return AfterQuestion::AskNext;
}

int greetingWaitAfter(qint64 questionTookMs, int connectLimitMs)
{
    constexpr qint64 margin = 150;
    return int(std::clamp<qint64>(margin + 2 * std::max<qint64>(questionTookMs, 0), 0, std::max(connectLimitMs, 0)));
}

bool looksLast(bool looksForVnc, bool foundNothing, bool allRefused, bool anyGivenUp, bool lookedAsLong)
{
    return looksForVnc && foundNothing && !allRefused && !anyGivenUp && !lookedAsLong;
}

void lookForVncGreeting(QObject* context, const QUrl& address, bool overTls, int clearWaitMs, int connectLimitMs,
    int greetingWaitMs, std::function<void(Greeting)> answer)
{
    auto* socket = new QSslSocket(context);
    socket->setProxy(QNetworkProxy::NoProxy);
    // Over TLS: whether the handshake was begun, and whether the other end spoke in the clear
    // before it was.
    struct Under {
        bool told = false;
        bool inTls = false;
        bool spokeInTheClear = false;
        bool handshakeBroke = false; // the handshake failed on what came, not on a close
        QByteArray received;
        Greeting seen;
    };
    auto under = std::make_shared<Under>();
    // The guard is empty already while the context deletes its children: a socket ended with
    // it says nothing.
    const QPointer<QObject> guard(context);
    const auto end = [socket, under, guard, answer = std::move(answer)] {
        if (!guard || std::exchange(under->told, true))
            return;
        under->seen.noTls = under->inTls && under->handshakeBroke && !under->seen.connected && !under->seen.noConnection;
        socket->abort();
        socket->deleteLater();
        QTimer::singleShot(0, guard, [answer, said = under->seen] { answer(said); });
    };
    const auto came = [socket, under, end, greetingWaitMs] {
        under->seen.connected = true;
        QTimer::singleShot(greetingWaitMs, socket, end);
    };
    const auto beginTls = [socket, under] {
        if (under->told || under->inTls || under->spokeInTheClear)
            return;
        under->inTls = true;
        // Only a look: nothing is sent that a certificate would have to vouch for.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // A web server says so in the handshake; a VNC server behind TLS chooses no protocol.
        QSslConfiguration offered = socket->sslConfiguration();
        offered.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QByteArrayLiteral("http/1.1")});
        socket->setSslConfiguration(offered);
        socket->startClientEncryption();
    };
    QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, under, end, address, overTls, greetingWaitMs] {
        // Before the handshake, what comes is in the clear: a server that speaks first.
        const bool clear = overTls && !under->inTls;
        if (clear && !std::exchange(under->spokeInTheClear, true))
            QTimer::singleShot(greetingWaitMs, socket, end);
        const GreetingRead read =
            readGreeting(under->received, socket->read(greetingSize - under->received.size()), address, !clear && overTls);
        if (!read.whole)
            return;
        under->seen.vncAddress = read.vncAddress;
        end();
    });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [socket, under, came, end] {
        const QSslCertificate shown = socket->peerCertificate();
        if (!shown.isNull())
            under->seen.certificate = QCryptographicHash::hash(shown.toDer(), QCryptographicHash::Sha256);
        const QByteArray chosen = socket->sslConfiguration().nextNegotiatedProtocol();
        under->seen.http = chosen == QByteArrayLiteral("http/1.1") || chosen == QSslConfiguration::ALPNProtocolHTTP2;
        if (!under->seen.http)
            return came();
        under->seen.connected = true;
        end();
    });
    QObject::connect(socket, &QAbstractSocket::connected, socket, [socket, overTls, came, beginTls, clearWaitMs] {
        if (!overTls)
            return came();
        if (clearWaitMs <= 0)
            return beginTls();
        QTimer::singleShot(clearWaitMs, socket, beginTls);
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [under, end](QAbstractSocket::SocketError error) {
        under->handshakeBroke = error == QAbstractSocket::SslHandshakeFailedError;
        end();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, end);
    QTimer::singleShot(connectLimitMs, socket, [under, end] {
        if (under->seen.connected || under->spokeInTheClear)
            return;
        under->seen.noConnection = true;
        end();
    });
    socket->connectToHost(address.host(QUrl::FullyDecoded),
        quint16(address.port(address.scheme() == QLatin1String("https") ? 443 : 80)));
}

} // namespace zorv::core::probe
