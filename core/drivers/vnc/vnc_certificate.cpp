#include "core/drivers/vnc/vnc_certificate.h"

#include "core/net/answer_soon.h"
#include "core/net/line_threads.h"
#include "core/net/tls_checks.h"
#include "core/rules/vnc_address.h"

#include <QCryptographicHash>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QMutex>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

namespace zorv::core::vnc {

namespace {

base::Error unreachable()
{
    return base::Error("unreachable", "Device is unreachable");
}

// The caller's side: whichever road answers first (the result, the time limit) answers, once.
struct Asking {
    std::function<void(base::Result<Certificate>)> done;
    bool answered = false;

    void answer(base::Result<Certificate> result)
    {
        if (answered)
            return;
        answered = true;
        auto call = std::move(done);
        call(std::move(result));
    }
};

// What crosses from the worker thread to the GUI thread: the result is written under the lock
// before the future reports finished, and read under it by the delivery.
struct Told {
    QMutex mutex;
    std::optional<base::Result<Certificate>> result;
    QFutureInterface<void> future;
};

// Lives on the line thread: one TLS handshake, finished once.
class Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<Told> told) : told(std::move(told)) {}

    void run(const QString& host, int port, int timeoutMs)
    {
        socket = new QSslSocket(this);
        socket->setProxy(QNetworkProxy::NoProxy);
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [this](const QList<QSslError>& errors) {
            errorsSeen = true;
            socket->ignoreSslErrors(errors);
        });
        QObject::connect(socket, &QSslSocket::encrypted, socket, [this] {
            const QSslCertificate peer = socket->peerCertificate();
            if (peer.isNull()) {
                finish(base::Error("no_certificate", "The VNC server showed no certificate"));
                return;
            }
            Certificate shown;
            shown.der = peer.toDer();
            shown.sha256 = QCryptographicHash::hash(shown.der, QCryptographicHash::Sha256);
            shown.trusted = !errorsSeen;
            finish(std::move(shown));
        });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
            [this](QAbstractSocket::SocketError) { finish(unreachable()); });
        QTimer::singleShot(timeoutMs, socket, [this] { finish(unreachable()); });
        socket->connectToHostEncrypted(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    }

private:
    void finish(base::Result<Certificate> result)
    {
        if (finished)
            return;
        finished = true;
        {
            QMutexLocker lock(&told->mutex);
            told->result = std::move(result);
        }
        told->future.reportFinished();
        socket->abort();
        QThread* thread = this->thread();
        deleteLater();
        thread->quit();
    }

    std::shared_ptr<Told> told;
    QSslSocket* socket = nullptr;
    bool errorsSeen = false;
    bool finished = false;
};

} // namespace

void askCertificate(const QString& address, int timeoutMs, QObject* context,
    std::function<void(base::Result<Certificate>)> done)
{
    auto asking = std::make_shared<Asking>();
    asking->done = std::move(done);
    const HostAndPort where = hostAndPort(address);

    auto answerSoonWith = [&](base::Error error) {
        answerSoon(context, [asking, error = std::move(error)] { asking->answer(error); });
    };
    if (!where.tls || where.host.isEmpty())
        return answerSoonWith(base::Error("no_certificate", "A VNC server spoken to in the clear shows no certificate"));
    if (wantsTls(tlsReady(), lineUrl(address)))
        return answerSoonWith(tlsDamaged());
    QThread* thread = lineThread(QStringLiteral("Zorv certificate asking"),
        where.host + QLatin1Char(':') + QString::number(where.port));
    if (!thread)
        return answerSoonWith(unreachable());

    auto told = std::make_shared<Told>();
    auto* worker = new Worker(told);
    worker->moveToThread(thread);
    told->future.reportStarted();

    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QObject::destroyed, [thread] { releaseLineThread(thread); });
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, told, asking] {
        std::optional<base::Result<Certificate>> result;
        {
            QMutexLocker lock(&told->mutex);
            result = std::move(told->result);
        }
        asking->answer(result ? std::move(*result) : base::Result<Certificate>(unreachable()));
        watcher->deleteLater();
    });
    QTimer::singleShot(timeoutMs, watcher, [watcher, asking] {
        asking->answer(unreachable());
        watcher->deleteLater();
    });
    watcher->setFuture(told->future.future());
    QMetaObject::invokeMethod(worker, [worker, host = where.host, port = where.port, timeoutMs] {
        worker->run(host, port, timeoutMs);
    }, Qt::QueuedConnection);
}

} // namespace zorv::core::vnc
