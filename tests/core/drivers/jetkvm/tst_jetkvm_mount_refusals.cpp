// The JetKVM's virtual media mounts that are refused before anything is sent to the fake JetKVM:
// a drive not heard yet, drives and ways it does not take, images it does not list or that do
// not fit a CD-ROM drive.
#include "support/jetkvm_media_rig.h"

using zorv::core::MediaMount;
using namespace zorv::test;

class TestJetKvmMountRefusals : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void mountsRefused_data();
    void mountsRefused();
};

void TestJetKvmMountRefusals::mountsRefused_data()
{
    QTest::addColumn<bool>("listedFirst");
    QTest::addColumn<MediaMount>("mount");
    QTest::addColumn<QString>("failure");
    QTest::newRow("before the drive was heard") << false << mountOf("big.iso", "cd")
                                                << QStringLiteral("no_virtual_media: Desk has no virtual media");
    QTest::newRow("a flash drive") << true << mountOf("big.iso", "flash")
                                   << QStringLiteral("invalid: Desk takes no image as a USB flash drive");
    QTest::newRow("no drive word") << true << mountOf("big.iso", "floppy")
                                   << QStringLiteral("invalid: Desk takes no image as that");
    MediaMount writable = mountOf("big.iso", "disk");
    writable.writable = true;
    QTest::newRow("writable") << true << writable
                              << QStringLiteral("invalid: Desk takes an image as a disk read-only, and only so");
    MediaMount once = mountOf("big.iso", "cd", true);
    once.boot = QStringLiteral("once");
    QTest::newRow("start from it once") << true << once
                                        << QStringLiteral("invalid: Desk cannot be told to start from an image that way");
    QTest::newRow("restart unknown ATX") << true << mountOf("big.iso", "cd", true)
                                         << QStringLiteral("invalid: Desk cannot be restarted from here");
    QTest::newRow("a cut-off upload") << true << mountOf("cut.iso.incomplete", "disk")
                                      << QStringLiteral("invalid: That is not an image of the JetKVM's that Zorv lists");
    QTest::newRow("no image name") << true << mountOf("../etc/passwd", "disk")
                                   << QStringLiteral("invalid: That is not an image of the JetKVM's that Zorv lists");
    QTest::newRow("gone from the storage") << true << mountOf("gone.iso", "cd")
                                           << QStringLiteral("changed: gone.iso is not on the JetKVM's own storage any "
                                                             "more: look again.");
    QTest::newRow("too small for a CD") << true << mountOf("small.img", "cd")
                                        << QStringLiteral("invalid: small.img is 614,399 bytes, and a CD-ROM drive takes "
                                                          "an image of 614,400 bytes at least (300 sectors of 2,048 "
                                                          "bytes): mount it as a disk.");
    QTest::newRow("ends in capitals") << true << mountOf("x.ISO.INCOMPLETE", "disk")
                                      << QStringLiteral("changed: x.ISO.INCOMPLETE is not on the JetKVM's own storage "
                                                        "any more: look again.");
}

void TestJetKvmMountRefusals::mountsRefused()
{
    QFETCH(bool, listedFirst);
    QFETCH(MediaMount, mount);
    QFETCH(QString, failure);
    QVERIFY(rig.set({{"media", QJsonObject{{"files", storedFiles()}}}}));
    const auto device = rig.device();
    if (listedFirst)
        QVERIFY(listed(*device).ok());
    QCOMPARE(said(mounted(*device, mount)), failure);
    if (!listedFirst)
        QCOMPARE(rig.read(QStringLiteral("/fake/signalling")).value("sessions").toInt(), 0);
    QVERIFY(!rig.heard(QStringLiteral("rpc")).contains(QStringLiteral("mountWithStorage")));
}

QTEST_GUILESS_MAIN(TestJetKvmMountRefusals)
#include "tst_jetkvm_mount_refusals.moc"
