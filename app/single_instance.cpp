#include "app/single_instance.h"

#include "app/own_user_sockets.h"
#include "core/updates/setup_marks.h"
#include "platform/file_lock.h"
#include "platform/peer_credentials.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace zorv::ui {

namespace {

constexpr int waitMs = 2000;
constexpr qint64 longestLine = 64;
const QByteArray showLine = QByteArrayLiteral("show\n");

// The desktop session this copy runs in: the login session's id, else the display's name.
QString sessionWord()
{
    QString word = qEnvironmentVariable("XDG_SESSION_ID");
    if (word.isEmpty())
        word = qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
    for (QChar& c : word)
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-')
            c = u'_';
    return word.isEmpty() ? QStringLiteral("0") : word;
}

bool sameUser(qintptr descriptor)
{
    const auto peer = platform::peerUserId(descriptor);
    return peer && *peer == platform::ownUserId();
}

} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent, const QString& runtimeFolder) : QObject(parent)
{
    server = new QLocalServer(this);
    const QString folder = runtimeFolder.isEmpty()
                               ? core::runtimeFolder()
                               : runtimeFolder;
    if (folder.isEmpty() || !QDir(folder).exists()) {
        hasFailed = true;
        error = QStringLiteral("no runtime folder");
        return;
    }
    const QString stem = QDir(folder).filePath(
        QStringLiteral("%1-%2-%3").arg(key).arg(platform::ownUserId()).arg(sessionWord()));
    name = stem + QStringLiteral(".socket");
    auto held = std::make_unique<platform::FileLock>(stem + QStringLiteral(".lock"));
    switch (held->outcome()) {
    case platform::FileLock::Outcome::Held:
        lock = std::move(held);
        isFirst = true;
        break;
    case platform::FileLock::Outcome::HeldElsewhere:
        askToShow();
        return;
    case platform::FileLock::Outcome::Failed:
        hasFailed = true;
        error = held->reason();
        return;
    }
    // The lock is ours: a socket left by a copy that ended without closing it is stale.
    QLocalServer::removeServer(name);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::serveNext);
    if (server->listen(name))
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
    else
        qWarning("Zorv: the single-instance socket could not listen: %s", qUtf8Printable(server->errorString()));
}

SingleInstance::~SingleInstance()
{
    server->close();
}

QString SingleInstance::problem() const
{
    if (!hasFailed)
        return {};
    return QCoreApplication::translate(
               "SingleInstance",
               "Zorv cannot start: the system did not let it see whether Zorv is running already for "
               "this account in this session (%1). Something else holds the name Zorv uses for that. "
               "Sign out and in again, then start Zorv again.")
        .arg(error);
}

void SingleInstance::serveNext()
{
    takeOwnUsersConnections(*server, this, [this](QLocalSocket* socket) { read(socket); });
}

void SingleInstance::read(QLocalSocket* socket)
{
    if (socket->bytesAvailable() > longestLine) {
        socket->abort();
        return;
    }
    while (socket->canReadLine()) {
        if (socket->readLine(longestLine + 1) == showLine)
            Q_EMIT askedToShow();
    }
}

void SingleInstance::askToShow()
{
    // The first copy may still be on its way to listening: try again until the wait is over.
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(name, QIODevice::ReadWrite);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return;
        socket.abort();
        QThread::msleep(50);
    }
    // Nothing is written to a server of another user.
    if (!sameUser(socket.socketDescriptor())) {
        socket.abort();
        return;
    }
    socket.write(showLine);
    socket.waitForBytesWritten(waitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(waitMs);
}

} // namespace zorv::ui
