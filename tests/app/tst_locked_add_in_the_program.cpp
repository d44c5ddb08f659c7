// test-needs: keyring display
// Adding a KVM while the app lock holds the program back, as a person meets it: the program,
// unlocked at its start, is locked with Ctrl+L and the unlock box cancelled, and the wall of
// this PC offers no way to add a KVM (its add box would refuse to add one) until it is
// unlocked.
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
};

QTEST_MAIN(LockedAddInTheProgramTest)
#include "tst_locked_add_in_the_program.moc"
