// test-needs: keyring display
// The demo as `make demo` runs it (tools/demo: its own peers, its own profile, the built
// program): every family's card turns live within its limit, read as a screen reader reads it
// (the card says nothing more than that it is live) and looked at on the screen (its picture
// moves, as the peers' pictures do). A peer that answers other than what the profile holds of
// it (another machine's number, another password) leaves its card saying so, and fails here.
#include "support/demo_run.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QTest>

using namespace person;

namespace {

// A card of the demo's profile, and how long after the window shows it may take to turn live:
// the controller's server and the guest begin to want pictures only once their status round
// tells of a console.
struct Family {
    QString card;
    int limitMs;
};

// Whether the card is live now: it says nothing of its machine, and its picture changed since
// the look before (kept in `before`); what it says goes to `seen`.
bool liveNow(ScreenReader& reader, qint64 pid, const QString& name, QImage& before, QString& seen)
{
    const std::optional<ScreenReader::Item> card = cardNamed(reader, pid, name);
    if (!card) {
        seen = QStringLiteral("no card");
        return false;
    }
    const QImage picture = screen::at(screen::middleOf(card->place));
    const bool moved = !before.isNull() && picture != before;
    before = picture;
    seen = QStringLiteral("\"%1\"%2").arg(card->description, moved ? QString() : QStringLiteral(", a still picture"));
    return card->description.isEmpty() && moved;
}

} // namespace

class DemoWallLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyFamilysCardIsLive()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        DemoRun demo;
        QVERIFY(demo.start(environment));
        const std::optional<qint64> program = demo.waitForProgram(30000);
        QVERIFY2(program, demo.errors().constData());
        QVERIFY2(ProgramRig::waitForWindow(*program), demo.errors().constData());
        // The program runs on a session bus of the demo's own: its accessibility bus is started
        // there, as a screen reader of the demo's session would start it, and the program tells
        // its windows on it once it is there.
        ScreenReader reader;
        QVERIFY2(reader.open(DemoRun::sessionBusOf(*program)), qPrintable(reader.trouble()));
        QElapsedTimer shown;
        shown.start();

        const QList<Family> families{
            {QStringLiteral("PiKVM (fake kvmd, H.264)"), 20000},
            {QStringLiteral("JetKVM (fake, WebRTC H.264)"), 20000},
            {QStringLiteral("Xvnc (busy desktop)"), 20000},
            {QStringLiteral("Redfish server (fake OpenBMC)"), 30000},
            {QStringLiteral("Proxmox guest (fake, web)"), 30000},
        };
        QHash<QString, QImage> before;
        QHash<QString, qint64> liveAt;
        QHash<QString, QString> seen;
        while (liveAt.size() < families.size() && demo.running()) {
            bool late = false;
            for (const Family& family : families) {
                if (liveAt.contains(family.card))
                    continue;
                if (liveNow(reader, *program, family.card, before[family.card], seen[family.card]))
                    liveAt.insert(family.card, shown.elapsed());
                else
                    late = late || shown.elapsed() > family.limitMs;
            }
            if (late)
                break;
            QTest::qWait(400);
        }
        QString told;
        for (const Family& family : families)
            told += liveAt.contains(family.card)
                        ? QStringLiteral("%1: live after %2 ms; ").arg(family.card).arg(liveAt.value(family.card))
                        : QStringLiteral("%1: %2 after %3 ms; ").arg(family.card, seen.value(family.card)).arg(shown.elapsed());
        qInfo("%s", qUtf8Printable(told));
        QVERIFY2(liveAt.size() == families.size(), qPrintable(told + u'\n' + QString::fromUtf8(demo.errors())));
    }
};

QTEST_MAIN(DemoWallLiveTest)
#include "tst_demo_wall_live.moc"
