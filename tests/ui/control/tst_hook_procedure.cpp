#include "ui/control/hook_procedure.h"

#include <QTest>

#include <map>
#include <memory>

using zorv::input::Pressed;
using zorv::ui::KeySource;
using namespace zorv::ui::hook;

namespace {

const std::map<QString, Pressed>& keyNames()
{
    static const std::map<QString, Pressed> names = {
        {"A", {0x1E, 0, 0x41}},   {"B", {0x30, 0, 0x42}},   {"L", {0x26, 0, 0x4C}},   {"S", {0x2A, 0, 0xA0}},
        {"C", {0x1D, 0, 0xA2}},   {"RC", {0x1D, 1, 0xA3}},  {"W", {0x5B, 1, 0x5B}},   {"Alt", {0x38, 0, 0xA4}},
        {"Del", {0x53, 1, 0x2E}},
    };
    return names;
}

QString nameOf(Pressed key)
{
    for (const auto& [name, pressed] : keyNames()) {
        if (pressed.scan == key.scan && pressed.extended == key.extended)
            return name;
    }
    return QStringLiteral("?");
}

// Runs a script of steps against one procedure with a clock of its own, and writes what the
// GUI side is told (and what the hook kept from the desktop) as words:
//   T / E          begin / end a take (GUI)          t=N      the clock is N ms
//   h+K / h-K      the hook sees key K go down / up   raw      the hardware's reports are in use
//   hi+K           a program injects K                hl+K     K reaches the hook 300 ms late
//   r+K / r-K      the hardware reports K             c        the periodic check
//   d              drain: "+K#n" (s: swallowed), "nothing", "behind", "program", "lost:Why"
//   Hook events that the desktop keeps (not swallowed) are written "pass:K".
class Script {
public:
    Script()
    {
        procedure->reset(0, 300, 0xE4);
    }

    QString run(const QString& steps)
    {
        QStringList out;
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("T")) {
                procedure->beginTake();
            } else if (step == QLatin1String("E")) {
                procedure->endTake(now);
            } else if (step.startsWith(QLatin1String("t="))) {
                now = step.mid(2).toULongLong();
            } else if (step == QLatin1String("raw")) {
                procedure->rawInUse = 1;
            } else if (step == QLatin1String("c")) {
                const Checked checked = procedure->check(now);
                if (checked.end)
                    out << QStringLiteral("end");
            } else if (step == QLatin1String("d")) {
                procedure->drain(now, [&](const Told& told) { out << word(told); });
            } else if (step.startsWith(QLatin1Char('r'))) {
                procedure->rawKey(keyNames().at(step.mid(2)), step.at(1) == QLatin1Char('+'), now);
            } else if (step.startsWith(QLatin1Char('h'))) {
                const bool injected = step.at(1) == QLatin1Char('i');
                const bool late = step.at(1) == QLatin1Char('l');
                const int at = injected || late ? 2 : 1;
                const Pressed key = keyNames().at(step.mid(at + 1));
                const std::uint32_t flags = (key.extended ? flagExtended : 0u) | (injected ? flagInjected : 0u);
                const Judged judged = procedure->judge(key.virtualKey, key.scan, flags,
                                                       step.at(at) == QLatin1Char('+'), now, late ? 300 : 0);
                if (!judged.swallow && !injected)
                    out << QStringLiteral("pass:") + step.mid(at + 1);
            }
        }
        return out.join(QLatin1Char(' '));
    }

    std::unique_ptr<Procedure> procedure = std::make_unique<Procedure>();
    std::uint64_t now = 0;

private:
    static QString word(const Told& told)
    {
        switch (told.kind) {
        case Told::Key:
            return (told.event.down ? QStringLiteral("+") : QStringLiteral("-")) + nameOf(told.event.key)
                + QStringLiteral("#%1").arg(told.event.number) + (told.event.swallowed ? QStringLiteral("s") : "");
        case Told::FellBehind: return QStringLiteral("behind");
        case Told::NothingIsDown: return QStringLiteral("nothing");
        case Told::TypedByAProgram: return QStringLiteral("program");
        case Told::LostHearing:
            return QStringLiteral("lost:")
                + QString::fromLatin1(QMetaEnum::fromType<KeySource::Lost>().valueToKey(int(told.why)));
        }
        return {};
    }
};

} // namespace

class HookProcedureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("state");

        QTest::newRow("no hardware check: queued at once, numbered, swallowed")
            << "T h+A h-A h+B h-B d" << "+A#1s -A#2s nothing +B#3s -B#4s nothing" << 1;
        QTest::newRow("numbering starts again once everything was handed on")
            << "T h+A h-A d h+B d" << "+A#1s -A#2s nothing +B#1s" << 1;
        QTest::newRow("not taking: keys stay the desktop's") << "h+A h-A d" << "pass:A pass:A" << 0;
        QTest::newRow("a press waits for its hardware twin")
            << "raw T h+A d r+A d" << "+A#1s" << 1;
        QTest::newRow("hardware first: the hook's press goes at once")
            << "raw T r+A h+A d" << "+A#1s" << 1;
        QTest::newRow("a release of an earlier key overtakes a waiting press")
            << "raw T r+A h+A h+B h-A d r+B d" << "+A#1s -A#3s +B#2s" << 1;
        QTest::newRow("a modifier's release waits behind a held press")
            << "raw T r+S h+S h+A h-S d r+A d" << "+S#1s +A#2s -S#3s" << 1;
        QTest::newRow("auto-repeat of a waiting press is dropped")
            << "raw T h+A h+A d r+A d" << "+A#1s" << 1;
        QTest::newRow("repeats of a told press are told again")
            << "T h+A h+A d" << "+A#1s +A#2s" << 1;
        QTest::newRow("a key down before the take: repeats kept from the desktop, told as not swallowed")
            << "h+A T h+A h-A d" << "pass:A pass:A +A#1 -A#2 nothing" << 1;
        QTest::newRow("tapping the release key ends the take on the hook thread")
            << "T h+RC h-RC d" << "pass:RC +RC#1s -RC#2 nothing" << 0;
        QTest::newRow("the release key held with another key is no tap")
            << "T h+RC h+A h-A h-RC d" << "+RC#1s +A#2s -A#3s -RC#4s nothing" << 1;
        QTest::newRow("the release key held when the take begins is no tap")
            << "h+RC T h-RC d" << "pass:RC pass:RC -RC#1 nothing" << 1;
        QTest::newRow("the lock combination ends the take and goes to the desktop")
            << "T h+W h+L d" << "pass:L lost:KeysOfWindows" << 2;
        QTest::newRow("Ctrl+Alt+Delete ends the take")
            << "T h+C h+Alt h+Del d" << "pass:Del lost:KeysOfWindows" << 2;
        QTest::newRow("a program's keys go to the desktop and are told once")
            << "T hi+A hi-A hi+B d" << "program" << 1;
        QTest::newRow("a late event is not swallowed and ends the take")
            << "T hl+A d" << "pass:A behind" << 2;
        QTest::newRow("the GUI silent for over a second while typing")
            << "T t=1500 h+A d" << "pass:A behind" << 2;
        QTest::newRow("an event waiting over a second on its way")
            << "T h+A h-A t=1200 d" << "behind -A#2s nothing" << 2;
        QTest::newRow("the hardware reports a key the hook never got")
            << "raw T r+A t=401 c d" << "lost:NotHandedKeys" << 2;
        QTest::newRow("hook and hardware disagree")
            << "raw T r+A h+B t=401 c d" << "lost:ToldDifferently" << 2;
        QTest::newRow("the hook handed a press the hardware never reported")
            << "raw T r+B h+B h-B r-B h+A t=401 c d" << "lost:NotToldOfKeys -B#2s nothing" << 2;
        QTest::newRow("a hardware that never reported keys is taken for deaf")
            << "raw T h+A t=401 c d" << "+A#1s" << 1;
        QTest::newRow("after a loss the machine still hears the release seen only by the hardware")
            << "raw T r+A h+A d E r-A d" << "+A#1s -A#1 nothing" << 0;
        QTest::newRow("the thread ends a minute after the last take")
            << "T E t=59999 c t=60000 c" << "end" << 2;
        QTest::newRow("the GUI silent ten seconds while taking ends the thread")
            << "T t=10000 c d" << "end behind" << 2;
    }
    void sequences()
    {
        QFETCH(QString, steps);
        QFETCH(QString, told);
        QFETCH(int, state);
        Script script;
        QCOMPARE(script.run(steps), told);
        QCOMPARE(int(script.procedure->state.load()), state);
    }

    void timeOuts_data()
    {
        QTest::addColumn<uint>("timeout");
        QTest::addColumn<int>("late");
        QTest::addColumn<int>("window");
        QTest::newRow("80 ms") << 80u << 40 << 180;
        QTest::newRow("300 ms") << 300u << 250 << 400;
    }
    void timeOuts()
    {
        QFETCH(uint, timeout);
        auto procedure = std::make_unique<Procedure>();
        procedure->reset(0, timeout, 0xE4);
        QTEST(int(procedure->lateThreshold()), "late");
        QTEST(int(procedure->pairingWindow()), "window");
    }

    // 32 events held back behind presses waiting for their twins: the 33rd is not swallowed and
    // the take ends.
    void heldBackFull()
    {
        Script script;
        script.run(QStringLiteral("raw T"));
        for (int i = 0; i < 16; ++i)
            QCOMPARE(script.run(QStringLiteral("h+A h-A")), QString());
        QCOMPARE(script.run(QStringLiteral("h+A")), QStringLiteral("pass:A"));
        QCOMPARE(script.run(QStringLiteral("d")), QStringLiteral("behind"));
        QCOMPARE(int(script.procedure->state.load()), 2);
    }

    void countsAfterHandingOn()
    {
        Script script;
        script.run(QStringLiteral("T h+A h+B h-A"));
        QCOMPARE(script.procedure->counts().told, std::uint64_t(3));
        QCOMPARE(script.procedure->counts().pending, 3);
        script.run(QStringLiteral("d"));
        QCOMPARE(script.procedure->counts().told, std::uint64_t(0));
        QCOMPARE(script.procedure->counts().pending, 0);
    }

    void keysHeldAndSwallowed()
    {
        Script script;
        script.run(QStringLiteral("h+B T h+A"));
        QCOMPARE(script.procedure->keysHeld(false).size(), 2);
        const auto swallowed = script.procedure->keysHeld(true);
        QCOMPARE(swallowed.size(), 1);
        QCOMPARE(nameOf(swallowed.first()), QStringLiteral("A"));
    }
};

QTEST_APPLESS_MAIN(HookProcedureTest)
#include "tst_hook_procedure.moc"
