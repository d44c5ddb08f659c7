#include "core/net/line_roads.h"
#include "core/net/line_threads.h"

#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace zorv::core;
using line::Kind;

Q_DECLARE_METATYPE(line::Kind)

class RoadsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roads_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<bool>("none");
        QTest::addColumn<bool>("passes");
        const QByteArray e;
        QTest::newRow("cookie") << Kind::Ordinary << QByteArray("/api/ws") << QByteArray("auth_token=abc") << e << e
                                << false << true;
        QTest::newRow("target without slash")
            << Kind::Ordinary << QByteArray("api/ws") << QByteArray("a=b") << e << e << false << false;
        QTest::newRow("target with space")
            << Kind::Ordinary << QByteArray("/a b") << e << e << e << true << false;
        QTest::newRow("cookie and token") << Kind::Ordinary << QByteArray("/") << QByteArray("a=b")
                                          << QByteArray("t") << e << false << false;
        QTest::newRow("authorization and none") << Kind::Ordinary << QByteArray("/") << e << e
                                                << QByteArray("Basic x") << true << false;
        QTest::newRow("cookie and none") << Kind::Ordinary << QByteArray("/") << QByteArray("a=b") << e << e
                                         << true << false;
        QTest::newRow("cookie starting with =")
            << Kind::Ordinary << QByteArray("/") << QByteArray("=abc") << e << e << false << false;
        QTest::newRow("cookie name with space")
            << Kind::Ordinary << QByteArray("/") << QByteArray("a b=c") << e << e << false << false;
        QTest::newRow("cookie value not token-shaped")
            << Kind::Ordinary << QByteArray("/") << QByteArray("a=b;c") << e << e << false << false;
        QTest::newRow("token with comma") << Kind::Signalling << QByteArray("/") << e << QByteArray("a,b") << e
                                          << false << false;
        QTest::newRow("token of 512") << Kind::Signalling << QByteArray("/") << e << QByteArray(512, 't') << e
                                      << false << true;
        QTest::newRow("authorization of 513") << Kind::WebConsole << QByteArray("/") << e << e
                                              << QByteArray(513, 'a') << false << false;
        QTest::newRow("authorization with space")
            << Kind::WebConsole << QByteArray("/") << e << e << QByteArray("Basic eA==") << false << false;
        QTest::newRow("no credential at all") << Kind::Ordinary << QByteArray("/") << e << e << e << false << false;
        QTest::newRow("server with cookie") << Kind::Server << QByteArray("/") << QByteArray("a=b") << e << e
                                            << false << false;
        QTest::newRow("server bare") << Kind::Server << QByteArray("/live") << e << e << e << false << true;
        QTest::newRow("plain bytes ignores credentials")
            << Kind::PlainBytes << QByteArray() << QByteArray("=") << QByteArray("a,b") << e << true << true;
    }
    void roads()
    {
        QFETCH(Kind, kind);
        line::Road road;
        road.url = QUrl("https://kvm");
        QFETCH(QByteArray, target);
        road.target = target;
        QFETCH(QByteArray, cookie);
        road.cookie = cookie;
        QFETCH(QByteArray, token);
        road.authToken = token;
        QFETCH(QByteArray, authorization);
        road.authorization = authorization;
        QFETCH(bool, none);
        road.noCredential = none;
        QFETCH(bool, passes);
        QCOMPARE(line::roadPasses(road, kind), passes);
    }

    void plainBytesNeedsHost()
    {
        QVERIFY(!line::roadPasses({}, Kind::PlainBytes));
    }

    void protocols()
    {
        QVERIFY(line::protocolShaped("janus-protocol"));
        QVERIFY(!line::protocolShaped("Binary"));
        QVERIFY(!line::protocolShaped(QByteArray(65, 'a')));
        QVERIFY(line::protocolShaped(QByteArray(64, 'a')));
        QVERIFY(!line::protocolShaped(""));
    }

    // Four threads of one device given back over 2 s ago and still running keep a fifth
    // from being made; another device and fresher give-backs are not held against it.
    void stuckThreadsRefuseMore()
    {
        QList<QThread*> held;
        for (int i = 0; i < 4; ++i) {
            QThread* t = lineThread("Zorv device line", "stuck:443");
            QVERIFY(t);
            QCOMPARE(t->objectName(), QStringLiteral("Zorv device line"));
            QVERIFY(t->isRunning());
            held << t;
            releaseLineThread(t);
        }
        QThread* fresh = lineThread("Zorv device line", "stuck:443");
        QVERIFY(fresh); // given back just now: not stuck yet
        advanceLineThreadClock(2001);
        QVERIFY(!lineThread("Zorv device line", "stuck:443"));
        QThread* other = lineThread("Zorv device line", "other:443");
        QVERIFY(other);

        // Once one of the stuck threads finishes, the device may have a thread again.
        QSignalSpy gone(held.first(), &QObject::destroyed);
        held.first()->quit();
        QVERIFY(gone.wait(5000));
        QThread* again = lineThread("Zorv device line", "stuck:443");
        QVERIFY(again);
        for (QThread* t : {held[1], held[2], held[3], fresh, other, again})
            t->quit();
    }

    // The lines of short requests share one thread that lasts: the same one at every ask,
    // running, and never counted against a device as a stuck thread.
    void theSharedThreadIsOneAndLasts()
    {
        QThread* shared = sharedLineThread();
        QVERIFY(shared);
        QCOMPARE(shared->objectName(), QStringLiteral("Zorv request lines"));
        QVERIFY(shared->isRunning());
        QCOMPARE(sharedLineThread(), shared);
        advanceLineThreadClock(60000);
        QCOMPARE(sharedLineThread(), shared);
        QThread* own = lineThread("Zorv device line", "shared:443");
        QVERIFY(own);
        QVERIFY(own != shared);
        own->quit();
    }
};

// After the tests, the application object goes: a line thread that never finishes is waited
// for only briefly, the shared thread ends, and no thread is made any more.
int main(int argc, char** argv)
{
    int status = 0;
    QThread* stuck = nullptr;
    QThread* shared = nullptr;
    {
        QCoreApplication app(argc, argv);
        RoadsTest test;
        status = QTest::qExec(&test, argc, argv);
        stuck = lineThread("Zorv device line", "never:80");
        shared = sharedLineThread();
        if (!stuck || !shared)
            return 1;
    }
    if (!shared->isFinished()) {
        qWarning("the shared line thread should have ended with the application object");
        return 1;
    }
    if (sharedLineThread()) {
        qWarning("the shared line thread was given out after the application object went");
        return 1;
    }
    if (lineThread("Zorv device line", "late:80")) {
        qWarning("a line thread was made after the application object went");
        return 1;
    }
    if (!stuck->isRunning()) {
        qWarning("the stuck thread should still run");
        return 1;
    }
    return status;
}

#include "tst_device_line_roads.moc"
