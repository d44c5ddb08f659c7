// test-needs: keyring display
// Adding or changing a KVM while the app lock holds the program back, as a person meets it: the
// program, unlocked at its start, is locked with Ctrl+L and the unlock box cancelled, and the
// wall of this PC offers no way to add, change or remove a KVM (its boxes would refuse to) nor
// to lock it again until it is unlocked.
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

#include <algorithm>

using namespace person;

namespace {

// Every way to the add box: the top bar's button, the empty wall's and the settings' KVMs
// section's.
const QRegularExpression anAdd(QStringLiteral("^Add (KVMs|a KVM)"));

} // namespace

class LockedAddInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLockedWallOffersNoAdd()
    {
        const QString password = QStringLiteral("a long app password");
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(password));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        // Unlocked at the start: the bar and the empty wall offer to add.
        QVERIFY2(reader.waitFor(pid, anAdd), qPrintable(reader.trouble()));
        // The settings' KVMs section offers Add KVMs beside the bar's.
        const auto settingsKvms = [&] {
            press(QStringLiteral("ctrl+comma"));
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("KVMs"))), qPrintable(reader.trouble()));
        };
        const auto adds = [&] {
            const QList<ScreenReader::Item> items = reader.items(pid);
            return std::count_if(items.cbegin(), items.cend(), [](const ScreenReader::Item& item) {
                return anAdd.match(item.name).hasMatch();
            });
        };
        const qsizetype outside = adds();
        settingsKvms();
        QVERIFY2(waitUntil([&] { return adds() > outside; }, 5000), qPrintable(reader.trouble()));
        press(QStringLiteral("Escape"));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Close"))), qPrintable(reader.trouble()));

        // Locked again, and the unlock box cancelled: the wall stays, with no way to add.
        press(QStringLiteral("ctrl+l"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, anAdd, 3000), qPrintable(showing(reader, pid, anAdd)->name));
        // Nor in the settings' KVMs section, open as it was left.
        settingsKvms();
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("App lock"))), qPrintable(reader.trouble()));
        QVERIFY2(!showing(reader, pid, anAdd), qPrintable(showing(reader, pid, anAdd)->name));
        press(QStringLiteral("Escape"));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Close"))), qPrintable(reader.trouble()));

        // Unlocked, the wall offers to add again.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeText(password);
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Continue"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, anAdd), qPrintable(reader.trouble()));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    // Nor a way to change or remove one, nor to lock what is locked: the settings' KVMs section
    // offers its rows' Edit and Remove, and the App lock section Lock now, only while unlocked.
    void aLockedWallOffersNoChangeOfAKvmNorALock()
    {
        const QString password = QStringLiteral("a long app password");
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(password));
        rig.holdDevices({ProgramRig::device(QStringLiteral("0000b101"), QStringLiteral("Desk"), QStringLiteral("vnc"),
                                            QUrl(QStringLiteral("vnc://127.0.0.1:1")))});
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const QRegularExpression aChange(QStringLiteral("^(Edit|Remove) Desk$"));
        const QRegularExpression lockNow = exactly(QStringLiteral("Lock now"));
        const QRegularExpression theRow(QStringLiteral("^Desk\n"));
        const auto open = [&](const QString& section) {
            press(QStringLiteral("ctrl+comma"));
            QVERIFY2(pressOn(reader, pid, exactly(section)), qPrintable(reader.trouble()));
        };
        const auto closeSettings = [&] {
            press(QStringLiteral("Escape"));
            QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Close"))), qPrintable(reader.trouble()));
        };

        // Unlocked: both are there, and take a press.
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Desk. Press Enter to enlarge."))), qPrintable(reader.trouble()));
        open(QStringLiteral("KVMs"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Edit Desk")), 5000), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Remove Desk")), 5000), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("App lock"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, lockNow, 5000), qPrintable(whatShows(reader, pid)));
        closeSettings();

        // Locked, the unlock box cancelled: neither, in the sections as they were left.
        press(QStringLiteral("ctrl+l"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        open(QStringLiteral("KVMs"));
        // Its row is read out, and nothing in it to press.
        QVERIFY2(waitUntil([&] { return showing(reader, pid, theRow).has_value(); }, 10000), qPrintable(whatShows(reader, pid)));
        QVERIFY2(!showing(reader, pid, aChange), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("App lock"))), qPrintable(reader.trouble()));
        QVERIFY2(waitUntil([&] { return showing(reader, pid, exactly(QStringLiteral("Change password"))).has_value(); },
                           5000),
                 qPrintable(whatShows(reader, pid)));
        QVERIFY2(!showing(reader, pid, lockNow), qPrintable(whatShows(reader, pid)));
        // Nor a wall file: Import… is there, and a press on it opens no box.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export and import"))), qPrintable(reader.trouble()));
        const QRegularExpression importing = exactly(QStringLiteral("Import…"));
        QVERIFY2(waitUntil([&] { return showing(reader, pid, importing).has_value(); }, 5000), qPrintable(whatShows(reader, pid)));
        ScreenReader::click(*showing(reader, pid, importing));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Choose a file…")), 1000), qPrintable(whatShows(reader, pid)));
        closeSettings();

        // Unlocked, they are back.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeText(password);
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Continue"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, anAdd), qPrintable(reader.trouble()));
        open(QStringLiteral("KVMs"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Edit Desk")), 5000), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("App lock"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, lockNow, 5000), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export and import"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Import…"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Choose a file…")), 5000), qPrintable(whatShows(reader, pid)));
        press(QStringLiteral("Escape"));
        closeSettings();
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(LockedAddInTheProgramTest)
#include "tst_locked_add_in_the_program.moc"
