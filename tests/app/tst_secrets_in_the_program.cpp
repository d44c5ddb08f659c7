// test-needs: keyring display
// test-links: x11
// No copy of a secret outlives its use in the real program: the binary in a throwaway profile,
// driven as a person drives it, takes a passphrase typed into this PC's export box and again
// into its import box, and the app password typed to approve the export and to unlock after a
// lock; once the boxes are closed, no copy of the passphrase or of the app password is left in
// the process's writable memory (read through /proc/PID/mem, freed blocks included). The
// secrets carry a letter beyond ASCII, a quotation mark and a backslash, so that they pass the
// JSON reader's decoding where a file is read back. A KVM's name of the same make, which the
// wall holds as long as the KVM is on it, must be found: the control that the search sees the
// program's heap.
#include "support/heap_search.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace zorv;
using namespace person;

namespace {

// A key of its own for the secrets' letter beyond ASCII, before the program starts: xdotool
// otherwise maps a spare key to it for each press and maps it back, and a press that comes
// before the program has read the changed map types something else.
bool keyForTheLetter()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int lowest = 0;
    int highest = 0;
    XDisplayKeycodes(display, &lowest, &highest);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(lowest), highest - lowest + 1, &perKey);
    int spare = 0;
    for (int code = highest; code >= lowest && spare == 0 && map; --code) {
        bool empty = true;
        for (int i = 0; i < perKey; ++i)
            empty = empty && map[(code - lowest) * perKey + i] == NoSymbol;
        if (empty)
            spare = code;
    }
    if (map)
        XFree(map);
    if (spare != 0) {
        KeySym both[2] = {XK_udiaeresis, XK_Udiaeresis};
        XChangeKeyboardMapping(display, spare, 2, both, 1);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return spare != 0;
}

// What the window shows, for a failure's message.
QString shown(ScreenReader& reader, qint64 pid)
{
    QStringList names;
    for (const auto& item : reader.items(pid))
        if (!item.place.isEmpty() && !item.name.isEmpty())
            names << item.name;
    return names.join(QStringLiteral(" | "));
}

// How long the program may take over one sealing or opening of a file, or one check of the
// app password, on a small machine under load: each is a key made with scrypt at the cost the
// program writes (128 MiB, about half a second of a core of its own), which two loaded cores
// may stretch to tens of seconds. Only a program that never finishes waits it out.
constexpr int keyWorkMs = 45000;

// Presses the button named so whenever it is offered (enabled) until `done`: a box's buttons
// take no press for a moment after it came, and one that took is disabled while the program
// works, for as long as that takes. False when `done` did not come within `ms`.
bool pressUntil(ScreenReader& reader, qint64 pid, const QString& button, const std::function<bool()>& done,
                int ms = keyWorkMs)
{
    return waitUntil([&] {
        if (done())
            return true;
        const std::optional<ScreenReader::Item> offered = showing(reader, pid, exactly(button));
        if (offered && offered->enabled) {
            leaveTheSpot();
            pressOn(reader, pid, exactly(button));
            // The press is looked at again once it had the time to be heard.
            waitUntil([&] {
                const std::optional<ScreenReader::Item> now = showing(reader, pid, exactly(button));
                return done() || !now || !now->enabled;
            }, 1500);
        } else {
            // The program is at work: the reader asks it a few times a second only, so that the
            // answering does not take the time of the work it waits for.
            QTest::qWait(250);
        }
        return done();
    }, ms);
}

// Presses the button named so until what shows the box is gone. False when it stayed.
bool pressUntilGone(ScreenReader& reader, qint64 pid, const QString& button, const QString& box)
{
    return pressUntil(reader, pid, button, [&] { return reader.waitForNone(pid, exactly(box), 0); });
}

// Types a secret and zeroes the test's own copy of it.
void typeSecret(const HeapSearch& search, const HeapSearch::Canary& canary)
{
    QString text = search.textOf(canary);
    typeText(text);
    text.fill(QChar(0));
}

} // namespace

class SecretsInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noCopyOfThePassphraseOrTheAppPasswordOutlivesItsBox()
    {
        HeapSearch search;
        const HeapSearch::Canary phrase = search.addCanary("passphrase");
        const HeapSearch::Canary appPassword = search.addCanary("app-password");
        const HeapSearch::Canary control = search.addCanary("Rack");

        // A search that cannot read a process's memory says so, rather than finding nothing.
        QFile highest(QStringLiteral("/proc/sys/kernel/pid_max"));
        QVERIFY(highest.open(QIODevice::ReadOnly));
        const HeapSearch::Found nowhere = search.find({control.utf16}, pid_t(highest.readAll().trimmed().toInt())).value(0);
        QVERIFY(!nowhere.ok());
        QVERIFY(nowhere.places.isEmpty());

        QVERIFY(keyForTheLetter());
        ProgramRig rig;
        {
            QString text = search.textOf(appPassword);
            QVERIFY(rig.setAppPassword(text));
            text.fill(QChar(0));
        }
        QList<core::OwnKvm> kvms = ProgramRig::devices(1);
        kvms[0].name = search.textOf(control);
        rig.holdDevices(kvms);
        const QString file = rig.home() + QStringLiteral("/wall.zorv");

        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        const qint64 pid = program->processId();
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));

        // Exported to a sealed file after the app password.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export and import"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Export…"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Make the file"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeSecret(search, phrase);
        press(QStringLiteral("Return"));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Continue"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeSecret(search, appPassword);
        QVERIFY2(pressUntilGone(reader, pid, QStringLiteral("Continue"), QStringLiteral("Authorize export")),
                 qPrintable(QStringLiteral("the export was not authorized; the window shows: ") + shown(reader, pid)));
        QVERIFY2(pressUntil(reader, pid, QStringLiteral("Save…"),
                     [&] { return ProgramRig::waitForWindows(pid, 2, 0).size() == 2; }),
                 qPrintable(QStringLiteral("Save never took a press; the window shows: ") + shown(reader, pid)));
        QVERIFY2(answerTheFileBox(pid, *window, file), "the file box did not come or go");
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Save…")), keyWorkMs), qPrintable(reader.trouble()));
        QVERIFY(QFile::exists(file));

        // Read back with its passphrase, laid out, and the box closed without taking anything.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Import…"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Choose a file…"))), qPrintable(reader.trouble()));
        QVERIFY2(answerTheFileBox(pid, *window, file), "the file box did not come or go");
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Read the file"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeSecret(search, phrase);
        QVERIFY2(pressUntil(reader, pid, QStringLiteral("Read the file"),
                     [&] { return showing(reader, pid, QRegularExpression(QStringLiteral("^Import \\d"))).has_value(); }),
                 qPrintable(QStringLiteral("the file was not laid out; the window shows: ") + shown(reader, pid)));
        QVERIFY2(pressUntilGone(reader, pid, QStringLiteral("Cancel"), QStringLiteral("Import from a file")),
                 qPrintable(QStringLiteral("the import box did not close; the window shows: ") + shown(reader, pid)));

        // Locked from the settings' App lock section and unlocked with the app password.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("App lock"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Lock now"))),
                 qPrintable(QStringLiteral("no Lock now; the window shows: ") + shown(reader, pid)));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Unlock Zorv"))), qPrintable(reader.trouble()));
        QVERIFY2(aLineHasTheKeys(reader, pid), qPrintable(reader.trouble()));
        typeSecret(search, appPassword);
        QVERIFY2(pressUntilGone(reader, pid, QStringLiteral("Continue"), QStringLiteral("Unlock Zorv")),
                 qPrintable(QStringLiteral("the program was not unlocked; the window shows: ") + shown(reader, pid)));

        // Looked for in the program, its control first: the KVM's name, held by the wall.
        const QList<int> sought{control.utf16, phrase.utf16, phrase.utf8, phrase.json, appPassword.utf16,
            appPassword.utf8, appPassword.json};
        const QList<HeapSearch::Found> found = search.find(sought, pid_t(pid));
        for (const HeapSearch::Found& one : found)
            QVERIFY2(one.ok(), qPrintable(one.trouble));
        QVERIFY2(!found.at(0).places.isEmpty(), "the KVM's name is not found in the program: the search does not see its heap");
        const QStringList names{QStringLiteral("passphrase UTF-16"), QStringLiteral("passphrase UTF-8"),
            QStringLiteral("passphrase JSON"), QStringLiteral("app password UTF-16"), QStringLiteral("app password UTF-8"),
            QStringLiteral("app password JSON")};
        QStringList left;
        for (qsizetype i = 1; i < found.size(); ++i)
            if (!found.at(i).places.isEmpty())
                left << QStringLiteral("%1: %2").arg(names.at(i - 1)).arg(found.at(i).places.size());
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("copies left: ") + left.join(u", ")));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(SecretsInTheProgramTest)
#include "tst_secrets_in_the_program.moc"
