// The JetKVM's virtual media against the fake JetKVM and its werift far end: the storage listing
// with its space and drive, mounting, unmounting and deleting over JSON-RPC with the JetKVM's
// answers read back, the refusals before anything is sent.
#include "core/wall/wall_records.h"
#include "support/jetkvm_media_rig.h"

using zorv::base::Result;
using zorv::core::JetKvmDevice;
using zorv::core::MediaDone;
using zorv::core::MediaList;
using zorv::core::MediaMount;
using zorv::core::MountedMedia;
using namespace zorv::test;


class TestJetKvmMedia : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void theListingShowsImagesSpaceAndDrive();
    void theSpace_data();
    void theSpace();
    void mountsRefused_data();
    void mountsRefused();
    void mountedAndTakenOut_data();
    void mountedAndTakenOut();
    void unmountingWhatIsNotThere_data();
    void unmountingWhatIsNotThere();
    void deletions_data();
    void deletions();
};

void TestJetKvmMedia::theListingShowsImagesSpaceAndDrive()
{
    QVERIFY(rig.set({{"media", QJsonObject{{"files", storedFiles()},
                                           {"mounted", storageMount("big.iso", "CDROM")},
                                           {"space", QJsonObject{{"bytesUsed", 300}, {"bytesFree", 700}}}}}}));
    const auto device = rig.device();
    QVERIFY(!device->mediaWays());
    QVERIFY(!device->status().media_offered);
    QVERIFY(!device->status().can->contains(QStringLiteral("media")));
    const Result<MediaList> list = listed(*device);
    QVERIFY2(list.ok(), qPrintable(said(list)));
    QStringList ids;
    for (const auto& image : list->images)
        ids << image.id;
    QCOMPARE(ids, QStringList({"big.iso", "cut.iso.incomplete", "edge.iso", "nosize.iso", "small.img"}));
    QVERIFY(list->images[1].partial);
    QCOMPARE(list->images[1].name, QStringLiteral("cut.iso"));
    QCOMPARE(list->images[4].size, std::optional<std::int64_t>(614399));
    QVERIFY(list->whole);
    QVERIFY(list->notes.isEmpty());
    QCOMPARE(list->free, std::optional<std::int64_t>(700));
    QCOMPARE(list->size, std::optional<std::int64_t>(1000));
    QVERIFY(list->mounted);
    QCOMPARE(list->mounted->image, QStringLiteral("big.iso"));
    QCOMPARE(list->mounted->drive, QStringLiteral("cd"));
    QCOMPARE(list->offers.drives, QStringList({"cd", "disk"}));
    QVERIFY(!list->offers.restart); // no look has told of the ATX extension yet
    QVERIFY(list->offers.deletes);
    QVERIFY(device->mediaWays());
    QVERIFY(device->status().media_offered);
    // The menus offer the media box by this word.
    QVERIFY(device->status().can->contains(QStringLiteral("media")));
    QCOMPARE(device->status().media, list->mounted);
    QCOMPARE(rig.heard(QStringLiteral("rpc")).filter(QRegularExpression(QStringLiteral("Storage|Virtual"))),
             QStringList({"getVirtualMediaState", "listStorageFiles", "getStorageSpace"}));
}

void TestJetKvmMedia::theSpace_data()
{
    QTest::addColumn<QJsonObject>("media");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("answerLimit"); // 0: the device's own; only the row that waits out a call shortens it
    QTest::newRow("used and free") << QJsonObject{{"space", QJsonObject{{"bytesUsed", 1}, {"bytesFree", 2}}}} << true
                                   << 0;
    QTest::newRow("free only") << QJsonObject{{"space", QJsonObject{{"bytesFree", 2}}}} << false << 0;
    QTest::newRow("refused") << QJsonObject{{"fail", QJsonObject{{"getStorageSpace", "disk error"}}}} << false << 0;
    QTest::newRow("not answered") << QJsonObject{{"silent", QJsonArray{"getStorageSpace"}}} << false << 2000;
}

void TestJetKvmMedia::theSpace()
{
    QFETCH(QJsonObject, media);
    QFETCH(bool, known);
    QFETCH(int, answerLimit);
    media.insert("files", storedFiles());
    QVERIFY(rig.set({{"media", media}}));
    if (answerLimit > 0)
        rig.paces.rpcAnswerLimit = answerLimit;
    const auto device = rig.device();
    rig.paces.rpcAnswerLimit = zorv::core::JetKvmPace().rpcAnswerLimit;
    const Result<MediaList> list = listed(*device);
    QVERIFY2(list.ok(), qPrintable(said(list)));
    QCOMPARE(list->images.size(), 5);
    QCOMPARE(list->free.has_value(), known);
    QCOMPARE(list->size.has_value(), known);
    if (known)
        QCOMPARE(*list->size, 3);
}

void TestJetKvmMedia::mountsRefused_data()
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

void TestJetKvmMedia::mountsRefused()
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

void TestJetKvmMedia::mountedAndTakenOut_data()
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

void TestJetKvmMedia::mountedAndTakenOut()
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

void TestJetKvmMedia::unmountingWhatIsNotThere_data()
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

void TestJetKvmMedia::unmountingWhatIsNotThere()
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

void TestJetKvmMedia::deletions_data()
{
    QTest::addColumn<QJsonObject>("media");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("sent");
    const QJsonObject plain{{"files", storedFiles()}};
    QTest::newRow("a listed image") << plain << QStringLiteral("small.img") << QStringLiteral("ok: ") << true;
    QTest::newRow("a cut-off upload") << plain << QStringLiteral("cut.iso.incomplete") << QStringLiteral("ok: ") << true;
    QTest::newRow("gone already") << plain << QStringLiteral("gone.iso")
                                  << QStringLiteral("ok: it was not on the JetKVM any more") << false;
    QTest::newRow("no image name") << plain << QStringLiteral("a/../b.iso")
                                   << QStringLiteral("invalid: That is not an image of the JetKVM's that Zorv lists")
                                   << false;
    QJsonObject inTheDrive = plain;
    inTheDrive.insert("mounted", storageMount("big.iso", "CDROM"));
    QTest::newRow("mounted") << inTheDrive << QStringLiteral("big.iso")
                             << QStringLiteral("busy: big.iso is mounted: unmount it first.") << false;
    QJsonObject unreadName = plain;
    unreadName.insert("mounted", storageMount(" spaced.iso", "Disk"));
    QTest::newRow("a name not read in the drive")
        << unreadName << QStringLiteral("big.iso")
        << QStringLiteral("busy: spaced.iso is in its drive, by a name Zorv does not read as one of its images, so it "
                          "may be big.iso: unmount it first.")
        << false;
    QJsonObject refused = plain;
    refused.insert("fail", QJsonObject{{"deleteStorageFile", "permission denied"}});
    QTest::newRow("refused by the JetKVM") << refused << QStringLiteral("edge.iso")
                                           << QStringLiteral("action_failed: permission denied") << true;
}

void TestJetKvmMedia::deletions()
{
    QFETCH(QJsonObject, media);
    QFETCH(QString, image);
    QFETCH(QString, answer);
    QFETCH(bool, sent);
    QVERIFY(rig.set({{"media", media}}));
    const auto device = rig.device();
    const Result<MediaDone> done = deleted(*device, image);
    QCOMPARE(done.ok() ? QStringLiteral("ok: ") + done->note : said(done), answer);
    QCOMPARE(rig.callsOf(QStringLiteral("deleteStorageFile")).size(), sent ? 1 : 0);
    if (done.ok() && sent) {
        const Result<MediaList> list = listed(*device);
        QVERIFY(list.ok());
        for (const auto& left : list->images)
            QVERIFY(left.id != image);
    }
}

QTEST_GUILESS_MAIN(TestJetKvmMedia)
#include "tst_jetkvm_media.moc"
