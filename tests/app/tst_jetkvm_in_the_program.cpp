// test-needs: keyring display
// test-links: x11
// A JetKVM as a person uses it in the program: the real binary in a throwaway profile on the
// test's screen and the fake JetKVM (its video and data channels over WebRTC). The JetKVM is
// added through the add box, its card shows its picture, it is enlarged and taken control of;
// Ctrl+Alt+Del goes from the console's keys, a line is typed on a machine set to a German
// keyboard, an image on its storage is mounted from the media box, and its reset button is
// pressed from the machine's menu. What the fake's keyboard
// and power extension received is read from the fake itself.
#include "core/support/jetkvm_media_rig.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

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
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();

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
};

QTEST_MAIN(JetKvmInTheProgramTest)
#include "tst_jetkvm_in_the_program.moc"
