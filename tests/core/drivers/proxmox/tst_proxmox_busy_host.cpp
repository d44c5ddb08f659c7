// Proxmox guests' drivers against a host that is busy or answers out of turn, several guests at
// once on the fake Proxmox VE host: guests whose every request the host holds for ever beside
// guests of another token that it answers at once, whose cards keep what they showed rather
// than turn Offline; guests whose answers come seconds late, or whose requests the host holds
// until their time runs out, beside guests of another token and of their own that it answers
// at once, which are read within moments of each look, one look after another; and a host that
// sends its answers twice, whose copies are never taken for another guest's, another command's
// or a later request's own.
#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

namespace {

const QString otherToken = QStringLiteral("night@pve!watch");
const QString otherSecret = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString uuid100 = QStringLiteral("3d71e0a4-96c2-4f58-b1e7-02c4d6a8e9b5");
const QString uuid102 = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

QString machineOf(const QString& uuid)
{
    QJsonObject settings;
    settings.insert(QStringLiteral("smbios1"), QString(QStringLiteral("uuid=") + uuid));
    return proxmox::machineId(settings);
}

QString said(const Status& status)
{
    return status.state + u' ' + status.error.code + u' ' + status.error.message;
}

// How the guests answered at once fared: their slowest look, and the longest time one of them
// went without being read (from the watch's start to its first read, or between two reads).
struct Fared {
    qint64 slowest = 0;
    qint64 longestGap = 0;
    int reads = 0;
    QStringList wrong;
};

// Each of their looks read at once, none of them unread for long: empty, or what was wrong.
QString troubleOf(const Fared& fared)
{
    qInfo("%d reads of the guests answered at once, their slowest look %lld ms, the longest time one went unread "
          "%lld ms",
          fared.reads, fared.slowest, fared.longestGap);
    QStringList trouble = fared.wrong;
    if (fared.slowest >= 1500)
        trouble << QStringLiteral("a look took %1 ms").arg(fared.slowest);
    if (fared.longestGap >= 2000)
        trouble << QStringLiteral("unread for %1 ms").arg(fared.longestGap);
    return trouble.join(u'\n');
}

} // namespace

class TestProxmoxBusyHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void theGuestsAnsweredKeepTheirCardsBesideHeldOnes();
    void aGuestOfAnotherTokenIsReadBesideLateOnes();
    void goodGuestsAreReadBesideHangingOnesOfTheirToken();
    void aCommandIsToldDoneOnlyByItsOwnTask_data();
    void aCommandIsToldDoneOnlyByItsOwnTask();
    void writesAnsweredTwiceAreToldDoneOnlyByTheirOwn();
    void statusesAnsweredTwiceNeverBlameTheGuestNumber();

private:
    std::unique_ptr<ProxmoxDevice> device(const QString& node, qint64 vmid, const QString& machine = {},
                                          const QString& tokenId = ProxmoxFake::tokenId(),
                                          const QString& secret = ProxmoxFake::secret());
    static Status lookedAt(ProxmoxDevice& guest);
    // Looks come due every 400 ms, and a request's time-out is that of the transfer.
    void lookOftenWithin(int transfer);
    // Looks at every guest as its looks come due, for that long.
    Fared watch(const std::vector<std::unique_ptr<ProxmoxDevice>>& good,
                const std::vector<std::unique_ptr<ProxmoxDevice>>& others, qint64 forMs);
    static base::Result<Done> pressOf(ProxmoxDevice& guest, const QString& word);
    // The resets of the guest the host read; answeredInStep: only those whose answer as the
    // connection carried it was their own, not a late copy of an earlier one.
    int resetsSeen(qint64 vmid, bool answeredInStep = false);

    ProxmoxFake fake;
    ProxmoxPace paces;
};

void TestProxmoxBusyHost::initTestCase()
{
    fake.withMoreGuests(60);
    QVERIFY2(fake.start(), qPrintable(fake.trouble()));
}

void TestProxmoxBusyHost::init()
{
    QVERIFY(fake.tell(QStringLiteral("reset"), {}));
    paces = ProxmoxPace();
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
    paces.guestPlaces = std::make_shared<proxmox::GuestPlaces>();
}

std::unique_ptr<ProxmoxDevice> TestProxmoxBusyHost::device(const QString& node, qint64 vmid, const QString& machine,
                                                           const QString& tokenId, const QString& secret)
{
    const ProxmoxDevice::Guest guest{fake.url(), node, vmid, tokenId, true, fake.pin(), machine, {}};
    QString given = secret;
    return std::make_unique<ProxmoxDevice>(guest, given, paces);
}

Status TestProxmoxBusyHost::lookedAt(ProxmoxDevice& guest)
{
    QSignalSpy looked(&guest, &OwnDevice::looked);
    guest.look();
    if (!looked.wait(30000))
        return Status{};
    return guest.status();
}

base::Result<Done> TestProxmoxBusyHost::pressOf(ProxmoxDevice& guest, const QString& word)
{
    Action action;
    action.kind = word;
    return test::answerTo<Done>([&](auto answer) { guest.act(action, std::move(answer)); });
}

int TestProxmoxBusyHost::resetsSeen(qint64 vmid, bool answeredInStep)
{
    int seen = 0;
    for (const QJsonValue& each : fake.ask(QStringLiteral("seen")).value(QStringLiteral("requests")).toArray()) {
        const QString request = each[QStringLiteral("request")].toString();
        const bool inStep = each[QStringLiteral("read_first")].isUndefined();
        seen += request.startsWith(u"POST /api2/json/nodes/") && request.endsWith(u"/qemu/%1/status/reset"_qs.arg(vmid))
                && (inStep || !answeredInStep);
    }
    return seen;
}

// Thirty guests whose every request the host holds for ever, and two guests of another user's
// token that it answers at once, all looked at as the wall looks at them. Their requests wait for
// the host's connections together; a look of a good guest that was never sent tells nothing of
// it, so its card keeps the status it last read, with its age, and never says Offline.
void TestProxmoxBusyHost::theGuestsAnsweredKeepTheirCardsBesideHeldOnes()
{
    QVERIFY(fake.tell(QStringLiteral("token"), {{"id", otherToken}, {"secret", otherSecret}}));
    paces.connect = 1000;
    paces.transfer = 1500;
    paces.wait = 1000;
    paces.lookEvery = 400;
    std::vector<std::unique_ptr<ProxmoxDevice>> good;
    good.push_back(device(QStringLiteral("pve1"), 100, machineOf(uuid100), otherToken, otherSecret));
    good.push_back(device(QStringLiteral("pve2"), 102, machineOf(uuid102), otherToken, otherSecret));
    for (const auto& guest : good)
        QCOMPARE(lookedAt(*guest).state, QStringLiteral("online"));

    // The held guests' requests hold a connection each until their time is up.
    paces.transfer = 5000;
    QJsonArray heldNumbers;
    std::vector<std::unique_ptr<ProxmoxDevice>> held;
    for (qint64 vmid = 1000; vmid < 1030; ++vmid) {
        heldNumbers.append(vmid);
        held.push_back(device(vmid % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), vmid));
    }
    QVERIFY(fake.tell(QStringLiteral("hold"), {{"vmids", heldNumbers}}));

    QStringList shown;
    int looks = 0;
    int standIns = 0;
    for (const auto& guest : good) {
        connect(guest.get(), &OwnDevice::looked, this, [&, guest = guest.get()] {
            const Status now = guest->status();
            ++looks;
            if (now.state != QLatin1String("online"))
                shown.append(u"VM " + QString::number(guest->guestNow().vmid) + u": " + said(now));
            if (!now.error.code.isEmpty()) {
                ++standIns;
                // The card says so of the host, and how old what it shows is.
                if (!now.last_seen_ago || !now.error.message.contains(u"Proxmox host"))
                    shown.append(u"stand-in without its age or words: " + said(now));
            }
        });
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 14000) {
        for (const auto* each : {&good, &held}) {
            for (const auto& guest : *each)
                if (guest->lookDue())
                    guest->look();
        }
        QTest::qWait(50);
    }
    qInfo("%d looks of the two good guests, %d of them never sent", looks, standIns);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
    QVERIFY(looks >= 4);
    QVERIFY(fake.tell(QStringLiteral("hold"), {{"vmids", QJsonArray()}}));
}

void TestProxmoxBusyHost::lookOftenWithin(int transfer)
{
    paces.lookEvery = 400;
    paces.connect = 1000;
    paces.transfer = transfer;
    paces.wait = 1000;
}

Fared TestProxmoxBusyHost::watch(const std::vector<std::unique_ptr<ProxmoxDevice>>& good,
                                   const std::vector<std::unique_ptr<ProxmoxDevice>>& others, qint64 forMs)
{
    Fared fared;
    QElapsedTimer clock;
    clock.start();
    QHash<const ProxmoxDevice*, qint64> lookedFrom, readAt;
    QSet<const ProxmoxDevice*> under; // a look of theirs is under way
    std::vector<QMetaObject::Connection> watching;
    for (const auto& guest : good) {
        readAt.insert(guest.get(), 0);
        watching.push_back(connect(guest.get(), &OwnDevice::looked, this, [&, guest = guest.get()] {
            const qint64 now = clock.elapsed();
            under.remove(guest);
            fared.slowest = std::max(fared.slowest, now - lookedFrom.value(guest));
            const Status status = guest->status();
            if (status.state != QLatin1String("online") && status.state != QLatin1String("offline"))
                fared.wrong << u"VM " + QString::number(guest->guestNow().vmid) + u": " + status.state + u' '
                                   + status.error.code;
            if (!status.error.code.isEmpty())
                return; // a stand-in: the guest was not read
            ++fared.reads;
            fared.longestGap = std::max(fared.longestGap, now - readAt.value(guest));
            readAt.insert(guest, now);
        }));
    }
    while (clock.elapsed() < forMs) {
        for (const auto* each : {&good, &others}) {
            for (const auto& guest : *each) {
                if (guest->lookDue()) {
                    if (!under.contains(guest.get()))
                        lookedFrom.insert(guest.get(), clock.elapsed());
                    under.insert(guest.get());
                    guest->look();
                }
            }
        }
        QTest::qWait(20);
    }
    for (const auto& guest : good)
        fared.longestGap = std::max(fared.longestGap, clock.elapsed() - readAt.value(guest.get()));
    for (const auto& each : watching)
        disconnect(each);
    return fared;
}

// Forty guests of one token whose every answer comes 4.5 s late, each asking again as soon as
// its look ends (a request every 110 ms or so between them), beside a guest of another token
// that the host answers at once: it keeps a connection of the host's pool beside them, and
// every look of it is read at once.
void TestProxmoxBusyHost::aGuestOfAnotherTokenIsReadBesideLateOnes()
{
    lookOftenWithin(8000);
    std::vector<std::unique_ptr<ProxmoxDevice>> good;
    QVERIFY(fake.tell(QStringLiteral("token"), {{"id", otherToken}, {"secret", otherSecret}}));
    good.push_back(device(QStringLiteral("pve1"), 100, machineOf(uuid100), otherToken, otherSecret));
    std::vector<std::unique_ptr<ProxmoxDevice>> late;
    QJsonObject lateBy;
    for (qint64 vmid = 1000; vmid < 1040; ++vmid) {
        lateBy.insert(QString::number(vmid), 4500);
        late.push_back(device(vmid % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), vmid));
    }
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"guests_ms", lateBy}}));
    const Fared fared = watch(good, late, 9000);
    const QString trouble = troubleOf(fared);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
}

// Sixty guests whose every request the host holds until its time runs out, beside two guests
// of the same token that it answered at once before and answers at once now, and one of
// another token: the two are read as often as they look, each look at once, while the sixty
// wait for the connections their token leaves them.
void TestProxmoxBusyHost::goodGuestsAreReadBesideHangingOnesOfTheirToken()
{
    lookOftenWithin(1500);
    std::vector<std::unique_ptr<ProxmoxDevice>> good;
    QVERIFY(fake.tell(QStringLiteral("token"), {{"id", otherToken}, {"secret", otherSecret}}));
    good.push_back(device(QStringLiteral("pve1"), 100, machineOf(uuid100)));
    good.push_back(device(QStringLiteral("pve2"), 102, machineOf(uuid102)));
    std::vector<std::unique_ptr<ProxmoxDevice>> others;
    others.push_back(device(QStringLiteral("pve1"), 101, {}, otherToken, otherSecret));
    // The host answered them at once before.
    for (const auto& guest : good)
        QCOMPARE(lookedAt(*guest).state, QStringLiteral("online"));
    QJsonArray heldNumbers;
    for (qint64 vmid = 1000; vmid < 1060; ++vmid) {
        heldNumbers.append(vmid);
        others.push_back(device(vmid % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), vmid));
    }
    QVERIFY(fake.tell(QStringLiteral("hold"), {{"vmids", heldNumbers}}));
    const Fared fared = watch(good, others, 9000);
    QVERIFY(fake.tell(QStringLiteral("hold"), {{"vmids", QJsonArray()}}));
    const QString trouble = troubleOf(fared);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
}

// A power command's answer names the guest and the command its task is for: a task id of
// another guest, of another command or one the guest was told before is another request's answer,
// refused in words, though the host got the command.
void TestProxmoxBusyHost::aCommandIsToldDoneOnlyByItsOwnTask_data()
{
    QTest::addColumn<QString>("upid");    // what the host answers the reset of guest 102 with
    QTest::addColumn<QString>("outcome"); // "done" or the words that end the refusal

    const QString head = QStringLiteral("UPID:pve2:0001A2B3:0C0FFEE0:6650A1B2:");
    QTest::newRow("its own") << QString() << "done";
    QTest::newRow("another guest's") << u"UPID:pve1:0001A2B3:0C0FFEE0:6650A1B2:qmreset:100:wall@pve!zorv:"_qs
                                     << "answered about another guest; its answer was not taken. It may have been done: "
                                        "look at the guest before trying again.";
    QTest::newRow("another command's") << head + u"qmstart:102:wall@pve!zorv:"
                                       << "answered with the task of another command (qmstart); its answer was not "
                                          "taken. It may have been done: look at the guest before trying again.";
    QTest::newRow("an earlier one") << u"earlier"_qs
                                    << "answered with the task of an earlier command; its answer was not taken. It "
                                       "may have been done: look at the guest before trying again.";
}

void TestProxmoxBusyHost::aCommandIsToldDoneOnlyByItsOwnTask()
{
    QFETCH(QString, upid);
    QFETCH(QString, outcome);
    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 102}, {"status", "running"}}));
    const auto guest = device(QStringLiteral("pve2"), 102, machineOf(uuid102));
    if (upid == u"earlier") {
        // The host answers the next reset with a copy of the task id it gave the one before.
        QVERIFY(pressOf(*guest, QStringLiteral("atx_reset")).ok());
        upid = fake.ask(QStringLiteral("guest/102")).value(QStringLiteral("last_task")).toString();
        QVERIFY(upid.startsWith(u"UPID:pve2:"));
    }
    if (!upid.isEmpty())
        QVERIFY(fake.tell(QStringLiteral("upid"), {{"vmid", 102}, {"upid", upid}}));
    const int before = resetsSeen(102);
    const base::Result<Done> pressed = pressOf(*guest, QStringLiteral("atx_reset"));
    QCOMPARE(resetsSeen(102), before + 1);
    if (outcome == u"done") {
        QVERIFY2(pressed.ok(), qPrintable(test::codeOf(pressed)));
        return;
    }
    QVERIFY2(!pressed.ok(), "told done by another request's answer");
    QCOMPARE(pressed.error().codeText(), QStringLiteral("bad_response"));
    QCOMPARE(pressed.error().messageText(), u"Proxmox was asked to reset this guest and "_qs + outcome);
    // The command went: the card looks at the guest again at once.
    QVERIFY(guest->lookDue());
}

// Two guests of one token, every answer to a write sent twice: resets of both, two at a time,
// are told done only by their own answers. Each reset told done was read by the host, and none
// is told done by a copy of another guest's task id or of an earlier one.
void TestProxmoxBusyHost::writesAnsweredTwiceAreToldDoneOnlyByTheirOwn()
{
    QVERIFY(fake.tell(QStringLiteral("twice"), {{"writes", true}}));
    const auto first = device(QStringLiteral("pve1"), 100, machineOf(uuid100));
    const auto second = device(QStringLiteral("pve2"), 102, machineOf(uuid102));
    constexpr int rounds = 12;
    int done[2] = {0, 0};
    QStringList refused;
    for (int round = 0; round < rounds; ++round) {
        std::optional<base::Result<Done>> outcomes[2];
        Action reset;
        reset.kind = QStringLiteral("atx_reset");
        first->act(reset, [&](base::Result<Done> got) { outcomes[0] = std::move(got); });
        second->act(reset, [&](base::Result<Done> got) { outcomes[1] = std::move(got); });
        QVERIFY(QTest::qWaitFor([&] { return outcomes[0] && outcomes[1]; }, 40000));
        for (int i = 0; i < 2; ++i) {
            if (outcomes[i]->ok())
                ++done[i];
            else
                refused.append(test::failure(outcomes[i]->error()));
        }
    }
    const int own[2] = {resetsSeen(100, true), resetsSeen(102, true)};
    qInfo("resets told done: %d and %d of %d, answered in step %d and %d; %d refused", done[0], done[1], rounds,
          own[0], own[1], int(refused.size()));
    QVERIFY2(done[0] <= own[0] && done[1] <= own[1], "a reset was told done by another request's answer");
    for (const QString& words : refused) {
        QVERIFY2(!words.contains(u"SMBIOS") && !words.startsWith(u"another_machine"), qPrintable(words));
        QVERIFY2(!words.contains(u"Proxmox did not say that it took the power command"), qPrintable(words));
    }
    QVERIFY(fake.tell(QStringLiteral("twice"), {{"writes", false}}));
}

// Two guests of one token, every status answered twice: the copy of a status that comes to a
// read of the guest's settings is no settings of a guest with another SMBIOS UUID (or none), and
// no card says its guest number was given to another virtual machine.
void TestProxmoxBusyHost::statusesAnsweredTwiceNeverBlameTheGuestNumber()
{
    QVERIFY(fake.tell(QStringLiteral("twice"), {{"status", true}}));
    paces.identityCheckAge = 0; // every look checks which virtual machine has the number
    const auto first = device(QStringLiteral("pve1"), 100, machineOf(uuid100));
    const auto second = device(QStringLiteral("pve2"), 102, machineOf(uuid102));
    QStringList shown;
    for (int round = 0; round < 15; ++round) {
        for (ProxmoxDevice* guest : {first.get(), second.get()}) {
            const Status now = lookedAt(*guest);
            // Online, or (before a status of its own was read) waiting or refusing another's.
            if (now.state == u"offline" || now.state == u"auth" || now.state == u"no_signal")
                shown.append(said(now));
            if (now.error.code == u"another_machine" || guest->identityFailure())
                shown.append(u"blames the guest number: " + said(now));
        }
    }
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
    QVERIFY(fake.tell(QStringLiteral("twice"), {{"status", false}}));
}

QTEST_MAIN(TestProxmoxBusyHost)
#include "tst_proxmox_busy_host.moc"
