// test-needs: keyring display
// test-links: x11
// Servers whose console goes away and comes back under a live wall, in the real
// program: the binary in a throwaway profile whose wall holds a server behind a Redfish
// controller (the fake OpenBMC controller over a real Xvnc) and a Proxmox VE guest (the fake
// host, its guest's console bridged to a second Xvnc). The consoles are ended as a machine
// that goes away ends, and started again on their ports. The cards are
// read as a screen reader reads them (their words) and looked at on the screen (their
// pictures).
#include "support/person.h"
#include "support/program_rig.h"
#include "support/server_consoles.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c77");
const QString guestPassword = QStringLiteral("pg-pass2");

} // namespace

class ServersReturnInTheProgramTest : public QObject {
    Q_OBJECT

    ServerConsoles consoles;
    test::XvncPeer& serverScreen = consoles.serverScreen;
    test::XvncPeer& guestScreen = consoles.guestScreen;
    const QColor serverColour = consoles.serverColour;
    const QColor guestColour = consoles.guestColour;

private Q_SLOTS:
    void initTestCase()
    {
        const QString trouble = consoles.start(controllerUuid, guestPassword);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    }

    void eachCardSaysWhatBecameOfItsServerAndReturns()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const core::OwnKvm server = consoles.server(QStringLiteral("0000e001"), QStringLiteral("Server"));
        const core::OwnKvm guest = consoles.guest(QStringLiteral("0000e002"), QStringLiteral("Guest"));
        rig.change([&](core::SettingsValues& values) { values.kvms = {server, guest}; });
        QVERIFY(ProgramRig::holdPassword(server, QStringLiteral("test")));
        QVERIFY(ProgramRig::holdPassword(guest, test::ProxmoxFake::secret()));
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const auto words = [&](const QString& name) { return cardWords(reader, pid, name); };
        const auto both = [&]() -> QString {
            return u"server: \"" + words(QStringLiteral("Server")) + u"\", guest: \"" + words(QStringLiteral("Guest"))
                   + u'"';
        };

        QVERIFY2(waitUntil([&] {
            return cardShows(reader, pid, QStringLiteral("Server"), serverColour)
                   && cardShows(reader, pid, QStringLiteral("Guest"), guestColour);
        }, 20000), qPrintable(both()));

        // Live for longer than a session must last to count as one that worked: their consoles
        // show the pictures all along.
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 31000) {
            QVERIFY2(cardShows(reader, pid, QStringLiteral("Server"), serverColour)
                         && cardShows(reader, pid, QStringLiteral("Guest"), guestColour),
                     qPrintable(both()));
            QTest::qWait(500);
        }

        // Both consoles go away: each card says why it shows no picture.
        serverScreen.drop();
        guestScreen.drop();
        const QRegularExpression ended(QStringLiteral("^Its screen is not shown: .+"));
        QVERIFY2(waitUntil([&] {
            return ended.match(words(QStringLiteral("Server"))).hasMatch()
                   && ended.match(words(QStringLiteral("Guest"))).hasMatch();
        }, 10000), qPrintable(both()));

        // Back: both pictures show again within the console's quick retries (1, 2, 4 s, ...),
        // not after the rests of a console that keeps failing while its server answers.
        QVERIFY2(serverScreen.comeBack(), qPrintable(serverScreen.trouble()));
        QVERIFY2(guestScreen.comeBack(), qPrintable(guestScreen.trouble()));
        ServerConsoles::paint(serverScreen, serverColour);
        ServerConsoles::paint(guestScreen, guestColour);
        QVERIFY2(waitUntil([&] {
            return cardShows(reader, pid, QStringLiteral("Server"), serverColour)
                   && cardShows(reader, pid, QStringLiteral("Guest"), guestColour);
        }, 12000), qPrintable(both()));
        QCOMPARE(words(QStringLiteral("Server")), QString());
        QCOMPARE(words(QStringLiteral("Guest")), QString());

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(ServersReturnInTheProgramTest)
#include "tst_servers_return_in_the_program.moc"
