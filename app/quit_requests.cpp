#include "app/quit_requests.h"

#include "app/own_user_sockets.h"
#include "core/updates/setup_marks.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace zorv::ui {

namespace {

constexpr qint64 longestRequest = 64;
constexpr qsizetype longestSentence = 400;

QString setupWord(const char* sentence) { return QCoreApplication::translate("Setup", sentence); }

// One line of at most 400 characters: control characters become spaces, white space runs one.
QString cleaned(const QString& sentence)
{
    QString text = sentence;
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    text = text.simplified().left(longestSentence);
    return text.isEmpty() ? setupWord("Zorv cannot close now.") : text;
}

} // namespace

QuitRequests::QuitRequests(Names given, std::function<QString()> stops, std::function<void()> quitting,
                           qint64 lateAfterMs, std::function<qint64()> steadyMs, QObject* parent)
    : QObject(parent), names(std::move(given)), whatStops(std::move(stops)), quit(std::move(quitting)),
      lateAfter(lateAfterMs), steady(std::move(steadyMs))
{
    clock.start();
    // A name another process listens on is not taken from it.
    QLocalSocket probe;
    probe.connectToServer(names.socket);
    if (probe.waitForConnected(500)) {
        qWarning("Zorv: Zorv Setup cannot ask this copy of Zorv to close: the name it asks by was taken by another, "
                 "or could not be made. Quit Zorv before an upgrade.");
        return;
    }
    QLocalServer::removeServer(names.socket);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(names.socket)) {
        qWarning("Zorv: Zorv Setup cannot ask this copy of Zorv to close: the name it asks by was taken by another, "
                 "or could not be made. Quit Zorv before an upgrade.");
        delete server;
        server = nullptr;
        return;
    }
    QFile::setPermissions(names.socket, QFile::ReadOwner | QFile::WriteOwner);
    connect(server, &QLocalServer::newConnection, this, &QuitRequests::serveNext);
}

QuitRequests::~QuitRequests()
{
    if (server)
        server->close();
}

bool QuitRequests::listening() const { return server && server->isListening(); }

qint64 QuitRequests::steadyNow() const { return steady ? steady() : clock.elapsed(); }

void QuitRequests::serveNext()
{
    takeOwnUsersConnections(*server, this, [this](QLocalSocket* socket) { read(socket); });
}

void QuitRequests::read(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(longestRequest + 1);
        if (line != "quit\n") {
            socket->abort();
            return;
        }
        // The answer is decided on a later turn of the loop, as a request waits in turn.
        const qint64 seenAt = steadyNow();
        QTimer::singleShot(0, this, [this, socket = QPointer<QLocalSocket>(socket), seenAt] {
            if (socket)
                answer(socket, seenAt);
        });
    }
    if (socket->bytesAvailable() > longestRequest)
        socket->abort();
}

void QuitRequests::answer(QLocalSocket* socket, qint64 seenAt)
{
    const QString number = QString::number(++answered);
    const auto send = [socket](const QString& line) {
        socket->write(line.toUtf8() + '\n');
        socket->flush();
    };
    if (quitting) {
        send(number);
        return;
    }
    const auto tooLate = [&] {
        send(number + u"* "
             + setupWord("The request to close came too late: Zorv Setup had stopped waiting for it. Zorv stays "
                         "open; ask again."));
    };
    if (steadyNow() - seenAt > lateAfter || !core::heldByAnother(names.setupLock)) {
        tooLate();
        return;
    }
    const QString stops = whatStops ? whatStops() : QString();
    if (stops.isEmpty() && quit) {
        if (!core::heldByAnother(names.quitWanted)) {
            tooLate();
            return;
        }
        quitting = true;
        send(number);
        quit();
        return;
    }
    send(number + u' ' + cleaned(stops));
}

} // namespace zorv::ui
