// test-needs: keyring display
// test-links: x11
// The whole program as a person uses it, against real machines: the real binary in a throwaway
// profile on the test's screen, a real Xvnc and the fake PiKVM. Driven with the pointer and the
// keys through xdotool (and one line pasted from the clipboard); the window's buttons, fields and
// cards are found as a screen reader finds them (by their words, over AT-SPI), its pictures are
// read from the screen. A machine whose screen goes dark while the program only sits in the
// notification area reaches the desktop's notifications (dunst, beside a tray host), unless
// they were turned off in the settings.
#include "core/support/kvmd_fake.h"
#include "core/support/x_key_recorder.h"
#include "core/support/xvnc_peer.h"
#include "platform/tray_host.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>

using namespace zorv;
using namespace person;

namespace {

const QString appPassword = QStringLiteral("a long app password");
const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));
const QRegularExpression pickable(QStringLiteral("^Select "));

QString titleOf(const QString& window)
{
    return xdotool({QStringLiteral("getwindowname"), window});
}

// The showing password lines (lines that take text without telling their name), once there
// are so many and they hold still.
QList<ScreenReader::Item> passwordLines(ScreenReader& reader, qint64 pid, int count)
{
    QList<ScreenReader::Item> lines;
    QList<QRect> before;
    waitUntil([&] {
        lines.clear();
        QList<QRect> places;
        for (const auto& item : reader.items(pid))
            if (item.editable && item.name.isEmpty() && !item.place.isEmpty()) {
                lines.append(item);
                places.append(item.place);
            }
        const bool still = places == before;
        before = places;
        return lines.size() == count && still;
    });
    return lines;
}

// What dunstctl answers, with its arguments.
QByteArray dunstctl(const QStringList& arguments)
{
    QProcess control;
    control.start(QStringLiteral("dunstctl"), arguments);
    control.waitForFinished(10000);
    return control.readAllStandardOutput().trimmed();
}

// The summaries and bodies of what dunst has shown and closed, newest first.
QStringList notificationsShown()
{
    QStringList shown;
    const QJsonObject answer = QJsonDocument::fromJson(dunstctl({QStringLiteral("history")})).object();
    for (const QJsonValue& entry : answer.value(QStringLiteral("data")).toArray().at(0).toArray()) {
        const QJsonObject one = entry.toObject();
        shown.append(one.value(QStringLiteral("summary")).toObject().value(QStringLiteral("data")).toString() + u'|'
                     + one.value(QStringLiteral("body")).toObject().value(QStringLiteral("data")).toString());
    }
    return shown;
}

// Whether the settings' tick for system notifications (the one item of that name) shows
// ticked so, once it does.
bool notificationsTicked(ScreenReader& reader, qint64 pid, bool ticked)
{
    return waitUntil([&] {
        for (const auto& item : reader.items(pid))
            if (item.name == QStringLiteral("System notifications") && !item.place.isEmpty())
                return item.checked == ticked;
        return false;
    });
}

// Closes the program's only window, again until it has gone (a close that comes before the
// program looks at its window's events is lost); the program stays in the notification area.
bool closedToTray(qint64 pid, const QString& window)
{
    return waitUntil([&] {
        ProgramRig::close(window);
        return ProgramRig::waitForWindows(pid, 1, 500).isEmpty();
    });
}

// A notification daemon (dunst) and a tray host (trayer) on the test's session while it lives.
class DesktopPeers {
public:
    bool start()
    {
        dunst.start(QStringLiteral("dunst"), {});
        if (!dunst.waitForStarted() || !waitUntil([] {
                return QDBusConnection::sessionBus()
                    .interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
                    .value();
            }, 10000))
            return false;
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
        return trayer.waitForStarted() && waitUntil([] { return platform::TrayHost::available(); }, 10000);
    }
    ~DesktopPeers()
    {
        for (QProcess* peer : {&trayer, &dunst}) {
            peer->terminate();
            peer->waitForFinished(5000);
        }
    }

private:
    QProcess dunst;
    QProcess trayer;
};

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private:
    test::XvncPeer xvnc;
    test::XKeyRecorder recorder;
    test::KvmdFake kvmd;

    void paintXvnc(QColor colour)
    {
        xvnc.draw(0, 0, 1024, 768, [colour](int, int, std::uint8_t* rgb) {
            rgb[0] = std::uint8_t(colour.red());
            rgb[1] = std::uint8_t(colour.green());
            rgb[2] = std::uint8_t(colour.blue());
        });
    }

    // The rig's profile: unlocked, kept in the notification area, watching the PiKVM as "Rack 7"
    // for a screen without signal for a minute, a second long here.
    bool watchesRack7(ProgramRig& rig)
    {
        if (!rig.setAppPassword(appPassword))
            return false;
        core::OwnKvm rack;
        rack.id = QStringLiteral("0000a007");
        rack.name = QStringLiteral("Rack 7");
        rack.address = kvmd.url().toString();
        rack.no_signal_minutes = 1;
        rig.change([&rack](core::SettingsValues& values) {
            values.kvms = {rack};
            values.stay_in_tray = true;
        });
        rig.environment.insert(QStringLiteral("ZORV_WATCH_MINUTE_MS"), QStringLiteral("1000"));
        return ProgramRig::holdPassword(rack, QStringLiteral("test"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(xvnc.start(1024, 768, 24), qPrintable(xvnc.trouble()));
        QVERIFY(recorder.open(xvnc.display()));
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
    }

    void aPersonBuildsAWallUsesItAndFindsItAgain()
    {
        const QColor first(200, 40, 160);
        const QColor second(40, 190, 60);
        paintXvnc(first);

        ProgramRig rig;
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        auto program = rig.start();
        auto window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window});
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        qint64 pid = program->processId();

        // A new profile asks for its app password before it shows a wall.
        auto lines = passwordLines(reader, pid, 2);
        QCOMPARE(lines.size(), 2);
        for (const auto& line : lines) {
            ScreenReader::click(line);
            typeText(appPassword);
        }
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Save password"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Save password"))), qPrintable(reader.trouble()));

        // The empty wall offers the add box; the Xvnc, then the PiKVM, each with Enter. The Xvnc's
        // address goes in as a person types a server's, its host and port alone, in the kind
        // that tells KVMs and servers apart: it is added as the VNC server it is.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add a KVM"))), qPrintable(reader.trouble()));
        auto field = reader.waitFor(pid, exactly(QStringLiteral("Address")));
        QVERIFY2(field, qPrintable(reader.trouble()));
        QVERIFY(waitForFocusOn(reader, pid, QStringLiteral("Address")));
        typeText(QStringLiteral("127.0.0.1:%1").arg(xvnc.port()));
        press(QStringLiteral("Return"));
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        QVERIFY(waitForFocusOn(reader, pid, QStringLiteral("Address")));
        typeText(kvmd.url().toString());
        press(QStringLiteral("Return"));
        typeText(QStringLiteral("test"));
        press(QStringLiteral("Return"));
        QList<ScreenReader::Item> cards;
        QVERIFY2(waitUntil([&] {
            cards.clear();
            for (const auto& item : reader.items(pid))
                if (card.match(item.name).hasMatch())
                    cards.append(item);
            return cards.size() == 2;
        }), qPrintable(QStringLiteral("%1 cards").arg(cards.size())));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));

        // Both cards live: the Xvnc's shows what its screen shows, and follows it; the PiKVM's shows
        // the bars of its test picture.
        std::optional<ScreenReader::Item> vncCard;
        QVERIFY2(waitUntil([&] {
            for (const auto& item : reader.items(pid))
                if (card.match(item.name).hasMatch()
                    && screen::shareOf(screen::at(screen::middleOf(item.place)), first) > 0.5)
                    vncCard = item;
            return vncCard.has_value();
        }), "the Xvnc's colour shows on no card");
        paintXvnc(second);
        QVERIFY2(waitUntil([&] { return screen::shareOf(screen::at(screen::middleOf(vncCard->place)), second) > 0.5; }),
                 "the Xvnc's card did not follow its screen");
        std::optional<ScreenReader::Item> kvmdCard;
        for (const auto& item : reader.items(pid))
            if (card.match(item.name).hasMatch() && item.name != vncCard->name)
                kvmdCard = item;
        QVERIFY(kvmdCard);
        QVERIFY2(waitUntil([&] {
            return screen::showsTestBars(screen::at(screen::middleOf(kvmdCard->place)));
        }), "the PiKVM's card does not show its test picture");

        // The Xvnc large: take control, type a line that arrives at its X server, give it back. Keys
        // that programs make (xdotool's) never reach a controlled machine, so the line goes
        // through the console's own typing box, pasted there from the clipboard.
        ScreenReader::click(*vncCard, 2);
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Control"))), qPrintable(reader.trouble()));
        press(QStringLiteral("c"));
        const QString machine = vncCard->name.chopped(QStringLiteral(". Press Enter to enlarge.").size());
        QVERIFY2(waitUntil([&] { return titleOf(*window).startsWith(machine); }), qPrintable(titleOf(*window)));
        // The machine's menu over the held console takes the keys back to this PC: Esc closes it,
        // the machine gets none of it, and keyboard and mouse stay held.
        recorder.pump();
        recorder.keys();
        QVERIFY2(pressOnceStill(reader, pid, exactly(QStringLiteral("Actions"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Send keys…"))), qPrintable(reader.trouble()));
        press(QStringLiteral("Escape"));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Send keys…"))), "Esc did not reach the menu");
        recorder.pump();
        QCOMPARE(recorder.keys(), QStringList());
        QVERIFY2(titleOf(*window).startsWith(machine), qPrintable(titleOf(*window)));
        recorder.pump();
        recorder.text();
        // The line goes through the console's typing box, whose question shows it before it is typed.
        QVERIFY2(typeInTheConsole(reader, pid, QStringLiteral("typed on the wall")), qPrintable(reader.trouble()));
        QVERIFY2(waitUntil([&] {
            recorder.pump();
            return recorder.text().contains(QStringLiteral("typed on the wall"));
        }), qPrintable(recorder.keys().join(u' ')));
        std::optional<ScreenReader::Item> giveBack;
        QVERIFY(waitUntil([&] {
            for (const auto& item : reader.items(pid))
                if (item.name == QStringLiteral("Control") && item.checked)
                    giveBack = item;
            return giveBack.has_value();
        }));
        ScreenReader::click(*giveBack);
        QVERIFY2(waitUntil([&] { return !titleOf(*window).startsWith(machine); }), qPrintable(titleOf(*window)));
        QVERIFY(pressOn(reader, pid, exactly(QStringLiteral("Close"))));
        QVERIFY2(reader.waitFor(pid, card), qPrintable(reader.trouble()));

        // Both picked, one chord sent to both.
        press(QStringLiteral("s"));
        QList<ScreenReader::Item> ticks;
        QVERIFY2(waitUntil([&] {
            ticks.clear();
            for (const auto& item : reader.items(pid))
                if (pickable.match(item.name).hasMatch() && item.name != QStringLiteral("Select all"))
                    ticks.append(item);
            return ticks.size() == 2;
        }), qPrintable(QStringLiteral("%1 cards to pick").arg(ticks.size())));
        for (const auto& tick : ticks)
            ScreenReader::click(tick);
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Run action…"))), qPrintable(reader.trouble()));
        recorder.pump();
        recorder.keys();
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Task Manager"))), qPrintable(reader.trouble()));
        QVERIFY(pressOn(reader, pid, exactly(QStringLiteral("Run on 2 KVMs"))));
        QVERIFY2(waitUntil([&] {
            recorder.pump();
            const QStringList keys = recorder.keys();
            return keys.contains(QStringLiteral("+Control_L")) && keys.contains(QStringLiteral("+Shift_L"))
                   && keys.contains(QStringLiteral("+Escape"));
        }), "the chord did not reach the Xvnc");
        QVERIFY2(waitUntil([&] {
            for (const QString& request : kvmd.requestsSeen())
                if (request.contains(QStringLiteral("send_shortcut"))
                    && request.contains(QStringLiteral("ControlLeft,ShiftLeft,Escape")))
                    return true;
            return false;
        }), qPrintable(kvmd.requestsSeen().join(u'\n')));
        press(QStringLiteral("Escape"));

        // Locked, the wall only shows its machines and asks for the app password; unlocked and out
        // of display mode, it is as it was.
        press(QStringLiteral("ctrl+l"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Add KVMs"))), qPrintable(reader.trouble()));
        lines = passwordLines(reader, pid, 1);
        QCOMPARE(lines.size(), 1);
        ScreenReader::click(lines.first());
        typeText(appPassword);
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Continue"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        press(QStringLiteral("Escape")); // out of display mode, where the lock had put the wall
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Add KVMs"))), qPrintable(reader.trouble()));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);

        // Started again on the same profile: the same wall, unlocked, live.
        program = rig.start();
        window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        pid = program->processId();
        QStringList again;
        QVERIFY2(waitUntil([&] {
            again.clear();
            for (const auto& item : reader.items(pid))
                if (card.match(item.name).hasMatch())
                    again.append(item.name);
            return again.size() == 2;
        }), qPrintable(again.join(u'|')));
        QCOMPARE(QSet<QString>(again.cbegin(), again.cend()), (QSet<QString>{vncCard->name, kvmdCard->name}));
        const auto vncAgain = reader.waitFor(pid, exactly(vncCard->name));
        QVERIFY(vncAgain);
        QVERIFY2(waitUntil([&] { return screen::shareOf(screen::at(screen::middleOf(vncAgain->place)), second) > 0.5; }),
                 "the Xvnc's card is not live after the restart");
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    // The program kept in the notification area, its window closed: the PiKVM's screen goes
    // dark, and once that has lasted the machine's watch (one minute, of a second each here) the
    // desktop says so.
    void aScreenGoingDarkReachesTheDesktop()
    {
        DesktopPeers desktop;
        QVERIFY(desktop.start());
        ProgramRig rig;
        QVERIFY(watchesRack7(rig));
        auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));

        // Closed, the only window leaves the program in the notification area.
        QVERIFY2(closedToTray(program->processId(), *window), QByteArray(errors + program->readAllStandardError()).constData());
        QVERIFY(kvmd.tell(QStringLiteral("/fake/set"), {{"no_signal", true}}));
        QVERIFY2(waitUntil([] { return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt() > 0; }),
                 program->readAllStandardError().constData());
        dunstctl({QStringLiteral("close")});
        QCOMPARE(notificationsShown().value(0),
                 QStringLiteral("Rack 7: No signal for 1 minute|This PC - Click to open in Zorv."));

        QVERIFY(kvmd.tell(QStringLiteral("/fake/set"), {{"no_signal", false}}));
        program->kill();
        program->waitForFinished();
    }

    // System notifications turned off in the settings' Alerts section: the PiKVM's screen going
    // dark while the program sits in the notification area is recorded as an incident, which the
    // section lists, but the desktop is told nothing. Turned on again, the screen's return reaches
    // the desktop.
    void notificationsTurnedOffStayOffTheDesktop()
    {
        DesktopPeers desktop;
        QVERIFY(desktop.start());
        ProgramRig rig;
        QVERIFY(watchesRack7(rig));
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        auto program = rig.start();
        const qint64 pid = program->processId();
        auto window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Alerts and incidents"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("System notifications"))), qPrintable(reader.trouble()));
        QVERIFY(notificationsTicked(reader, pid, true));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("System notifications"))), qPrintable(reader.trouble()));
        QVERIFY2(notificationsTicked(reader, pid, false), "the tick did not come off");
        ProgramRig::type(*window, QStringLiteral("Escape"));
        QVERIFY(reader.waitForNone(pid, exactly(QStringLiteral("Alerts and incidents"))));
        QVERIFY2(closedToTray(pid, *window), QByteArray(errors + program->readAllStandardError()).constData());

        // Dark for the watch's minute: the history holds the incident (the notification, if any,
        // went out when it was recorded, before the history was written), the desktop nothing.
        QVERIFY(kvmd.tell(QStringLiteral("/fake/set"), {{"no_signal", true}}));
        QFile history(rig.settingsPath() + QStringLiteral(".incidents"));
        QVERIFY2(waitUntil([&] {
            if (!history.open(QIODevice::ReadOnly))
                return false;
            const bool recorded = history.readAll().contains("screen-no_signal");
            history.close();
            return recorded;
        }), program->readAllStandardError().constData());
        QCOMPARE(dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}), QByteArray("0"));
        QCOMPARE(notificationsShown(), QStringList());

        // Asked to show by a second start, the window's Alerts section lists the incident; the
        // notifications are turned on again there.
        QCOMPARE(ProgramRig::waitForEnd(*rig.start()), 0);
        window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("System notifications"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, QRegularExpression(QStringLiteral("^Rack 7\\nNo signal for 1 minute\\nActive\\n"))),
                 qPrintable(reader.trouble()));
        QVERIFY(notificationsTicked(reader, pid, false));
        // The hand leaves the spot where it last ticked, in the window now shown again: a click on
        // a window shown under a pointer that has not moved since is not taken.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1800"), QStringLiteral("1000")});
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("System notifications"))), qPrintable(reader.trouble()));
        QVERIFY2(notificationsTicked(reader, pid, true), "the tick did not come back");
        ProgramRig::type(*window, QStringLiteral("Escape"));
        QVERIFY(reader.waitForNone(pid, exactly(QStringLiteral("Alerts and incidents"))));
        QVERIFY(closedToTray(pid, *window));

        QVERIFY(kvmd.tell(QStringLiteral("/fake/set"), {{"no_signal", false}}));
        QVERIFY2(waitUntil([] { return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt() > 0; }),
                 program->readAllStandardError().constData());
        dunstctl({QStringLiteral("close")});
        QCOMPARE(notificationsShown(),
                 QStringList{QStringLiteral("Rack 7: Back to normal: a picture again|This PC - Click to open in Zorv.")});

        program->kill();
        program->waitForFinished();
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_end_to_end.moc"
