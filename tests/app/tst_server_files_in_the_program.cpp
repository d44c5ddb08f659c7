// test-needs: keyring display
// A managed Zorv server's wall to a file and back in the real program: the binary in a throwaway
// profile whose server is the fake Zorv server, signed in as its manager, driven with the keys and
// the pointer through xdotool and its items found as a screen reader finds them. The server's
// Export and import section asks for the export box, the file is kept where the save box is told,
// and the import box has the server read that file and take its wall settings in.
#include "core/server/zorv_fake.h"
#include "core/store/profile.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace person;

namespace {

// Waits until the file box's name line has the keyboard.
bool nameLineHasTheKeyboard(ScreenReader& reader, qint64 pid, const QRegularExpression& box)
{
    return reader.waitFor(pid, box) && waitUntil([&] {
        for (const auto& item : reader.items(pid))
            if (item.editable && item.focused && !item.name.isEmpty())
                return true;
        return false;
    });
}

} // namespace

class ServerFilesInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A profile that keeps a server as its wall and whose saved secrets were reset: the server
    // waits while the app lock asks for a new app password, and asks for its sign-in the moment
    // the password is saved.
    void theSavedServerWaitsForTheAppPassword()
    {
        zorv::test::ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        ProgramRig rig;
        rig.change([&](zorv::core::SettingsValues& values) {
            values.server = fake.address();
            values.own_wall = false;
        });
        // What a finished reset leaves: its marker asks for the app password's set-up.
        QFile marker(zorv::core::lockedPathOf(rig.settingsPath()));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("setup\n");
        marker.close();
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        const auto program = rig.start();
        const qint64 pid = program->processId();
        const auto window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        // The app password, typed twice.
        for (int line = 0; line < 2; ++line) {
            QVERIFY2(pressPasswordLine(reader, pid, 2, line), qPrintable(reader.trouble()));
            typeText(QStringLiteral("a long app password"));
        }
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Save password"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Save password"))), qPrintable(reader.trouble()));

        // Then the server's sign-in, and its machines on the wall.
        QVERIFY2(pressPasswordLine(reader, pid, 1, 0), qPrintable(reader.trouble()));
        typeText(QStringLiteral("test"));
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, QRegularExpression(QStringLiteral("^Machine 1"))), qPrintable(reader.trouble()));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    void aManagerExportsTheWallAndTakesItBackIn()
    {
        zorv::test::ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        QTemporaryDir folder;
        const QString kept = folder.filePath(QStringLiteral("server-wall.json"));

        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        rig.change([&](zorv::core::SettingsValues& values) {
            values.server = fake.address();
            values.own_wall = false;
        });
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        const auto program = rig.start();
        const qint64 pid = program->processId();
        const auto window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        // Signed in as the server's manager, its machines on the wall.
        QVERIFY2(pressPasswordLine(reader, pid, 1, 0), qPrintable(reader.trouble()));
        typeText(QStringLiteral("test"));
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, QRegularExpression(QStringLiteral("^Machine 1"))), qPrintable(reader.trouble()));

        // The server's Export and import section asks for the export box.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export and import"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export…"))), qPrintable(reader.trouble()));
        QVERIFY2(pressPasswordLine(reader, pid, 2, 1), qPrintable(reader.trouble()));
        typeText(QStringLiteral("test"));
        press(QStringLiteral("Return"));
        // Windows' save box here is Qt's: its name line has the keyboard.
        QVERIFY2(nameLineHasTheKeyboard(reader, pid, exactly(QStringLiteral("Look in:"))),
                 qPrintable(reader.trouble()));
        press(QStringLiteral("ctrl+a"));
        typeText(kept);
        press(QStringLiteral("Return"));
        QVERIFY(waitUntil([&] { return QFile::exists(kept); }));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Exported, without passwords"))),
                 qPrintable(reader.trouble()));

        // The import box has the server read the file and take its wall settings in.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Import…"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Choose a file…"))), qPrintable(reader.trouble()));
        QVERIFY2(nameLineHasTheKeyboard(reader, pid, exactly(QStringLiteral("Look in:"))),
                 qPrintable(reader.trouble()));
        press(QStringLiteral("ctrl+a"));
        typeText(kept);
        press(QStringLiteral("Return"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Read the file"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Wall settings"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Take in"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("0 devices added, wall settings replaced"))),
                 qPrintable(reader.trouble()));
        QCOMPARE(fake.count(QStringLiteral("POST /api/v1/import")), 1);

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(ServerFilesInTheProgramTest)

#include "tst_server_files_in_the_program.moc"
