// The JetKVM's virtual media against the fake JetKVM and its werift far end: the storage listing
// with its space and drive, and deleting over JSON-RPC with the JetKVM's answers read back, the
// refusals before anything is sent. Mounting and unmounting: tst_jetkvm_mounts.
#include "core/wall/wall_records.h"
#include "support/jetkvm_media_rig.h"

using zorv::base::Result;
using zorv::core::JetKvmDevice;
using zorv::core::MediaDone;
using zorv::core::MediaList;
using namespace zorv::test;


class TestJetKvmMedia : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void theListingShowsImagesSpaceAndDrive();
    void theSpace_data();
    void theSpace();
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
    // The card offers media once a look went well, and shows what is mounted as the connection told it.
    QVERIFY(!device->status().media_offered);
    QVERIFY(lookedAt(*device).error.code.isEmpty());
    QVERIFY(device->status().media_offered);
    // The menus offer the media box by this word.
    QVERIFY(device->status().can->contains(QStringLiteral("media")));
    QCOMPARE(device->status().media, list->mounted);
    QCOMPARE(rig.heard(QStringLiteral("rpc")).filter(QRegularExpression(QStringLiteral("Storage|Virtual"))),
             QStringList({"getVirtualMediaState", "listStorageFiles", "getStorageSpace", "getVirtualMediaState"}));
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
