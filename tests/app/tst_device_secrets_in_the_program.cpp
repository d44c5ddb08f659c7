// test-needs: keyring display
// test-links: x11
// A device's secret is held once in the real program while its driver uses it: the binary in a
// throwaway profile whose wall holds a JetKVM (the fake JetKVM), a server behind a Redfish
// controller (the fake controller, its console a real Xvnc) and a Proxmox VE guest (the fake
// host, its console another Xvnc), each with its password or token secret kept in the session's
// Secret Service as the program keeps it. Once every card is live, the copies of each secret in
// the process's writable memory (read through /proc/PID/mem, freed blocks included) are counted:
// the driver's own wiped buffer, and what Qt holds of a request still on its way. The passwords
// carry a letter beyond ASCII, a quotation mark and a backslash, so that they pass the JSON
// writer's escaping in a sign-in body; the Proxmox host takes its one token secret. A card's name,
// which the wall holds as long as the card is on it, must be found: the control that the search
// sees the program's heap.
#include "core/support/jetkvm_rig.h"
#include "core/support/proxmox_fake.h"
#include "core/support/redfish_fake.h"
#include "core/support/xvnc_peer.h"
#include "support/heap_search.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c77");
const QColor serverColour{30, 160, 220};
const QColor guestColour{200, 90, 30};

core::OwnKvm record(const QString& id, const QString& name, const QString& kind, const QUrl& address,
                    const QByteArray& pin)
{
    core::OwnKvm kvm;
    kvm.id = id;
    kvm.name = name;
    kvm.kind = kind;
    kvm.address = address.toString();
    kvm.known_by_certificate = true;
    kvm.certificate = pin;
    return kvm;
}

// A peer's password file holding the canary's text; its path, or nothing.
QString passwordFile(const QTemporaryDir& folder, const QString& name, const HeapSearch& search,
                     const HeapSearch::Canary& canary)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    QByteArray text = search.textOf(canary).toUtf8();
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text + '\n') == text.size() + 1;
    text.fill('\0');
    return written ? path : QString();
}

// Whether the bytes before a place found are a guest's SMBIOS UUID: the fake host makes each
// guest's from the tail of its token secret ("%08x-1b2d-4c6e-…"), so that tail found after
// another head is the guest's, not the secret. A head the allocator's links broke is no hex.
bool aGuestsUuid(std::uintptr_t place, pid_t pid, bool wide, const QByteArray& secretHead)
{
    const int step = wide ? 2 : 1;
    const QByteArray before = HeapSearch::before(place, 16 * step, pid);
    if (before.size() != 16 * step)
        return false;
    QByteArray head;
    for (int i = 0; i < 16; ++i) {
        if (wide && before.at(2 * i + 1) != '\0')
            return false;
        head += before.at(i * step);
    }
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-1b2d-4c$"));
    return uuid.match(QString::fromLatin1(head)).hasMatch() && !head.startsWith(secretHead);
}

void paint(test::XvncPeer& xvnc, QColor colour)
{
    xvnc.fill(std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue()));
}

} // namespace

class DeviceSecretsInTheProgramTest : public QObject {
    Q_OBJECT

    HeapSearch search;
    HeapSearch::Canary jetPassword;
    HeapSearch::Canary serverPassword;
    HeapSearch::Canary guestSecret;
    HeapSearch::Canary control;
    QTemporaryDir folder;
    test::JetKvmRig jetKvm;
    test::XvncPeer serverScreen;
    test::XvncPeer guestScreen;
    test::TestPeer controller;
    test::ProxmoxFake proxmox;

    // Whether the card of that name shows its machine's picture and says nothing more than that
    // it is live; what it shows goes into `seen`.
    bool live(ScreenReader& reader, qint64 pid, const QString& name, QString& seen)
    {
        const std::optional<ScreenReader::Item> card = cardNamed(reader, pid, name);
        const QImage picture = card ? screen::at(screen::middleOf(card->place)) : QImage();
        const bool shows = name == u"Jet"      ? screen::showsTestBars(picture)
                           : name == u"Server" ? screen::shareOf(picture, serverColour) > 0.5
                                               : screen::shareOf(picture, guestColour) > 0.5;
        seen += QStringLiteral("%1: \"%2\"%3; ").arg(name, card ? card->description : QStringLiteral("no card"),
                                                    shows ? QString() : QStringLiteral(", no picture"));
        return shows && card->description.isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        jetPassword = search.addCanary("jetkvm-password");
        serverPassword = search.addCanary("redfish-password");
        guestSecret = search.addKnown(test::ProxmoxFake::secret().toUtf8());
        control = search.addCanary("Rack");
        const QString jetFile = passwordFile(folder, QStringLiteral("jetkvm"), search, jetPassword);
        const QString serverFile = passwordFile(folder, QStringLiteral("redfish"), search, serverPassword);
        QVERIFY(!jetFile.isEmpty() && !serverFile.isEmpty());

        QVERIFY2(jetKvm.start(QStringLiteral("self-plain"), {QStringLiteral("--password-file"), jetFile}),
                 qPrintable(jetKvm.trouble()));
        QVERIFY2(serverScreen.start(640, 480, 24), qPrintable(serverScreen.trouble()));
        paint(serverScreen, serverColour);
        QVERIFY2(test::startRedfish(controller, controllerUuid,
                                    {QStringLiteral("--openbmc"), QStringLiteral("--vnc-port"),
                                     QString::number(serverScreen.port()), QStringLiteral("--password-file"), serverFile}),
                 qPrintable(controller.trouble()));
        QVERIFY2(guestScreen.start(640, 480, 24, QStringLiteral("pg-pass1")), qPrintable(guestScreen.trouble()));
        paint(guestScreen, guestColour);
        QVERIFY2(proxmox.startWithConsole(guestScreen.port(), QStringLiteral("pg-pass1")), qPrintable(proxmox.trouble()));
    }

    void eachDeviceSecretIsHeldOnceByItsDriver()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        QList<core::OwnKvm> wall{
            record(QStringLiteral("0000e001"), QStringLiteral("Jet"), QStringLiteral("jetkvm"), jetKvm.address(),
                   jetKvm.pin()),
            record(QStringLiteral("0000e002"), QStringLiteral("Server"), QStringLiteral("redfish"),
                   controller.url(QStringLiteral("https")), test::certificatePin(QStringLiteral("self-plain"))),
            record(QStringLiteral("0000e003"), QStringLiteral("Guest"), QStringLiteral("proxmox"), proxmox.url(),
                   proxmox.pin()),
            record(QStringLiteral("0000e004"), search.textOf(control), QStringLiteral("kvmd"),
                   QUrl(QStringLiteral("http://127.0.0.1:9")), {}),
        };
        wall[1].user = QStringLiteral("admin");
        wall[2].user = test::ProxmoxFake::tokenId();
        wall[2].node = QStringLiteral("pve1");
        wall[2].vmid = 100;
        wall[3].known_by_certificate = false;
        rig.change([&](core::SettingsValues& values) { values.kvms = wall; });
        const QList<HeapSearch::Canary> secrets{jetPassword, serverPassword, guestSecret};
        for (qsizetype i = 0; i < secrets.size(); ++i) {
            QString text = search.textOf(secrets.at(i));
            QVERIFY(ProgramRig::holdPassword(wall.at(i), text));
            text.fill(QChar(0));
        }

        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();

        // Every card signed in and live.
        QString seen;
        QVERIFY2(waitUntil([&] {
            seen.clear();
            bool all = true;
            for (const QString& name : {QStringLiteral("Jet"), QStringLiteral("Server"), QStringLiteral("Guest")})
                all = live(reader, pid, name, seen) && all;
            return all;
        }, 40000), qPrintable(seen));

        // Looked for in the program, its control first: a card's name, held by the wall.
        QList<int> sought{control.utf16};
        for (const HeapSearch::Canary& secret : secrets)
            sought << secret.utf16 << secret.utf8 << secret.json;
        const QList<HeapSearch::Found> found = search.find(sought, pid_t(pid));
        for (const HeapSearch::Found& one : found)
            QVERIFY2(one.ok(), qPrintable(one.trouble));
        QVERIFY2(!found.at(0).places.isEmpty(), "the card's name is not found in the program: the search does not see its heap");

        // At most: the driver's one wiped buffer (UTF-16), and what Qt holds of a request, which
        // no code of ours can zero. A JetKVM's and a Redfish controller's password go out once,
        // in a sign-in body (its JSON escaping and all) that our buffer wipes when the answer
        // came; the network stack reads it from that buffer into one of its own and lets that
        // go unzeroed, so that one JSON copy may be left. A Proxmox token goes with every
        // request, in the "Authorization: PVEAPIToken=…" header that Qt keeps in the request
        // and writes out as its text: two UTF-8 copies; and in the console's WebSocket upgrade
        // request, which our line wipes once it handed it to the TLS socket, whose own write
        // buffer goes unzeroed: one more.
        struct Limit {
            const char* name;
            int utf16;
            int utf8;
            int json;
        };
        const Limit limits[] = {{"JetKVM password", 1, 0, 1}, {"Redfish password", 1, 0, 1}, {"Proxmox token secret", 1, 3, 3}};
        const QByteArray secretHead = test::ProxmoxFake::secret().toLatin1().left(8);
        QStringList counts;
        QStringList over;
        for (int i = 0; i < 3; ++i) {
            const auto copies = [&](int number, bool wide) {
                int count = 0;
                for (std::uintptr_t place : found.at(number).places)
                    count += i == 2 && aGuestsUuid(place, pid_t(pid), wide, secretHead) ? 0 : 1;
                return count;
            };
            const int utf16 = copies(1 + 3 * i, true);
            const int utf8 = copies(2 + 3 * i, false);
            // The token secret is hex letters and dashes: its JSON form is its UTF-8.
            const int json = i == 2 ? utf8 : copies(3 + 3 * i, false);
            const QString line = QStringLiteral("%1: %2 UTF-16, %3 UTF-8, %4 JSON").arg(QLatin1String(limits[i].name)).arg(utf16).arg(utf8).arg(json);
            counts << line;
            if (utf16 > limits[i].utf16 || utf8 > limits[i].utf8 || json > limits[i].json)
                over << line;
        }
        qInfo("copies: %s", qPrintable(counts.join(u"; ")));
        QVERIFY2(over.isEmpty(), qPrintable(QStringLiteral("more copies than the drivers hold: ") + over.join(u"; ")));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(DeviceSecretsInTheProgramTest)
#include "tst_device_secrets_in_the_program.moc"
