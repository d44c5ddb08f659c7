#include "setup/quit_asker.h"

#include "core/updates/setup_marks.h"
#include "platform/detached_process.h"
#include "platform/peer_credentials.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <utility>

#include <poll.h>
#include <unistd.h>

namespace zorv::setup {

QuitAnswer askToQuit(const QString& socketPath, int waitMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(2000))
        return {};
    // Only a copy of this user is asked.
    const auto peer = platform::peerUserId(socket.socketDescriptor());
    if (!peer || *peer != platform::ownUserId())
        return {QuitAnswer::silent, QStringLiteral("another user's program holds the name"), 0};
    const qint64 pid = platform::peerProcessId(socket.socketDescriptor()).value_or(0);
    socket.write("quit\n");
    socket.waitForBytesWritten(2000);
    const QDeadlineTimer limit(waitMs);
    while (!socket.canReadLine() && !limit.hasExpired() && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(int(qMax<qint64>(1, limit.remainingTime())));
    if (!socket.canReadLine() && socket.state() != QLocalSocket::ConnectedState)
        return {QuitAnswer::hungUp, QStringLiteral("Zorv ended the request unanswered"), pid};
    if (!socket.canReadLine())
        return {QuitAnswer::silent, QStringLiteral("Zorv did not answer"), pid};
    // The longest answer of its forms: a number, "* " and a reason of 400 characters.
    return quitAnswerOf(socket.readLine(2048), pid);
}

QuitAnswer askRunningCopy(const QString& runtime, int answerWaitMs, int startWaitMs,
                          const std::function<void()>& waiting)
{
    const QDeadlineTimer limit(startWaitMs);
    bool told = false;
    for (;;) {
        const QuitAnswer answer = askToQuit(core::quitSocketPath(runtime), answerWaitMs);
        if (answer.kind != QuitAnswer::none && answer.kind != QuitAnswer::hungUp)
            return answer;
        // The mark goes only with the copy's end, after its socket has gone.
        if (!core::heldByAnother(core::programMarkPath(runtime)))
            return {};
        // Said before the limit is judged: on a busy machine the first ask alone may outlast it.
        if (!std::exchange(told, true) && waiting)
            waiting();
        if (limit.hasExpired())
            return {QuitAnswer::silent, QStringLiteral("Zorv runs but never answered the request to close: it was still "
                                                       "starting or ending"),
                    answer.pid};
        QThread::msleep(100);
    }
}

bool waitForEnd(qint64 pid, int waitMs)
{
    const int end = platform::processEndDescriptor(pid);
    if (end < 0)
        return !platform::processStartTime(pid).has_value();
    pollfd watch{end, POLLIN, 0};
    const int answer = ::poll(&watch, 1, waitMs);
    ::close(end);
    return answer > 0;
}

} // namespace zorv::setup
