#include "test_peer.h"

#include "core/net/tls_checks.h"
#include "tests/build_paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace zorv::test {

namespace {

QString peersFolder()
{
    return zorv::test::sourcePath(u"/tests/peers/");
}

// Debian's own interpreter where there is one: it starts several times faster than
// wrappers that may come first on PATH.
QString python()
{
    const QString own = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                       {QStringLiteral("/usr/bin")});
    return own.isEmpty() ? QStringLiteral("python3") : own;
}

// The fakes that take --port: the devices' and servers' fakes, which tests stop and start again.
bool takesAPort(const QString& script)
{
    static const QStringList scripts{QStringLiteral("kvmd/kvmd_peer.py"), QStringLiteral("jetkvm/jetkvm_peer.py"),
        QStringLiteral("bmc/redfish_peer.py"), QStringLiteral("proxmox/proxmox_peer.py"),
        QStringLiteral("updates/update_peer.py"), QStringLiteral("zorv_server/zorv_server.py")};
    return scripts.contains(script);
}

// The arguments with the port the peer listens on held: the one they name (the last --port
// wins, as in the peers), or a free one added; as they are for a peer that takes no port or
// listens elsewhere than on 127.0.0.1.
QStringList onAHeldPort(const QString& script, QStringList arguments, PortHold& held)
{
    if (!takesAPort(script) || arguments.contains(QStringLiteral("--host")))
        return arguments;
    const qsizetype named = arguments.lastIndexOf(QStringLiteral("--port"));
    const int port = named >= 0 ? arguments.value(named + 1).toInt() : 0;
    if (port > 0) {
        held.hold(port); // a port nobody holds yet is tried as it is
        return arguments;
    }
    if (held.holdFree() == 0)
        return arguments;
    if (named >= 0 && named + 1 < arguments.size())
        arguments[named + 1] = QString::number(held.port());
    else
        arguments << QStringLiteral("--port") << QString::number(held.port());
    return arguments;
}

} // namespace

TestPeer::~TestPeer()
{
    stop();
}

bool TestPeer::start(const QString& script, const QStringList& arguments)
{
    stop();
    startedScript = script;
    startedWith = onAHeldPort(script, arguments, held);
    process.setProgram(python());
    process.setArguments(QStringList{peersFolder() + script} + startedWith);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(20000)) {
        problem = process.errorString();
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!process.canReadLine() && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    bool good = false;
    listening = process.canReadLine() ? process.readLine().trimmed().toInt(&good) : 0;
    if (!good || listening <= 0) {
        problem = QString::fromUtf8(process.readAllStandardError());
        stop();
        return false;
    }
    return true;
}

QByteArray TestPeer::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

void TestPeer::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    listening = 0;
}

void TestPeer::drop()
{
    const int port = listening;
    stop();
    droppedPort = port;
}

bool TestPeer::comeBack()
{
    if (droppedPort == 0)
        return false;
    // Every peer takes --port; the last one given wins over one the first start was given.
    const QStringList arguments = startedWith + QStringList{QStringLiteral("--port"), QString::number(droppedPort)};
    const QString script = startedScript;
    if (!start(script, arguments))
        return false;
    startedWith = arguments;
    return true;
}

QUrl TestPeer::url(const QString& scheme, const QString& path) const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(listening);
    url.setPath(path);
    return url;
}

bool startHttpsPeer(TestPeer& peer, const QString& certificate, const QStringList& more)
{
    QStringList arguments = more;
    if (!certificate.isEmpty()) {
        arguments << QStringLiteral("--cert") << certificatePath(certificate + u".pem")
                  << QStringLiteral("--key") << certificatePath(certificate + u".key");
    }
    return peer.start(QStringLiteral("https_peer.py"), arguments);
}

QString certificateFolder()
{
    static QTemporaryDir folder;
    static const bool made = [] {
        if (!folder.isValid())
            return false;
        QProcess maker;
        maker.start(QStringLiteral("bash"),
                    {peersFolder() + QStringLiteral("make_certs.sh"), folder.path()});
        return maker.waitForFinished(60000) && maker.exitStatus() == QProcess::NormalExit
            && maker.exitCode() == 0;
    }();
    return made ? folder.path() : QString();
}

QString certificatePath(const QString& name)
{
    return certificateFolder() + u'/' + name;
}

bool startWithCertificate(TestPeer& peer, const QString& script, const QString& certificate, int port,
                          const QStringList& more)
{
    QStringList arguments{QStringLiteral("--cert"), certificatePath(certificate + u".pem"), QStringLiteral("--key"),
                          certificatePath(certificate + u".key")};
    if (port)
        arguments << QStringLiteral("--port") << QString::number(port);
    return peer.start(script, arguments + more);
}

QByteArray certificatePin(const QString& name)
{
    return QSslCertificate::fromPath(certificatePath(name + u".pem")).value(0).digest(QCryptographicHash::Sha256);
}

void trustTestRoot()
{
    // The program picks its TLS backend before anything touches TLS; so does a test.
    zorv::core::tlsReady();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(
        QSslCertificate::fromPath(certificatePath(QStringLiteral("root.pem"))));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

namespace {

// The JSON answer of the peer at `path`, over a connection of the test's own that takes any
// certificate.
QJsonDocument peerSays(const TestPeer& peer, const QString& scheme, const QString& path)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(peer.url(scheme, path)));
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 60000);
    const QJsonDocument said = QJsonDocument::fromJson(reply->readAll());
    delete reply;
    return said;
}

} // namespace

QStringList seenBy(const TestPeer& peer, const QString& scheme)
{
    QStringList seen;
    for (const QJsonValue& line : peerSays(peer, scheme, QStringLiteral("/log")).array())
        seen << line.toString();
    return seen;
}

qint64 endlessSentBy(const TestPeer& peer, const QString& scheme)
{
    return peerSays(peer, scheme, QStringLiteral("/sent")).object().value(u"bytes").toInteger(-1);
}

QString heardBy(const TestPeer& peer)
{
    const QJsonObject said = peerSays(peer, QStringLiteral("https"), QStringLiteral("/received")).object();
    if (said.isEmpty())
        return QStringLiteral("no word from the peer");
    const qint64 bytes = said.value(u"bytes").toInteger();
    if (bytes == 0)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 bytes on %2 connections").arg(bytes).arg(said.value(u"connections").toInt());
}

void addTlsRows()
{
    QTest::addColumn<QString>("tls");
    QTest::newRow("TLS 1.2") << QStringLiteral("1.2");
    QTest::newRow("TLS 1.3") << QStringLiteral("1.3");
}

bool startWronglyCertifiedPeer(TestPeer& peer, const QString& tls)
{
    return startHttpsPeer(peer, QStringLiteral("by-root"), {QStringLiteral("--tls"), tls});
}

QNetworkAccessManager& fakeNetwork()
{
    static QNetworkAccessManager* const manager = new QNetworkAccessManager;
    return *manager;
}

QByteArray fakeReplyBody(QNetworkReply* reply)
{
    reply->ignoreSslErrors();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

} // namespace zorv::test
