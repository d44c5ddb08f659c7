// test-needs: keyring display
// test-links: x11
// The wall window keeps drawing while the add box closes over a live that is starting, on a
// loaded machine: the real binary in a throwaway profile, several fake JetKVMs added one after
// the other through the add box, each box closed with its Done while the new card's live is
// asked, with busy loops on every core meanwhile. After every Done the top bar's clock must
// keep moving on the screen: a window that stopped drawing shows the same clock for good.
#include "core/support/jetkvm_rig.h"
#include "support/busy_loops.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

using namespace zorv;
using namespace person;

namespace {

const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));

// The longest the window showed one clock while it was watched for `ms`, grabbing its top bar
// again and again: a drawing window shows a new second at least once a second.
qint64 longestStill(const QString& window, int ms)
{
    QElapsedTimer watched;
    watched.start();
    QImage last;
    qint64 since = 0;
    qint64 longest = 0;
    while (watched.elapsed() < ms) {
        const QImage whole = ProgramRig::grab(window);
        const QImage bar = whole.copy(0, 0, whole.width(), 60);
        const qint64 now = watched.elapsed();
        if (bar != last) {
            last = bar;
            since = now;
        }
        longest = std::max(longest, now - since);
        QTest::qWait(100);
    }
    return longest;
}

} // namespace

class WallPaintsInTheProgramTest : public QObject {
    Q_OBJECT

    static constexpr int jetKvms = 4;
    std::vector<std::unique_ptr<test::JetKvmRig>> fakes;

private Q_SLOTS:
    void initTestCase()
    {
        for (int i = 0; i < jetKvms; ++i) {
            auto fake = std::make_unique<test::JetKvmRig>();
            QVERIFY2(fake->start({}, {QStringLiteral("--device-id"), QStringLiteral("jetkvm-paint%1").arg(i)}),
                     qPrintable(fake->trouble()));
            fakes.push_back(std::move(fake));
        }
    }

    void theClockMovesAfterEveryDoneWhileALiveStarts()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        // Wide enough for the top bar to show its clock.
        xdotool({QStringLiteral("windowsize"), *window, QStringLiteral("1600"), QStringLiteral("900")});
        QVERIFY2(longestStill(*window, 2500) < 1800, "the clock does not move before anything is added");

        // Busy loops on every core, three to a core.
        const BusyLoops load(3 * QThread::idealThreadCount());
        for (int i = 0; i < jetKvms; ++i) {
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add KVMs"))), qPrintable(reader.trouble()));
            QVERIFY2(waitForFocusOn(reader, pid, QStringLiteral("Address")), qPrintable(reader.trouble()));
            typeText(fakes[size_t(i)]->address().toString());
            press(QStringLiteral("Return"));
            typeText(QStringLiteral("test"));
            press(QStringLiteral("Return"));
            // Done as soon as the new card is there: its live is being asked for meanwhile.
            QVERIFY2(waitUntil([&] {
                qsizetype cards = 0;
                for (const ScreenReader::Item& item : reader.items(pid))
                    cards += card.match(item.name).hasMatch() ? 1 : 0;
                return cards == i + 1;
            }), qPrintable(reader.trouble()));
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
            const qint64 still = longestStill(*window, 4000);
            QVERIFY2(still < 3000, qPrintable(QStringLiteral("after JetKVM %1's Done the window showed one clock for "
                                                             "%2 ms").arg(i + 1).arg(still)));
        }
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(WallPaintsInTheProgramTest)
#include "tst_wall_paints_in_the_program.moc"
