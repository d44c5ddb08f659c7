// A Proxmox guest's power presses that do not end well, against the fake Proxmox VE host, on a
// test clock that moves on by a quarter of a second each time the driver reads it (and, for a
// row whose answer is late, at each turn of the test's wait), so its times pass in its own
// steps however busy the machine is: a task that never ends, a command handed to high
// availability that is never carried out, a start that ends well with the guest stopped again,
// a task the node forgets, a reading of the guest that takes longer than a press waits, a
// command whose answer does not come back, a token refused after it was taken, and a paused
// guest's shutdown; and presses whose following cannot read the guest (its reads fail or lag
// behind once the command is taken). Each ends with its own words, at the driver's own times,
// and sends what it says it sent.
#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"

#include <QJsonObject>
#include <QTest>

#include <functional>
#include <optional>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

class TestProxmoxPressRoads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void pressesThatDoNotEndWell_data();
    void pressesThatDoNotEndWell();
    void followingsThatDoNotReadTheGuest_data();
    void followingsThatDoNotReadTheGuest();

private:
    // Presses with the word on a guest signed in to and looked at first, so that the press's own
    // road begins at once; beforePress runs right before it, eachTurn at each turn of the wait for
    // its answer. What it answered, as "done: note" or "code: message".
    QString pressed(const QString& word, const std::function<bool()>& beforePress,
                    const std::function<void()>& eachTurn);

    ProxmoxFake fake;
    ProxmoxPace paces;
    qint64 testNow = 0;
};

void TestProxmoxPressRoads::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.trouble()));
}

void TestProxmoxPressRoads::init()
{
    QVERIFY(fake.tell(QStringLiteral("reset"), {}));
    testNow = 0;
    paces = ProxmoxPace();
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
    paces.guestPlaces = std::make_shared<proxmox::GuestPlaces>();
    paces.clock = [this] { return testNow += 250; };
    // The polls come a real 5 ms apart; the press's own times are the driver's, on the clock.
    paces.pollPace = 5;
}

void TestProxmoxPressRoads::pressesThatDoNotEndWell_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("state");   // the guest's state first
    QTest::addColumn<QJsonObject>("task"); // what the fake's tasks do
    QTest::addColumn<QJsonObject>("slow"); // what the fake answers late
    QTest::addColumn<QString>("refused");  // a path the fake refuses with 401 although it takes the token
    QTest::addColumn<bool>("shortTimes");  // the requests' connect, wait and transfer times short
    QTest::addColumn<int>("turn");         // ms the clock moves on at each turn of the test's wait
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("sent");         // how many times the command was posted

    const QJsonObject never{{"ms", -1}};
    QTest::newRow("a task that never ends")
        << "power_on" << "stopped" << never << QJsonObject() << QString() << false << 0
        << "timeout: Proxmox's task for the command is still running after 60 seconds, and the guest is not running "
           "yet. Look at it in a moment before trying again."
        << 1;
    QTest::newRow("a stop whose task never ends")
        << "atx_power_long" << "running" << never << QJsonObject() << QString() << false << 0
        << "timeout: Proxmox's task for the command is still running after 60 seconds, and the guest is not stopped "
           "yet. Look at it in a moment before trying again."
        << 1;
    QTest::newRow("handed to high availability, never carried out")
        << "power_on" << "stopped" << QJsonObject{{"ms", -1}, {"ha", true}} << QJsonObject() << QString() << false << 0
        << "timeout: Proxmox handed the command to its high availability, and the guest is not running after 60 "
           "seconds. Look at it in a moment before trying again."
        << 1;
    QTest::newRow("a start that ends well, the guest stopped again")
        << "power_on" << "stopped" << QJsonObject{{"halts", true}} << QJsonObject() << QString() << false << 0
        << "action_failed: Proxmox took the command, but the guest is still stopped. It was not carried out." << 1;
    QTest::newRow("a task the node forgets, the guest still stopped")
        << "power_on" << "stopped" << QJsonObject{{"ms", -1}, {"forgets", true}} << QJsonObject() << QString() << false
        << 0
        << "timeout: The guest is still stopped after 25 seconds, and Proxmox did not say how its task went. Look at it "
           "before trying again."
        << 1;
    QTest::newRow("reading the guest takes longer than a press waits")
        << "power_on" << "stopped" << QJsonObject() << QJsonObject{{"config_ms", 3000}} << QString() << false << 2000
        << "action_failed: Nothing was sent: asking Proxmox how the guest is took longer than a press waits to send "
           "its command (37 seconds)."
        << 0;
    QTest::newRow("the command's answer does not come back")
        << "power_on" << "stopped" << QJsonObject() << QJsonObject{{"command_ms", 3000}} << QString() << true << 0
        << "timeout: Proxmox's answer to the command did not come back in time: it may have been done. Look at the "
           "guest before trying again."
        << 1;
    QTest::newRow("the token refused after it was taken")
        << "power_on" << "stopped" << QJsonObject() << QJsonObject()
        << "/api2/json/nodes/pve1/qemu/101/status/start" << false << 0
        << "bad_response: Proxmox takes the token and refuses the request after it" << 2;
    QTest::newRow("a paused guest's shutdown")
        << "power_off" << "paused" << QJsonObject() << QJsonObject() << QString() << false << 0
        << "action_failed: Nothing was sent: the guest is paused, and Proxmox does not shut down a paused guest. "
           "Resume it on Proxmox first, or hold the power button to stop it at once."
        << 0;
}

void TestProxmoxPressRoads::pressesThatDoNotEndWell()
{
    QFETCH(QString, word);
    QFETCH(QString, state);
    QFETCH(QJsonObject, task);
    QFETCH(QJsonObject, slow);
    QFETCH(QString, refused);
    QFETCH(bool, shortTimes);
    QFETCH(int, turn);
    QFETCH(QString, outcome);
    QFETCH(int, sent);

    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 101}, {"status", state}}));
    if (!task.isEmpty())
        QVERIFY(fake.tell(QStringLiteral("task"), task));
    if (!refused.isEmpty())
        QVERIFY(fake.tell(QStringLiteral("refuse"), {{"prefix", refused}}));
    if (shortTimes) {
        paces.connect = 300;
        paces.wait = 300;
        paces.transfer = 300;
    }
    const auto before = fake.requestsSeen().size();
    // Told once the guest was looked at, so that only the press's own requests are late.
    const QString said = pressed(
        word, [&] { return slow.isEmpty() || fake.tell(QStringLiteral("slow"), slow); }, [&] { testNow += turn; });
    QCOMPARE(said, outcome);

    int posted = 0;
    for (const auto& [request, token] : fake.requestsSeen().mid(before))
        posted += request.startsWith(u"POST ");
    QCOMPARE(posted, sent);
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"config_ms", 0}, {"command_ms", 0}}));
}

void TestProxmoxPressRoads::followingsThatDoNotReadTheGuest_data()
{
    QTest::addColumn<QJsonObject>("task"); // what the fake's tasks do
    QTest::addColumn<QString>("reads");    // how the guest's status reads answer once the command is taken
    QTest::addColumn<int>("endAt");        // ms after the press began when the test ends the task; 0: never
    QTest::addColumn<int>("taskLimit");    // how long a task still running is followed; 0: the driver's own
    QTest::addColumn<QString>("outcome");

    QTest::newRow("ended well, the guest no longer read")
        << QJsonObject{{"ms", 0}} << "fail" << 0 << 0
        << "timeout: Proxmox's task for the command ended well, and how the guest is was not read since. Look at it "
           "before trying again.";
    // The task is seen to end less than the 25 s the guest may take before the follow's end
    // (85 s): with a task followed for 70 s while it runs, one that ends at 65 s.
    QTest::newRow("ended well late, the guest read as it was")
        << QJsonObject{{"ms", -1}} << "lag" << 65000 << 70000
        << "timeout: Proxmox's task for the command ended well, and the guest is not running yet after 85 seconds. "
           "Look at it in a moment before trying again.";
    QTest::newRow("neither the guest nor its task read")
        << QJsonObject{{"ms", -1}, {"forgets", true}} << "fail" << 0 << 0
        << "timeout: How the guest is was not read since the command (25 seconds), and Proxmox did not say how its "
           "task went. Look at it before trying again.";
}

void TestProxmoxPressRoads::followingsThatDoNotReadTheGuest()
{
    QFETCH(QJsonObject, task);
    QFETCH(QString, reads);
    QFETCH(int, endAt);
    QFETCH(int, taskLimit);
    QFETCH(QString, outcome);

    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 101}, {"status", "stopped"}}));
    QVERIFY(fake.tell(QStringLiteral("task"), task));
    QVERIFY(fake.tell(QStringLiteral("reads"), {{"vmid", 101}, {"after_command", reads}}));
    if (taskLimit)
        paces.taskLimit = taskLimit;
    std::optional<qint64> began;
    bool ended = endAt == 0;
    const QString said = pressed(
        QStringLiteral("power_on"),
        [&] {
            began = testNow;
            return true;
        },
        [&] {
            if (!ended && testNow - *began >= endAt)
                ended = fake.tell(QStringLiteral("task"), {{"end", true}});
        });
    QCOMPARE(said, outcome);
    QVERIFY(ended);
    // Whatever the driver read, the fake carried the command out.
    QCOMPARE(fake.ask(QStringLiteral("guest/101")).value("status").toString(),
             task.value("ms").toInt() >= 0 || endAt ? u"running"_qs : u"stopped"_qs);
}

QString TestProxmoxPressRoads::pressed(const QString& word, const std::function<bool()>& beforePress,
                                      const std::function<void()>& eachTurn)
{
    const ProxmoxDevice::Guest where{fake.url(), QStringLiteral("pve1"), 101, ProxmoxFake::tokenId(), true, fake.pin(),
                                     QString(), {}};
    QString secret = ProxmoxFake::secret();
    ProxmoxDevice guest(where, secret, paces);
    if (!test::oneAnswer<proxmox::Listing>([&](auto answer) { guest.listing(answer); }, 20000).ok())
        return QStringLiteral("not looked at");
    if (!beforePress())
        return QStringLiteral("not made ready");

    std::optional<base::Result<Done>> got;
    Action action;
    action.kind = word;
    guest.act(action, [&got](base::Result<Done> outcome) { got = std::move(outcome); });
    if (!QTest::qWaitFor([&] {
            eachTurn();
            return got.has_value();
        }, 30000))
        return QStringLiteral("no answer");
    QString said = got->ok() ? u"done: "_qs + got->value().note : test::failure(got->error());
    // One poll reads the clock some times: the time is seen up within a poll's steps of its limit
    // (60 s for a task still running, 25 s after the command when how its task went is not
    // known, 85 s at the follow's end).
    said.replace(QStringLiteral("after 61 seconds"), QStringLiteral("after 60 seconds"));
    said.replace(QStringLiteral("after 86 seconds"), QStringLiteral("after 85 seconds"));
    said.replace(QStringLiteral("after 26 seconds"), QStringLiteral("after 25 seconds"));
    said.replace(QStringLiteral("command (26 seconds)"), QStringLiteral("command (25 seconds)"));
    return said;
}

QTEST_MAIN(TestProxmoxPressRoads)
#include "tst_proxmox_press_roads.moc"
