// A Proxmox guest's driver against the fake Proxmox VE host: its card, the guest followed to
// another node and kept by its machine id, power presses with their tasks, and changes of its
// settings under their digest.
#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/drivers/proxmox/proxmox_guest_status.h"
#include "core/drivers/proxmox/proxmox_requests.h"
#include "core/wall/live.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

namespace {

using Seen = QList<QPair<QString, QString>>;

QString machineOf(const QString& uuid)
{
    QJsonObject settings;
    settings.insert(QStringLiteral("smbios1"), QString(QStringLiteral("uuid=") + uuid));
    return proxmox::machineId(settings);
}

const QString uuid101 = QStringLiteral("0e7f1c2d-3a4b-4c5d-8e6f-7a8b9c0d1e2f");

QStringList requestsOf(const Seen& seen)
{
    QStringList made;
    for (const auto& [request, token] : seen)
        made.append(request);
    return made;
}

} // namespace

class TestProxmoxDevice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void looks_data();
    void looks();
    void aStatusOfAnotherGuestIsRefused();
    void aStoppedGuestAnsweredAsAnotherIsKeptAMinuteOnly();
    void looksNeverSentKeepTheGuestAMinuteOnly_data();
    void looksNeverSentKeepTheGuestAMinuteOnly();
    void aStatusAnsweredIsShownThoughItsIdentityCouldNotBeChecked();
    void followsAMovedGuestOnce();
    void aRequestWaitingForTheSignInGoesWhereTheGuestIsNow();
    void anotherMachineIsLeftAlone();
    void machineIdTakenOnce();
    void presses_data();
    void presses();
    void pressLetGoWhileUnderWay();
    void settingsChanged_data();
    void settingsChanged();
    void identifies();
    void liveOfALetGoDevice();
    void commandsGoUnderTheCheckedSignIn_data();
    void commandsGoUnderTheCheckedSignIn();

private:
    std::unique_ptr<ProxmoxDevice> device(const QString& node, qint64 vmid, const QString& machine = {});
    Status lookedAt(ProxmoxDevice& guest);
    base::Result<Done> pressOf(ProxmoxDevice& guest, const QString& word);
    QStringList requestsSince(qsizetype before);

    ProxmoxFake fake;
    ProxmoxPace paces;
};

void TestProxmoxDevice::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.trouble()));
}

void TestProxmoxDevice::init()
{
    QVERIFY(fake.tell(QStringLiteral("reset"), {}));
    paces = ProxmoxPace();
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
    paces.guestPlaces = std::make_shared<proxmox::GuestPlaces>();
}

std::unique_ptr<ProxmoxDevice> TestProxmoxDevice::device(const QString& node, qint64 vmid, const QString& machine)
{
    const ProxmoxDevice::Guest guest{fake.url(), node, vmid, ProxmoxFake::tokenId(), true, fake.pin(), machine, {}};
    QString secret = ProxmoxFake::secret();
    return std::make_unique<ProxmoxDevice>(guest, secret, paces);
}

Status TestProxmoxDevice::lookedAt(ProxmoxDevice& guest)
{
    QSignalSpy looked(&guest, &OwnDevice::looked);
    guest.look();
    if (!looked.wait(30000))
        return Status{};
    return guest.status();
}

base::Result<Done> TestProxmoxDevice::pressOf(ProxmoxDevice& guest, const QString& word)
{
    Action action;
    action.kind = word;
    return test::answerTo<Done>([&](auto answer) { guest.act(action, std::move(answer)); });
}

QStringList TestProxmoxDevice::requestsSince(qsizetype before)
{
    return requestsOf(fake.requestsSeen().mid(before));
}

void TestProxmoxDevice::looks_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<qint64>("vmid");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("power");

    QTest::newRow("running") << "pve1" << qint64(100) << "online" << "" << "VM 100 on pve1" << true;
    QTest::newRow("stopped") << "pve1" << qint64(101) << "no_signal" << "" << "VM 101 on pve1" << false;
    QTest::newRow("not a guest number") << "pve1" << qint64(99) << "error"
                                        << "invalid: This is not the address of a Proxmox guest" << "" << false;
    QTest::newRow("a container's number") << "pve2" << qint64(200) << "error" << "" << "" << false;
}

void TestProxmoxDevice::looks()
{
    QFETCH(QString, node);
    QFETCH(qint64, vmid);
    QFETCH(QString, state);
    QFETCH(QString, error);
    QFETCH(QString, model);
    QFETCH(bool, power);

    const auto guest = device(node, vmid);
    QCOMPARE(guest->status().state, QStringLiteral("connecting"));
    QVERIFY(guest->lookDue());
    const Status seen = lookedAt(*guest);
    QCOMPARE(seen.state, state);
    QVERIFY(!seen.picture);
    if (!error.isEmpty())
        QCOMPARE(seen.error.code + u": " + seen.error.message, error);
    if (model.isEmpty()) {
        QVERIFY(!seen.can);
        return;
    }
    QCOMPARE(seen.about.model, model);
    QCOMPARE(seen.about.version, QStringLiteral("Proxmox VE 8.2.4"));
    QCOMPARE(seen.atx.power, std::optional<bool>(power));
    QVERIFY(seen.server);
    QCOMPARE(seen.server->processor, QStringLiteral("vCPU"));
    QCOMPARE(seen.server->processors, 2);
    // A running guest's console is offered with it.
    QStringList can{"power", "reset", "power_state", "media"};
    if (power)
        can << "screen" << "keys" << "text" << "live" << "control";
    QCOMPARE(seen.can, std::optional<QStringList>(can));
    QCOMPARE(seen.screen, power);
    // A stopped guest takes no reset and no hold of its power button: its menu does not offer
    // them to refuse them after the question.
    const QString nothing = QStringLiteral("The guest is stopped: there is nothing to reset");
    QMap<QString, QString> refused;
    if (!power) {
        refused = {{QStringLiteral("atx_reset"), nothing}, {QStringLiteral("reset"), nothing},
                   {QStringLiteral("atx_power_long"),
                    QStringLiteral("The guest is stopped already: there is nothing to switch off")}};
    }
    QCOMPARE(seen.refuses, refused);
    QVERIFY(!guest->lookDue());
    // A command makes the card look again at once.
    guest->lookAgainSoon();
    QVERIFY(guest->lookDue());
}

// A host that answers one guest's look with another guest's status (as one that sent an answer
// twice, the copy read as the next request's): the look is refused, not shown as this guest's.
void TestProxmoxDevice::aStatusOfAnotherGuestIsRefused()
{
    QVERIFY(fake.tell(QStringLiteral("crossed"), {{"vmid", 100}, {"with", 101}}));
    const auto guest = device(QStringLiteral("pve1"), 100);
    const Status seen = lookedAt(*guest);
    QVERIFY(fake.tell(QStringLiteral("crossed"), {{"vmid", 100}, {"with", QJsonValue()}}));
    QCOMPARE(seen.state, QStringLiteral("error"));
    QCOMPARE(seen.error.code + u": " + seen.error.message,
             QStringLiteral("bad_response: Proxmox was asked to look at this guest and answered about another guest; "
                            "its answer was not taken"));
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("online"));
}

// Guest 100 runs; its host stops it and from then on answers its every status with another
// guest's. The card keeps the guest as it last read it, saying so with its age and why, for a
// minute after that read; from then on, between looks too, the guest's state is not known: the
// card says the answers were another guest's, and never that the guest is on.
void TestProxmoxDevice::aStoppedGuestAnsweredAsAnotherIsKeptAMinuteOnly()
{
    qint64 at = 5000;
    paces.clock = [&at] { return at; };
    const auto guest = device(QStringLiteral("pve1"), 100);
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("online"));
    QVERIFY(!guest->status().kept && !guest->status().last_seen_ago);
    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 100}, {"status", "stopped"}}));
    QVERIFY(fake.tell(QStringLiteral("crossed"), {{"vmid", 100}, {"with", 102}}));
    const QString refused = QStringLiteral("Proxmox was asked to look at this guest and answered about another guest; "
                                           "its answer was not taken");

    at += 20000;
    const Status kept = lookedAt(*guest);
    QCOMPARE(kept.state, QStringLiteral("online"));
    QVERIFY(kept.kept);
    QCOMPARE(kept.last_seen_ago, std::optional<std::int32_t>(20));
    QCOMPARE(kept.error.code + u": " + kept.error.message,
             u"bad_response: "_qs + refused + u". The guest is shown as it was last seen.");
    at += 39999;
    QVERIFY(lookedAt(*guest).kept);
    QCOMPARE(guest->status().last_seen_ago, std::optional<std::int32_t>(59));

    // A minute after the last read, before the next look ends.
    at += 1;
    for (const Status& now : {guest->status(), lookedAt(*guest)}) {
        QCOMPARE(now.state, QStringLiteral("error"));
        QVERIFY(!now.kept && !now.screen && !now.server && now.atx.power != true);
        QCOMPARE(now.error.code + u": " + now.error.message, u"bad_response: "_qs + refused);
        QCOMPARE(now.last_seen_ago, std::optional<std::int32_t>(60));
    }

    // Its own answer again: stopped, as it is.
    QVERIFY(fake.tell(QStringLiteral("crossed"), {{"vmid", 100}, {"with", QJsonValue()}}));
    const Status stopped = lookedAt(*guest);
    QCOMPARE(stopped.state, QStringLiteral("no_signal"));
    QVERIFY(!stopped.kept && !stopped.last_seen_ago && stopped.error.code.isEmpty());
}

// A look never sent (the host busy with the program's other requests) or whose connection was
// made anew before it went: the status last read stands in for it with its age and why, for a
// minute; after that the guest's state is not known, a problem with the age of what was last
// read, not a connection being made; before any status was read, it is still connecting. A look
// whose status the host answered and whose identity check told nothing shows that answer, and
// says so.
void TestProxmoxDevice::looksNeverSentKeepTheGuestAMinuteOnly_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("words");

    const QString busy = QStringLiteral("The Proxmox host was still busy with this program's other requests: this guest "
                                        "was not asked");
    const QString anew = QStringLiteral("The Proxmox host closed the connection the look was to go on: this guest was "
                                        "not asked");
    const QString unchecked = QStringLiteral("The Proxmox host answered this guest's status, but its identity could not "
                                             "be checked: ");
    QTest::newRow("busy, kept") << "devozid:not_sent" << false << true << qint64(59999) << "online"
                                << busy + u", and is shown as it was last seen.";
    QTest::newRow("busy, a minute on") << "devozid:not_sent" << false << true << qint64(60000) << "error"
                                       << busy + u" for a minute or more: its state is not known now.";
    QTest::newRow("busy, none read") << "devozid:not_sent" << false << false << qint64(0) << "connecting"
                                     << busy + u" yet.";
    QTest::newRow("made anew, kept") << "line_made_anew" << false << true << qint64(0) << "online"
                                     << anew + u", and is shown as it was last seen.";
    QTest::newRow("made anew, a minute on") << "line_made_anew" << false << true << qint64(600000) << "error"
                                            << anew + u" for a minute or more: its state is not known now.";
    QTest::newRow("answered, check not sent") << "devozid:not_sent" << true << true << qint64(4600) << "online"
                                              << unchecked + u"the host was still busy with this program's other "
                                                             u"requests.";
    QTest::newRow("answered, check's line made anew")
        << "line_made_anew" << true << true << qint64(0) << "online"
        << unchecked + u"the host closed the connection the check was to go on.";
    QTest::newRow("answered, check answered as another's")
        << "bad_response" << true << true << qint64(0) << "online"
        << unchecked + u"not sent.";
    QTest::newRow("answered, a minute on") << "devozid:not_sent" << true << true << qint64(60000) << "error"
                                           << unchecked + u"the host was still busy with this program's other "
                                                          u"requests. That was a minute or more ago: its state is not "
                                                          u"known now.";
}

void TestProxmoxDevice::looksNeverSentKeepTheGuestAMinuteOnly()
{
    QFETCH(QString, code);
    QFETCH(bool, answered);
    QFETCH(bool, read);
    QFETCH(qint64, age);
    QFETCH(QString, state);
    QFETCH(QString, words);
    proxmox::GuestState running;
    running.running = true;
    const std::optional<Status> last =
        read ? std::optional<Status>(proxmox::statusOf(running, 100, QStringLiteral("pve1"), {})) : std::nullopt;
    const Status shown =
        proxmox::standingIn(proxmox::Standing(base::Error(code, QStringLiteral("not sent")), answered), last, age);
    QCOMPARE(shown.state, state);
    QCOMPARE(shown.error.code + u": " + shown.error.message, code + u": " + words);
    QCOMPARE(shown.kept, state == u"online");
    QCOMPARE(shown.last_seen_ago, read ? std::optional<std::int32_t>(std::int32_t(age / 1000)) : std::nullopt);
    // Kept, it is the guest as last read; not known, nothing of it is shown as known.
    QCOMPARE(shown.atx.power, state == u"online" ? std::optional<bool>(true) : std::nullopt);
    QCOMPARE(shown.server.has_value(), state == u"online");
    QVERIFY(!shown.picture);
}

// Guest 100 runs and was checked a minute ago; its host now sends every status twice, the copy
// coming as the answer to the read of its settings that checks its identity. The status the
// host answered is what the card shows, with the age of that answer and the words that say its
// identity could not be checked, never the status from before with its age nor "not asked";
// what the host says next shows at once, and the check is tried at every look until it goes.
void TestProxmoxDevice::aStatusAnsweredIsShownThoughItsIdentityCouldNotBeChecked()
{
    qint64 at = 5000;
    paces.clock = [&at] { return at; };
    const auto guest = device(QStringLiteral("pve1"), 100, machineOf(QStringLiteral("3d71e0a4-96c2-4f58-b1e7-02c4d6a8e9b5")));
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("online"));
    QVERIFY(fake.tell(QStringLiteral("twice"), {{"status", true}}));
    const QString unchecked = QStringLiteral("bad_response: The Proxmox host answered this guest's status, but its "
                                             "identity could not be checked: Proxmox was asked to read this guest's "
                                             "settings and answered about another guest; its answer was not taken.");
    at += 60000;
    auto before = fake.requestsSeen().size();
    const Status answered = lookedAt(*guest);
    QVERIFY2(requestsSince(before).contains("GET /api2/json/nodes/pve1/qemu/100/config"),
             qPrintable(requestsSince(before).join('\n')));
    QCOMPARE(answered.state, QStringLiteral("online"));
    QVERIFY(answered.kept && answered.server);
    QCOMPARE(answered.last_seen_ago, std::optional<std::int32_t>(0));
    QCOMPARE(answered.error.code + u": " + answered.error.message, unchecked);

    // The host stops it: the card says so as the host answered, with that answer's age.
    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 100}, {"status", "stopped"}}));
    for (int look = 0; look < 3; ++look) {
        at += 20000;
        before = fake.requestsSeen().size();
        const Status stopped = lookedAt(*guest);
        QCOMPARE(stopped.state, QStringLiteral("no_signal"));
        QCOMPARE(stopped.atx.power, std::optional<bool>(false));
        QVERIFY(stopped.kept && !stopped.screen);
        QCOMPARE(stopped.last_seen_ago, std::optional<std::int32_t>(0));
        QCOMPARE(stopped.error.code + u": " + stopped.error.message, unchecked);
        QVERIFY(requestsSince(before).contains("GET /api2/json/nodes/pve1/qemu/100/config"));
        at += 4600;
        QCOMPARE(guest->status().last_seen_ago, std::optional<std::int32_t>(4));
    }

    // Answered once only: checked, and shown as it is.
    QVERIFY(fake.tell(QStringLiteral("twice"), {{"status", false}}));
    at += 5000;
    const Status checked = lookedAt(*guest);
    QCOMPARE(checked.state, QStringLiteral("no_signal"));
    QVERIFY(!checked.kept && !checked.last_seen_ago && checked.error.code.isEmpty());
    at += 5000;
    before = fake.requestsSeen().size();
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("no_signal"));
    QVERIFY(!requestsSince(before).contains("GET /api2/json/nodes/pve1/qemu/100/config"));
}

void TestProxmoxDevice::followsAMovedGuestOnce()
{
    QVERIFY(fake.tell(QStringLiteral("migrate"), {{"vmid", 101}, {"node", "pve2"}}));
    const auto guest = device(QStringLiteral("pve1"), 101, machineOf(uuid101));
    const auto other = device(QStringLiteral("pve1"), 101, machineOf(uuid101));
    const auto before = fake.requestsSeen().size();
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("no_signal"));
    QCOMPARE(guest->guestNow().node, QStringLiteral("pve2"));
    const QStringList made = requestsSince(before);
    QVERIFY2(made.contains("GET /api2/json/cluster/resources?type=vm"), qPrintable(made.join('\n')));
    QVERIFY(made.contains("GET /api2/json/nodes/pve2/qemu/101/config"));
    // The settings read at the new node were the identity check: the status is asked there once.
    QCOMPARE(made.last(), QStringLiteral("GET /api2/json/nodes/pve2/qemu/101/status/current"));
    QCOMPARE(made.count("GET /api2/json/nodes/pve2/qemu/101/status/current"), 1);
    QCOMPARE(made.count("GET /api2/json/nodes/pve2/qemu/101/config"), 1);

    // A second card of the same guest learns its node from that listing.
    const auto then = fake.requestsSeen().size();
    QCOMPARE(lookedAt(*other).state, QStringLiteral("no_signal"));
    QVERIFY(!requestsSince(then).contains("GET /api2/json/cluster/resources?type=vm"));

    // A guest gone from the cluster is not followed a second time within the minute.
    QVERIFY(fake.tell(QStringLiteral("vanish"), {{"vmid", 101}}));
    const Status gone = lookedAt(*guest);
    QCOMPARE(gone.error.code, QStringLiteral("bad_response"));
    QVERIFY2(gone.error.message.startsWith("Proxmox has no guest 101 on pve2, nor on another node the token can see ("),
             qPrintable(gone.error.message));
}

void TestProxmoxDevice::aRequestWaitingForTheSignInGoesWhereTheGuestIsNow()
{
    const auto guest = device(QStringLiteral("pve1"), 101, machineOf(uuid101));
    ProxmoxDevice::Ask status;
    status.path = QStringLiteral("status/current");
    const auto ofTheGuest = [&](std::optional<base::Result<QJsonValue>>& got) {
        guest->ofTheGuest(status, QStringLiteral("look at this guest"),
                          [&got](base::Result<QJsonValue> data) { got = std::move(data); });
    };
    std::optional<base::Result<QJsonValue>> first;
    ofTheGuest(first);
    QVERIFY(QTest::qWaitFor([&] { return first.has_value(); }, 20000));
    QVERIFY(first->ok());

    // The guest moves; one request follows it, and while it reads the guest's settings on the new
    // node, a connection failure at the address makes every road sign in again (slowly).
    QVERIFY(fake.tell(QStringLiteral("migrate"), {{"vmid", 101}, {"node", "pve2"}}));
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"config_ms", 1000}, {"version_ms", 3000}}));
    std::optional<base::Result<QJsonValue>> following;
    const auto moved = fake.requestsSeen().size();
    ofTheGuest(following);
    QVERIFY(QTest::qWaitFor([&] { return requestsSince(moved).contains("GET /api2/json/nodes/pve2/qemu/101/config"); },
                            20000));
    QString secret = ProxmoxFake::secret();
    ProxmoxRequests other(ProxmoxRequests::Place{fake.url(), ProxmoxFake::tokenId(), true, fake.pin()}, secret, paces);
    other.markFailure("unreachable");
    const auto before = fake.requestsSeen().size();
    std::optional<base::Result<QJsonValue>> waiting;
    ofTheGuest(waiting);

    QVERIFY(QTest::qWaitFor([&] { return following.has_value() && waiting.has_value(); }, 30000));
    QVERIFY2(following->ok(), qPrintable(following->ok() ? QString() : test::failure(following->error())));
    QVERIFY2(waiting->ok(), qPrintable(waiting->ok() ? QString() : test::failure(waiting->error())));
    QCOMPARE(guest->guestNow().node, QStringLiteral("pve2"));
    // The waiting request went to the node the guest was on once the sign-in came back.
    const QStringList made = requestsSince(before);
    QVERIFY2(!made.contains("GET /api2/json/nodes/pve1/qemu/101/status/current"), qPrintable(made.join('\n')));
    QCOMPARE(made.count("GET /api2/json/nodes/pve2/qemu/101/status/current"), 2);
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"config_ms", 0}, {"version_ms", 0}}));
}

void TestProxmoxDevice::anotherMachineIsLeftAlone()
{
    const auto guest = device(QStringLiteral("pve1"), 101, machineOf(uuid101));
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("no_signal"));
    QVERIFY(fake.tell(QStringLiteral("uuid"), {{"vmid", 101}, {"uuid", "aaaaaaaa-6d3e-4b71-9c05-e8f2a4b6c0d9"}}));
    // The guest's settings are read again for a press: another virtual machine gets nothing.
    const auto before = fake.requestsSeen().size();
    const auto pressed = pressOf(*guest, QStringLiteral("power_on"));
    QCOMPARE(test::codeOf(pressed), QStringLiteral("another_machine"));
    QVERIFY(!requestsSince(before).join('\n').contains("POST"));
    const Status held = lookedAt(*guest);
    QCOMPARE(held.state, QStringLiteral("error"));
    QCOMPARE(held.error.code, QStringLiteral("another_machine"));
    QVERIFY(!held.media);

    // The guest's own SMBIOS UUID back: the card is the guest's again.
    QVERIFY(fake.tell(QStringLiteral("uuid"), {{"vmid", 101}, {"uuid", uuid101}}));
    QCOMPARE(test::codeOf(test::answerTo<QJsonObject>([&](auto answer) { guest->thisGuest(std::move(answer)); })),
             QStringLiteral("ok"));
    QVERIFY(!guest->identityFailure());
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("no_signal"));
}

void TestProxmoxDevice::machineIdTakenOnce()
{
    const auto guest = device(QStringLiteral("pve1"), 101);
    QSignalSpy known(guest.get(), &ProxmoxDevice::knownAs);
    lookedAt(*guest);
    lookedAt(*guest);
    QCOMPARE(known.size(), 1);
    QCOMPARE(known.first().at(0).toString(), QString());
    QCOMPARE(known.first().at(1).toString(), machineOf(uuid101));

    // A guest whose UUID is a placeholder is accepted without a machine id.
    const auto blank = device(QStringLiteral("pve2"), 103);
    QSignalSpy none(blank.get(), &ProxmoxDevice::knownAs);
    QCOMPARE(lookedAt(*blank).state, QStringLiteral("no_signal"));
    QCOMPARE(none.size(), 0);
}

void TestProxmoxDevice::presses_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("running"); // the guest's state first
    QTest::addColumn<QString>("exit");    // how the fake's tasks end
    QTest::addColumn<bool>("ha");
    QTest::addColumn<QString>("outcome"); // "done: note" or "code: message"
    QTest::addColumn<QString>("sent");    // the command posted, empty for none

    QTest::newRow("start") << "power_on" << "stopped" << "OK" << false << "done: " << "start";
    QTest::newRow("start with warnings") << "power_on" << "stopped" << "WARNINGS: 2" << false << "done: " << "start";
    QTest::newRow("start handed to high availability") << "power_on" << "stopped" << "OK" << true << "done: "
                                                       << "start";
    QTest::newRow("already on") << "power_on" << "running" << "OK" << false << "done: already on" << "";
    QTest::newRow("already off") << "power_off" << "stopped" << "OK" << false << "done: already off" << "";
    QTest::newRow("shutdown") << "atx_power" << "running" << "OK" << false << "done: " << "shutdown";
    QTest::newRow("stop") << "atx_power_long" << "running" << "OK" << false << "done: " << "stop";
    QTest::newRow("reset") << "atx_reset" << "running" << "OK" << false << "done: " << "reset";
    QTest::newRow("nothing to reset") << "atx_reset" << "stopped" << "OK" << false
                                      << "action_failed: The guest is stopped: there is nothing to reset" << "";
    QTest::newRow("nothing to stop") << "atx_power_long" << "stopped" << "OK" << false
                                     << "action_failed: The guest is stopped already: there is nothing to switch off"
                                     << "";
    QTest::newRow("task failed") << "power_on" << "stopped" << "start failed: no space left" << false
                                 << "action_failed: Proxmox could not start the guest: start failed: no space left"
                                 << "start";
    QTest::newRow("reboot") << "reboot" << "running" << "OK" << false
                            << "invalid: A guest of Proxmox has no controller of its own to restart: reset the guest "
                               "itself"
                            << "";
    QTest::newRow("a port") << "port" << "running" << "OK" << false << "invalid: A guest of Proxmox cannot do that"
                            << "";
}

void TestProxmoxDevice::presses()
{
    QFETCH(QString, word);
    QFETCH(QString, running);
    QFETCH(QString, exit);
    QFETCH(bool, ha);
    QFETCH(QString, outcome);
    QFETCH(QString, sent);

    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 101}, {"status", running}}));
    QVERIFY(fake.tell(QStringLiteral("task"), {{"exit", exit}, {"ha", ha}}));
    // A start or a stop is followed until its task ends and the guest shows it; only the order
    // of the poll pace against the task's time and the press's limits counts here, so the
    // guest is asked again at a short pace rather than every second.
    paces.pollPace = 50;
    const auto guest = device(QStringLiteral("pve1"), 101, machineOf(uuid101));
    const auto before = fake.requestsSeen().size();
    const auto pressed = pressOf(*guest, word);
    QCOMPARE(pressed.ok() ? u"done: " + pressed->note : test::failure(pressed.error()), outcome);
    const QStringList posted = requestsSince(before).filter(QStringLiteral("POST"));
    QCOMPARE(posted, sent.isEmpty() ? QStringList() : QStringList{"POST /api2/json/nodes/pve1/qemu/101/status/" + sent});
}

void TestProxmoxDevice::pressLetGoWhileUnderWay()
{
    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 101}, {"status", "stopped"}}));
    auto guest = device(QStringLiteral("pve1"), 101, machineOf(uuid101));
    std::optional<base::Result<Done>> got;
    Action action;
    action.kind = QStringLiteral("power_on");
    guest->act(action, [&](base::Result<Done> outcome) { got = std::move(outcome); });
    guest.reset();
    QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
    QCOMPARE(test::failure(got->error()),
             QStringLiteral("stopped: It was not done: the connection to the guest's Proxmox was let go of before it "
                            "was sent."));
}

void TestProxmoxDevice::settingsChanged_data()
{
    QTest::addColumn<QString>("meanwhile"); // the boot order another user set first, empty for none
    QTest::addColumn<bool>("digest");       // the settings read carry their digest
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("boot"); // the guest's boot order afterwards

    QTest::newRow("taken") << "" << true << "ok" << "order=ide2;scsi0";
    QTest::newRow("someone else changed it") << "order=net0" << true
                                             << "changed: The guest's settings were changed on Proxmox meanwhile, and "
                                                "nothing was changed here. Look at it again."
                                             << "order=net0";
    QTest::newRow("someone else made the same change") << "order=ide2;scsi0" << true << "ok" << "order=ide2;scsi0";
    QTest::newRow("no digest") << "" << false
                               << "bad_response: Proxmox did not say which version of the guest's settings it read"
                               << "order=scsi0;ide2;net0";
}

void TestProxmoxDevice::settingsChanged()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, digest);
    QFETCH(QString, outcome);
    QFETCH(QString, boot);

    const auto guest = device(QStringLiteral("pve1"), 101, machineOf(uuid101));
    auto read = test::answerTo<QJsonObject>([&](auto answer) { guest->thisGuest(std::move(answer)); });
    QVERIFY(read.ok());
    QCOMPARE(read->value("digest").toString().size(), 40);
    if (!meanwhile.isEmpty())
        QVERIFY(fake.tell(QStringLiteral("config"), {{"vmid", 101}, {"key", "boot"}, {"value", meanwhile}}));
    QJsonObject settings = *read;
    if (!digest)
        settings.remove(QStringLiteral("digest"));
    const auto changed = test::answerTo<void>([&](auto answer) {
        guest->changeSettings(settings, {{QStringLiteral("boot"), QStringLiteral("order=ide2;scsi0")}},
                              QStringLiteral("set the guest's boot order"), std::move(answer));
    });
    QCOMPARE(changed.ok() ? QStringLiteral("ok") : test::failure(changed.error()), outcome);
    const auto after = test::answerTo<QJsonObject>([&](auto answer) { guest->thisGuest(std::move(answer)); });
    QCOMPARE(after->value("boot").toString(), boot);
}

void TestProxmoxDevice::identifies()
{
    const auto guest = device(QStringLiteral("pve2"), 102);
    const auto found = test::answerTo<ProxmoxDevice::Identity>([&](auto answer) { guest->identify(std::move(answer)); });
    QVERIFY(found.ok());
    QCOMPARE(found->model, QStringLiteral("VM 102 on pve2"));
    QCOMPARE(found->version, QStringLiteral("Proxmox VE 8.2.4"));
    QCOMPARE(found->name, QStringLiteral("db"));
    QCOMPARE(found->machine, machineOf(QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d")));

    // The machine id of any guest of the host, with no identity check of its own.
    const auto other = test::answerTo<QString>([&](auto answer) { guest->numberOfGuest("pve1", 101, std::move(answer)); });
    QCOMPARE(*other, machineOf(uuid101));
    const auto listed = test::answerTo<proxmox::Listing>([&](auto answer) { guest->listing(std::move(answer)); });
    QVERIFY(listed.ok());
    QCOMPARE(listed->containers, 1);
}

// A live picture asked for after its device was let go says the machine left the wall; one
// ended by the wall says why it ended.
void TestProxmoxDevice::liveOfALetGoDevice()
{
    auto guest = device(QStringLiteral("pve1"), 100);
    const std::unique_ptr<OwnLive> shared = guest->makeLive();
    guest.reset();
    const std::unique_ptr<Live> handle = shared->openHandle(Live::Need{});
    QSignalSpy closed(handle.get(), &Live::closed);
    QVERIFY(closed.wait(5000));
    QCOMPARE(closed.first().at(0).toString() + u": " + closed.first().at(1).toString(),
             QStringLiteral("stopped: This machine is no longer on the wall"));

    shared->end(base::Error("stopped", "The program is ending: nothing more is asked of this device."));
    const std::unique_ptr<Live> later = shared->openHandle(Live::Need{});
    QSignalSpy endedToo(later.get(), &Live::closed);
    QVERIFY(endedToo.wait(5000));
    QCOMPARE(endedToo.first().at(1).toString(),
             QStringLiteral("The program is ending: nothing more is asked of this device."));
}

// A command goes out at once under the sign-in its guest was checked under; one prepared under
// another sign-in has the guest's settings read again first, and a check that refuses them
// keeps the command from going at all.
void TestProxmoxDevice::commandsGoUnderTheCheckedSignIn_data()
{
    QTest::addColumn<bool>("stale");
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("asked");

    const QString config = QStringLiteral("GET /api2/json/nodes/pve1/qemu/100/config");
    const QString reset = QStringLiteral("POST /api2/json/nodes/pve1/qemu/100/status/reset");
    QTest::newRow("the checked sign-in") << false << false << "sent" << QStringList{reset};
    QTest::newRow("another sign-in") << true << false << "sent" << QStringList{config, reset};
    QTest::newRow("refused by its check") << true << true << "changed: not this one" << QStringList{config};
}

void TestProxmoxDevice::commandsGoUnderTheCheckedSignIn()
{
    QFETCH(bool, stale);
    QFETCH(bool, refuses);
    QFETCH(QString, outcome);
    QFETCH(QStringList, asked);

    const auto guest = device(QStringLiteral("pve1"), 100);
    QCOMPARE(lookedAt(*guest).state, QStringLiteral("online"));
    ProxmoxDevice::Ask command;
    command.method = "POST";
    command.path = guest->pathOfTheGuest(QStringLiteral("pve1"), QStringLiteral("status/reset"));
    command.changes = true;
    command.generation = stale ? guest->generation() + 7 : guest->generation();
    if (refuses)
        command.check = [](const QJsonValue&) { return std::optional<base::Error>(base::Error("changed", "not this one")); };
    const auto before = fake.requestsSeen().size();
    const auto sent = test::answerTo<DeviceAsker::Reply>([&](auto answer) { guest->request(command, std::move(answer)); });
    QCOMPARE(sent.ok() ? QStringLiteral("sent") : test::failure(sent.error()), outcome);
    QCOMPARE(requestsSince(before), asked);
}

QTEST_GUILESS_MAIN(TestProxmoxDevice)
#include "tst_proxmox_device.moc"
