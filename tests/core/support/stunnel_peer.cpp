#include "support/stunnel_peer.h"

#include "support/test_peer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace zorv::test {

StunnelPeer::~StunnelPeer()
{
    stop();
}

bool StunnelPeer::start(const QString& certificate, int backPort)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            QTcpServer free;
            free.listen(QHostAddress::LocalHost, 0);
            listening = free.serverPort();
        }
        QFile config(folder.filePath(QStringLiteral("stunnel.conf")));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            problem = QStringLiteral("cannot write stunnel's configuration");
            return false;
        }
        config.write(QStringLiteral("foreground = yes\npid =\ndebug = 3\n[vnc]\naccept = 127.0.0.1:%1\n"
                                    "connect = 127.0.0.1:%2\ncert = %3\nkey = %4\n")
                         .arg(listening)
                         .arg(backPort)
                         .arg(certificatePath(certificate + QStringLiteral(".pem")),
                             certificatePath(certificate + QStringLiteral(".key")))
                         .toUtf8());
        config.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("stunnel4"), {config.fileName()});
        if (!process.waitForStarted(5000)) {
            problem = QStringLiteral("stunnel4 did not start: ") + process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(listening));
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        problem = QString::fromLocal8Bit(process.readAll());
        stop();
    }
    return false;
}

void StunnelPeer::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace zorv::test
