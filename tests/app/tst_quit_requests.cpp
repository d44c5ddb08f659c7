// The setup program's requests to close an installed copy, each with its numbered answer: agreed
// while nothing holds the windows and the setup program runs and waits, refused with the
// windows' sentence, too late otherwise; only one copy listens on the name.
#include "app/quit_requests.h"
#include "platform/file_lock.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorv;

namespace {

// Asks as the setup program does and gives the answer line without its line feed.
QString ask(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    socket.write("quit\n");
    // The answer comes from this thread's event loop.
    QTest::qWaitFor([&socket] { return socket.canReadLine(); }, 5000);
    return socket.canReadLine() ? QString::fromUtf8(socket.readLine()).chopped(1) : u"(no answer)"_qs;
}

const QString tooLate = QStringLiteral(
    "1* The request to close came too late: Zorv Setup had stopped waiting for it. Zorv stays open; ask again.");

} // namespace

class QuitRequestsTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    ui::QuitRequests::Names names{runtime.filePath(u"quit.socket"_qs), runtime.filePath(u"setup.lock"_qs),
                                  runtime.filePath(u"quit-wanted.lock"_qs)};

private Q_SLOTS:
    void eachRequestHasItsNumberedAnswer_data()
    {
        QTest::addColumn<QString>("holding");
        QTest::addColumn<bool>("setupRuns");
        QTest::addColumn<bool>("setupWaits");
        QTest::addColumn<qint64>("lateBy");
        QTest::addColumn<QString>("answer");
        QTest::newRow("nothing holds") << "" << true << true << qint64(0) << "1";
        QTest::newRow("an unsaved edit") << "\"Edit KVM\" has changes that are not saved." << true << true << qint64(0)
                                         << "1 \"Edit KVM\" has changes that are not saved.";
        QTest::newRow("control characters and runs of space")
            << "  Busy\n\there\x7f now  " << true << true << qint64(0) << "1 Busy here now";
        QTest::newRow("a long sentence") << QString(500, u'a') << true << true << qint64(0) << "1 " + QString(400, u'a');
        QTest::newRow("12000 ms late is in time") << "" << true << true << qint64(12000) << "1";
        QTest::newRow("12001 ms late") << "Busy." << true << true << qint64(12001) << tooLate;
        QTest::newRow("no setup program") << "" << false << true << qint64(0) << tooLate;
        QTest::newRow("a setup program no longer waiting") << "" << true << false << qint64(0) << tooLate;
    }
    void eachRequestHasItsNumberedAnswer()
    {
        QFETCH(QString, holding);
        QFETCH(bool, setupRuns);
        QFETCH(bool, setupWaits);
        QFETCH(qint64, lateBy);
        QFETCH(QString, answer);
        std::unique_ptr<platform::FileLock> setup, waiting;
        if (setupRuns)
            setup = std::make_unique<platform::FileLock>(names.setupLock);
        if (setupWaits)
            waiting = std::make_unique<platform::FileLock>(names.quitWanted);
        int quits = 0;
        qint64 now = 1000;
        int reads = 0;
        // The request is seen at the first reading of the clock and answered at the second.
        ui::QuitRequests requests(names, [&holding] { return holding; }, [&quits] { ++quits; }, 12000,
                                  [&] { return now + (reads++ > 0 ? lateBy : 0); });
        QVERIFY(requests.listening());
        QCOMPARE(ask(names.socket), answer);
        QCOMPARE(quits, answer == u"1" ? 1 : 0);
        if (answer != u"1")
            return;
        // Once agreed, every further request is answered by its number alone.
        holding = u"Busy."_qs;
        QCOMPARE(ask(names.socket), u"2"_qs);
        QCOMPARE(quits, 1);
    }

    void aNameAnotherListensOnIsLeftToIt()
    {
        ui::QuitRequests first(names, {}, {}, 12000);
        QVERIFY(first.listening());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Zorv Setup cannot ask this copy of Zorv to close"_qs));
        ui::QuitRequests second(names, {}, {}, 12000);
        QVERIFY(!second.listening());
    }
};

QTEST_GUILESS_MAIN(QuitRequestsTest)
#include "tst_quit_requests.moc"
