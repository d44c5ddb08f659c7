// A Proxmox guest's virtual media against the fake Proxmox host: the ISO images of its node's
// storages, the mounts refused before anything changes, the CD-ROM drive's image, and starts
// from it with the boot order rewritten and put back.
#include "core/drivers/proxmox/proxmox_media.h"
#include "core/store/own_kvm.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"
#include "support/proxmox_guest_rig.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;
using zorv::test::ProxmoxGuestRig;

namespace {

const QString debian = QStringLiteral("local:iso/debian-12.7.0-amd64-netinst.iso");

QString said(const base::Result<MediaDone>& result)
{
    return result ? result->note : test::failure(result.error());
}

QStringList namesOf(const MediaList& list)
{
    QStringList names;
    for (const MediaImage& image : list.images)
        names.append(image.where + u'/' + image.name);
    return names;
}

} // namespace

class TestProxmoxMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void listing_data();
    void listing();
    void refusedBeforeAnythingChanges_data();
    void refusedBeforeAnythingChanges();
    void intoTheDriveAndOut();
    void aDriveAdded_data();
    void aDriveAdded();
    void startedOnceAndOrderPutBack();
    void startedUntilUnmounted();
    void onceWithoutAYesToTheStop();
    void startsThatCannotBe_data();
    void startsThatCannotBe();
    void imagesStayOnProxmox();

private:
    std::unique_ptr<ProxmoxGuestRig> guest(qint64 vmid, const QString& node = QStringLiteral("pve1"));
    MediaList list(ProxmoxMedia& media);
    base::Result<MediaDone> mount(ProxmoxMedia& media, MediaMount mount);
    QJsonObject settingsOf(ProxmoxGuestRig& rig);
    void setGuest(qint64 vmid, const QJsonObject& set, const QStringList& remove = {});

    ProxmoxFake fake;
    ProxmoxPace paces;
};

void TestProxmoxMedia::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.trouble()));
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
}

void TestProxmoxMedia::init()
{
    // Every case begins with the host's storages as they came.
    QVERIFY(fake.tell("slow", {{"content_ms", 0}}));
    QVERIFY(fake.tell("storage", {{"node", "pve1"}, {"storage", "local"}, {"fail", false},
                                  {"images", QJsonObject{{"debian-12.7.0-amd64-netinst.iso", 661651456},
                                                         {"ubuntu-24.04-live-server.iso", 2754981888.0}}}}));
    QVERIFY(fake.tell("storage", {{"node", "pve1"}, {"storage", "nfs-iso"}, {"fail", false},
                                  {"images", QJsonObject{{"Alpine-3.20.iso", 63963136}}}}));
    setGuest(101, {{"boot", "order=scsi0;ide2;net0"}, {"ide2", "none,media=cdrom"}});
    QVERIFY(fake.tell("status", {{"vmid", 101}, {"status", "stopped"}}));
}

std::unique_ptr<ProxmoxGuestRig> TestProxmoxMedia::guest(qint64 vmid, const QString& node)
{
    return std::make_unique<ProxmoxGuestRig>(fake.url(), fake.pin(), node, vmid, paces);
}

MediaList TestProxmoxMedia::list(ProxmoxMedia& media)
{
    const auto listed = test::oneAnswer<MediaList>([&](auto answer) { media.askMedia(answer); }, 30000);
    if (!listed) {
        qWarning("%s", qPrintable(test::failure(listed.error())));
        return {};
    }
    return *listed;
}

base::Result<MediaDone> TestProxmoxMedia::mount(ProxmoxMedia& media, MediaMount mount)
{
    if (mount.machine.isEmpty())
        mount.machine = QStringLiteral("build");
    if (mount.drive.isEmpty())
        mount.drive = QStringLiteral("cd");
    if (mount.boot.isEmpty())
        mount.boot = QStringLiteral("none");
    return test::oneAnswer<MediaDone>([&](auto answer) { media.mountMedia(mount, answer); }, 40000);
}

QJsonObject TestProxmoxMedia::settingsOf(ProxmoxGuestRig& rig)
{
    const auto read = test::oneAnswer<QJsonObject>([&](auto answer) { rig.thisGuest(answer); }, 30000);
    return read ? *read : QJsonObject();
}

void TestProxmoxMedia::setGuest(qint64 vmid, const QJsonObject& set, const QStringList& remove)
{
    QVERIFY(fake.tell("config", {{"vmid", vmid}, {"set", set}, {"delete", QJsonArray::fromStringList(remove)}}));
}

void TestProxmoxMedia::listing_data()
{
    QTest::addColumn<QString>("change");    // what the fake is told first
    QTest::addColumn<QStringList>("images"); // storage/name, in the list's order
    QTest::addColumn<QStringList>("unseen");

    const QString inactive = QStringLiteral("cephfs: Proxmox says it is not active");
    QTest::newRow("as the host has them")
        << "" << QStringList{"nfs-iso/Alpine-3.20.iso", "local/debian-12.7.0-amd64-netinst.iso", "local/ubuntu-24.04-live-server.iso"}
        << QStringList{inactive};
    QTest::newRow("names told apart without case, then by storage")
        << "same names" << QStringList{"local/A.iso", "nfs-iso/b.iso", "local/x.iso", "nfs-iso/x.iso"}
        << QStringList{inactive};
    QTest::newRow("one storage's listing fails")
        << "nfs-iso fails" << QStringList{"local/debian-12.7.0-amd64-netinst.iso", "local/ubuntu-24.04-live-server.iso"}
        << QStringList{inactive, "nfs-iso: Proxmox was asked to list the images on nfs-iso and answered HTTP 500: storage 'nfs-iso' is not online"};
    // The whole listing has the time of one request: storages that do not answer in it are named.
    QTest::newRow("storages that do not answer in time")
        << "slow" << QStringList() << QStringList{inactive, "local: ", "nfs-iso: "};
}

void TestProxmoxMedia::listing()
{
    QFETCH(QString, change);
    QFETCH(QStringList, images);
    QFETCH(QStringList, unseen);

    ProxmoxPace quick = paces;
    if (change == u"same names") {
        QVERIFY(fake.tell("storage", {{"node", "pve1"}, {"storage", "local"}, {"images", QJsonObject{{"x.iso", 1}, {"A.iso", 2}}}}));
        QVERIFY(fake.tell("storage", {{"node", "pve1"}, {"storage", "nfs-iso"}, {"images", QJsonObject{{"b.iso", 3}, {"x.iso", 4}}}}));
    }
    if (change == u"nfs-iso fails")
        QVERIFY(fake.tell("storage", {{"node", "pve1"}, {"storage", "nfs-iso"}, {"fail", true}}));
    if (change == u"slow") {
        quick.connect = 1000;
        quick.wait = 1000;
        quick.transfer = 1000;
        QVERIFY(fake.tell("slow", {{"content_ms", 4000}}));
    }
    ProxmoxGuestRig rig(fake.url(), fake.pin(), QStringLiteral("pve1"), 100, quick);
    ProxmoxMedia media(rig, quick);
    const auto before = fake.requestsSeen().size();
    const MediaList listed = list(media);
    QCOMPARE(namesOf(listed), images);
    QCOMPARE(listed.unseen.size(), unseen.size());
    for (qsizetype i = 0; i < unseen.size(); ++i)
        QVERIFY2(listed.unseen.at(i).startsWith(unseen.at(i)), qPrintable(listed.unseen.at(i)));
    QCOMPARE(listed.left_out, 0);
    QCOMPARE(listed.offers, ProxmoxMedia::offers());
    QCOMPARE(listed.listed, ProxmoxMedia::listedFor(fake.url(), 100, QStringLiteral("pve1")));
    QVERIFY(listed.listed != ProxmoxMedia::listedFor(fake.url(), 100, QStringLiteral("pve2")));
    if (change.isEmpty()) {
        QStringList seen;
        for (const auto& [request, token] : fake.requestsSeen().mid(before))
            if (!request.endsWith(u"/version"))
                seen.append(request);
        QCOMPARE(seen, (QStringList{"GET /api2/json/nodes/pve1/qemu/100/config",
                                    "GET /api2/json/nodes/pve1/storage?content=iso&enabled=1",
                                    "GET /api2/json/nodes/pve1/storage/local/content?content=iso",
                                    "GET /api2/json/nodes/pve1/storage/nfs-iso/content?content=iso"}));
    }
}

void TestProxmoxMedia::refusedBeforeAnythingChanges_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("listed"); // "this", "pve2" or empty
    QTest::addColumn<QString>("outcome");

    QTest::newRow("a USB flash drive") << "flash" << false << "none" << false << debian << "this"
                                       << "invalid: build takes no image as a USB flash drive";
    QTest::newRow("a tape") << "tape" << false << "none" << false << debian << "this"
                            << "invalid: build takes no image as that";
    QTest::newRow("writable") << "cd" << true << "none" << false << debian << "this"
                              << "invalid: build takes an image as a CD-ROM drive read-only, and only so";
    QTest::newRow("another start") << "cd" << false << "twice" << false << debian << "this"
                                   << "invalid: build cannot be told to start from an image that way";
    QTest::newRow("a restart without a start from it")
        << "cd" << false << "none" << true << debian << "this"
        << "invalid: A restart that does not start from the image is a power button's: use the power buttons";
    QTest::newRow("no image of Proxmox's") << "cd" << false << "none" << false << "/var/lib/vz/template/iso/x.iso"
                                           << "this" << "invalid: That is not an image of Proxmox's that Zorv lists";
    QTest::newRow("not picked from a list")
        << "cd" << false << "none" << false << debian << ""
        << "changed: The image was not picked from a list of the guest's images: nothing was changed. List them, and "
           "pick it there.";
    QTest::newRow("picked on another node")
        << "cd" << false << "none" << false << debian << "pve2"
        << "changed: The image was picked from the images of another node than the one the guest is on now (pve1): "
           "nothing was changed. List its images again.";
    QTest::newRow("gone from its storage since")
        << "cd" << false << "none" << false << "local:iso/gone.iso" << "this"
        << "changed: gone.iso is not on the storages of the guest's node that the token may see: look again.";
}

void TestProxmoxMedia::refusedBeforeAnythingChanges()
{
    QFETCH(QString, drive);
    QFETCH(bool, writable);
    QFETCH(QString, boot);
    QFETCH(bool, restart);
    QFETCH(QString, image);
    QFETCH(QString, listed);
    QFETCH(QString, outcome);

    const auto rig = guest(101);
    ProxmoxMedia media(*rig, paces);
    const QJsonObject before = settingsOf(*rig);
    const auto seenBefore = fake.requestsSeen().size();
    MediaMount asked;
    asked.image = image;
    asked.drive = drive;
    asked.writable = writable;
    asked.boot = boot;
    asked.restart = restart;
    asked.listed = listed.isEmpty() ? QString() : ProxmoxMedia::listedFor(fake.url(), 101, listed == u"this" ? u"pve1"_qs : listed);
    QCOMPARE(said(mount(media, asked)), outcome);
    QCOMPARE(settingsOf(*rig), before);
    // The checks of the mount itself ask nothing of Proxmox.
    if (outcome.startsWith(u"invalid"))
        QCOMPARE(fake.requestsSeen().size(), seenBefore + 1);
}

void TestProxmoxMedia::intoTheDriveAndOut()
{
    const auto rig = guest(101);
    ProxmoxMedia media(*rig, paces);
    const QString listed = list(media).listed;

    QCOMPARE(said(mount(media, {debian, "build", "cd", false, "none", false, listed})), QString());
    QJsonObject settings = settingsOf(*rig);
    QCOMPARE(settings.value("ide2").toString(), debian + u",media=cdrom");
    QCOMPARE(settings.value("boot").toString(), QStringLiteral("order=scsi0;ide2;net0"));
    QVERIFY(rig->mounted);
    QCOMPARE(rig->mounted->name, QStringLiteral("debian-12.7.0-amd64-netinst.iso"));
    QVERIFY(rig->looksAsked > 0);
    QCOMPARE(list(media).mounted, rig->mounted);

    QCOMPARE(said(mount(media, {debian, "build", "cd", false, "none", false, listed})),
             QStringLiteral("It was in the guest's CD-ROM drive already."));

    // Another hand put another image in: it is not taken out.
    setGuest(101, {{"ide2", "nfs-iso:iso/Alpine-3.20.iso,media=cdrom"}});
    const QString image = rig->mounted->image;
    settingsOf(*rig);
    const auto refused = test::oneAnswer<MediaDone>([&](auto answer) { media.unmountMedia(image, answer); }, 30000);
    QCOMPARE(said(refused), QStringLiteral("changed: Another image is in the guest's CD-ROM drive now (Alpine-3.20.iso): "
                                           "nothing was taken out. Look again."));

    const auto out = test::oneAnswer<MediaDone>([&](auto answer) { media.unmountMedia(rig->mounted->image, answer); }, 30000);
    QCOMPARE(said(out), QString());
    QCOMPARE(settingsOf(*rig).value("ide2").toString(), QStringLiteral("none,media=cdrom"));
    const auto again = test::oneAnswer<MediaDone>([&](auto answer) { media.unmountMedia(image, answer); }, 30000);
    QCOMPARE(said(again), QStringLiteral("nothing was mounted"));
}

void TestProxmoxMedia::aDriveAdded_data()
{
    QTest::addColumn<QStringList>("taken"); // settings keys holding disks
    QTest::addColumn<QString>("outcome");

    QTest::newRow("ide2 and ide0 taken")
        << QStringList{"ide2", "ide0"}
        << "The guest had no CD-ROM drive: one was added (ide1). A running guest has it from its next start by Proxmox.";
    QTest::newRow("every place taken")
        << QStringList{"ide0", "ide1", "ide2", "ide3", "sata0", "sata1", "sata2", "sata3", "sata4", "sata5"}
        << "action_failed: The guest has no CD-ROM drive, and no free place for one (ide0 to ide3, sata0 to sata5): add "
           "one on Proxmox.";
}

void TestProxmoxMedia::aDriveAdded()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, outcome);

    QJsonObject disks;
    for (const QString& key : taken)
        disks.insert(key, QStringLiteral("local-lvm:vm-102-disk-%1,size=4G").arg(key));
    setGuest(102, disks);
    const auto rig = guest(102, QStringLiteral("pve2"));
    ProxmoxMedia media(*rig, paces);
    const QString listed = list(media).listed;
    QCOMPARE(said(mount(media, {debian, "db", "cd", false, "none", false, listed})), outcome);
    if (!outcome.startsWith(u"action_failed"))
        QCOMPARE(settingsOf(*rig).value("ide1").toString(), debian + u",media=cdrom");
    setGuest(102, {{"ide2", "none,media=cdrom"}}, taken.mid(taken.first() == u"ide2" ? 1 : 0) + QStringList{"ide1"});
}

void TestProxmoxMedia::startedOnceAndOrderPutBack()
{
    setGuest(101, {{"boot", "order=scsi0;net0"}, {"ide2", "none,media=cdrom"}});
    QVERIFY(fake.tell("status", {{"vmid", 101}, {"status", "running"}}));
    const auto rig = guest(101);
    ProxmoxMedia media(*rig, paces);
    const QString listed = list(media).listed;

    const auto once = mount(media, {debian, "build", "cd", false, "once", true, listed});
    QCOMPARE(said(once), QStringLiteral("It started from the image. Its next start by Proxmox is from its boot order as "
                                        "before; a restart from inside the guest starts from the image again while it "
                                        "is mounted."));
    // A running guest was stopped, then started; the order began with the drive for that start only.
    QCOMPARE(rig->pressed, (QStringList{"stop", "start"}));
    QCOMPARE(settingsOf(*rig).value("boot").toString(), QStringLiteral("order=scsi0;net0"));
    QCOMPARE(rig->kept, std::nullopt);
    // It started cold with the drive first; the order put back waits for its next cold start, so
    // its own reboot starts it from the image again, as the sentence says.
    QCOMPARE(fake.ask(QStringLiteral("guest/101")).value("booted").toString(), QStringLiteral("order=ide2;scsi0;net0"));
    QCOMPARE(fake.ask(QStringLiteral("guest/101")).value("pending").toArray(), QJsonArray{"boot"});
    QVERIFY(fake.tell("reboot", {{"vmid", 101}}));
    QCOMPARE(fake.ask(QStringLiteral("guest/101")).value("booted").toString(), QStringLiteral("order=ide2;scsi0;net0"));
    const auto seen = fake.requestsSeen();
    QStringList written;
    for (const auto& [request, token] : seen)
        if (request.startsWith(u"PUT /api2/json/nodes/pve1/qemu/101/config"))
            written.append(request);
    QVERIFY(written.size() >= 3);

    // Once more, into the same drive: nothing to write for the image, the order again put back.
    const auto again = mount(media, {debian, "build", "cd", false, "once", true, listed});
    QVERIFY2(said(again).startsWith(u"It was in the guest's CD-ROM drive already. It started from the image."),
             qPrintable(said(again)));
    QCOMPARE(settingsOf(*rig).value("boot").toString(), QStringLiteral("order=scsi0;net0"));
}

void TestProxmoxMedia::startedUntilUnmounted()
{
    QVERIFY(fake.tell("status", {{"vmid", 101}, {"status", "running"}}));
    const auto rig = guest(101);
    rig->machineId = QStringLiteral("proxmox:0123456789abcdef0123456789abcdef");
    ProxmoxMedia media(*rig, paces);
    const QString listed = list(media).listed;

    const auto mounted = mount(media, {debian, "build", "cd", false, "until_unmounted", false, listed});
    QCOMPARE(said(mounted), QStringLiteral("It starts from the image at its next start by Proxmox, until the image is unmounted."));
    QCOMPARE(rig->pressed, QStringList());
    QCOMPARE(settingsOf(*rig).value("boot").toString(), QStringLiteral("order=ide2;scsi0;net0"));
    // The running guest keeps what it started with until its next start by Proxmox.
    QCOMPARE(fake.ask(QStringLiteral("guest/101")).value("booted").toString(), QStringLiteral("order=scsi0;ide2;net0"));
    QCOMPARE(fake.ask(QStringLiteral("guest/101")).value("pending").toArray(), QJsonArray{"boot"});
    QVERIFY(rig->mounted && rig->mounted->first == true);
    QCOMPARE(rig->kept, (BootOrderWas{"scsi0;ide2;net0", "ide2;scsi0;net0", 101, rig->machineId}));

    // The unmount puts the order from before back and forgets it.
    const auto out = test::oneAnswer<MediaDone>([&](auto answer) { media.unmountMedia(rig->mounted->image, answer); }, 30000);
    QCOMPARE(said(out), QString());
    QCOMPARE(settingsOf(*rig).value("boot").toString(), QStringLiteral("order=scsi0;ide2;net0"));
    QCOMPARE(rig->kept, std::nullopt);

    // Mounted again, the order changed by hand meanwhile: the unmount leaves it and forgets the kept one.
    QCOMPARE(said(mount(media, {debian, "build", "cd", false, "until_unmounted", false, listed})),
             QStringLiteral("It starts from the image at its next start by Proxmox, until the image is unmounted."));
    setGuest(101, {{"boot", "order=ide2;net0"}});
    settingsOf(*rig);
    const auto left = test::oneAnswer<MediaDone>([&](auto answer) { media.unmountMedia(rig->mounted->image, answer); }, 30000);
    QCOMPARE(said(left), QStringLiteral("Its boot order still begins with the CD-ROM drive (not set so from Zorv): empty, "
                                        "it is passed over."));
    QCOMPARE(settingsOf(*rig).value("boot").toString(), QStringLiteral("order=ide2;net0"));
    QCOMPARE(rig->kept, std::nullopt);
}

void TestProxmoxMedia::onceWithoutAYesToTheStop()
{
    QVERIFY(fake.tell("status", {{"vmid", 101}, {"status", "running"}}));
    const auto rig = guest(101);
    ProxmoxMedia media(*rig, paces);
    const QString listed = list(media).listed;
    QCOMPARE(said(mount(media, {debian, "build", "cd", false, "once", false, listed})),
             QStringLiteral("It was not restarted, since that stops it at once: it starts from the image at its next "
                            "start by Proxmox, until the image is unmounted."));
    QCOMPARE(rig->pressed, QStringList());
    QCOMPARE(settingsOf(*rig).value("boot").toString(), QStringLiteral("order=ide2;scsi0;net0"));
    QVERIFY(rig->kept);
}

void TestProxmoxMedia::startsThatCannotBe_data()
{
    QTest::addColumn<QString>("boot");   // the guest's "boot" setting
    QTest::addColumn<bool>("keeperRefuses");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("an order of the old form")
        << "cdn" << false
        << "action_failed: The image is mounted, and build was not started from it: The guest's boot order is written the "
           "old way, or not at all, and Zorv changes no order it cannot read whole: set it on Proxmox (Options, Boot "
           "Order), then try again.";
    QTest::newRow("the guest left the wall meanwhile")
        << "order=scsi0;ide2;net0" << true
        << "stopped: The image is mounted, and build was not started from it: The guest is no longer on the wall as it was";
}

void TestProxmoxMedia::startsThatCannotBe()
{
    QFETCH(QString, boot);
    QFETCH(bool, keeperRefuses);
    QFETCH(QString, outcome);

    setGuest(101, {{"boot", boot}});
    const auto rig = guest(101);
    if (keeperRefuses)
        rig->keeperRefuses = base::Error("stopped", "The guest is no longer on the wall as it was");
    ProxmoxMedia media(*rig, paces);
    const QString listed = list(media).listed;
    QCOMPARE(said(mount(media, {debian, "build", "cd", false, "once", true, listed})), outcome);
    const QJsonObject settings = settingsOf(*rig);
    QCOMPARE(settings.value("boot").toString(), boot);
    QCOMPARE(settings.value("ide2").toString(), debian + u",media=cdrom");
    QCOMPARE(rig->pressed, QStringList());
    QCOMPARE(rig->kept, std::nullopt);
}

void TestProxmoxMedia::imagesStayOnProxmox()
{
    const auto rig = guest(101);
    ProxmoxMedia media(*rig, paces);
    const auto deleted = test::oneAnswer<MediaDone>([&](auto answer) { media.deleteMedia(answer); }, 2000);
    QCOMPARE(said(deleted), QStringLiteral("invalid: A guest's images are on Proxmox: Zorv deletes none of them"));
    auto file = std::make_unique<QBuffer>();
    QPointer<QBuffer> source = file.get();
    file->open(QIODevice::ReadOnly);
    const auto uploaded = test::oneAnswer<MediaUploaded>(
        [&](auto answer) {
            media.uploadMedia(std::move(file), answer);
            QVERIFY(source.isNull());
        },
        2000);
    QVERIFY(!uploaded.ok());
    QCOMPARE(test::failure(uploaded.error()),
             QStringLiteral("invalid: Images are not carried through Zorv to a guest of Proxmox: put them on its storage there"));
}

QTEST_MAIN(TestProxmoxMedia)
#include "tst_proxmox_media.moc"
