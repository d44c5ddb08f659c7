#include "support/tls_front.h"

#include "support/test_peer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

namespace zorv::test {

TlsFront::~TlsFront()
{
    stop();
}

bool TlsFront::start(Kind kind, int target, const QString& certificate)
{
    const QString pem = certificatePath(certificate + u".pem");
    const QString key = certificatePath(certificate + u".key");
    listening = held.holdFree();
    const QString from = QStringLiteral("127.0.0.1:%1").arg(listening);
    const QString to = QStringLiteral("127.0.0.1:%1").arg(target);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (kind == Kind::Stunnel) {
        const QString configuration = folder.filePath(QStringLiteral("stunnel.conf"));
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly)) {
            problem = QStringLiteral("no stunnel configuration");
            return false;
        }
        file.write(QStringLiteral("foreground = yes\npid =\n[vnc]\naccept = %1\nconnect = %2\ncert = %3\nkey = %4\n")
                       .arg(from, to, pem, key)
                       .toUtf8());
        file.close();
        process.start(QStringLiteral("stunnel4"), {configuration});
    } else {
        process.start(QStringLiteral("websockify"),
            {QStringLiteral("--cert"), pem, QStringLiteral("--key"), key, QStringLiteral("--ssl-only"), from, to});
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(listening));
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QThread::msleep(50);
    }
    problem = QString::fromLocal8Bit(process.readAll());
    stop();
    return false;
}

void TlsFront::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace zorv::test
