// test-needs: keyring display
// test-links: x11
// A busy Proxmox host in the real program: the binary in a throwaway profile whose wall holds two
// guests of one user's API token beside a hundred and twenty guests of another token, on the fake
// Proxmox host, which holds every request about those for ever and answers the two at once. The
// held guests' requests take the host's connections in turn, and a good guest's look or console
// may wait past its time for one (within half a minute with so many; with thirty, in about two);
// a request that was never sent tells nothing of the guest, so the good guests' cards never say
// Offline, nor that their device was busy: they show their guests as last read, and say of the
// host that it is busy.
#include "core/support/proxmox_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/proxmox_records.h"
#include "support/screen_reader.h"

#include <QJsonArray>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

using proxmoxRecords::otherSecret;
using proxmoxRecords::otherToken;
constexpr int heldGuests = 120;

core::OwnKvm guestRecord(const test::ProxmoxFake& fake, int index, const QString& name, const QString& node,
                         qint64 vmid, const QString& tokenId)
{
    return proxmoxRecords::guest(fake, QStringLiteral("0000b"), index, name, node, vmid, tokenId);
}

} // namespace

class ProxmoxBusyHostInTheProgramTest : public QObject {
    Q_OBJECT

    test::ProxmoxFake fake;

private Q_SLOTS:
    void initTestCase()
    {
        fake.withMoreGuests(heldGuests);
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        QVERIFY(fake.tell(QStringLiteral("token"), {{"id", otherToken}, {"secret", otherSecret}}));
    }

    void theGoodGuestsCardsNeverSayOffline()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        QList<core::OwnKvm> records{guestRecord(fake, 0, QStringLiteral("alpha web"), QStringLiteral("pve1"), 100, otherToken),
                                    guestRecord(fake, 1, QStringLiteral("alpha db"), QStringLiteral("pve2"), 102, otherToken)};
        QJsonArray held;
        for (int n = 0; n < heldGuests; ++n) {
            const qint64 vmid = 1000 + n;
            held.append(vmid);
            records.append(guestRecord(fake, 2 + n, QStringLiteral("held %1").arg(vmid),
                                       n % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), vmid,
                                       test::ProxmoxFake::tokenId()));
        }
        for (const core::OwnKvm& record : records) {
            const QString& secret = record.user == otherToken ? otherSecret : test::ProxmoxFake::secret();
            QVERIFY(ProgramRig::holdPassword(record, secret));
        }
        rig.change([&](core::SettingsValues& values) { values.kvms = records; });
        QVERIFY(fake.tell(QStringLiteral("hold"), {{"vmids", held}}));

        std::unique_ptr<QProcess> program;
        const auto window = rig.startFocused(program);
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const qint64 pid = program->processId();

        // For 40 s of looks once the cards came: what the good cards say, each time it changes.
        QStringList said[2];
        const QString names[2] = {QStringLiteral("alpha web"), QStringLiteral("alpha db")};
        QVERIFY2(waitUntil([&] { return cardNamed(reader, pid, names[0]) && cardNamed(reader, pid, names[1]); }, 10000),
                 qPrintable(whatShows(reader, pid)));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 40000) {
            for (int i = 0; i < 2; ++i) {
                const QString words = cardWords(reader, pid, names[i]);
                if (said[i].isEmpty() || said[i].last() != words)
                    said[i].append(words);
            }
            QTest::qWait(250);
        }
        int asked = 0;
        for (const auto& [request, token] : fake.requestsSeen())
            asked += request.endsWith(u"/qemu/100/status/current") || request.endsWith(u"/qemu/102/status/current");
        qInfo("status reads of the good guests: %d; their cards said: %s | %s", asked,
              qPrintable(said[0].join(u" / ")), qPrintable(said[1].join(u" / ")));
        for (const QStringList& each : said) {
            QVERIFY2(!each.contains(QStringLiteral("no card")), qPrintable(each.join(u" / ")));
            // Neither the card nor what it says of the console blames the guest's device.
            for (const QString& words : each)
                QVERIFY2(!words.contains(u"Offline") && !words.contains(u"The device was still busy"),
                         qPrintable(each.join(u" / ")));
        }
        QVERIFY(asked >= 4);
        QVERIFY(fake.tell(QStringLiteral("hold"), {{"vmids", QJsonArray()}}));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(ProxmoxBusyHostInTheProgramTest)
#include "tst_proxmox_busy_host_in_the_program.moc"
