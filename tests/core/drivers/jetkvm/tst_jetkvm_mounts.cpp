// The JetKVM's virtual media mounted and taken out against the fake JetKVM and its werift far
// end, over JSON-RPC with the JetKVM's answers read back; an unmount of what is not in the drive
// sends nothing. The mounts refused before anything is sent: tst_jetkvm_mount_refusals.
#include "support/jetkvm_media_rig.h"

using zorv::base::Result;
using zorv::core::MediaDone;
using namespace zorv::test;

class TestJetKvmMounts : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void mountedAndTakenOut_data();
    void mountedAndTakenOut();
    void unmountingWhatIsNotThere_data();
    void unmountingWhatIsNotThere();
};

void TestJetKvmMounts::mountedAndTakenOut_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("mode");
    QTest::newRow("a CD image") << QStringLiteral("big.iso") << QStringLiteral("cd") << QStringLiteral("CDROM");
    QTest::newRow("the smallest CD image") << QStringLiteral("edge.iso") << QStringLiteral("cd") << QStringLiteral("CDROM");
    QTest::newRow("a CD image of no known size") << QStringLiteral("nosize.iso") << QStringLiteral("cd")
                                                 << QStringLiteral("CDROM");
    QTest::newRow("a small disk") << QStringLiteral("small.img") << QStringLiteral("disk") << QStringLiteral("Disk");
}

void TestJetKvmMounts::mountedAndTakenOut()
{
    QFETCH(QString, image);
    QFETCH(QString, drive);
    QFETCH(QString, mode);
    QVERIFY(rig.set({{"media", QJsonObject{{"files", storedFiles()}}}}));
    const auto device = rig.device();
    QVERIFY(listed(*device).ok());
    QVERIFY(lookedOver(*device));
    QVERIFY(!device->lookDue());
    const Result<MediaDone> done = mounted(*device, mountOf(image, drive));
    QVERIFY2(done.ok(), qPrintable(said(done)));
    QCOMPARE(done->note, QString());
    QVERIFY(done->mounted);
    QCOMPARE(done->mounted->image, image);
    QCOMPARE(done->mounted->drive, drive);
    QVERIFY(done->mounted->read_only);
    QCOMPARE(rig.callsOf(QStringLiteral("mountWithStorage")), (QList<QJsonObject>{{{"filename", image}, {"mode", mode}}}));
    QVERIFY(device->lookDue());
    QCOMPARE(device->status().media, done->mounted);
    QVERIFY(!rig.heard(QStringLiteral("rpc")).contains(QStringLiteral("setATXPowerAction")));

    QCOMPARE(said(unmounted(*device, image)), QStringLiteral("ok"));
    QCOMPARE(rig.callsOf(QStringLiteral("unmountImage")).size(), 1);
    QVERIFY(!device->status().media);
}

void TestJetKvmMounts::unmountingWhatIsNotThere_data()
{
    QTest::addColumn<QJsonValue>("inTheDrive");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("answer");
    QTest::newRow("nothing mounted") << QJsonValue() << QStringLiteral("big.iso")
                                     << QStringLiteral("ok: nothing was mounted");
    QTest::newRow("another image") << QJsonValue(storageMount("big.iso", "CDROM")) << QStringLiteral("edge.iso")
                                   << QStringLiteral("changed: big.iso is mounted on it now, and not edge.iso: nothing "
                                                     "was taken out. Look at it again.");
    QTest::newRow("an address seen before") << QJsonValue(storageMount("big.iso", "CDROM"))
                                            << QStringLiteral("(an address)/0123456789abcdef")
                                            << QStringLiteral("changed: big.iso is mounted on it now, and not the image "
                                                              "from an address it had when it was looked at: nothing was "
                                                              "taken out. Look at it again.");
    QTest::newRow("no image name") << QJsonValue(storageMount("big.iso", "CDROM")) << QStringLiteral("(not read)/")
                                   << QStringLiteral("changed: big.iso is mounted on it now, and not the image it had in "
                                                     "its drive when it was looked at: nothing was taken out. Look at it "
                                                     "again.");
    QTest::newRow("an image from an address") << QJsonValue(QJsonObject{{"source", "HTTP"}, {"mode", "CDROM"},
                                                                        {"url", "https://example.com/a.iso"}})
                                              << QStringLiteral("big.iso")
                                              << QStringLiteral("changed: An image from an address, mounted at the "
                                                                "JetKVM's own page is mounted on it now, and not big.iso: "
                                                                "nothing was taken out. Look at it again.");
}

void TestJetKvmMounts::unmountingWhatIsNotThere()
{
    QFETCH(QJsonValue, inTheDrive);
    QFETCH(QString, given);
    QFETCH(QString, answer);
    QVERIFY(rig.set({{"media", QJsonObject{{"files", storedFiles()}, {"mounted", inTheDrive}}}}));
    const auto device = rig.device();
    const Result<MediaDone> done = unmounted(*device, given);
    QCOMPARE(done.ok() ? QStringLiteral("ok: ") + done->note : said(done), answer);
    QVERIFY(!rig.heard(QStringLiteral("rpc")).contains(QStringLiteral("unmountImage")));
}

QTEST_GUILESS_MAIN(TestJetKvmMounts)
#include "tst_jetkvm_mounts.moc"
