#include "support/probe_rig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QTest>

namespace zorv::test {

bool startProbePeer(TestPeer& peer, const QString& family, const QString& certificate, QStringList more)
{
    QStringList arguments{QStringLiteral("--family"), family};
    if (!certificate.isEmpty()) {
        arguments << QStringLiteral("--cert") << certificatePath(certificate + u".pem") << QStringLiteral("--key")
                  << certificatePath(certificate + u".key");
    }
    return peer.start(QStringLiteral("probe_peer.py"), arguments + more);
}

QByteArray digestOf(const QString& certificate)
{
    QFile file(certificatePath(certificate + u".pem"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QSslCertificate> chain = QSslCertificate::fromData(file.readAll());
    return chain.isEmpty() ? QByteArray() : QCryptographicHash::hash(chain.first().toDer(), QCryptographicHash::Sha256);
}

core::KvmProbe::Found probed(const std::function<void(core::KvmProbe&, core::KvmProbe::Answer)>& ask)
{
    core::KvmProbe probe(probeConnectLimit, probeTransferLimit, probeTotalLimit, 0);
    int answers = 0;
    core::KvmProbe::Found found;
    ask(probe, [&](core::KvmProbe::Found f) {
        ++answers;
        found = f;
    });
    const bool inside = answers != 0;
    if (!QTest::qWaitFor([&] { return answers > 0; }, 20000))
        found.family = -1;
    QCoreApplication::processEvents();
    if (inside || answers > 1)
        found.family = -2;
    return found;
}

QList<QByteArray> linesOf(TestPeer& peer)
{
    QList<QByteArray> lines;
    for (QByteArray line = peer.readLine(200); !line.isEmpty(); line = peer.readLine(200))
        lines << line;
    return lines;
}

} // namespace zorv::test
