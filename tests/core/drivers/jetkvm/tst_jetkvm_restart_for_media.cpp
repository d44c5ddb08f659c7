// A mount that asks for a restart against the fake JetKVM and its werift far end: which ATX button
// it presses for what the JetKVM says of the machine's power and disk lights and its video input,
// and a mount of what is in the drive already, which restarts nothing.
#include "core/wall/wall_records.h"
#include "support/jetkvm_media_rig.h"

using zorv::base::Result;
using zorv::core::MediaDone;
using namespace zorv::test;

class TestJetKvmRestartForMedia : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void aRestartPressesTheButtonTheMachineNeeds_data();
    void aRestartPressesTheButtonTheMachineNeeds();
    void mountingWhatIsMountedAlready();
};

void TestJetKvmRestartForMedia::aRestartPressesTheButtonTheMachineNeeds_data()
{
    QTest::addColumn<QJsonValue>("atx");  // the getATXState answer; null: the call fails
    QTest::addColumn<bool>("picture");    // the video input has a signal
    QTest::addColumn<QString>("pressed"); // the setATXPowerAction "action"
    QTest::addColumn<QString>("note");
    const QString off = QStringLiteral("It was off, and was switched on with its power button");
    const QString on = QStringLiteral("It was restarted with its reset button");
    const QString notKnown = QStringLiteral("It was reset with its reset button (whether it was on was not known: if it "
                                            "was off, it is off still)");
    const QJsonObject powerOff{{"power", false}, {"hdd", false}};
    QTest::newRow("off and dark") << QJsonValue(powerOff) << false << QStringLiteral("power-short") << off;
    QTest::newRow("power light off, picture shown") << QJsonValue(powerOff) << true << QStringLiteral("reset") << on;
    QTest::newRow("power light off, disk light on")
        << QJsonValue(QJsonObject{{"power", false}, {"hdd", true}}) << false << QStringLiteral("reset") << on;
    QTest::newRow("on") << QJsonValue(QJsonObject{{"power", true}, {"hdd", false}}) << true << QStringLiteral("reset")
                        << on;
    QTest::newRow("on and dark") << QJsonValue(QJsonObject{{"power", true}, {"hdd", false}}) << false
                                 << QStringLiteral("reset") << on;
    QTest::newRow("no power light, dark") << QJsonValue(QJsonObject{{"hdd", false}}) << false
                                          << QStringLiteral("reset") << notKnown;
    QTest::newRow("ATX state refused, dark") << QJsonValue() << false << QStringLiteral("reset") << notKnown;
    QTest::newRow("ATX state refused, picture shown") << QJsonValue() << true << QStringLiteral("reset") << on;
}

void TestJetKvmRestartForMedia::aRestartPressesTheButtonTheMachineNeeds()
{
    QFETCH(QJsonValue, atx);
    QFETCH(bool, picture);
    QFETCH(QString, pressed);
    QFETCH(QString, note);
    QJsonObject media{{"files", storedFiles()}};
    if (atx.isNull())
        media.insert("fail", QJsonObject{{"getATXState", "no ATX board"}});
    else
        media.insert("atxState", atx);
    QVERIFY(rig.set({{"media", media}, {"dark", !picture}}));
    const auto device = rig.device();
    QVERIFY(listed(*device).ok());
    QVERIFY(lookedOver(*device));
    QVERIFY(device->mediaWays()->restart);
    const Result<MediaDone> done = mounted(*device, mountOf("big.iso", "cd", true));
    QVERIFY2(done.ok(), qPrintable(said(done)));
    QCOMPARE(done->note, note + QStringLiteral(": pick the JetKVM's drive in its boot menu where it does not start "
                                               "from it by itself."));
    QCOMPARE(done->mounted->image, QStringLiteral("big.iso"));
    QCOMPARE(rig.callsOf(QStringLiteral("setATXPowerAction")), (QList<QJsonObject>{{{"action", pressed}}}));
}

void TestJetKvmRestartForMedia::mountingWhatIsMountedAlready()
{
    QVERIFY(rig.set({{"media", QJsonObject{{"files", storedFiles()}, {"mounted", storageMount("big.iso", "CDROM")}}}}));
    const auto device = rig.device();
    QVERIFY(listed(*device).ok());
    QVERIFY(lookedOver(*device));
    const Result<MediaDone> same = mounted(*device, mountOf("big.iso", "cd", true));
    QVERIFY2(same.ok(), qPrintable(said(same)));
    QCOMPARE(same->note, QStringLiteral("It was mounted so already."));
    QCOMPARE(same->mounted->image, QStringLiteral("big.iso"));
    QCOMPARE(said(mounted(*device, mountOf("big.iso", "disk"))),
             QStringLiteral("changed: big.iso is mounted on it now: unmount it first."));
    QCOMPARE(said(mounted(*device, mountOf("edge.iso", "cd"))),
             QStringLiteral("changed: big.iso is mounted on it now: unmount it first."));
    const QStringList heard = rig.heard(QStringLiteral("rpc"));
    QVERIFY(!heard.contains(QStringLiteral("mountWithStorage")));
    QVERIFY(!heard.contains(QStringLiteral("setATXPowerAction")));
}

QTEST_GUILESS_MAIN(TestJetKvmRestartForMedia)
#include "tst_jetkvm_restart_for_media.moc"
