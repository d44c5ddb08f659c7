// test-needs: keyring display
// test-links: x11
// A Proxmox token typed into the program is held once, by its guest's driver, once the box it was
// typed into has closed: the real binary in a throwaway profile against the fake Proxmox host
// (its guests' consoles a real Xvnc), driven as a person drives it. A guest's console link and
// its token are pasted into the add box, the host's certificate trusted and the box closed with
// Done; the box is opened again, the token typed into its line and the box closed with Escape;
// and the guest's Edit box takes the token typed anew and saves it. After each box has closed,
// the process's writable memory (read through /proc/PID/mem, freed blocks included) holds the
// token's UTF-16 once, the driver's own wiped buffer: a line hands its text over in its own
// buffer, which the script engine keeps (and frees unzeroed) until its collector comes round, and
// which the box zeroes as it closes. None of its UTF-8 lies on the GUI thread's stack, at any
// of those moments. The token ID the wall keeps for the card is the control that the search
// sees the program's heap.
#include "core/support/proxmox_fake.h"
#include "core/support/xvnc_peer.h"
#include "support/heap_search.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

#include <cctype>

using namespace zorv;
using namespace person;

namespace {

// Puts the text on the clipboard and pastes it into whatever has the focus.
void paste(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    press(QStringLiteral("ctrl+v"));
}

// The line of /proc/PID/maps whose range holds the place; empty when none does.
QByteArray mappingOf(qint64 pid, std::uintptr_t place)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash < 0 || space < dash)
            continue;
        if (place >= line.left(dash).toULongLong(nullptr, 16)
            && place < line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16))
            return line.simplified();
    }
    return {};
}

// Whether the units before a copy's tail are another text's head: the fake host makes each
// guest's SMBIOS UUID from the token's tail after a head of its own, and the driver keeps it.
// A head the allocator's links broke is the token's.
bool afterAnotherHead(std::uintptr_t place, qint64 pid, bool wide, QByteArrayView tokenHead)
{
    const int step = wide ? 2 : 1;
    const QByteArray bytes = HeapSearch::before(place, int(tokenHead.size()) * step, pid_t(pid));
    if (bytes.size() != tokenHead.size() * step)
        return false;
    QByteArray head;
    for (qsizetype i = 0; i < tokenHead.size(); ++i) {
        const char c = bytes.at(i * step);
        if ((wide && bytes.at(i * step + 1) != '\0') || !(std::isxdigit(static_cast<unsigned char>(c)) || c == '-'))
            return false;
        head += c;
    }
    return head != tokenHead && QByteArrayView(head).sliced(8) == tokenHead.sliced(8);
}

} // namespace

class AddedTokenInTheProgramTest : public QObject {
    Q_OBJECT

    HeapSearch search;
    HeapSearch::Canary token;
    HeapSearch::Canary control;
    test::XvncPeer xvnc;
    test::ProxmoxFake fake;

    // The copies of the token after a box closed: its UTF-16 and its UTF-8 on the GUI thread's
    // stack, each place with its mapping. False when the search could not be made.
    struct Copies {
        QStringList wide;
        QStringList onTheStack;
    };
    bool copiesIn(qint64 pid, Copies& copies, QString& trouble)
    {
        const QList<HeapSearch::Found> found = search.find({token.utf16, token.utf8, control.utf16}, pid_t(pid));
        for (const HeapSearch::Found& one : found) {
            if (!one.ok()) {
                trouble = one.trouble;
                return false;
            }
        }
        if (found.at(2).places.isEmpty()) {
            trouble = QStringLiteral("the token ID is not found in the program: the search does not see its heap");
            return false;
        }
        const QByteArray head = test::ProxmoxFake::secret().toLatin1().left(16);
        copies = {};
        for (const std::uintptr_t place : found.at(0).places) {
            if (!afterAnotherHead(place, pid, true, head))
                copies.wide << QStringLiteral("%1 in %2").arg(place, 0, 16).arg(QString::fromLatin1(mappingOf(pid, place)));
        }
        for (const std::uintptr_t place : found.at(1).places) {
            const QByteArray mapping = mappingOf(pid, place);
            if (mapping.endsWith("[stack]") && !afterAnotherHead(place, pid, false, head))
                copies.onTheStack << QStringLiteral("%1 in %2").arg(place, 0, 16).arg(QString::fromLatin1(mapping));
        }
        return true;
    }

    // Waits until the search finds the token's UTF-16 that many times or fewer; what it found
    // last is in `copies`.
    bool copiesComeTo(qint64 pid, int most, Copies& copies, QString& trouble, int ms = 5000)
    {
        return waitUntil([&] { return !copiesIn(pid, copies, trouble) || copies.wide.size() <= most; }, ms)
               && trouble.isEmpty();
    }

    // The line named so, clicked, given the text pasted; false when it did not come to show it.
    static bool pasteInto(ScreenReader& reader, qint64 pid, const QString& name, const QString& text)
    {
        const auto line = reader.waitFor(pid, exactly(name));
        if (!line)
            return false;
        ScreenReader::click(*line, 1);
        if (!waitForFocusOn(reader, pid, name))
            return false;
        paste(text);
        return waitUntil([&] {
            const auto now = reader.waitFor(pid, exactly(name), 0);
            return now && now->text == text;
        });
    }

    // The add box open on Proxmox's virtual machines, the address and the token ID pasted into
    // their lines, then Return into the secret's line; false when a step did not come.
    bool openTheAddBox(ScreenReader& reader, qint64 pid, const QString& address)
    {
        // The empty wall's button, or the top bar's once a card is on the wall.
        static const QRegularExpression add(QStringLiteral("^(Add a KVM|Add KVMs)$"));
        if (!pressOn(reader, pid, add) || !waitForFocusOn(reader, pid, QStringLiteral("Address"))
            || !pressOn(reader, pid, exactly(QStringLiteral("What to add")))
            || !pressOn(reader, pid, exactly(QStringLiteral("Virtual machines on Proxmox VE")))
            || !reader.waitFor(pid, exactly(QStringLiteral("API token ID"))))
            return false;
        if (!pasteInto(reader, pid, QStringLiteral("Address"), address)
            || !pasteInto(reader, pid, QStringLiteral("API token ID"), test::ProxmoxFake::tokenId()))
            return false;
        press(QStringLiteral("Return"));
        return aLineHasTheKeys(reader, pid);
    }

private Q_SLOTS:
    void initTestCase()
    {
        token = search.addKnown(test::ProxmoxFake::secret().toUtf8());
        control = search.addKnown(test::ProxmoxFake::tokenId().toUtf8());
        QVERIFY2(xvnc.start(640, 480, 24, QStringLiteral("pg-pass1")), qPrintable(xvnc.trouble()));
        QVERIFY2(fake.startWithConsole(xvnc.port(), QStringLiteral("pg-pass1")), qPrintable(fake.trouble()));
    }

    void theTokenStaysWithItsDriverOnly()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        Copies copies;
        QString trouble;
        const auto said = [&](const char* when) {
            return QStringLiteral("%1: %2 UTF-16 (%3); UTF-8 on the GUI thread's stack: %4")
                .arg(QLatin1String(when)).arg(copies.wide.size()).arg(copies.wide.join(u"; "))
                .arg(copies.onTheStack.join(u"; "));
        };

        // A guest's console link with the token pasted, its host's certificate trusted, its card
        // added, and the box closed with Done.
        const QString link = fake.url().toString()
                             + QStringLiteral("/?console=kvm&novnc=1&vmid=100&vmname=web&node=pve1&resize=off&cmd=");
        QVERIFY2(openTheAddBox(reader, pid, link), qPrintable(whatShows(reader, pid)));
        paste(test::ProxmoxFake::secret());
        QVERIFY2(waitUntil([&] { return copiesIn(pid, copies, trouble) && !copies.wide.isEmpty(); }),
                 qPrintable(trouble + said("the line pasted into")));
        press(QStringLiteral("Return"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Trust this certificate and list"))),
                 qPrintable(whatShows(reader, pid)));
        QVERIFY2(waitUntil([&] { return cardNamed(reader, pid, QStringLiteral("web")).has_value(); }),
                 qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("API token ID"))), qPrintable(reader.trouble()));
        const bool afterDone = copiesComeTo(pid, 1, copies, trouble);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        qInfo("%s", qPrintable(said("after the add box's Done")));
        QVERIFY2(afterDone && copies.onTheStack.isEmpty(), qPrintable(said("after the add box's Done")));

        // The box opened again and the token typed into its line, then the box closed with
        // Escape before anything was asked.
        QVERIFY2(openTheAddBox(reader, pid, fake.url().toString()), qPrintable(whatShows(reader, pid)));
        typeText(test::ProxmoxFake::secret());
        QVERIFY2(waitUntil([&] { return copiesIn(pid, copies, trouble) && copies.wide.size() >= 2; }),
                 qPrintable(trouble + said("the line typed into")));
        press(QStringLiteral("Escape"));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("API token ID"))), qPrintable(reader.trouble()));
        const bool afterEscape = copiesComeTo(pid, 1, copies, trouble);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        qInfo("%s", qPrintable(said("after the add box's Escape")));
        QVERIFY2(afterEscape && copies.onTheStack.isEmpty(), qPrintable(said("after the add box's Escape")));

        // The guest's Edit box, from the settings, takes the token typed anew and saves it; the
        // box closes as it is saved.
        ProgramRig::type(*window, QStringLiteral("ctrl+comma"));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("KVMs"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Edit web"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("API token ID"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressPasswordLine(reader, pid, 1, 0), qPrintable(whatShows(reader, pid)));
        QVERIFY(aLineHasTheKeys(reader, pid));
        typeText(test::ProxmoxFake::secret());
        QVERIFY2(waitUntil([&] { return copiesIn(pid, copies, trouble) && copies.wide.size() >= 2; }),
                 qPrintable(trouble + said("the Edit box's line typed into")));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Save"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("API token ID"))), qPrintable(whatShows(reader, pid)));
        const bool afterSave = copiesComeTo(pid, 1, copies, trouble);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        qInfo("%s", qPrintable(said("after the Edit box saved")));
        QVERIFY2(afterSave && copies.onTheStack.isEmpty(), qPrintable(said("after the Edit box saved")));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

};

QTEST_MAIN(AddedTokenInTheProgramTest)
#include "tst_added_token_in_the_program.moc"
