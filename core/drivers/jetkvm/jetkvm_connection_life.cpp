#include "core/drivers/jetkvm/jetkvm_connection.h"

#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/net/device_line.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace zorv::core {

namespace {

// Connections that letGo took and that still exist, and whether waitForLetGo waits now.
constexpr int rpcChannel = 0;

int lettingGoCount = 0;
QEventLoop* waitingLoop = nullptr;

} // namespace

JetKvmConnection::~JetKvmConnection()
{
    if (!closed && !taken)
        releaseHeld(true);
    shutDown();
}

void JetKvmConnection::post(Answer answer, base::Result<json::Value> result)
{
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [answer = std::move(answer), result = std::move(result)]() mutable { answer(std::move(result)); });
}

void JetKvmConnection::end(const QString& code, const QString& message)
{
    if (closed)
        return;
    if (!taken)
        releaseHeld(true);
    noteReleaseOwed();
    shutDown();
    if (taken) {
        const base::Error error = takenError();
        Q_EMIT ended(error.codeText(), error.messageText());
    } else {
        Q_EMIT ended(code, message);
    }
}

void JetKvmConnection::shutDown()
{
    if (closed)
        return;
    releaseInFlight(); // before the calls are given up and the channels close
    closed = true;
    videoCheck.stop();
    openTimer.stop();
    answerTimer.stop();
    handshakeResendTimer.stop();
    handshakeLimitTimer.stop();
    hidOpenWait.stop();
    lateHandshakeTimer.stop();
    keepAliveTimer.stop();
    keepAliveKeys.clear();
    reportQueue.clear();
    if (line) {
        line->close();
        line->deleteLater();
    }
    if (peer) {
        peer->close();
        lostBefore += peer->picturesLost();
        brokenBefore += peer->brokenPictures();
        peer->deleteLater();
        peer = nullptr;
    }
    QString message;
    if (taken)
        message = QStringLiteral("The JetKVM's own page took it before it answered: it may have been done");
    else if (!renewReason.isEmpty())
        message = QStringLiteral("The connection to the JetKVM was made anew before it answered (%1): it may have "
                                 "been done").arg(renewReason);
    else
        message = QStringLiteral("The connection to the JetKVM ended before it answered: it may have been done");
    const base::Error error(QStringLiteral("timeout"), message);
    const auto left = std::exchange(owed, {});
    for (const std::shared_ptr<Owed>& entry : left) {
        if (entry->reportCall)
            reportCallEnded(*entry, false, false);
        post(entry->answer, error);
    }
    failConfirmations(error);
}

void JetKvmConnection::makeAnew(const QString& reason)
{
    if (!renewReason.isEmpty() || closed || lettingGo)
        return;
    renewReason = reason;
    reportQueue.clear();
    videoCheck.stop();
    closeAfterLettingGo([self = QPointer<JetKvmConnection>(this), reason] {
        if (self)
            self->end(QStringLiteral("dropped"), QStringLiteral("The connection to the JetKVM was made anew: ") + reason);
    });
}

void JetKvmConnection::letGo(std::unique_ptr<JetKvmConnection> given)
{
    JetKvmConnection* connection = given.release();
    if (!connection)
        return;
    connection->setParent(QCoreApplication::instance());
    if (connection->closed) {
        connection->deleteLater();
        return;
    }
    ++lettingGoCount;
    QObject::connect(connection, &QObject::destroyed, QCoreApplication::instance(), [] {
        if (--lettingGoCount == 0 && waitingLoop)
            waitingLoop->quit();
    });
    connection->lettingGo = true;
    connection->videoCheck.stop();
    connection->openTimer.stop();
    connection->answerTimer.stop();
    connection->closeAfterLettingGo([self = QPointer<JetKvmConnection>(connection)] {
        if (!self)
            return;
        self->noteReleaseOwed();
        self->shutDown();
        self->deleteLater();
    });
}

void JetKvmConnection::closeAfterLettingGo(std::function<void()> then)
{
    if (taken) {
        // The answers still owed may bring releases (a press the JetKVM carried out after its
        // own console took over): they leave before the channels close.
        waitFor([this] { return owed.isEmpty(); }, paces.quietLimit,
                [self = QPointer<JetKvmConnection>(this), then = std::move(then)]() mutable {
                    if (!self || self->closed)
                        return then();
                    self->waitFor([self] { return !self->peer || self->peer->waiting(rpcChannel) == 0; },
                                  self->paces.drainLimit, [self, then = std::move(then)]() mutable {
                                      if (!self || self->closed)
                                          return then();
                                      QTimer::singleShot(self->paces.drainPause, self, std::move(then));
                                  });
                });
        return;
    }
    if (road != Road::HidRpc && reportInFlight) {
        waitFor([this] { return road == Road::HidRpc || taken || !reportInFlight; }, paces.quietLimit,
                [self = QPointer<JetKvmConnection>(this), then = std::move(then)]() mutable {
                    if (self)
                        self->letGoAndWait(std::move(then));
                });
        return;
    }
    letGoAndWait(std::move(then));
}

void JetKvmConnection::letGoAndWait(std::function<void()> then)
{
    if (taken || closed)
        return then();
    int released = releaseHeld(true);
    if (released == 0) {
        if (!(releaseSent && road == Road::HidRpc))
            return then();
        released = 1;
    }
    const int channel = released == 1 ? 1 : 0;
    waitFor([this, channel] { return !peer || peer->waiting(channel) == 0; }, paces.drainLimit,
            [self = QPointer<JetKvmConnection>(this), then = std::move(then)]() mutable {
                if (!self || self->closed)
                    return then();
                QTimer::singleShot(self->paces.drainPause, self, std::move(then));
            });
}

void JetKvmConnection::waitForLetGo(int milliseconds)
{
    if (lettingGoCount == 0 || waitingLoop)
        return;
    QEventLoop loop;
    waitingLoop = &loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    waitingLoop = nullptr;
}

void JetKvmConnection::waitFor(std::function<bool()> condition, int limitMs, std::function<void()> then)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->condition = std::move(condition);
    waiting->then = std::move(then);
    waiting->clock.start();
    waiting->limit = limitMs;
    auto step = std::make_shared<std::function<void()>>();
    *step = [self = QPointer<JetKvmConnection>(this), waiting, weak = std::weak_ptr<std::function<void()>>(step)] {
        if (!self)
            return;
        if (!self->closed && !waiting->condition() && waiting->clock.elapsed() < waiting->limit) {
            if (const auto again = weak.lock())
                QTimer::singleShot(10, self, [again] { (*again)(); });
            return;
        }
        if (waiting->then)
            std::exchange(waiting->then, {})();
    };
    (*step)();
}

} // namespace zorv::core
