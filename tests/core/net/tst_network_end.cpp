#include "core/net/network_end.h"
#include "support/test_peer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace zorv::test;

namespace {

bool endThreadBeforeTheApplication = true;

// Notes the thread it was destroyed on.
class Marker : public QObject {
public:
    explicit Marker(std::atomic<QThread*>& where, QObject* parent = nullptr) : QObject(parent), where(where) {}
    ~Marker() override { where = QThread::currentThread(); }
    std::atomic<QThread*>& where;
};

} // namespace

class NetworkEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void thereIsNoEndThreadBeforeTheApplication()
    {
        QVERIFY(!endThreadBeforeTheApplication);
    }

    void theEndThreadIsOneNamedRunningThread()
    {
        QThread* end = zorv::core::networkEnd();
        QVERIFY(end);
        QCOMPARE(end->objectName(), QStringLiteral("Zorv network end"));
        QVERIFY(end->isRunning());
        QCOMPARE(zorv::core::networkEnd(), end);
        zorv::core::endOnNetworkEnd(nullptr);
    }

    void anObjectOfThisThreadEndsOnTheEndThread()
    {
        std::atomic<QThread*> where = nullptr;
        QObject parent;
        auto* object = new Marker(where, &parent);
        zorv::core::endOnNetworkEnd(object);
        QVERIFY(parent.children().isEmpty());
        QTRY_COMPARE(where.load(), zorv::core::networkEnd());
    }

    void anObjectOfAnotherThreadEndsOnItsOwn()
    {
        QThread worker;
        worker.start();
        std::atomic<QThread*> where = nullptr;
        auto* object = new Marker(where);
        object->moveToThread(&worker);
        zorv::core::endOnNetworkEnd(object);
        QTRY_COMPARE(where.load(), &worker);
        worker.quit();
        QVERIFY(worker.wait(30000));
    }

    void repliesUnderWayGoAtOnceAndTheManagerOnTheEndThread()
    {
        TestPeer peer;
        QVERIFY2(startHttpsPeer(peer, {}), qPrintable(peer.trouble()));
        zorv::core::NetworkAccess access = zorv::core::makeNetworkAccess();
        QVERIFY(!access->parent());
        QCOMPARE(access->thread(), QThread::currentThread());
        QPointer<QNetworkReply> reply = access->get(QNetworkRequest(peer.url(QStringLiteral("http"), QStringLiteral("/hold"))));
        bool sent = false;
        connect(reply, &QNetworkReply::requestSent, this, [&sent] { sent = true; });
        QTRY_VERIFY_WITH_TIMEOUT(sent, 60000);
        std::atomic<QThread*> where = nullptr;
        new Marker(where, access.get());
        access.reset();
        QVERIFY(reply.isNull());
        QTRY_COMPARE(where.load(), zorv::core::networkEnd());
    }
};

int main(int argc, char** argv)
{
    endThreadBeforeTheApplication = zorv::core::networkEnd() != nullptr;
    QCoreApplication app(argc, argv);
    NetworkEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_end.moc"
