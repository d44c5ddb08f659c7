// test-needs: keyring display
// test-links: x11
// The wall window by the keyboard alone, as a person who uses no mouse: the real binary in a
// throwaway profile on the test's screen, watching the fake PiKVM. Tab comes to the PiKVM's card,
// Shift+F10 on it opens the machine's menu, and from the menu the media box, where Tab comes to
// the list of images, Down picks one, and Mount and its question mount it; Esc closes the box.
// What the drive was told is read from the fake itself.
#include "core/support/kvmd_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

// Presses the keys until the item named so has the keyboard focus, at most that many times;
// false when it did not come to it.
bool pressUntilFocused(ScreenReader& reader, qint64 pid, const QString& keys, const QRegularExpression& name,
                       int times = 40)
{
    const auto focused = [&] {
        for (const auto& item : reader.items(pid))
            if (item.focused && name.match(item.name).hasMatch())
                return true;
        return false;
    };
    for (int i = 0; i < times; ++i) {
        if (waitUntil(focused, 300))
            return true;
        press(keys);
    }
    return waitUntil(focused, 1000);
}

// The items that have the keyboard focus now, for a failure's message.
QString focusedNow(ScreenReader& reader, qint64 pid)
{
    QStringList names;
    for (const auto& item : reader.items(pid))
        if (item.focused)
            names.append(item.name);
    return QStringLiteral("focused: ") + names.join(QStringLiteral(", "));
}

// Whether the row of the image in the media box is the picked one.
bool picked(ScreenReader& reader, qint64 pid, const QString& image)
{
    const auto row = showing(reader, pid, exactly(image));
    return row && row->checked;
}

} // namespace

class KeyboardInTheProgramTest : public QObject {
    Q_OBJECT

    test::KvmdFake kvmd;

    QStringList driveLog()
    {
        QStringList lines;
        for (const QJsonValue& line : kvmd.read(QStringLiteral("/fake/msd")).value("log").toArray())
            lines.append(line.toString());
        return lines;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble())); }

    void aMachineMountsAnImageByTheKeyboardAlone()
    {
        QVERIFY(kvmd.tell(QStringLiteral("/fake/msd"),
                          {{"set", QJsonObject{{"images", QJsonObject{{"a.iso", QJsonObject{{"size", 700000},
                                                                                            {"complete", true}}},
                                                                     {"b.iso", QJsonObject{{"size", 900000},
                                                                                            {"complete", true}}}}},
                                               {"drive", QJsonObject{{"image", QJsonValue::Null},
                                                                     {"connected", false}}}}}}));
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        core::OwnKvm rack;
        rack.id = QStringLiteral("0000a007");
        rack.name = QStringLiteral("Rack 7");
        rack.address = kvmd.url().toString();
        rig.change([&rack](core::SettingsValues& values) { values.kvms = {rack}; });
        QVERIFY(ProgramRig::holdPassword(rack, QStringLiteral("test")));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        QVERIFY2(waitUntil([&] { return cardNamed(reader, pid, QStringLiteral("Rack 7")).has_value(); }),
                 qPrintable(whatShows(reader, pid)));

        // Tab comes to the card; the menu keys on it open the machine's menu.
        const QRegularExpression card(QStringLiteral("^Rack 7\\. Press Enter to enlarge\\.$"));
        QVERIFY2(pressUntilFocused(reader, pid, QStringLiteral("Tab"), card), qPrintable(focusedNow(reader, pid)));
        press(QStringLiteral("shift+F10"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Media…"))), qPrintable(whatShows(reader, pid)));

        // The menu's row, and in the media box the list of images, Mount and its yes.
        QVERIFY2(pressUntilFocused(reader, pid, QStringLiteral("Tab"), exactly(QStringLiteral("Media…"))),
                 qPrintable(focusedNow(reader, pid)));
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("b.iso"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Mount"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressUntilFocused(reader, pid, QStringLiteral("Tab"), exactly(QStringLiteral("Images")), 12),
                 qPrintable(focusedNow(reader, pid)));
        QVERIFY(!picked(reader, pid, QStringLiteral("a.iso")) && !picked(reader, pid, QStringLiteral("b.iso")));
        press(QStringLiteral("Down"));
        press(QStringLiteral("Down"));
        QVERIFY2(waitUntil([&] { return picked(reader, pid, QStringLiteral("b.iso")); }),
                 qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressUntilFocused(reader, pid, QStringLiteral("shift+Tab"), exactly(QStringLiteral("Mount")), 12),
                 qPrintable(focusedNow(reader, pid)));
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Cancel"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressUntilFocused(reader, pid, QStringLiteral("Tab"), exactly(QStringLiteral("Mount")), 4),
                 qPrintable(focusedNow(reader, pid)));
        press(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] {
            return driveLog().filter(QStringLiteral("set_params")).filter(QStringLiteral("b.iso")).size() == 1;
        }), qPrintable(driveLog().join(u'\n')));

        // Esc closes the media box, and the keyboard is back in the window.
        press(QStringLiteral("Escape"));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("b.iso"))), qPrintable(whatShows(reader, pid)));
        QCOMPARE(ProgramRig::quit(*program, *window), std::optional<int>(0));
    }
};

QTEST_MAIN(KeyboardInTheProgramTest)

#include "tst_keyboard_in_the_program.moc"
