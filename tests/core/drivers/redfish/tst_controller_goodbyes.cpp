// What controllers are owed once their devices are gone, against the fake controller of
// tests/peers/bmc/redfish_peer.py: a boot override cleared with its entity tag before the
// session it went under is given back, another tool's override left alone, a server that is
// not the device's left untouched, and a quit that waits for it all but never longer than
// its bounds.
#include "core/drivers/redfish/controller_goodbyes.h"
#include "core/rules/redfish_paths.h"

#include "support/redfish_fake.h"

#include <QJsonValue>
#include <QTest>
#include <QThread>

using zorv::core::ControllerGoodbyes;
using zorv::core::DeviceAsker;
using zorv::test::TestPeer;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");
const QString clearing = QStringLiteral("PATCH /redfish/v1/Systems/1 {\"Boot\":{\"BootSourceOverrideEnabled\":\"Disabled\"}}");

QString serverOf(const char* uuid)
{
    return QStringLiteral("server:") + zorv::core::redfish::numberOf(QJsonValue(QString::fromLatin1(uuid)));
}

} // namespace

class TestControllerGoodbyes : public QObject {
    Q_OBJECT

    TestPeer peer;

    DeviceAsker::Where where() const
    {
        return {peer.url(QStringLiteral("https")), true, zorv::test::certificatePin(QStringLiteral("self-plain"))};
    }

private Q_SLOTS:
    void init() { QVERIFY2(zorv::test::startRedfish(peer, controllerUuid), qPrintable(peer.trouble())); }
    void cleanup() { peer.stop(); }

    void nothingHeldIsNoWait()
    {
        ControllerGoodbyes goodbyes;
        goodbyes.waitAtExit(600000);
        QCOMPARE(goodbyes.holding(), 0);
    }

    // The override found, what was sent to clear it, and what the device is told.
    void anOverrideIsClearedBeforeTheSessionGoes_data()
    {
        QTest::addColumn<QStringList>("pokes");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("told"); // "cleared ours"
        const QString boot = QStringLiteral("/control/set/1/Boot.");
        const QStringList setupOnce{boot + "BootSourceOverrideEnabled/\"Once\"", boot + "BootSourceOverrideTarget/\"BiosSetup\""};
        const QString first = serverOf("4c4c4544-0042-3010-8000-000000000001");
        QTest::newRow("ours") << setupOnce << first << QStringList{clearing} << QStringList{"W/\"1\""} << "true true";
        QTest::newRow("ours for every boot")
            << QStringList{boot + "BootSourceOverrideEnabled/\"Continuous\"", boot + "BootSourceOverrideTarget/\"BiosSetup\""}
            << first << QStringList{clearing} << QStringList{"W/\"1\""} << "true true";
        QTest::newRow("off already, still sent") << QStringList() << first << QStringList{clearing} << QStringList{"W/\"1\""}
                                                 << "true false";
        QTest::newRow("another tool's") << QStringList{boot + "BootSourceOverrideEnabled/\"Once\"", boot + "BootSourceOverrideTarget/\"Pxe\""}
                                        << first << QStringList() << QStringList() << "true false";
        QTest::newRow("a fresh tag after a refusal") << (setupOnce + QStringList{"/control/refuse-tag/1"}) << first
                                                     << QStringList{clearing, clearing} << QStringList{"W/\"1\"", "W/\"2\""}
                                                     << "true true";
        QTest::newRow("any tag at the third") << (setupOnce + QStringList{"/control/refuse-tag/2"}) << first
                                              << QStringList{clearing, clearing, clearing}
                                              << QStringList{"W/\"1\"", "W/\"2\"", "*"} << "true true";
        QTest::newRow("no number kept") << setupOnce << QString() << QStringList{clearing} << QStringList{"W/\"1\""} << "true true";
        QTest::newRow("another server") << setupOnce << serverOf("11111111-2222-3333-4444-555555555555")
                                        << QStringList() << QStringList() << "false false";
    }
    void anOverrideIsClearedBeforeTheSessionGoes()
    {
        QFETCH(QStringList, pokes);
        QFETCH(QString, machine);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, tags);
        QFETCH(QString, told);
        for (const QString& path : pokes)
            zorv::test::pokeRedfish(peer, path);
        const zorv::test::RedfishSession session = zorv::test::signInToRedfish(peer);
        QVERIFY(!session.token.isEmpty());
        ControllerGoodbyes goodbyes;
        QString heard;
        ControllerGoodbyes::Clearing given;
        given.where = where();
        given.system = QStringLiteral("/redfish/v1/Systems/1");
        given.token = session.token;
        given.machine = machine;
        given.pause = 100;
        given.sessionPath = session.path;
        given.whenDone = [&heard](bool cleared, bool ours) {
            heard = QStringLiteral("%1 %2").arg(cleared ? "true" : "false", ours ? "true" : "false");
        };
        goodbyes.clear(std::move(given));
        goodbyes.waitAtExit(0);
        QCOMPARE(goodbyes.holding(), 0);
        QCOMPARE(heard, told);
        QCOMPARE(zorv::test::sentToRedfish(peer), sent);
        QCOMPARE(zorv::test::tagsSentToRedfish(peer), tags);
        const QStringList seen = zorv::test::seenByRedfish(peer);
        QCOMPARE(seen.last(), QStringLiteral("DELETE ") + session.path);
    }

    // A controller that never answers holds the quit no longer than the clearing's limit and
    // its session's goodbye.
    void aSilentControllerDoesNotHoldTheQuit()
    {
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/drop/redfish/v1/Systems/1"));
        ControllerGoodbyes goodbyes;
        bool told = false;
        ControllerGoodbyes::Clearing given;
        given.where = where();
        given.system = QStringLiteral("/redfish/v1/Systems/1");
        given.token = "no-such-token";
        given.limit = 400;
        given.giveBackLimit = 300;
        given.sessionPath = QStringLiteral("/redfish/v1/SessionService/Sessions/77");
        given.whenDone = [&told](bool cleared, bool) { told = !cleared; };
        goodbyes.clear(std::move(given));
        goodbyes.waitAtExit(0);
        QVERIFY(told);
        QCOMPARE(goodbyes.holding(), 0);
    }

    // A web page session handed over from another thread is given back; once the goodbyes are
    // gone, the door says so.
    void theDoorTakesWebSessionsFromAnyThread()
    {
        auto goodbyes = std::make_unique<ControllerGoodbyes>();
        const std::shared_ptr<ControllerGoodbyes::Door> door = goodbyes->door();
        bool posted = false;
        QThread* other = QThread::create([&] { posted = door->leave(where(), 4500, "SESSION=abc\ncsrf-1", 3000); });
        other->start();
        QVERIFY(other->wait(10000));
        delete other;
        QVERIFY(posted);
        goodbyes->waitAtExit(20000);
        QCOMPARE(goodbyes->holding(), 0);
        QVERIFY(zorv::test::seenByRedfish(peer).contains(QStringLiteral("DELETE /api/session")));
        goodbyes.reset();
        QTest::ignoreMessage(QtWarningMsg, "Zorv: a server controller's web page session was not given back: the program had ended");
        QVERIFY(!door->leave(where(), 4500, "SESSION=abc\ncsrf-1", 3000));
    }
};

QTEST_GUILESS_MAIN(TestControllerGoodbyes)
#include "tst_controller_goodbyes.moc"
