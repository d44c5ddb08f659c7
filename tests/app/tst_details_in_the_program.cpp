// test-needs: keyring display
// The console's Details panel of this PC's machines, as a person opens it in the program: a
// machine's card enlarged to its console, Details pressed, and the panel's note read. A KVM or
// a VNC server has screen watches in its Edit box and its note sends the user there; a Redfish
// server and a Proxmox guest have none, and their notes say so. The devices are at closed
// ports: the note does not hang on a device answering.
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QTcpServer>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QString watchedNote = QStringLiteral("No screen alerts of it yet. Its screen watches are set in its Edit box.");
const QString unwatchedNote =
    QStringLiteral("No screen alerts: screen watches are kept for KVMs and VNC servers, not for this machine.");

// A loopback port nobody listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class DetailsInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachMachinesDetailsSayWhereItsScreenWatchesAre()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const QString at = QStringLiteral("127.0.0.1:%1").arg(closedPort());
        core::OwnKvm guest = ProgramRig::device(QStringLiteral("0000c003"), QStringLiteral("Guest"),
                                                QStringLiteral("proxmox"), QUrl(u"https://" + at));
        guest.node = QStringLiteral("pve1");
        guest.vmid = 100;
        guest.user = QStringLiteral("root@pam!zorv");
        rig.change([&](core::SettingsValues& values) {
            values.kvms = {
                ProgramRig::device(QStringLiteral("0000c001"), QStringLiteral("Desk"), QStringLiteral("vnc"),
                                   QUrl(u"vnc://" + at)),
                ProgramRig::device(QStringLiteral("0000c002"), QStringLiteral("Server"), QStringLiteral("redfish"),
                                   QUrl(u"https://" + at)),
                guest,
            };
        });
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;

        const QList<std::pair<QString, QString>> notes{
            {QStringLiteral("Desk"), watchedNote},
            {QStringLiteral("Server"), unwatchedNote},
            {QStringLiteral("Guest"), unwatchedNote},
        };
        for (const auto& [name, note] : notes) {
            std::optional<ScreenReader::Item> card;
            QVERIFY2(waitUntil([&] { return (card = cardNamed(reader, pid, name)).has_value(); }, 20000),
                     qPrintable(name + u": " + whatShows(reader, pid)));
            ScreenReader::click(*card, 2);
            // Pressed once the console has held still for a while: the double click's time
            // over, a press there is the console's again.
            QVERIFY2(pressOnceStill(reader, pid, exactly(QStringLiteral("Details"))), qPrintable(whatShows(reader, pid)));
            QVERIFY2(reader.waitFor(pid, exactly(note), 10000), qPrintable(name + u": " + whatShows(reader, pid)));
            // The other note is not said of it.
            QVERIFY2(!showing(reader, pid, exactly(note == watchedNote ? unwatchedNote : watchedNote)),
                     qPrintable(name));
            QVERIFY2(pressOn(reader, pid, exactly(QStringLiteral("Close"))), qPrintable(whatShows(reader, pid)));
            QVERIFY2(reader.waitForNone(pid, exactly(note)), qPrintable(name));
            // Back to the wall for the next card.
            press(QStringLiteral("Escape"));
            QVERIFY2(waitUntil([&] { return cardNamed(reader, pid, name).has_value(); }, 10000),
                     qPrintable(name + u" did not go back to the wall: " + whatShows(reader, pid)));
        }
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(DetailsInTheProgramTest)
#include "tst_details_in_the_program.moc"
