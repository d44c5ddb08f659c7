// test-needs: keyring display
// test-links: x11
// The add box says what answers where nothing usable answers the way typed, as a person meets it
// in the program: the real binary in a throwaway profile and the fake JetKVM and PiKVM over plain
// HTTP, each typed as HTTPS would be, the JetKVM with https:// and the PiKVM with no scheme. The
// box asks before a password goes in the clear, and on the yes ("Use plain HTTP") adds the device
// over plain HTTP: its card comes.
#include "core/support/jetkvm_rig.h"
#include "core/support/kvmd_rig.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));

qsizetype cardsOn(ScreenReader& reader, qint64 pid)
{
    qsizetype cards = 0;
    for (const ScreenReader::Item& item : reader.items(pid))
        cards += card.match(item.name).hasMatch() ? 1 : 0;
    return cards;
}

} // namespace

class AddBoxSaysWhatAnswersInTheProgram : public QObject {
    Q_OBJECT

    test::JetKvmRig jetKvm;
    test::KvmdRig kvmd;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
    }

    // One after the other in the box, as a person adds them: each time "Use plain HTTP" shows
    // beside the refusal, nothing comes on the wall before it is pressed, and the device's card
    // comes once it is.
    void kvmsOverPlainHttpAreAddedOnAYes()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;

        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add a KVM"))), qPrintable(reader.trouble()));
        const QList<QPair<QString, QUrl>> typed{{QStringLiteral("https://"), jetKvm.address()},
            {QString(), kvmd.address()}};
        qsizetype cards = 0;
        for (const auto& [scheme, plain] : typed) {
            QVERIFY2(waitForFocusOn(reader, pid, QStringLiteral("Address")), qPrintable(whatShows(reader, pid)));
            typeText(scheme + plain.authority());
            press(QStringLiteral("Return"));
            // The password line keeps the last device's password: it is typed over.
            press(QStringLiteral("ctrl+a"));
            typeText(QStringLiteral("test"));
            press(QStringLiteral("Return"));
            QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Use plain HTTP"))), qPrintable(whatShows(reader, pid)));
            QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Check and add"))), qPrintable(whatShows(reader, pid)));
            QCOMPARE(cardsOn(reader, pid), cards);
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Use plain HTTP"))), qPrintable(reader.trouble()));
            // The hand leaves the button: the next device's yes may come at that very place, and a
            // window sees no press there from a pointer that never came to it.
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("0"), QStringLiteral("0")});
            ++cards;
            QVERIFY2(waitUntil([&] { return cardsOn(reader, pid) == cards; }), qPrintable(whatShows(reader, pid)));
            QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Use plain HTTP"))), qPrintable(whatShows(reader, pid)));
        }
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Done"))), qPrintable(whatShows(reader, pid)));
        QCOMPARE(cardsOn(reader, pid), 2);
    }
};

QTEST_MAIN(AddBoxSaysWhatAnswersInTheProgram)
#include "tst_add_box_says_what_answers_in_the_program.moc"
