// test-needs: keyring display
// test-links: x11
// A device's secret is held once in the real program while its driver uses it: the binary in a
// throwaway profile whose wall holds a JetKVM (the fake JetKVM), a server behind a Redfish
// controller (the fake controller, its console a real Xvnc) and a Proxmox VE guest (the fake
// host, its console another Xvnc), each with its password or token secret kept in the session's
// Secret Service as the program keeps it. Once every card is live, the copies of each secret in
// the process's writable memory (read through /proc/PID/mem, freed blocks included) are counted:
// the driver's own wiped buffer, and what Qt's network stack holds or let go of a sign-in,
// which no code of ours can zero; each copy of the Proxmox token is told by the lines around
// it, and after the guest's road has asked its host for a while none may be left in a request
// or lie alone unless it went with its request. The passwords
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

#include <algorithm>
#include <utility>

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

// What holds a copy of the token found in the program, told by the bytes around it: read once
// the program runs again, so that a copy written over or wiped since the search was let go.
enum class Holder {
    Gone,           // no longer there
    RequestHead,    // the head of an API request
    ConsoleUpgrade, // the console's WebSocket upgrade request
    Alone,          // anything else: the token in a block of its own
};

struct TokenCopy {
    Holder holder = Holder::Alone;
    std::uintptr_t place = 0;
    QString around; // the bytes around it, printable, the copy itself marked
};

TokenCopy tokenCopyAt(std::uintptr_t place, QByteArrayView sought, pid_t pid)
{
    // Before it "Sec-WebSocket-Version: 13\r\nAuthorization: PVEAPIToken=<id>=<its stem>"
    // fits; after it, the head's next lines.
    constexpr qsizetype leading = 96;
    constexpr qsizetype trailing = 160;
    const qsizetype length = sought.size();
    QByteArray window = HeapSearch::before(place + std::uintptr_t(length + trailing), int(leading + length + trailing), pid);
    if (window.isEmpty()) // at the end of its mapping
        window = HeapSearch::before(place + std::uintptr_t(length), int(leading + length), pid);
    TokenCopy copy;
    copy.place = place;
    if (window.size() < leading + length || QByteArrayView(window).sliced(leading, length) != sought) {
        copy.holder = Holder::Gone;
        return copy;
    }
    const QByteArray before = window.left(leading);
    const QByteArray after = window.mid(leading + length);
    for (qsizetype i = 0; i < window.size(); ++i) {
        if (i == leading)
            copy.around += u'[';
        const char c = window.at(i);
        copy.around += c == '\r' ? QStringLiteral("\\r") : c == '\n' ? QStringLiteral("\\n")
                       : c >= 32 && c < 127 ? QString(QLatin1Char(c)) : QStringLiteral(".");
        if (i == leading + length - 1)
            copy.around += u']';
    }
    // A head's line ends the value, and another line or the head's end follows; or the line
    // that holds it is whole before it.
    static const QRegularExpression nextLine(QStringLiteral("^\\r\\n(\\r\\n|[A-Za-z-]+: )"));
    const QByteArray secret = test::ProxmoxFake::secret().toLatin1();
    const QByteArray line = "\r\nAuthorization: PVEAPIToken=" + test::ProxmoxFake::tokenId().toLatin1() + '='
                            + secret.left(secret.size() - sought.size());
    const bool inAHead = nextLine.match(QString::fromLatin1(after)).hasMatch() || before.endsWith(line);
    if (!inAHead)
        return copy;
    const qsizetype headEnd = after.indexOf("\r\n\r\n");
    const bool upgrade = before.contains("Sec-WebSocket-")
                         || (headEnd < 0 ? after : after.left(headEnd)).contains("Sec-WebSocket-");
    copy.holder = upgrade ? Holder::ConsoleUpgrade : Holder::RequestHead;
    return copy;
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

        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;

        // Every card signed in and live.
        QString seen;
        QVERIFY2(waitUntil([&] {
            seen.clear();
            bool all = true;
            for (const QString& name : {QStringLiteral("Jet"), QStringLiteral("Server"), QStringLiteral("Guest")})
                all = live(reader, pid, name, seen) && all;
            return all;
        }, 40000), qPrintable(seen));
        // The guest's road asks its host again and again while the card is on the wall: every
        // request it sent meanwhile could have left a copy of the token behind. Longer runs
        // (ZORV_TOKEN_WAIT_S seconds) count the copies after minutes of requests.
        const int heldFor = qEnvironmentVariableIsSet("ZORV_TOKEN_WAIT_S")
            ? qEnvironmentVariableIntValue("ZORV_TOKEN_WAIT_S") * 1000
            : 12000;
        QElapsedTimer asking;
        asking.start();
        waitUntil([&] { return asking.elapsed() >= heldFor; }, heldFor + 1000);

        // Looked for in the program, its control first: a card's name, held by the wall.
        QList<int> sought{control.utf16};
        for (const HeapSearch::Canary& secret : secrets)
            sought << secret.utf16 << secret.utf8 << secret.json;

        // A Proxmox token goes out with every request, in its "Authorization: PVEAPIToken=…"
        // header, in a value the road wipes once the request is over: while a request is on its
        // way the token is there once more, alone in its block, and so it is in the driver's
        // own buffer while it builds that value. Those go as the request ends, so the program is
        // searched until a search finds none: one that stays after every request ended is found
        // in every search. No request's head, nor the console's WebSocket upgrade request, may
        // be left anywhere: the road's own connections lend each to their TLS socket whole and
        // zero it once it is sealed.
        QList<HeapSearch::Found> found;
        QList<TokenCopy> tokenCopies;
        const auto held = [&](Holder holder) {
            return int(std::count_if(tokenCopies.cbegin(), tokenCopies.cend(),
                                     [holder](const TokenCopy& copy) { return copy.holder == holder; }));
        };
        QString trouble;
        int searches = 0;
        waitUntil([&] {
            ++searches;
            found = search.find(sought, pid_t(pid));
            tokenCopies.clear();
            for (const HeapSearch::Found& one : found) {
                if (!one.ok()) {
                    trouble = one.trouble;
                    return true;
                }
            }
            for (std::uintptr_t place : found.at(2 + 3 * 2).places)
                tokenCopies << tokenCopyAt(place, search.bytes(guestSecret.utf8), pid_t(pid));
            return held(Holder::Alone) == 0;
        }, 20000);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        QVERIFY2(!found.at(0).places.isEmpty(), "the card's name is not found in the program: the search does not see its heap");

        // At most: the driver's one wiped buffer (UTF-16), and what Qt holds of a request, which
        // no code of ours can zero. A JetKVM's and a Redfish controller's password go out once,
        // in a sign-in body (its JSON escaping and all) that our buffer wipes when the answer
        // came; the network stack reads it from that buffer into one of its own and lets that
        // go unzeroed, so that one JSON copy may be left.
        struct Limit {
            const char* name;
            int utf16;
            int utf8;
            int json;
        };
        const Limit limits[] = {{"JetKVM password", 1, 0, 1}, {"Redfish password", 1, 0, 1}};
        QStringList counts;
        QStringList over;
        const auto copies = [&](int number) { return int(found.at(number).places.size()); };
        // Where each copy of a form lies, for the failure's message.
        const auto placesOf = [&](const char* form, int number) {
            QStringList where;
            for (std::uintptr_t place : found.at(number).places)
                where << HeapSearch::whereLies(place, pid_t(pid));
            return QStringLiteral("%1 at %2").arg(QLatin1String(form), where.join(u", "));
        };
        for (int i = 0; i < 2; ++i) {
            const int utf16 = copies(1 + 3 * i);
            const int utf8 = copies(2 + 3 * i);
            const int json = copies(3 + 3 * i);
            const QString line = QStringLiteral("%1: %2 UTF-16, %3 UTF-8, %4 JSON").arg(QLatin1String(limits[i].name)).arg(utf16).arg(utf8).arg(json);
            counts << line;
            if (utf16 > limits[i].utf16 || utf8 > limits[i].utf8 || json > limits[i].json) {
                over << line;
                for (const auto& [form, number] : {std::pair{"UTF-16", 1 + 3 * i}, std::pair{"UTF-8", 2 + 3 * i},
                                                   std::pair{"JSON", 3 + 3 * i}}) {
                    if (copies(number) > 0)
                        over << placesOf(form, number);
                }
            }
        }
        // The token secret is hex letters and dashes: its JSON form is its UTF-8. No identifier
        // of the fake host shares a piece with it, so every copy found is one of the secret.
        const int utf16 = copies(1 + 3 * 2);
        const QString line = QStringLiteral("Proxmox token secret: %1 UTF-16, %2 alone, %3 in the console's upgrade request, "
                                            "%4 in request heads, %5 gone since the search")
                                 .arg(utf16).arg(held(Holder::Alone)).arg(held(Holder::ConsoleUpgrade))
                                 .arg(held(Holder::RequestHead)).arg(held(Holder::Gone));
        counts << line;
        if (utf16 > 1 || held(Holder::Alone) > 0 || held(Holder::ConsoleUpgrade) > 0 || held(Holder::RequestHead) > 0) {
            over << line;
            if (utf16 > 1)
                over << placesOf("UTF-16", 1 + 3 * 2);
            for (const TokenCopy& copy : tokenCopies) {
                if (copy.holder != Holder::Gone)
                    over << (copy.holder == Holder::Alone           ? QStringLiteral("alone at ")
                             : copy.holder == Holder::ConsoleUpgrade ? QStringLiteral("upgrade at ")
                                                                     : QStringLiteral("head at "))
                                + HeapSearch::whereLies(copy.place, pid_t(pid)) + QStringLiteral(": ") + copy.around;
            }
        }
        qInfo("copies, in the last of %d searches: %s", searches, qPrintable(counts.join(u"; ")));
        QVERIFY2(over.isEmpty(), qPrintable(QStringLiteral("more copies than the drivers hold: ") + over.join(u"; ")));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(DeviceSecretsInTheProgramTest)
#include "tst_device_secrets_in_the_program.moc"
