// test-needs: keyring display
// test-links: x11
// A Proxmox guest whose identity cannot be checked, in the real program: the binary in a
// throwaway profile whose wall holds a stopped guest beside eleven guests of another user's API
// token (so that the cards are of a wall's usual size), on the fake Proxmox host. The host starts
// the guest and from then on sends its every status twice, the copy coming as the answer to the
// read of the guest's settings that checks which virtual machine has its number. The card shows
// the guest as the host answered, saying that its identity could not be checked and how old
// that answer is, all of it along the card's foot; once the host answers once only, the card
// says no more.
#include "core/support/proxmox_fake.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/proxmox_records.h"
#include "support/screen_reader.h"

#include <QTest>

using namespace zorv;
using namespace person;
using proxmoxRecords::otherSecret;
using proxmoxRecords::otherToken;

namespace {

constexpr int others = 11;

} // namespace

class ProxmoxUncheckedGuestInTheProgramTest : public QObject {
    Q_OBJECT

    test::ProxmoxFake fake;

private Q_SLOTS:
    void initTestCase()
    {
        fake.withMoreGuests(others);
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        QVERIFY(fake.tell(QStringLiteral("token"), {{"id", otherToken}, {"secret", otherSecret}}));
    }

    void theCardShowsWhatTheHostAnsweredAndSaysItIsUnchecked()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const QString lead = QStringLiteral("0000c");
        QList<core::OwnKvm> records{proxmoxRecords::guest(fake, lead, 0, QStringLiteral("build"), QStringLiteral("pve1"),
                                                          101, test::ProxmoxFake::tokenId())};
        for (int n = 0; n < others; ++n) {
            const qint64 vmid = 1000 + n;
            records.append(proxmoxRecords::guest(fake, lead, 1 + n, QStringLiteral("other %1").arg(vmid),
                                                 n % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), vmid,
                                                 otherToken));
        }
        for (const core::OwnKvm& record : records)
            QVERIFY(ProgramRig::holdPassword(record, record.user == otherToken ? otherSecret : test::ProxmoxFake::secret()));
        rig.change([&](core::SettingsValues& values) { values.kvms = records; });

        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const QString name = QStringLiteral("build");
        const auto checks = [&] {
            int made = 0;
            for (const auto& [request, token] : fake.requestsSeen())
                made += request == u"GET /api2/json/nodes/pve1/qemu/101/config";
            return made;
        };
        // Looked at, its identity checked: its readout, with nothing more to say.
        QVERIFY2(waitUntil([&] { return checks() > 0 && cardNamed(reader, pid, name); }, 20000),
                 qPrintable(whatShows(reader, pid)));
        QTest::qWait(500);
        QCOMPARE(cardWords(reader, pid, name), QString());
        const int checksBefore = checks();

        QVERIFY(fake.tell(QStringLiteral("twice"), {{"status", true}}));
        QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 101}, {"status", "running"}}));
        const QString unchecked = QStringLiteral("The Proxmox host answered this guest's status, but its identity could "
                                                 "not be checked: Proxmox was asked to read this guest's settings and "
                                                 "answered about another guest; its answer was not taken. \u00B7 last "
                                                 "seen just now");
        QVERIFY2(waitUntil([&] { return cardWords(reader, pid, name) == unchecked; }, 15000),
                 qPrintable(cardWords(reader, pid, name)));

        // For 12 s of looks: what the host answered, as young as that answer, never the stopped
        // guest from before nor that it was not asked.
        QStringList said;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 12000) {
            const QString words = cardWords(reader, pid, name);
            if (said.isEmpty() || said.last() != words)
                said.append(words);
            QTest::qWait(250);
        }
        QVERIFY2(said == QStringList{unchecked}, qPrintable(said.join(u" / ")));
        // Each look tried the check again.
        QVERIFY2(checks() - checksBefore >= 2,
                 qPrintable(u"identity checks tried: "_qs + QString::number(checks() - checksBefore)));

        // All of it along the card's foot, over its readout, within the card: more lines than
        // two, to the age at its end.
        const std::optional<ScreenReader::Item> card = cardNamed(reader, pid, name);
        QVERIFY(card);
        const QString strip = unchecked;
        std::optional<ScreenReader::Item> foot;
        for (const ScreenReader::Item& item : reader.items(pid)) {
            if (item.name == strip)
                foot = item;
        }
        QVERIFY2(foot, qPrintable(whatShows(reader, pid)));
        qInfo("card %dx%d, its foot's words %dx%d", card->place.width(), card->place.height(), foot->place.width(),
              foot->place.height());
        QVERIFY2(card->place.width() < 420, qPrintable(u"the wall's cards are this wide: "_qs + QString::number(card->place.width())));
        QVERIFY2(card->place.contains(foot->place), "the words lie outside their card");
        QVERIFY2(foot->place.height() >= 3 * 14, qPrintable(u"the words are cut: "_qs + QString::number(foot->place.height())));

        // Answered once only: checked, and shown as it is, with nothing more to say.
        QVERIFY(fake.tell(QStringLiteral("twice"), {{"status", false}}));
        QVERIFY2(waitUntil([&] { return cardWords(reader, pid, name).isEmpty(); }, 15000),
                 qPrintable(cardWords(reader, pid, name)));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(ProxmoxUncheckedGuestInTheProgramTest)
#include "tst_proxmox_unchecked_guest_in_the_program.moc"
