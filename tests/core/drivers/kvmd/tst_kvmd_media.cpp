// The virtual media of KvmdDevice against the fake kvmd: every change read back, another
// client of the KVM changing the drive between two requests, and uploads of real files with
// their progress, stop, space checks and clean-up.
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/wall/media_records.h"
#include "core/wall/remembered_digests.h"
#include "support/kvmd_media_rig.h"
#include "support/kvmd_rig.h"

#include <QtTest/QTest>

using zorv::base::Result;
using namespace zorv::core;
using namespace zorv::test;

namespace {

QString text(const Result<MediaDone>& got)
{
    if (!got.ok())
        return got.error().codeText() + u": " + got.error().messageText();
    return u"done: " + got->note;
}

Result<MediaList> listOf(KvmdDevice& device)
{
    return awaited<MediaList>([&](auto answer) { device.askMedia(std::move(answer)); });
}

Result<MediaDone> mounted(KvmdDevice& device, const MediaMount& mount)
{
    return awaited<MediaDone>([&](auto answer) { device.mountMedia(mount, std::move(answer)); });
}

QJsonObject image(qint64 size, bool complete = true)
{
    return {{"size", size}, {"complete", complete}, {"mod_ts", 1700000000.5}};
}

MediaMount mountOf(const QString& image, const QString& drive, bool writable = false)
{
    MediaMount mount;
    mount.image = image;
    mount.machine = QStringLiteral("Server A");
    mount.drive = drive;
    mount.writable = writable;
    mount.boot = QStringLiteral("none");
    return mount;
}

} // namespace

class TestKvmdMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void listsTheDriveAndItsStorage();
    void listingSaysWhatItCouldNotRead();
    void mounts_data();
    void mounts();
    void anotherClientChangesTheDriveMidMount_data();
    void anotherClientChangesTheDriveMidMount();
    void mountsWithARestart_data();
    void mountsWithARestart();
    void unmounts_data();
    void unmounts();
    void deletes_data();
    void deletes();
    void anotherClientUndoesAChange_data();
    void anotherClientUndoesAChange();
    void eventsOfTheDriveAreKept();

private:
    std::unique_ptr<KvmdMediaRig> rig;
};

void TestKvmdMedia::init()
{
    rig = std::make_unique<KvmdMediaRig>();
    QVERIFY2(rig->start(), qPrintable(rig->trouble()));
}

void TestKvmdMedia::cleanup()
{
    rig.reset();
}

void TestKvmdMedia::listsTheDriveAndItsStorage()
{
    rig->set({{"size", 10000000},
              {"images", QJsonObject{{"b.iso", image(700000)}, {"A.img", image(5000)}, {"c.iso", image(10, false)}}},
              {"drive", QJsonObject{{"image", "b.iso"}, {"cdrom", true}, {"connected", true}}}});
    const auto listed = listOf(rig->device());
    QVERIFY(listed.ok());
    QStringList names;
    for (const MediaImage& one : listed->images)
        names << one.name + (one.partial ? u" (partial)" : u"");
    QCOMPARE(names, QStringList({"A.img", "b.iso", "c.iso (partial)"}));
    QVERIFY(listed->whole);
    QVERIFY(listed->notes.isEmpty());
    QCOMPARE(listed->size, 10000000);
    QCOMPARE(listed->free, 10000000 - 705010);
    QVERIFY(listed->mounted);
    QCOMPARE(listed->mounted->image, QStringLiteral("b.iso"));
    QCOMPARE(listed->mounted->drive, QStringLiteral("cd"));
    QCOMPARE(listed->offers.drives, QStringList({"cd", "flash"}));
    QVERIFY(!listed->uploading);

    rig->set({{"enabled", false}});
    const auto off = listOf(rig->device());
    QVERIFY(!off.ok());
    QCOMPARE(off.error().codeText(), QStringLiteral("no_virtual_media"));
}

void TestKvmdMedia::listingSaysWhatItCouldNotRead()
{
    rig->set({{"busy", true}, {"bad_state", QJsonObject{{"enabled", true}, {"online", true}, {"busy", true},
                                                        {"storage", QJsonObject{{"images", QJsonObject{
                                                                                    {"a.iso", image(1)},
                                                                                    {"b.iso", "not an object"}}}}}}}});
    const auto listed = listOf(rig->device());
    QVERIFY(listed.ok());
    QCOMPARE(listed->images.size(), 1);
    QVERIFY(!listed->whole);
    QCOMPARE(listed->notes.size(), 2);
    QVERIFY(listed->notes[0].startsWith(u"The KVM's drive is busy"));
    QVERIFY(listed->notes[1].endsWith(u"so not every image on it may be shown here: look at it on its own page"));
}

void TestKvmdMedia::mounts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<QString>("mountedBefore"); // "" nothing, else "name drive"
    QTest::addColumn<QString>("answer");        // start of the answer
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("connected");

    const QStringList none;
    QTest::newRow("cd") << "big.iso" << "cd" << false << "none" << "" << "done: "
                        << QStringList{"/api/msd/set_params?image=big.iso&cdrom=1&rw=0",
                                       "/api/msd/set_connected?connected=1"}
                        << true;
    QTest::newRow("flash writable") << "small.img" << "flash" << true << "none" << "" << "done: "
                                    << QStringList{"/api/msd/set_params?image=small.img&cdrom=0&rw=1",
                                                   "/api/msd/set_connected?connected=1"}
                                    << true;
    QTest::newRow("plus in the name") << "a+b.iso" << "flash" << false << "none" << "" << "done: "
                                      << QStringList{"/api/msd/set_params?image=a%2Bb.iso&cdrom=0&rw=0",
                                                     "/api/msd/set_connected?connected=1"}
                                      << true;
    QTest::newRow("cd of 614400") << "edge.iso" << "cd" << false << "none" << "" << "done: "
                                  << QStringList{"/api/msd/set_params?image=edge.iso&cdrom=1&rw=0",
                                                 "/api/msd/set_connected?connected=1"}
                                  << true;
    QTest::newRow("cd too small") << "small.img" << "cd" << false << "none" << ""
                                  << "invalid: small.img is 614,399 bytes, and a CD-ROM drive takes an image of "
                                     "614,400 bytes at least"
                                  << none << false;
    QTest::newRow("writable cd") << "big.iso" << "cd" << true << "none" << ""
                                 << "invalid: Server A takes an image as a CD-ROM drive read-only, and only so" << none
                                 << false;
    QTest::newRow("disk") << "big.iso" << "disk" << false << "none" << ""
                          << "invalid: Server A takes no image as a disk" << none << false;
    QTest::newRow("boot once") << "big.iso" << "cd" << false << "once" << ""
                               << "invalid: Server A cannot be told to start from an image that way" << none << false;
    QTest::newRow("not an image path") << "../big.iso" << "cd" << false << "none" << ""
                                       << "invalid: That is not an image of the KVM's that Zorv lists" << none
                                       << false;
    QTest::newRow("not listed") << "gone.iso" << "cd" << false << "none" << ""
                                << "changed: gone.iso is not on the KVM's own storage any more" << none << false;
    QTest::newRow("partial") << "cut.iso" << "cd" << false << "none" << ""
                             << "changed: cut.iso is not on the KVM whole" << none << false;
    QTest::newRow("mounted so already") << "big.iso" << "cd" << false << "none" << "big.iso cd"
                                        << "done: It was mounted so already." << none << true;
    QTest::newRow("mounted read-only, writable asked") << "small.img" << "flash" << true << "none"
                                                       << "small.img flash"
                                                       << "changed: small.img is mounted on it now: unmount it first."
                                                       << none << true;
    QTest::newRow("another mounted") << "big.iso" << "cd" << false << "none" << "small.img flash"
                                     << "changed: small.img is mounted on it now: unmount it first." << none << true;
}

void TestKvmdMedia::mounts()
{
    QFETCH(QString, name);
    QFETCH(QString, drive);
    QFETCH(bool, writable);
    QFETCH(QString, boot);
    QFETCH(QString, mountedBefore);
    QFETCH(QString, answer);
    QFETCH(QStringList, changes);
    QFETCH(bool, connected);
    QJsonObject held{{"connected", !mountedBefore.isEmpty()}};
    if (!mountedBefore.isEmpty()) {
        held.insert("image", mountedBefore.section(u' ', 0, 0));
        held.insert("cdrom", mountedBefore.section(u' ', 1) == u"cd");
        held.insert("rw", false);
    }
    rig->set({{"images", QJsonObject{{"big.iso", image(700000)}, {"small.img", image(614399)},
                                     {"edge.iso", image(614400)}, {"a+b.iso", image(4096)},
                                     {"cut.iso", image(700000, false)}}},
              {"drive", held}});
    MediaMount asked = mountOf(name, drive, writable);
    asked.boot = boot;
    listOf(rig->device()); // the ways come from a drive state read before
    const auto got = mounted(rig->device(), asked);
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got)));
    QCOMPARE(rig->changes(), changes);
    const QJsonObject now = rig->state().value("drive").toObject();
    QCOMPARE(now.value("connected").toBool(), connected);
    if (got.ok()) {
        QVERIFY(got->mounted);
        QCOMPARE(got->mounted->image, name);
        QCOMPARE(got->mounted->drive, drive);
        QCOMPARE(got->mounted->read_only, !writable);
        QCOMPARE(now.value("image").toObject().value("name").toString(), name);
    }
}

void TestKvmdMedia::anotherClientChangesTheDriveMidMount_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("connected");
    QTest::newRow("connects its own image after the choice")
        << "POST /api/msd/set_params"
        << QJsonObject { { "drive", QJsonObject { { "image", "other.iso" }, { "connected", true } } } }
        << "changed: other.iso was connected to the KVM's drive by another client of the KVM meanwhile, not by this "
           "mount, which connected nothing"
        << true;
    QTest::newRow("chooses another image after the choice")
        << "POST /api/msd/set_params" << QJsonObject{{"drive", QJsonObject{{"image", "other.iso"}}}}
        << "changed: The KVM's drive does not have big.iso chosen as it was asked" << false;
    QTest::newRow("swaps the image as it is connected")
        << "POST /api/msd/set_connected" << QJsonObject{{"drive", QJsonObject{{"image", "other.iso"}}}}
        << "changed: other.iso, which another client of the KVM chose for its drive meanwhile, was connected by this "
           "mount in place of big.iso, and was taken out again: nothing is mounted (it is chosen for its drive there "
           "still). Look at it on its own page."
        << false;
    QTest::newRow("makes it writable as it is connected")
        << "POST /api/msd/set_connected" << QJsonObject{{"drive", QJsonObject{{"cdrom", false}, {"rw", true}}}}
        << "action_failed: The KVM did not mount it as it was asked, and it is not mounted: look at it on its own "
           "page."
        << false;
    QTest::newRow("takes it out as it is connected")
        << "POST /api/msd/set_connected" << QJsonObject{{"drive", QJsonObject{{"connected", false}}}}
        << "action_failed: big.iso was connected, and is not in its drive now" << false;
    QTest::newRow("takes the drive busy")
        << "GET /api/msd" << QJsonObject{{"busy", true}}
        << "busy: The KVM's drive is busy with something else: Performing another operation" << false;
}

void TestKvmdMedia::anotherClientChangesTheDriveMidMount()
{
    QFETCH(QString, after);
    QFETCH(QJsonObject, change);
    QFETCH(QString, answer);
    QFETCH(bool, connected);
    rig->set({{"images", QJsonObject{{"big.iso", image(700000)}, {"other.iso", image(800000)}}}});
    listOf(rig->device());
    rig->fake({{"after", QJsonObject{{"request", after}, {"change", change}}}});
    const auto got = mounted(rig->device(), mountOf("big.iso", "cd"));
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got) + u" / " + rig->log().join(u", ")));
    QCOMPARE(rig->state().value("drive").toObject().value("connected").toBool(), connected);
}

void TestKvmdMedia::mountsWithARestart_data()
{
    QTest::addColumn<bool>("mountedBefore");
    QTest::addColumn<bool>("power");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<bool>("connected");
    const QString tail = QStringLiteral(": pick the KVM's drive in its boot menu where it does not start from it by "
                                        "itself.");
    QTest::newRow("mounted now") << false << true << "done: It was restarted with its reset button" + tail
                                 << "POST /api/atx/click?button=reset" << true;
    // Mounted so already: the restart asked for is still carried out.
    QTest::newRow("mounted so already")
        << true << true << "done: It was mounted so already. It was restarted with its reset button" + tail
        << "POST /api/atx/click?button=reset" << true;
    // The board says off while the screen shows a picture: the power action would press
    // nothing, so no restart is offered, and a mount that asks for one is refused whole.
    QTest::newRow("the restart refused")
        << false << false << "invalid: Server A cannot be restarted from here" << "" << false;
}

void TestKvmdMedia::mountsWithARestart()
{
    QFETCH(bool, mountedBefore);
    QFETCH(bool, power);
    QFETCH(QString, answer);
    QFETCH(QString, pressed);
    QFETCH(bool, connected);
    rig->set({{"images", QJsonObject{{"big.iso", image(700000)}}},
              {"drive", QJsonObject{{"image", "big.iso"}, {"cdrom", true}, {"connected", mountedBefore}}}});
    rig->exchange(QStringLiteral("/fake/board"), {{"power", power}});
    // A look finds the power board, which offers the restart.
    rig->device().look();
    QVERIFY(waitUntil([&] { return rig->device().status().atx.enabled; }));
    listOf(rig->device()); // the ways come from a drive state read before
    // Offered where its press would go; a mount that asks for it all the same is refused.
    QCOMPARE(rig->device().mediaWays()->restart, power);
    MediaMount asked = mountOf("big.iso", "cd");
    asked.restart = true;
    const auto got = mounted(rig->device(), asked);
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got)));
    if (got.ok())
        QVERIFY(got->mounted && got->mounted->image == u"big.iso");
    const QStringList clicks = rig->requests().filter(u"/api/atx/click");
    QCOMPARE(clicks, pressed.isEmpty() ? QStringList() : QStringList{pressed});
    QCOMPARE(rig->state().value("drive").toObject().value("connected").toBool(), connected);
}

void TestKvmdMedia::unmounts_data()
{
    QTest::addColumn<QString>("inDrive");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("connected");
    QTest::newRow("taken out") << "a.iso" << false << "a.iso" << "done: " << false;
    QTest::newRow("nothing mounted") << "" << false << "a.iso" << "done: nothing was mounted" << false;
    QTest::newRow("another mounted") << "b.iso" << false << "a.iso"
                                     << "changed: b.iso is mounted on it now, and not a.iso: nothing was taken out."
                                     << true;
    QTest::newRow("busy") << "a.iso" << true << "a.iso" << "busy: The KVM's drive is busy" << true;
}

void TestKvmdMedia::unmounts()
{
    QFETCH(QString, inDrive);
    QFETCH(bool, busy);
    QFETCH(QString, asked);
    QFETCH(QString, answer);
    QFETCH(bool, connected);
    rig->set({{"images", QJsonObject{{"a.iso", image(700000)}, {"b.iso", image(700000)}}},
              {"busy", busy},
              {"drive", QJsonObject{{"image", inDrive.isEmpty() ? QJsonValue() : QJsonValue(inDrive)},
                                    {"connected", !inDrive.isEmpty()}}}});
    listOf(rig->device());
    const auto got = awaited<MediaDone>([&](auto done) { rig->device().unmountMedia(asked, std::move(done)); });
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got)));
    QCOMPARE(rig->state().value("drive").toObject().value("connected").toBool(), connected);
    if (got.ok())
        QVERIFY(!got->mounted);
}

void TestKvmdMedia::deletes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mounted");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("gone");
    QTest::newRow("deleted") << "a+b.iso" << "" << "done: " << true;
    QTest::newRow("not there any more") << "gone.iso" << "" << "done: it was not on the KVM any more" << true;
    QTest::newRow("mounted") << "a+b.iso" << "a+b.iso" << "busy: a+b.iso is mounted: unmount it first." << false;
    QTest::newRow("not an image path") << "a/../b" << "" << "invalid: That is not an image" << true;
}

void TestKvmdMedia::deletes()
{
    QFETCH(QString, name);
    QFETCH(QString, mounted);
    QFETCH(QString, answer);
    QFETCH(bool, gone);
    const QString device = rig->deviceText();
    rememberDigest(device, name, QStringLiteral("ab"), 700000, 1700000000.5);
    rig->set({{"images", QJsonObject{{"a+b.iso", image(700000)}}},
              {"drive", QJsonObject{{"image", mounted.isEmpty() ? QJsonValue() : QJsonValue(mounted)},
                                    {"connected", !mounted.isEmpty()}}}});
    const auto got = awaited<MediaDone>([&](auto done) { rig->device().deleteMedia(name, std::move(done)); });
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got)));
    QCOMPARE(!rig->state().value("storage").toObject().value("images").toObject().contains(name), gone);
    if (got.ok() && got->note.isEmpty())
        QCOMPARE(recallDigest(device, name, 700000, 1700000000.5), QString());
}

void TestKvmdMedia::anotherClientUndoesAChange_data()
{
    QTest::addColumn<bool>("unmount"); // else delete
    QTest::addColumn<QString>("after");
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<QString>("answer");
    QTest::newRow("connects the drive again after the unmount")
        << true << "POST /api/msd/set_connected" << QJsonObject{{"drive", QJsonObject{{"connected", true}}}}
        << "action_failed: The KVM says the image is still in its drive: look at it on its own page.";
    QTest::newRow("writes the image again after the delete")
        << false << "POST /api/msd/remove" << QJsonObject{{"images", QJsonObject{{"a.iso", image(700000)}}}}
        << "action_failed: The KVM says the image is still on its storage: look at it on its own page.";
    QTest::newRow("the drive unreadable after the delete")
        << false << "POST /api/msd/remove" << QJsonObject{{"bad_state", "not an object"}}
        << "bad_response: The KVM did not say how its drive is";
    QTest::newRow("the list unreadable after the delete")
        << false << "POST /api/msd/remove"
        << QJsonObject{{"bad_state", QJsonObject{{"enabled", true}, {"online", true},
                                                 {"storage", QJsonObject{{"images", "not an object"}}}}}}
        << "bad_response: The KVM's list of its own storage could not be read whole (it is in no shape Zorv reads, "
           "or longer than the 2,000 images Zorv reads), so whether a.iso is gone is not known: look at it on its "
           "own page.";
}

void TestKvmdMedia::anotherClientUndoesAChange()
{
    QFETCH(bool, unmount);
    QFETCH(QString, after);
    QFETCH(QJsonObject, change);
    QFETCH(QString, answer);
    rig->set({{"images", QJsonObject{{"a.iso", image(700000)}}},
              {"drive", QJsonObject{{"image", "a.iso"}, {"connected", unmount}}}});
    listOf(rig->device());
    rig->fake({{"after", QJsonObject{{"request", after}, {"change", change}}}});
    const QString name = QStringLiteral("a.iso");
    const auto got = awaited<MediaDone>([&](auto done) {
        if (unmount)
            rig->device().unmountMedia(name, std::move(done));
        else
            rig->device().deleteMedia(name, std::move(done));
    });
    QVERIFY2(text(got).startsWith(answer), qPrintable(text(got)));
}

void TestKvmdMedia::eventsOfTheDriveAreKept()
{
    KvmdDevice& device = rig->device();
    QVERIFY(!device.mediaWays());
    QVERIFY(!device.takeDriveEvent(R"({"event_type":"atx_state","event":{"enabled":true}})"));
    // A partial event starts nothing; a whole one (with "online") does, and tells the wall.
    QVERIFY(device.takeDriveEvent(R"({"event_type":"msd","event":{"busy":true}})"));
    QVERIFY(!device.mediaWays());
    int told = 0;
    connect(&device, &KvmdDevice::statusChanged, this, [&] { ++told; });
    // This one comes the way the device's event line hands its messages on.
    KvmdDeviceProbe::hear(device, R"({"event_type":"msd","event":{"enabled":true,"online":true,"busy":false,
        "drive":{"connected":true,"cdrom":true,"image":{"name":"a.iso"}},"storage":{"images":{}}}})");
    QVERIFY(device.mediaWays());
    QCOMPARE(told, 1);
    // A partial event merges; only what the card shows changing tells the wall again.
    QVERIFY(device.takeDriveEvent(R"({"event_type":"msd","event":{"busy":true}})"));
    QCOMPARE(told, 1);
    QVERIFY(device.takeDriveEvent(R"({"event_type":"msd","event":{"drive":{"connected":false}}})"));
    QCOMPARE(told, 2);
    QVERIFY(device.mediaWays());
}

QTEST_GUILESS_MAIN(TestKvmdMedia)
#include "tst_kvmd_media.moc"
