// test-needs: keyring display
// test-links: x11
// Proxmox VE guests as a person uses them in the program: the real binary in a throwaway profile
// on the test's screen and the fake Proxmox host, whose guests' consoles are bridged to a real
// Xvnc. A console link of a guest is pasted into the add box with an API token; the host's
// certificate, which this system does not trust, is shown first and nothing reaches the host
// before the yes to it; the linked guest is added at once, and two more are ticked in the host's
// list and added. The stopped one is enlarged and started from that view's menu; once it runs its
// console is taken control of and typed into, and an ISO image mounted to start it from once,
// after the media box's question. What the guests and the X server behind their consoles received
// is read from the fake and the X server themselves.
#include "core/support/proxmox_fake.h"
#include "core/support/x_key_recorder.h"
#include "core/support/xvnc_peer.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

QString titleOf(const QString& window)
{
    return xdotool({QStringLiteral("getwindowname"), window});
}

// The requests the fake saw, as "VERB target token".
QStringList seenBy(test::ProxmoxFake& fake)
{
    QStringList seen;
    for (const auto& [request, token] : fake.requestsSeen())
        seen.append(request + u' ' + token);
    return seen;
}

// Puts the text on the clipboard and pastes it into whatever has the focus, as a person pastes
// what was copied: faster than typing it key by key.
void paste(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    press(QStringLiteral("ctrl+v"));
}

} // namespace

class ProxmoxInTheProgramTest : public QObject {
    Q_OBJECT

    test::XvncPeer xvnc;
    test::ProxmoxFake fake;
    const QColor colour{30, 160, 220};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(xvnc.start(640, 480, 24, QStringLiteral("pg-pass1")), qPrintable(xvnc.trouble()));
        // A screen with something on it: a black one is a screen without signal.
        xvnc.draw(0, 0, 640, 480, [this](int, int, std::uint8_t* rgb) {
            rgb[0] = std::uint8_t(colour.red());
            rgb[1] = std::uint8_t(colour.green());
            rgb[2] = std::uint8_t(colour.blue());
        });
        QVERIFY2(fake.startWithConsole(xvnc.port(), QStringLiteral("pg-pass1")), qPrintable(fake.trouble()));
    }

    void aPersonAddsProxmoxGuestsAndUsesOne()
    {
        test::XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));

        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const auto cardOf = [&](const QString& name) { return cardNamed(reader, pid, name); };
        const auto focusedOn = [&](const QString& field) { return waitForFocusOn(reader, pid, field); };

        // The add box set to Proxmox's virtual machines.
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add a KVM"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(focusedOn(QStringLiteral("Address")), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("What to add"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Virtual machines on Proxmox VE"))),
                 qPrintable(reader.trouble()));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("API token ID"))), qPrintable(reader.trouble()));

        // The console link of guest 100 pasted into the address line, the token's ID and secret
        // typed under it.
        const QString link = fake.url().toString()
                             + QStringLiteral("/?console=kvm&novnc=1&vmid=100&vmname=web&node=pve1&resize=off&cmd=");
        auto address = reader.waitFor(pid, exactly(QStringLiteral("Address")));
        QVERIFY2(address, qPrintable(reader.trouble()));
        ScreenReader::click(*address, 1);
        QVERIFY2(focusedOn(QStringLiteral("Address")), qPrintable(reader.trouble()));
        paste(link);
        QVERIFY2(waitUntil([&] {
            const auto now = reader.waitFor(pid, exactly(QStringLiteral("Address")), 0);
            return now && now->text == link;
        }), qPrintable(reader.trouble()));
        const auto user = reader.waitFor(pid, exactly(QStringLiteral("API token ID")));
        QVERIFY2(user, qPrintable(reader.trouble()));
        ScreenReader::click(*user, 1);
        QVERIFY2(focusedOn(QStringLiteral("API token ID")), qPrintable(reader.trouble()));
        paste(test::ProxmoxFake::tokenId());
        QVERIFY2(waitUntil([&] {
            const auto now = reader.waitFor(pid, exactly(QStringLiteral("API token ID")), 0);
            return now && now->text == test::ProxmoxFake::tokenId();
        }), qPrintable(whatShows(reader, pid)));
        press(QStringLiteral("Return"));
        paste(test::ProxmoxFake::secret());
        press(QStringLiteral("Return"));

        // The host shows a certificate this system does not trust: the box offers to trust it,
        // and nothing has reached the host's API, neither the token nor the question whether
        // Proxmox answers there.
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Trust this certificate and list"))),
                 qPrintable(reader.trouble() + u"; the host saw: " + seenBy(fake).join(u", ")));
        QCOMPARE(seenBy(fake), QStringList());
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Trust this certificate and list"))),
                 qPrintable(reader.trouble()));
        // The linked guest is added at once.
        QVERIFY2(waitUntil([&] { return cardOf(QStringLiteral("web")).has_value(); }),
                 qPrintable(u"no card came for the linked guest; the host saw: " + seenBy(fake).join(u", ")));

        // The host's own address lists its guests: the linked one is on the wall, two more are
        // ticked and added.
        QVERIFY2(focusedOn(QStringLiteral("Address")), qPrintable(reader.trouble()));
        paste(fake.url().toString());
        press(QStringLiteral("Return"));
        press(QStringLiteral("Return"));
        const auto guestLine = [](const QString& lead) {
            return QRegularExpression(u'^' + QRegularExpression::escape(lead));
        };
        QVERIFY2(reader.waitFor(pid, guestLine(QStringLiteral("100 · web · on the wall as"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, guestLine(QStringLiteral("101 · build · pve1"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, guestLine(QStringLiteral("102 · db · pve2"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(waitUntil([&] {
            int ticked = 0;
            for (const auto& item : reader.items(pid))
                if (item.checked && (item.name.startsWith(u"101 · ") || item.name.startsWith(u"102 · ")))
                    ++ticked;
            return ticked == 2;
        }), "the two guests were not ticked");
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Add the ticked ones"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(waitUntil([&] { return cardOf(QStringLiteral("build")) && cardOf(QStringLiteral("db")); }),
                 qPrintable(u"the ticked guests' cards did not come; the host saw: " + seenBy(fake).join(u", ")));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Done"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Done"))), qPrintable(reader.trouble()));
        QVERIFY2(seenBy(fake).filter(QStringLiteral(" wrong")).isEmpty(), qPrintable(seenBy(fake).join(u", ")));

        // The stopped guest, enlarged from its card, shows stills, and is started from the large
        // view's own menu with its power button, after the question. (The menu's button is
        // pressed once it stands still: the header settles its row after the view opens.)
        const auto build = cardOf(QStringLiteral("build"));
        QVERIFY(build);
        ScreenReader::click(*build, 2);
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("No live picture: stills"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOnceStill(reader, pid, exactly(QStringLiteral("Actions"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Press power button"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitFor(pid, exactly(QStringLiteral("Cancel"))), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Press power button"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(waitUntil([&] {
            return fake.ask(QStringLiteral("guest/101")).value("status").toString() == QLatin1String("running");
        }), qPrintable(seenBy(fake).join(u", ")));
        QVERIFY(seenBy(fake).contains(QStringLiteral("POST /api2/json/nodes/pve1/qemu/101/status/start good")));

        // The menu is closed first; an Escape that comes while it still answers is pressed again,
        // and one that reached the large view behind it closed that view: it is opened again. The
        // large view is given a moment to show in the accessibility tree: on a busy machine it
        // may still be coming back into the tree when the menu has gone from it.
        QVERIFY2(waitUntil([&] {
            press(QStringLiteral("Escape"));
            return reader.waitForNone(pid, exactly(QStringLiteral("Press power button")), 2000);
        }), qPrintable(whatShows(reader, pid)));
        if (!reader.waitFor(pid, exactly(QStringLiteral("Next KVM")), 3000)) {
            const auto again = cardOf(QStringLiteral("build"));
            QVERIFY2(again, qPrintable(whatShows(reader, pid)));
            ScreenReader::click(*again, 2);
        }

        // Once it runs, the guest's console offers itself in the large view: taken control of,
        // the window's title names the guest, and a line typed through the console's typing box
        // reaches the X server behind it.
        QVERIFY2(pressOnceStill(reader, pid, exactly(QStringLiteral("Control"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(waitUntil([&] { return titleOf(*window).startsWith(QStringLiteral("build")); }),
                 qPrintable(titleOf(*window)));
        QVERIFY2(typeInTheConsole(reader, pid, QStringLiteral("Hello, build")), qPrintable(reader.trouble()));
        QVERIFY2(waitUntil([&] { return recorder.text().contains(QStringLiteral("Hello, build")); }),
                 qPrintable(recorder.text()));

        // The keyboard and mouse given back (the media of a guest whose keyboard a window holds
        // are not changed), then an ISO image of the node's storages mounted from the media box
        // to start from once: the question says the guest is restarted, and its yes restarts it.
        QVERIFY2(pressOnceStill(reader, pid, exactly(QStringLiteral("Control"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(reader.waitForNone(pid, exactly(QStringLiteral("Type text"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Actions"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Media…"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("debian-12.7.0-amd64-netinst.iso"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Start from it"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Start from it once, now"))), qPrintable(whatShows(reader, pid)));
        const qsizetype beforeTheMount = seenBy(fake).size();
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Mount"))), qPrintable(whatShows(reader, pid)));
        QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Mount and restart"))), qPrintable(whatShows(reader, pid)));
        // In the drive; stopped, started from it, and its boot order then put back as it was.
        const QString changed = QStringLiteral("PUT /api2/json/nodes/pve1/qemu/101/config good");
        const bool bootedOnce = waitUntil([&] {
            const QStringList since = seenBy(fake).mid(beforeTheMount);
            const qsizetype mounted = since.indexOf(changed);
            const qsizetype stop = since.indexOf(QStringLiteral("POST /api2/json/nodes/pve1/qemu/101/status/stop good"));
            const qsizetype start = since.indexOf(QStringLiteral("POST /api2/json/nodes/pve1/qemu/101/status/start good"));
            if (mounted < 0 || stop < mounted || start < stop || since.lastIndexOf(changed) < start)
                return false;
            const QJsonObject guest = fake.ask(QStringLiteral("guest/101"));
            const QJsonObject config = guest.value("config").toObject();
            return guest.value("status").toString() == QLatin1String("running")
                   && config.value("ide2").toString().startsWith(u"local:iso/debian-12.7.0-amd64-netinst.iso")
                   && config.value("boot").toString() == QLatin1String("order=scsi0;ide2;net0");
        });
        if (!bootedOnce)
            qWarning("%s\n%s\n%s", qPrintable(seenBy(fake).mid(beforeTheMount).filter(QStringLiteral("/101/")).join(u"\n")),
                     qPrintable(whatShows(reader, pid)),
                     QJsonDocument(fake.ask(QStringLiteral("guest/101"))).toJson(QJsonDocument::Compact).constData());
        QVERIFY(bootedOnce);

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(ProxmoxInTheProgramTest)
#include "tst_proxmox_in_the_program.moc"
