// test-needs: keyring display
// test-links: x11
// This PC's wall carried out to a file and back in the real program, as a person does it: the
// binary in a throwaway profile holding a fake PiKVM and a real Xvnc, each behind its password.
// The wall is exported from the settings' Export and import section to a file sealed with a
// passphrase (the window refuses to close while the file waits for the app password, and says
// why; Save is pressed once before it takes a press, and again once it does; the settings are
// there again once the box is gone), both KVMs are
// removed, the file is imported with its passphrase, both are ticked and taken (the wall's
// settings in the file are left), and both cards are live again: their passwords came back with
// them. The hand leaves the spot between presses.
#include "core/support/kvmd_fake.h"
#include "core/support/xvnc_peer.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QString appPassword = QStringLiteral("a long app password");
const QString passphrase = QStringLiteral("a passphrase for the wall");
const QString vncPassword = QStringLiteral("deskpass");
const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));

// Both KVMs' cards live: the PiKVM's shows the bars of its test picture, the Xvnc's its colour.
bool bothCardsLive(ScreenReader& reader, qint64 pid, QColor colour)
{
    return waitUntil([&] {
        bool bars = false;
        bool desk = false;
        for (const auto& item : reader.items(pid)) {
            if (!card.match(item.name).hasMatch() || item.place.isEmpty())
                continue;
            const QImage middle = screen::at(screen::middleOf(item.place));
            if (item.name.startsWith(QStringLiteral("Rack")))
                bars = bars || screen::showsTestBars(middle);
            else if (item.name.startsWith(QStringLiteral("Desk")))
                desk = desk || screen::shareOf(middle, colour) > 0.5;
        }
        return bars && desk;
    });
}

// The tick of a laid-out entry (named by its quoted name and its address) is ticked, pressed
// again until it is: a press in the moment after the list came is not taken, and the screen
// reader cannot tell that moment (it calls every tick enabled, as it does every control).
bool ticked(ScreenReader& reader, qint64 pid, const QRegularExpression& entry)
{
    return waitUntil([&] {
        const auto tick = showing(reader, pid, entry);
        if (!tick)
            return false;
        if (tick->checked)
            return true;
        leaveTheSpot();
        ScreenReader::click(*tick);
        return waitUntil([&] {
            const auto now = showing(reader, pid, entry);
            return now && now->checked;
        }, 1500);
    });
}

} // namespace

class WallFileInTheProgramTest : public QObject {
    Q_OBJECT

    test::XvncPeer xvnc;
    test::KvmdFake kvmd;
    const QColor colour{200, 120, 30};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(xvnc.start(1024, 768, 24, vncPassword), qPrintable(xvnc.trouble()));
        xvnc.draw(0, 0, 1024, 768, [this](int, int, std::uint8_t* rgb) {
            rgb[0] = std::uint8_t(colour.red());
            rgb[1] = std::uint8_t(colour.green());
            rgb[2] = std::uint8_t(colour.blue());
        });
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
    }

    void aWallGoesToASealedFileAndComesBack()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(appPassword));
        core::OwnKvm rack;
        rack.id = QStringLiteral("0000a001");
        rack.name = QStringLiteral("Rack 1");
        rack.address = kvmd.url().toString();
        core::OwnKvm desk;
        desk.id = QStringLiteral("0000a002");
        desk.name = QStringLiteral("Desk");
        desk.kind = QStringLiteral("vnc");
        desk.user.clear();
        desk.address = QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port());
        rig.change([&](core::SettingsValues& values) { values.kvms = {rack, desk}; });
        QVERIFY(ProgramRig::holdPassword(rack, QStringLiteral("test")));
        QVERIFY(ProgramRig::holdPassword(desk, vncPassword));
        const QString file = rig.home() + QStringLiteral("/wall.zorv");

        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        const qint64 pid = program->processId();
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        QVERIFY2(bothCardsLive(reader, pid, colour), "the cards were not live at the start");

        // Exported from the settings to a sealed file, after the app password.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export and import"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export…"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Make the file"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeText(passphrase);
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Continue"))), qPrintable(reader.trouble()));
        // Closing the window while the file waits to be sealed is refused, and the window says why.
        ProgramRig::close(*window);
        QVERIFY2(reader.waitFor(pid, QRegularExpression(QStringLiteral("^A file of a wall is being worked on in this window"))),
                 qPrintable(reader.trouble()));
        QVERIFY(ProgramRig::waitForWindow(pid, 200) == window);
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeText(appPassword);
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Continue"))), qPrintable(reader.trouble()));

        // Save, pressed as soon as it shows, takes no press until what is not in the file was on
        // show a moment; pressed again once it takes one, it asks where the file goes.
        std::optional<ScreenReader::Item> save;
        QVERIFY2(waitUntil([&] {
            save = showing(reader, pid, exactly(QStringLiteral("Save…")));
            return save.has_value();
        }), qPrintable(reader.trouble()));
        ScreenReader::click(*save);
        QVERIFY2(waitUntil([&] {
            leaveTheSpot();
            if (!pressOn(reader, pid, exactly(QStringLiteral("Save…"))))
                return false;
            return ProgramRig::waitForWindows(pid, 2, 1500).size() == 2;
        }), "Save never took a press");
        QVERIFY2(answerTheFileBox(pid, *window, file), "the file box did not come or go");
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Save…"))), qPrintable(reader.trouble()));
        QVERIFY(QFile::exists(file));
        // The export box stood over the settings, which are there again as they were.
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Export…"))), qPrintable(reader.trouble()));

        // Both KVMs removed from the settings' KVMs section, each after its question.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        for (const QString& name : {rack.name, desk.name}) {
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("KVMs"))), qPrintable(reader.trouble()));
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Remove ") + name)), qPrintable(reader.trouble()));
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Remove"))), qPrintable(reader.trouble()));
            QVERIFY2(reader.waitForNone(pid, QRegularExpression(u'^' + name + QStringLiteral(".*Press Enter to enlarge\\.$"))),
                     qPrintable(reader.trouble()));
            leaveTheSpot();
        }
        QVERIFY2(reader.waitForNone(pid, card), qPrintable(reader.trouble()));

        // Imported with its passphrase: both ticked and taken.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export and import"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Import…"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Choose a file…"))), qPrintable(reader.trouble()));
        QVERIFY2(answerTheFileBox(pid, *window, file), "the file box did not come or go");
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Read the file"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeText(passphrase);
        press(QStringLiteral("Return"));
        QVERIFY2(ticked(reader, pid, QRegularExpression(QStringLiteral("^\"Rack 1\" at "))), qPrintable(reader.trouble()));
        QVERIFY2(ticked(reader, pid, QRegularExpression(QStringLiteral("^\"Desk\" at "))), qPrintable(reader.trouble()));
        // Import (the file holds the wall's settings too, and says how many are ticked) takes no
        // press for a moment after the first tick; pressed again until the box goes.
        QVERIFY2(waitUntil([&] {
            leaveTheSpot();
            if (!pressOn(reader, pid, exactly(QStringLiteral("Import 2"))))
                return false;
            return reader.waitForNone(pid, exactly(QStringLiteral("Import 2")), 1500);
        }), "Import never took a press");
        press(QStringLiteral("Escape"));
        QVERIFY2(bothCardsLive(reader, pid, colour), "the cards taken from the file are not live");

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(WallFileInTheProgramTest)
#include "tst_wall_file_in_the_program.moc"
