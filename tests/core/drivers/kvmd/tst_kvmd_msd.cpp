// Readers of kvmd's drive state and of its answers to drive changes, and its image names.
#include "core/drivers/kvmd/kvmd_msd.h"
#include "core/wall/media_records.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"
#include "support/json_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

using namespace zorv::core;
using namespace zorv::core::kvmd;

namespace {

QJsonObject object(const QByteArray& json)
{
    return zorv::test::jsonObjectOf(json);
}

const QString device = QStringLiteral("https://kvm.test");

QString code(const std::optional<zorv::base::Error>& error)
{
    return error ? error->codeText() : QString();
}

} // namespace

class TestKvmdMsd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void imagePaths_data();
    void imagePaths();
    void unreadableNamesGetSteadyMarkers();
    void events_data();
    void events();
    void eventsMergeIntoTheKeptState();
    void refusals_data();
    void refusals();
    void mounted_data();
    void mounted();
    void mountedDigestNeedsAValidName();
    void holds();
    void listing();
    void listingStopsAt2000();
    void spaceAndOffers();
    void failures_data();
    void failures();
    void written();
};

void TestKvmdMsd::imagePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fits");
    QTest::newRow("plain") << "a.iso" << true;
    QTest::newRow("folder with space") << "ISOs/install 12.iso" << true;
    QTest::newRow("brackets") << "(1)" << true;
    QTest::newRow("four segments") << "a/b/c/d" << true;
    QTest::newRow("segment of 200") << QString(200, u'x') + u"/y" << true;
    QTest::newRow("segment of 201") << QString(201, u'x') << false;
    QTest::newRow("hidden") << ".hidden" << false;
    QTest::newRow("trailing dot") << "a." << false;
    QTest::newRow("leading space") << " a" << false;
    QTest::newRow("five segments") << "a/b/c/d/e" << false;
    QTest::newRow("empty segment") << "a//b" << false;
    QTest::newRow("trailing slash") << "a/" << false;
    QTest::newRow("leading slash") << "/a" << false;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("outside ASCII") << QString::fromUtf16(u"\u00e9.iso") << false;
    QTest::newRow("new line") << "a\n" << false;
    QTest::newRow("marker") << unreadNameMarker(QStringLiteral("0123456789abcdef")) << false;
    QTest::newRow("unread drive") << QString::fromUtf16(unreadDriveImage) << false;
}

void TestKvmdMsd::imagePaths()
{
    QFETCH(QString, name);
    QFETCH(bool, fits);
    QCOMPARE(isImagePath(name), fits);
}

void TestKvmdMsd::unreadableNamesGetSteadyMarkers()
{
    const QJsonValue bad = object(R"({"name":"../x","size":3})");
    const QString marker = imageName(bad);
    QVERIFY(isUnreadName(marker));
    QCOMPARE(marker.size(), QStringLiteral("(name not read: )/").size() + 16);
    QCOMPARE(imageName(object(R"({"size":3,"name":"../x"})")), marker); // one value, one marker
    QVERIFY(imageName(QJsonValue(QStringLiteral("a.iso"))) != marker);  // a text is no image object
    QVERIFY(isUnreadName(imageName(QJsonValue(QStringLiteral("a.iso")))));
    QVERIFY(isUnreadName(imageName(QJsonValue())));
    QCOMPARE(imageName(object(R"({"name":"ISOs/a.iso"})")), QStringLiteral("ISOs/a.iso"));
}

void TestKvmdMsd::events_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("taken");
    const QByteArray good = R"({"event_type":"msd","event":{"busy":true}})";
    QTest::newRow("msd") << good << true;
    QTest::newRow("other type") << QByteArray(R"({"event_type":"atx_state","event":{"x":"msd"}})") << false;
    QTest::newRow("event not an object") << QByteArray(R"({"event_type":"msd","event":[1]})") << false;
    QTest::newRow("not JSON") << QByteArray(R"("msd" {)") << false;
    QByteArray padded = good;
    padded.insert(1, QByteArray(262144 - good.size(), ' '));
    QTest::newRow("262144 bytes") << padded << true;
    padded.insert(1, ' ');
    QTest::newRow("262145 bytes") << padded << false;
}

void TestKvmdMsd::events()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, taken);
    const auto event = msdEvent(message);
    QCOMPARE(event.has_value(), taken);
    if (taken)
        QCOMPARE(event->value("busy"), QJsonValue(true));
}

void TestKvmdMsd::eventsMergeIntoTheKeptState()
{
    const QJsonObject whole = object(R"({"enabled":true,"online":true,"busy":false,"extra":1,
        "drive":{"connected":false},"storage":{"images":{"a.iso":{"size":1}},"parts":{"":{"free":5}},"x":2}})");
    const QJsonObject kept = msdState(whole);
    QVERIFY(!kept.contains("extra"));
    QCOMPARE(kept.value("storage").toObject().keys(), QStringList({"images", "parts"}));

    QVERIFY(!applyMsdEvent(std::nullopt, object(R"({"busy":true})"))); // a partial event starts nothing
    QCOMPARE(applyMsdEvent(std::nullopt, whole), kept);

    auto busy = applyMsdEvent(kept, object(R"({"busy":true})"));
    QVERIFY(busy);
    QJsonObject expected = kept;
    expected.insert("busy", true);
    QCOMPARE(*busy, expected);

    const auto parts = applyMsdEvent(kept, object(R"({"storage":{"parts":{"":{"free":9}}}})"));
    QVERIFY(parts);
    QCOMPARE(freeSpace(*parts), 9);
    QCOMPARE(parts->value("storage").toObject().value("images"), kept.value("storage").toObject().value("images"));

    const auto replaced = applyMsdEvent(kept, object(R"({"online":false,"enabled":true})"));
    QVERIFY(replaced);
    QCOMPARE(*replaced, object(R"({"online":false,"enabled":true})"));
}

void TestKvmdMsd::refusals_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("start");
    QTest::newRow("usable") << QByteArray(R"({"enabled":true,"online":true,"busy":false})") << "" << "";
    QTest::newRow("off") << QByteArray(R"({"enabled":false,"online":true})") << "no_virtual_media"
                         << "The KVM's own drive is switched off";
    QTest::newRow("enabled not a bool") << QByteArray(R"({"enabled":1,"online":true})") << "no_virtual_media" << "";
    QTest::newRow("offline") << QByteArray(R"({"enabled":true})") << "action_failed"
                             << "The KVM says its drive is not there";
    QTest::newRow("busy") << QByteArray(R"({"enabled":true,"online":true,"busy":true})") << "busy"
                          << "The KVM's drive is busy";
    QTest::newRow("busy a text, sharing on")
        << QByteArray(R"({"enabled":true,"online":true,"busy":"true","drive_partition":{"connected":true}})")
        << "action_failed" << "The KVM's File Sharing is on";
}

void TestKvmdMsd::refusals()
{
    QFETCH(QByteArray, state);
    QFETCH(QString, code);
    QFETCH(QString, start);
    const auto refusal = driveRefusal(object(state));
    QCOMPARE(::code(refusal), code);
    if (refusal)
        QVERIFY2(refusal->messageText().startsWith(start), qPrintable(refusal->messageText()));
}

void TestKvmdMsd::mounted_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("unreadImage");
    QTest::newRow("cd") << QByteArray(R"({"enabled":true,"drive":{"connected":true,"cdrom":true,"rw":true,
        "image":{"name":"a.iso"}}})") << true << "cd" << "a.iso" << true << false;
    QTest::newRow("flash rw") << QByteArray(R"({"enabled":true,"drive":{"connected":true,"cdrom":false,"rw":true,
        "image":{"name":"a.img"}}})") << true << "flash" << "a.img" << false << false;
    QTest::newRow("flash rw missing") << QByteArray(R"({"enabled":true,"drive":{"connected":true,
        "image":{"name":"a.img"}}})") << true << "flash" << "a.img" << false << false;
    QTest::newRow("flash read-only") << QByteArray(R"({"enabled":true,"drive":{"connected":true,"rw":false,
        "image":{"name":"a.img"}}})") << true << "flash" << "a.img" << true << false;
    QTest::newRow("not connected") << QByteArray(R"({"enabled":true,"drive":{"connected":false,
        "image":{"name":"a.iso"}}})") << false << "" << "" << false << false;
    QTest::newRow("switched off") << QByteArray(R"({"enabled":false,"drive":{"connected":true,
        "image":{"name":"a.iso"}}})") << false << "" << "" << false << false;
    QTest::newRow("no drive") << QByteArray(R"({"enabled":true,"drive":null})") << false << "" << "" << false
                              << false;
    QTest::newRow("connected missing") << QByteArray(R"({"enabled":true,"drive":{"image":{"name":"a.iso"}}})") << true
                                       << ""
                                       << "what is in its drive, which the KVM does not say in a shape Zorv reads"
                                       << false << false;
    QTest::newRow("drive a text") << QByteArray(R"({"enabled":true,"drive":"cd"})") << true << ""
                                  << "what is in its drive, which the KVM does not say in a shape Zorv reads"
                                  << false << false;
    QTest::newRow("bad name shown") << QByteArray(R"({"enabled":true,"drive":{"connected":true,
        "image":{"name":"../x\u0007y"}}})") << true << "flash" << "../x y" << false << true;
    QTest::newRow("no name") << QByteArray(R"({"enabled":true,"drive":{"connected":true,"image":null}})") << true
                             << "flash" << "an image" << false << true;
}

void TestKvmdMsd::mounted()
{
    QFETCH(QByteArray, state);
    QFETCH(bool, present);
    QFETCH(QString, drive);
    QFETCH(QString, name);
    QFETCH(bool, readOnly);
    QFETCH(bool, unreadImage);
    const RememberedDigests digests;
    const auto mounted = mountedMedia(object(state), digests, device);
    QCOMPARE(mounted.has_value(), present);
    if (!present)
        return;
    QCOMPARE(mounted->drive, drive);
    QCOMPARE(mounted->name, name);
    QCOMPARE(mounted->read_only, readOnly);
    QCOMPARE(isUnreadName(mounted->image), unreadImage);
    if (drive.isEmpty())
        QCOMPARE(mounted->image, QString::fromUtf16(unreadDriveImage));
    else if (!unreadImage)
        QCOMPARE(mounted->image, name);
    QCOMPARE(unknownMounted(*mounted), unreadImage && name == u"an image");
}

void TestKvmdMsd::mountedDigestNeedsAValidName()
{
    RememberedDigests digests;
    digests.remember(device, QStringLiteral("a.iso"), QStringLiteral("ab"), 700000, 12.0);
    const auto state = [](const char* name, const char* size) {
        return object(QByteArray(R"({"enabled":true,"drive":{"connected":true,"cdrom":true,"image":{"name":")")
                      + name + R"(","size":)" + size + R"(,"mod_ts":12}}})");
    };
    QCOMPARE(mountedMedia(state("a.iso", "700000"), digests, device)->sha256, QStringLiteral("ab"));
    QCOMPARE(mountedMedia(state("a.iso", "700000.5"), digests, device)->sha256, QString());
    QCOMPARE(mountedMedia(state("a.iso", "700000"), digests, QStringLiteral("https://other"))->sha256, QString());
}

void TestKvmdMsd::holds()
{
    auto holds = driveHolds(object(R"({"enabled":true,"drive":{"connected":false,"cdrom":false,"rw":false,
        "image":{"name":"../not checked"}}})"));
    QVERIFY(holds);
    QCOMPARE(holds->name, QStringLiteral("../not checked"));
    QCOMPARE(holds->drive, QStringLiteral("flash"));
    QVERIFY(holds->readOnly);
    QVERIFY(!holds->connected);
    QVERIFY(!driveHolds(object(R"({"enabled":true,"drive":{"image":{"name":"a"}}})")));
    QVERIFY(!driveHolds(object(R"({"enabled":true,"drive":{"connected":true,"image":null}})")));

    QCOMPARE(driveImage(object(R"({"drive":{"image":{"name":"a.iso"}}})")), QStringLiteral("a.iso"));
    QVERIFY(!driveImage(object(R"({"drive":{"image":null}})")));
    QVERIFY(isUnreadName(*driveImage(object(R"({"drive":{"image":{"name":7}}})"))));
}

void TestKvmdMsd::listing()
{
    RememberedDigests digests;
    digests.remember(device, QStringLiteral("b.iso"), QStringLiteral("bb"), 10, 5.0);
    digests.remember(device, QStringLiteral("c.iso"), QStringLiteral("cc"), 10, std::nullopt);
    const QJsonObject state = object(R"({"storage":{"images":{
        "c.iso":{"size":10,"mod_ts":5},
        "B.iso":{"size":1.5,"complete":true},
        "b.iso":{"size":10,"complete":true,"mod_ts":5},
        "a.iso":{"size":-1,"complete":true},
        "big":{"size":1125899906842625,"complete":true},
        ".bad":{"size":1,"complete":true}}}})");
    const ImageListing listed = listImages(state, digests, device);
    QStringList names;
    for (const MediaImage& image : listed.images)
        names << image.name;
    QCOMPARE(names.size(), 5);
    QCOMPARE(names.first(), QStringLiteral("a.iso"));
    QCOMPARE(names.last(), QStringLiteral("c.iso"));
    QCOMPARE(listed.leftOut, 1);
    QVERIFY(listed.whole);
    for (const MediaImage& image : listed.images) {
        QCOMPARE(image.id, image.name);
        if (image.name == u"b.iso") {
            QCOMPARE(image.sha256, QStringLiteral("bb"));
            QCOMPARE(image.size, 10);
            QVERIFY(!image.partial);
        } else if (image.name == u"c.iso") {
            QVERIFY(image.partial); // "complete" missing: no digest, even a remembered one
            QCOMPARE(image.sha256, QString());
        } else {
            QVERIFY(!image.size); // 1.5, -1 and 2^50 + 1 are no sizes
        }
    }
    QCOMPARE(imageComplete(state, QStringLiteral("b.iso")), true);
    QVERIFY(!imageComplete(state, QStringLiteral("c.iso")));
    QCOMPARE(imageModTs(state, QStringLiteral("b.iso")), 5.0);

    const ImageListing notObjects = listImages(object(R"({"storage":{"images":{"a":1,"b":{}}}})"), digests, device);
    QCOMPARE(notObjects.images.size(), 1);
    QCOMPARE(notObjects.leftOut, 1);
    QVERIFY(!notObjects.whole);
    QVERIFY(!listImages(object(R"({"storage":{"images":[]}})"), digests, device).whole);
    QVERIFY(!listImages(QJsonObject(), digests, device).whole);
}

void TestKvmdMsd::listingStopsAt2000()
{
    QJsonObject images;
    for (int n = 2000; n >= 0; --n)
        images.insert(QStringLiteral("image %1").arg(n, 4, 10, QLatin1Char('0')), QJsonObject{{"complete", true}});
    const ImageListing listed =
        listImages(QJsonObject{{"storage", QJsonObject{{"images", images}}}}, RememberedDigests(), device);
    QCOMPARE(listed.images.size(), 2000);
    QCOMPARE(listed.leftOut, 1);
    QVERIFY(!listed.whole);
    QVERIFY(std::is_sorted(listed.images.begin(), listed.images.end(),
                           [](const MediaImage& a, const MediaImage& b) { return a.name < b.name; }));
    const auto error = listingNotWhole(QStringLiteral("not every image on it may be shown here"));
    QCOMPARE(error.codeText(), QStringLiteral("bad_response"));
    QVERIFY(error.messageText().contains(u"longer than the 2,000 images Zorv reads), so not every image"));
}

void TestKvmdMsd::spaceAndOffers()
{
    const QJsonObject state =
        object(R"({"enabled":true,"storage":{"parts":{"":{"size":1152921504606846976,"free":100},"x":{"free":1}}}})");
    QCOMPARE(freeSpace(state), 100);
    QCOMPARE(partSize(state), std::int64_t(1) << 60);
    QVERIFY(!freeSpace(object(R"({"storage":{"parts":{"":{"free":-1}}}})")));
    QVERIFY(!partSize(object(R"({"storage":{"parts":{"":{"size":2305843009213693952}}}})")));

    const auto offers = mediaOffers(state, true);
    QVERIFY(offers);
    QCOMPARE(offers->drives, QStringList({"cd", "flash"}));
    QCOMPARE(offers->writable, QStringList({"flash"}));
    QVERIFY(offers->boot.isEmpty());
    QVERIFY(offers->restart && offers->upload && offers->deletes && !offers->drops_input);
    QCOMPARE(offers->where, QStringLiteral("device"));
    QVERIFY(!mediaOffers(state, false)->restart);
    QVERIFY(!mediaOffers(object(R"({"enabled":"yes"})"), true));
    QVERIFY(!mediaOffers(QJsonObject(), true));
}

void TestKvmdMsd::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("409 empty") << 409 << QByteArray() << "busy"
                               << "The KVM's drive is busy with something else: try again in a moment";
    QTest::newRow("409 said") << 409 << QByteArray(R"({"result":{"error_msg":"Performing another operation"}})")
                              << "busy" << "The KVM's drive is busy with something else: Performing another operation";
    QTest::newRow("500 bare") << 500 << QByteArray("<html>") << "action_failed"
                              << "The KVM did not connect its drive (HTTP 500)";
    QTest::newRow("500 long") << 500 << (R"({"result":{"error_msg":")" + QByteArray(300, 'e') + R"("}})")
                              << "action_failed" << "The KVM did not connect its drive: " + QString(200, u'e');
    QByteArray huge = R"({"result":{"error_msg":"x"},"pad":")" + QByteArray(2097152, 'p') + R"("})";
    QTest::newRow("over 2 MiB") << 400 << huge << "action_failed" << "The KVM did not connect its drive (HTTP 400)";
}

void TestKvmdMsd::failures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const auto error = msdFailure(status, body, QStringLiteral("connect its drive"));
    QCOMPARE(error.codeText(), code);
    QCOMPARE(error.messageText(), message);
}

void TestKvmdMsd::written()
{
    QCOMPARE(writtenBytes(R"({"ok":true,"result":{"image":{"name":"a","written":4194305}}})"), 4194305);
    QVERIFY(!writtenBytes(R"({"result":{"image":{"written":-1}}})"));
    QVERIFY(!writtenBytes(R"({"result":{"image":{"written":"5"}}})"));
    QVERIFY(!writtenBytes("not json"));
    QCOMPARE(msdMessage(R"({"result":{"error_msg":12}})"), QStringLiteral("12"));
}

QTEST_GUILESS_MAIN(TestKvmdMsd)
#include "tst_kvmd_msd.moc"
