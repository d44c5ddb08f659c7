// test-needs: keyring display
// test-links: x11
// A JetKVM as a person uses it in the program: the real binary in a throwaway profile on the
// test's screen and the fake JetKVM (its video and data channels over WebRTC). The JetKVM is
// added through the add box, its card shows its picture, it is enlarged and taken control of;
// Ctrl+Alt+Del goes from the console's keys, a line is typed on a machine set to a German
// keyboard, an image on its storage is mounted from the media box, and its reset button is
// pressed from the machine's menu. What the fake's keyboard
// and power extension received is read from the fake itself. A display that goes away under a
// live JetKVM console ends the program as a lost display does, told in its crash record.
#include "core/support/jetkvm_media_rig.h"
#include "support/lost_display.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QDir>
#include <QJsonObject>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));

QString titleOf(const QString& window)
{
    return xdotool({QStringLiteral("getwindowname"), window});
}

// The keyboard reports of the fake's "hidrpc" channel (a modifier byte and up to six keys),
// in hex, in the order it had them.
QStringList keyReports(test::JetKvmRig& jetKvm)
{
    return jetKvm.heard(QStringLiteral("hid")).filter(QRegularExpression(QStringLiteral("^02")));
}

// What the fake's keyboard held after each of its keyboard messages (whole reports, and single
// keys going down or up), as "modifier bits:key usages", in hex.
QStringList heldByTheKeyboard(test::JetKvmRig& jetKvm)
{
    int modifier = 0;
    QList<int> keys;
    QStringList held;
    for (const QString& hex : jetKvm.heard(QStringLiteral("hid"))) {
        const QByteArray message = QByteArray::fromHex(hex.toLatin1());
        if (message.startsWith('\x02') && message.size() >= 2) {
            modifier = quint8(message[1]);
            keys.clear();
            for (char key : message.mid(2))
                if (key)
                    keys.append(quint8(key));
        } else if (message.startsWith('\x05') && message.size() == 3) {
            const int usage = quint8(message[1]);
            const bool down = message[2] != 0;
            if (usage >= 0xe0 && usage <= 0xe7)
                modifier = down ? modifier | 1 << (usage - 0xe0) : modifier & ~(1 << (usage - 0xe0));
            else if (down && !keys.contains(usage))
                keys.append(usage);
            else if (!down)
                keys.removeAll(usage);
        } else {
            continue;
        }
        QStringList usages;
        for (int key : keys)
            usages.append(QString::number(key, 16));
        held.append(QString::number(modifier, 16) + u':' + usages.join(u','));
    }
    return held;
}

} // namespace

class JetKvmInTheProgramTest : public QObject {
    Q_OBJECT

    test::JetKvmRig jetKvm;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble())); }

    void aPersonAddsAJetKvmAndUsesIt()
    {
        // The machine behind the JetKVM is set to a German keyboard.
        QVERIFY(jetKvm.set({{"keyboard_layout", "de-DE"}, {"media", QJsonObject{{"files", test::storedFiles()}}}}));

        ProgramRig rig;
        // Drawn with OpenGL, the console's video as the graphics card draws it; the window drawn in
        // software shows it in the software window's test.
        rig.environment.insert(QStringLiteral("ZORV_RENDERER"), QStringLiteral("opengl"));
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;

        // Added with its address and password; its card comes, live with its test picture.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add a KVM"))), qPrintable(reader.trouble()));
        QVERIFY2(waitForFocusOn(reader, pid, QStringLiteral("Address")), qPrintable(reader.trouble()));
        typeText(jetKvm.address().toString());
        press(QStringLiteral("Return"));
        typeText(QStringLiteral("test"));
        press(QStringLiteral("Return"));
        std::optional<ScreenReader::Item> jetKvmCard;
        QVERIFY2(waitUntil([&] {
            jetKvmCard = reader.waitFor(pid, card, 0);
            return jetKvmCard.has_value();
        }), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        jetKvmCard = reader.waitFor(pid, card);
        QVERIFY(jetKvmCard);
        QVERIFY2(waitUntil([&] { return screen::showsTestBars(screen::at(screen::middleOf(jetKvmCard->place))); }),
                 "the JetKVM's card does not show its test picture");

        // Enlarged and taken control of: the window's title names the machine held.
        ScreenReader::click(*jetKvmCard, 2);
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Control"))), qPrintable(reader.trouble()));
        press(QStringLiteral("c"));
        const QString machine = jetKvmCard->name.chopped(QStringLiteral(". Press Enter to enlarge.").size());
        QVERIFY2(waitUntil([&] { return titleOf(*window).startsWith(machine); }), qPrintable(titleOf(*window)));

        // Ctrl+Alt+Del from the console's keys, after its question: pressed together, let go.
        QVERIFY2(pressOnceStill(reader, pid, exactly(QStringLiteral("Ctrl+Alt+Del"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Ctrl+Alt+Del"))), qPrintable(reader.trouble()));
        // Left Control and left Alt (bits 0 and 2), then Delete (0x4c) held with them; at the
        // end the machine holds nothing down.
        QVERIFY2(waitUntil([&] {
            const QStringList held = heldByTheKeyboard(jetKvm);
            return held.indexOf(QStringLiteral("5:4c")) > held.indexOf(QStringLiteral("5:"))
                   && held.indexOf(QStringLiteral("5:")) > held.indexOf(QStringLiteral("1:"))
                   && held.indexOf(QStringLiteral("1:")) >= 0 && held.value(held.size() - 1) == QStringLiteral("0:");
        }), qPrintable(heldByTheKeyboard(jetKvm).join(u' ')));
        const qsizetype beforeTyping = keyReports(jetKvm).size();

        // A line typed through the console's typing box arrives in the German layout's keys: z
        // and y swapped, ü and ß on keys of their own, @ with AltGr and Q; the layout is asked once.
        QVERIFY2(typeInTheConsole(reader, pid, QStringLiteral("Grüße, yz@")), qPrintable(reader.trouble()));
        QStringList typed;
        for (const char* report : {"02020a", "020015", "02002f", "02002d", "020008", "020036", "02002c", "02001d",
                                   "02001c", "024014"})
            typed << QString::fromLatin1(report) << QStringLiteral("0200");
        QVERIFY2(waitUntil([&] { return keyReports(jetKvm).mid(beforeTyping) == typed; }),
                 qPrintable(keyReports(jetKvm).mid(beforeTyping).join(u' ')));
        QCOMPARE(jetKvm.heard(QStringLiteral("rpc")).count(QStringLiteral("getKeyboardLayout")), 1);

        // An image on the JetKVM's storage mounted through the media box the machine's menu opens,
        // after its question.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Actions"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Media…"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("big.iso"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Mount"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Mount"))), qPrintable(reader.trouble()));
        QVERIFY2(waitUntil([&] { return !jetKvm.callsOf(QStringLiteral("mountWithStorage")).isEmpty(); }),
                 qPrintable(jetKvm.heard(QStringLiteral("rpc")).join(u' ')));
        QCOMPARE(jetKvm.callsOf(QStringLiteral("mountWithStorage")).value(0).value("filename").toString(),
                 QStringLiteral("big.iso"));
        // The box is closed, and gone before the menu is asked for: a press on its way out lands
        // on it. On a loaded machine an Escape that comes while the box still answers its
        // question is not the box's, so it is pressed again until the box goes.
        QVERIFY2(waitUntil([&] {
            press(QStringLiteral("Escape"));
            return reader.waitForNone(pid, exactly(QStringLiteral("big.iso")), 2000);
        }), qPrintable(reader.trouble()));

        // The reset button pressed from the machine's menu, after its question.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Actions"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Press reset button"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Press reset button"))), qPrintable(reader.trouble()));
        QVERIFY2(waitUntil([&] { return !jetKvm.callsOf(QStringLiteral("setATXPowerAction")).isEmpty(); }),
                 qPrintable(jetKvm.heard(QStringLiteral("rpc")).join(u' ')));
        QCOMPARE(jetKvm.callsOf(QStringLiteral("setATXPowerAction")),
                 (QList<QJsonObject>{QJsonObject{{"action", "reset"}}}));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    // The X server ends, under a JetKVM's card that shows its live picture and under an empty
    // wall: WebRTC packets keep coming while the program ends, which must not crash it. Three
    // runs with the live, as the end races with the packets; the window drawn as the program
    // chooses (here: in software) and with OpenGL, whose render thread ends with the display too.
    void theDisplayGoes_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("drawing");
        QTest::newRow("under a live JetKVM") << true << 3 << QString();
        QTest::newRow("under a live JetKVM drawn with OpenGL") << true << 3 << QStringLiteral("opengl");
        QTest::newRow("under an empty wall") << false << 1 << QString();
    }

    void theDisplayGoes()
    {
        QFETCH(bool, live);
        QFETCH(int, runs);
        QFETCH(QString, drawing);
        QVERIFY(jetKvm.set({{"forget", true}}));
        ProgramRig rig;
        if (!drawing.isEmpty())
            rig.environment.insert(QStringLiteral("ZORV_RENDERER"), drawing);
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        if (live) {
            core::OwnKvm device;
            device.id = QStringLiteral("0000c001");
            device.name = QStringLiteral("JetKVM under a lost display");
            device.kind = QStringLiteral("jetkvm");
            device.address = jetKvm.address().toString();
            rig.holdDevices({device});
            QVERIFY(ProgramRig::holdPassword(device, QStringLiteral("test")));
        }
        for (int run = 0; run < runs; ++run) {
            QProcess server;
            const auto display = startOwnDisplay(server);
            QVERIFY2(display, "the test's own X server did not start");
            rig.environment.insert(QStringLiteral("DISPLAY"), *display);
            const qsizetype sessionsBefore = jetKvm.heard(QStringLiteral("state")).count(QStringLiteral("connected"));
            const std::unique_ptr<QProcess> program = rig.start();
            QByteArray said;
            QVERIFY2(ProgramRig::waitForTrail(*program, said, QStringLiteral("drawn wall window")), said.constData());
            if (live)
                QVERIFY2(waitUntil([&] {
                    return jetKvm.heard(QStringLiteral("state")).count(QStringLiteral("connected")) > sessionsBefore;
                }), qPrintable(jetKvm.heard(QStringLiteral("state")).join(u' ')));
            server.kill();
            server.waitForFinished();
            const std::optional<int> code = ProgramRig::waitForEnd(*program);
            // What the program wrote but its start-up trail.
            QByteArray errors;
            for (const QByteArray& line : QByteArray(said + program->readAllStandardError()).split('\n'))
                if (!line.startsWith("zorv.start:"))
                    errors += line + '\n';
            QVERIFY2(code, "the program did not end without its display");
            QVERIFY2(program->exitStatus() == QProcess::NormalExit, errors.constData());
            QCOMPARE(*code, 1);
            // Its own line says how it ended, once, and so does its journal.
            QVERIFY2(errors.count("Zorv: ends at once with exit code 1, as its display went away (the connection "
                                  "to the X server broke).\n") == 1,
                     errors.constData());
            QVERIFY2(!errors.contains("Zorv: ended by a call to exit()") && !errors.contains("Zorv: ends by a fault"),
                     errors.constData());
            QFile journal(rig.diagnostics() + QStringLiteral("/video.jsonl"));
            QVERIFY(journal.open(QIODevice::ReadOnly));
            QCOMPARE(journal.readAll().count("\"event\":\"end_display_lost\""), run + 1);
            // The run's record says what ended it, and no fault.
            QVERIFY2(crashOutcomesIn(rig.diagnostics()).count(QStringLiteral("display_lost")) == run + 1,
                     qPrintable(crashOutcomesIn(rig.diagnostics()).join(u' ')));
            QVERIFY2(crashOutcomesIn(rig.diagnostics()).size() == run + 1, qPrintable(crashOutcomesIn(rig.diagnostics()).join(u' ')));
        }
    }
};

QTEST_MAIN(JetKvmInTheProgramTest)
#include "tst_jetkvm_in_the_program.moc"
