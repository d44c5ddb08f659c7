// The shared request lines' thread at the program's end: with askers left alive past the
// application object and a couple of hundred of their connections making their TLS handshakes,
// destroying the application object cuts every connection on that thread and ends it before
// the program's statics go.
#include "core/net/wiped_asker.h"
#include "support/process_threads.h"
#include "support/test_peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

using zorv::core::DeviceAsker;
using zorv::core::WipedAsker;
using namespace zorv::test;

namespace {

// Outlives the application object: the connections are counted after it went.
TestPeer* peer = nullptr;
quint16 peerPort = 0;

// This process's TCP connections to the peer still open (or opening).
int connectionsToThePeer()
{
    QSet<QByteArray> ours;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = fd.symLinkTarget().toLatin1();
        if (link.contains("socket:["))
            ours.insert(link.mid(link.indexOf('[') + 1).chopped(1));
    }
    const QByteArray remote = ':' + QByteArray::number(peerPort, 16).toUpper().rightJustified(4, '0');
    int open = 0;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& row : table.readAll().split('\n')) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() > 9 && fields.at(2).endsWith(remote) && ours.contains(fields.at(9)))
            ++open;
    }
    return open;
}

} // namespace

class RequestLinesAtExitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Forty askers of one host, each of a pool of its own (another credential header), six
    // requests each: their connections are opened and left handshaking, the askers never deleted.
    void askersOutliveTheApplication()
    {
        QVERIFY(!certificateFolder().isEmpty());
        peer = new TestPeer;
        QVERIFY2(startHttpsPeer(*peer, QStringLiteral("self")), qPrintable(peer->trouble()));
        peerPort = quint16(peer->url(QStringLiteral("https")).port());
        const DeviceAsker::Where where{peer->url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))};
        for (int i = 0; i < 40; ++i) {
            auto* asker = new WipedAsker(where, DeviceAsker::Paces{20000, 20000, 20000},
                                         DeviceAsker::Way{DeviceAsker::Way::Header, "X-Token-" + QByteArray::number(i)}, 6);
            for (int j = 0; j < 6; ++j) {
                DeviceAsker::Ask ask;
                ask.path = QStringLiteral("/hold");
                asker->send(ask, "token", [](auto, bool) {});
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(connectionsToThePeer() >= 40, 20000);
    }
};

int main(int argc, char** argv)
{
    auto* application = new QCoreApplication(argc, argv);
    int failed;
    {
        RequestLinesAtExitTest test;
        failed = QTest::qExec(&test, argc, argv);
    }
    delete application;
    const int open = connectionsToThePeer();
    const int running = threadsNamed("Zorv request li");
    std::printf("After the application object: %d connections to the peer open, %d request lines' threads running\n",
                open, running);
    if (open != 0 || running != 0) {
        std::printf("FAIL!  : the request lines were left running past the application object\n");
        failed = 1;
    }
    delete peer;
    return failed;
}

#include "tst_request_lines_at_exit.moc"
