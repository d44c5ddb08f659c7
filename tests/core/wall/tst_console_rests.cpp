// The rests of a server's console after failed sessions: quick tries while nothing answers on
// the way to it, the limits' longer rests for failures of a console whose server answers.
#include "core/wall/console_rests.h"

#include <QTest>

using namespace zorv::core;

namespace {

// One session's end: its code, whether it lasted, and the time since its handshake (-1: none).
struct End {
    QString code;
    bool lasted = false;
    qint64 sinceHandshake = -1;
};

} // namespace

Q_DECLARE_METATYPE(QList<End>)

class ConsoleRestsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restsFollowTheEndsInARow_data()
    {
        QTest::addColumn<QList<End>>("ends");
        QTest::addColumn<QList<qint64>>("rests");
        const End away{QStringLiteral("unreachable")};
        const End closed{QStringLiteral("dropped")};
        const End lasted{QStringLiteral("dropped"), true, 40000};
        const End refused{QStringLiteral("auth_failed")};
        const End shortSession{QStringLiteral("dropped"), false, 3000};
        QTest::newRow("nothing answers: doubling up to the cap")
            << QList<End>{away, away, closed, away, away, away, away} << QList<qint64>{1000, 2000, 4000, 8000, 15000, 15000, 15000};
        QTest::newRow("a session that lasted, then its server is away")
            << QList<End>{lasted, away, away, lasted, away} << QList<qint64>{0, 1000, 2000, 0, 1000};
        QTest::newRow("a refused password rests the long rests")
            << QList<End>{refused, refused, refused, refused, refused} << QList<qint64>{30000, 60000, 120000, 300000, 300000};
        QTest::newRow("short sessions rest the long rests, a server away after them the quick ones")
            << QList<End>{shortSession, shortSession, away, away, shortSession}
            << QList<qint64>{30000, 60000, 1000, 2000, 120000};
        QTest::newRow("a time-out after a long session is no session that worked")
            << QList<End>{End{QStringLiteral("timeout"), true, 40000}} << QList<qint64>{30000};
        // A console whose line goes mute now and then, each time after it showed for a while:
        // every time-out is the first failure of its row.
        const End mute{QStringLiteral("timeout"), true, 900000};
        QTest::newRow("time-outs each after a long session")
            << QList<End>{mute, mute, mute, mute, mute} << QList<qint64>{30000, 30000, 30000, 30000, 30000};
        QTest::newRow("refusals, then a time-out after a long session")
            << QList<End>{refused, refused, refused, mute, refused} << QList<qint64>{30000, 60000, 120000, 30000, 60000};
    }
    void restsFollowTheEndsInARow()
    {
        QFETCH(QList<End>, ends);
        QFETCH(QList<qint64>, rests);
        const auto rest = consoleRests(1000, 15000, RfbScreen::Limits());
        QList<qint64> given;
        for (const End& end : ends)
            given.append(rest(end.code, end.lasted, end.sinceHandshake));
        QCOMPARE(given, rests);
    }
};

QTEST_GUILESS_MAIN(ConsoleRestsTest)
#include "tst_console_rests.moc"
