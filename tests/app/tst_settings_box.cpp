// test-needs: keyring display
// The settings box in the real program: the binary in a throwaway profile with three KVMs on this
// PC's wall, driven with the keys and the pointer through xdotool, its items found as a screen
// reader finds them (over AT-SPI) and its window's ground read from the screen.
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace person;

namespace {

const QString appPassword = QStringLiteral("a long app password");

// Whether a field that takes text, of that name, shows.
bool fieldShows(ScreenReader& reader, qint64 pid, const QString& name)
{
    return waitUntil([&] {
        for (const auto& item : reader.items(pid))
            if (item.editable && item.name == name && !item.place.isEmpty())
                return true;
        return false;
    });
}

// The window's ground under its cards, once it is near that colour.
bool groundIs(const QString& window, QColor colour)
{
    return waitUntil([&] {
        const QColor ground(ProgramRig::grab(window).pixel(640, 700));
        return std::abs(ground.red() - colour.red()) < 6 && std::abs(ground.green() - colour.green()) < 6
               && std::abs(ground.blue() - colour.blue()) < 6;
    });
}

} // namespace

class SettingsBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPersonChangesTheProgramFromItsSettings()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(appPassword));
        rig.holdDevices(ProgramRig::devices(3));
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        const auto program = rig.start();
        const qint64 pid = program->processId();
        const auto window = ProgramRig::waitForWindow(pid);
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        QVERIFY(groundIs(*window, QColor(0x08, 0x0b, 0x11)));

        // Ctrl+, opens the box, at this PC's KVMs.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Saved actions"))), qPrintable(reader.trouble()));

        // The theme picked is the window's look.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("General"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Theme"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Light"))), qPrintable(reader.trouble()));
        ProgramRig::type(*window, QStringLiteral("Escape"));
        QVERIFY(reader.waitForNone(pid, exactly(QStringLiteral("Saved actions"))));
        QVERIFY(groundIs(*window, QColor(0xed, 0xf0, 0xf5)));
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Theme"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Dark"))), qPrintable(reader.trouble()));
        ProgramRig::type(*window, QStringLiteral("Escape"));
        QVERIFY(reader.waitForNone(pid, exactly(QStringLiteral("Saved actions"))));
        QVERIFY(groundIs(*window, QColor(0x08, 0x0b, 0x11)));

        // A saved action added in the box is in the card's menu.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Saved actions"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add action"))), qPrintable(reader.trouble()));
        QVERIFY(fieldShows(reader, pid, QStringLiteral("Name")));
        typeText(QStringLiteral("Reboot it"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Keys, separated by commas"))), qPrintable(reader.trouble()));
        typeText(QStringLiteral("ControlLeft,AltLeft,Delete"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Save"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Edit Reboot it"))), qPrintable(reader.trouble()));
        ProgramRig::type(*window, QStringLiteral("Escape"));
        QVERIFY(reader.waitForNone(pid, exactly(QStringLiteral("Saved actions"))));
        // The card's actions show while the pointer is on it.
        const auto card = reader.waitFor(pid, QRegularExpression(QStringLiteral("^KVM 1\\. Press Enter to enlarge")));
        QVERIFY2(card, qPrintable(reader.trouble()));
        xdotool({QStringLiteral("mousemove"), QString::number(card->place.center().x()),
                 QString::number(card->place.center().y())});
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Actions for KVM 1"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, QRegularExpression(QStringLiteral("^Reboot it"))), qPrintable(reader.trouble()));
        ProgramRig::type(*window, QStringLiteral("Escape"));

        // The KVMs section's Edit opens the box that changes the KVM.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("KVMs"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Edit KVM 1"))), qPrintable(reader.trouble()));
        QVERIFY(fieldShows(reader, pid, QStringLiteral("User name")));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    // The settings' About section lists the libraries the program runs on, without the About box
    // ever opened.
    void theAboutSectionListsTheLibraries()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(appPassword));
        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        const qint64 pid = program->processId();
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("About"))), qPrintable(reader.trouble()));
        for (const char* library : {"Qt", "GStreamer"})
            QVERIFY2(reader.waitFor(pid, QRegularExpression(u'^' + QLatin1String(library) + u'\n')),
                     qPrintable(reader.trouble()));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(SettingsBoxTest)

#include "tst_settings_box.moc"
