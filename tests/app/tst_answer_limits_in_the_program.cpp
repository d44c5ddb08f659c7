// test-needs: keyring display
// Answers without end in the real program: the binary in a throwaway profile whose wall holds a
// PiKVM card and a JetKVM card, each device behind a hostile peer in front of its fake that
// answers the card's sign-in, or the PiKVM's snapshot, with a chunked answer that never ends,
// one without a length that never ends, or a head that never ends. While such an answer comes the program's thread of
// events is held, as a program busy with its start is: its other threads read no further ahead
// than the reply's read buffer, and the program lets go of the answer at the road's limit once its
// events run again. The peer wrote no more than that limit and one read buffer, and the program's
// resident memory never held the answer. A Zorv server's sign-in, typed into its box, is held to
// its limit in the same way.
#include "core/server/zorv_fake.h"
#include "core/support/hostile_front.h"
#include "core/support/jetkvm_rig.h"
#include "core/support/kvmd_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QUrl>
#include <QTest>

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <csignal>

using namespace zorv;

namespace {

constexpr qint64 mebibyte = 1048576;
// What a hostile answer may write at most: far past every road's limit and what the program may
// hold of one.
constexpr qint64 peerCap = 512 * mebibyte;
constexpr int longEnough = 30000;

// The highest resident size the process had so far (its VmHWM), in bytes; 0 when unknown.
qint64 peakResident(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Holds a process's main thread (the program's thread of events) while its other threads run on,
// as a machine too busy for the program's events does, until release() or its end.
class HeldEvents {
public:
    explicit HeldEvents(qint64 pid) : pid(pid_t(pid))
    {
        if (ptrace(PTRACE_SEIZE, this->pid, nullptr, nullptr) != 0)
            return;
        attached = true;
        int status = 0;
        if (ptrace(PTRACE_INTERRUPT, this->pid, nullptr, nullptr) != 0
            || waitpid(this->pid, &status, __WALL) != this->pid || !WIFSTOPPED(status))
            return;
        // A signal that came first stopped the thread on its way in: it is handed on at the release.
        if (status >> 16 != PTRACE_EVENT_STOP)
            pending = WSTOPSIG(status);
        held = true;
    }
    ~HeldEvents() { release(); }
    HeldEvents(const HeldEvents&) = delete;
    HeldEvents& operator=(const HeldEvents&) = delete;

    bool holding() const { return held; }
    void release()
    {
        if (attached)
            ptrace(PTRACE_DETACH, pid, nullptr, reinterpret_cast<void*>(qintptr(pending)));
        attached = held = false;
    }

private:
    pid_t pid;
    bool attached = false;
    bool held = false;
    int pending = 0;
};

enum class Hostile { SignIns, Snapshot };

const QRegularExpression snapshotAsked(QStringLiteral("^GET /api/streamer/snapshot"));

} // namespace

Q_DECLARE_METATYPE(Hostile)

class AnswerLimitsInTheProgramTest : public QObject {
    Q_OBJECT

    test::KvmdFake kvmd;
    test::JetKvmRig jetKvm;
    test::HostileFront kvmdFront;
    test::HostileFront jetKvmFront;
    test::ZorvFake server;
    test::HostileFront serverFront;

    // One planned answer: where, on which request, and the road's limit.
    struct Planned {
        test::HostileFront* front;
        const char* device;
        QByteArray verb;
        QString path;
        QString type;
        qint64 limit;
    };

    QList<Planned> planned(Hostile hostile)
    {
        const QString json = QStringLiteral("application/json");
        if (hostile == Hostile::Snapshot)
            return {{&kvmdFront, "PiKVM card", "GET", QStringLiteral("/api/streamer/snapshot"), QStringLiteral("image/jpeg"),
                     32 * mebibyte}};
        return {{&kvmdFront, "PiKVM card", "POST", QStringLiteral("/api/auth/login"), json, 2 * mebibyte},
                {&jetKvmFront, "JetKVM card", "POST", QStringLiteral("/auth/login-local"), json, 2 * mebibyte}};
    }

    // The wall's two cards, each at its device's hostile front, with their passwords kept.
    bool holdTheWall(ProgramRig& rig)
    {
        core::OwnKvm pikvm;
        pikvm.id = QStringLiteral("0000a001");
        pikvm.name = QStringLiteral("PiKVM behind a hostile peer");
        pikvm.address = kvmdFront.url().toString();
        core::OwnKvm jetkvm;
        jetkvm.id = QStringLiteral("0000a002");
        jetkvm.name = QStringLiteral("JetKVM behind a hostile peer");
        jetkvm.kind = QStringLiteral("jetkvm");
        jetkvm.address = jetKvmFront.url().toString();
        rig.holdDevices({pikvm, jetkvm});
        return ProgramRig::holdPassword(pikvm, QStringLiteral("test"))
               && ProgramRig::holdPassword(jetkvm, QStringLiteral("test"));
    }

    // Starts the program on a wall of its own; the window, for its quit.
    std::optional<QString> started(ProgramRig& rig, std::unique_ptr<QProcess>& program)
    {
        if (!rig.setAppPassword(QStringLiteral("a long app password")) || !holdTheWall(rig))
            return std::nullopt;
        program = rig.start();
        return ProgramRig::waitForWindow(program->processId());
    }

    // Waits for each planned answer to begin and end, its program's thread of events held
    // meanwhile; fails when the peer wrote more than the road's limit and one read
    // buffer, or when the program's resident memory grew past a calm wall's by more than the
    // answers and one copy of them.
    void letGo(const QList<Planned>& answers, qint64 pid)
    {
        qint64 mayHold = 0;
        QStringList tooMuch;
        for (const Planned& answer : answers) {
            QVERIFY2(QTest::qWaitFor([&] { return answer.front->began(); }, longEnough),
                     qPrintable(QStringLiteral("the %1 never asked what was planned").arg(answer.device)));
            {
                // Held until the answer can go no further (a tenth of a second without a byte
                // taken) or the peer's cap ended it.
                HeldEvents events(pid);
                QVERIFY2(events.holding(), "the program's thread of events could not be held");
                QVERIFY2(answer.front->lines().waitUntilStill(5), "the peer said nothing of its answer");
            }
            QVERIFY2(QTest::qWaitFor([&] { return answer.front->ended(); }, longEnough),
                     qPrintable(QStringLiteral("the %1 never let go").arg(answer.device)));
            answer.front->lines().forget();
            const qint64 sent = answer.front->sent();
            const qint64 within = answer.limit + test::hostileAllowance();
            qInfo("%s: %lld bytes sent to the %s", QTest::currentDataTag(), sent, answer.device);
            if (sent > within)
                tooMuch << QStringLiteral("%1 bytes sent to the %2, %3 allowed").arg(sent).arg(answer.device).arg(within);
            mayHold += 2 * within;
        }
        const qint64 peak = peakResident(pid);
        qInfo("%s: peak resident %lld MiB", QTest::currentDataTag(), peak / mebibyte);
        if (peak > calmPeak + mayHold)
            tooMuch << QStringLiteral("peak resident %1 MiB, %2 MiB allowed")
                           .arg(peak / mebibyte)
                           .arg((calmPeak + mayHold) / mebibyte);
        QVERIFY2(tooMuch.isEmpty(), qPrintable(tooMuch.join(QStringLiteral("; "))));
    }

    // The peak resident size of the program with both cards signed in and showing pictures.
    qint64 calmPeak = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        QVERIFY2(kvmdFront.start(kvmd.url().port(), peerCap), qPrintable(kvmdFront.trouble()));
        QVERIFY2(jetKvmFront.start(jetKvm.address().port(), peerCap), qPrintable(jetKvmFront.trouble()));
        QVERIFY2(server.start(), qPrintable(server.trouble()));
        QVERIFY2(serverFront.start(QUrl(server.address()).port(), peerCap), qPrintable(serverFront.trouble()));

        // What the program holds at most with nothing hostile on its wall.
        ProgramRig rig;
        std::unique_ptr<QProcess> program;
        const auto window = started(rig, program);
        QVERIFY(window);
        QVERIFY2(QTest::qWaitFor([&] { return !kvmd.requestsSeen().filter(snapshotAsked).isEmpty(); },
                                 longEnough), qPrintable(kvmd.requestsSeen().join(u' ')));
        QVERIFY2(QTest::qWaitFor([&] { return jetKvm.heard(QStringLiteral("state")).contains(QStringLiteral("connected")); },
                                 longEnough), qPrintable(jetKvm.heard(QStringLiteral("state")).join(u' ')));
        calmPeak = peakResident(program->processId());
        QVERIFY(calmPeak > 0);
        qInfo("peak resident with nothing hostile: %lld MiB", calmPeak / mebibyte);
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    void theCardsLetGoAtTheLimit_data()
    {
        QTest::addColumn<Hostile>("hostile");
        QTest::addColumn<QString>("kind");
        // "head": the status line and header lines without end, the head never ended.
        for (const char* kind : {"chunked", "plain", "head"}) {
            QTest::addRow("sign-ins, %s", kind) << Hostile::SignIns << QString::fromLatin1(kind);
            QTest::addRow("PiKVM snapshot, %s", kind) << Hostile::Snapshot << QString::fromLatin1(kind);
        }
    }

    void theCardsLetGoAtTheLimit()
    {
        QFETCH(Hostile, hostile);
        QFETCH(QString, kind);
        const QList<Planned> answers = planned(hostile);
        for (const Planned& answer : answers)
            QVERIFY(answer.front->plan(answer.verb, answer.path, kind, answer.type));

        ProgramRig rig;
        std::unique_ptr<QProcess> program;
        const auto window = started(rig, program);
        QVERIFY(window);
        const qint64 pid = program->processId();

        letGo(answers, pid);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    // A Zorv server's sign-in, typed into its box as a person does, answered without end while
    // the program's thread of events is held.
    void theServerSignInLetsGoAtTheLimit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("chunked") << QStringLiteral("chunked");
        QTest::newRow("plain") << QStringLiteral("plain");
    }

    void theServerSignInLetsGoAtTheLimit()
    {
        QFETCH(QString, kind);
        const Planned answer{&serverFront, "server's sign-in", "POST", QStringLiteral("/api/v1/login"),
                             QStringLiteral("application/json"), 2 * mebibyte};
        QVERIFY(serverFront.plan(answer.verb, answer.path, kind, answer.type));
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        rig.change([&](core::SettingsValues& values) {
            values.server = serverFront.url().toString();
            values.own_wall = false;
        });
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        const std::unique_ptr<QProcess> program = rig.start();
        const qint64 pid = program->processId();
        const auto window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        QVERIFY2(person::pressPasswordLine(reader, pid, 1, 0), qPrintable(reader.trouble()));
        person::typeText(QStringLiteral("test"));
        person::press(QStringLiteral("Return"));
        letGo({answer}, pid);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(AnswerLimitsInTheProgramTest)
#include "tst_answer_limits_in_the_program.moc"
