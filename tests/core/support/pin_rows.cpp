#include "pin_rows.h"

#include "core/net/device_asker.h"
#include "one_answer.h"
#include "test_peer.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QTest>

namespace zorv::test {

QByteArray pinOf(const QString& name)
{
    return QSslCertificate::fromPath(certificatePath(name + u".pem")).value(0).digest(QCryptographicHash::Sha256);
}

void addPinRows()
{
    using core::DeviceAsker;
    QTest::addColumn<QString>("served");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QString>("pinnedTo");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("refused");
    QTest::newRow("self-signed, pinned") << "self" << true << "self" << "status 200" << false;
    QTest::newRow("self-signed, pin of another") << "self" << true << "by-root"
                                                 << failure(DeviceAsker::certMismatchError()) << true;
    QTest::newRow("self-signed, not pinned") << "self" << false << ""
                                             << failure(DeviceAsker::certUntrustedError()) << true;
    QTest::newRow("unknown maker, pinned") << "by-unknown-chain" << true << "by-unknown"
                                           << failure(DeviceAsker::certSignerError()) << true;
    QTest::newRow("trusted maker, pinned") << "by-root" << true << "by-root" << "status 200" << false;
    QTest::newRow("trusted maker, pin of another")
        << "by-root" << true << "self" << failure(DeviceAsker::certMismatchError()) << true;
    QTest::newRow("trusted maker, not pinned") << "by-root" << false << "" << "status 200" << false;
    QTest::newRow("behind an intermediate, pinned")
        << "by-intermediate-chain" << true << "by-intermediate" << "status 200" << false;
    QTest::newRow("damaged chain, pinned") << "by-intermediate-forged-chain" << true << "by-intermediate"
                                           << failure(DeviceAsker::certSignerError()) << true;
}

} // namespace zorv::test
