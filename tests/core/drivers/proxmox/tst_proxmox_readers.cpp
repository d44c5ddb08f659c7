#include "core/drivers/proxmox/proxmox_readers.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>

using namespace zorv::core;
using namespace zorv::core::proxmox;

namespace {

QJsonValue json(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", text.constData(), qPrintable(error.errorString()));
    return document.array().at(0);
}

QString described(const ListedGuest& guest)
{
    return QStringLiteral("%1 %2 %3 %4").arg(QString::number(guest.vmid), guest.node, guest.name, guest.status);
}

QStringList described(const QList<ListedGuest>& guests)
{
    QStringList lines;
    for (const ListedGuest& guest : guests)
        lines.append(described(guest));
    return lines;
}

} // namespace

class TestProxmoxReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listing_data();
    void listing();
    void listingBounds();
    void guestState_data();
    void guestState();
    void drive_data();
    void drive();
    void mounted_data();
    void mounted();
    void isoVolume_data();
    void isoVolume();
    void identity_data();
    void identity();
    void digest();
    void storages();
    void isoImages();
};

void TestProxmoxReaders::listing_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("guest"); // empty: not offered
    QTest::addColumn<int>("containers");

    const QByteArray base = R"("vmid":104,"node":"pve1","type":"qemu")";
    QTest::newRow("plain") << "{" + base + R"(,"name":"web","status":"running"})" << "104 pve1 web running" << 0;
    QTest::newRow("template 1") << "{" + base + R"(,"template":1})" << "" << 0;
    QTest::newRow("template true") << "{" + base + R"(,"template":true})" << "" << 0;
    QTest::newRow("template string 1") << "{" + base + R"(,"template":"1"})" << "104 pve1 VM 104 " << 0;
    QTest::newRow("template 0") << "{" + base + R"(,"template":0,"status":"stopped"})" << "104 pve1 VM 104 stopped" << 0;
    QTest::newRow("vmid 99") << QByteArray(R"({"vmid":99,"node":"pve1","type":"qemu"})") << "" << 0;
    QTest::newRow("vmid with fraction") << QByteArray(R"({"vmid":100.5,"node":"pve1","type":"qemu"})") << "" << 0;
    QTest::newRow("vmid too large") << QByteArray(R"({"vmid":1000000000,"node":"pve1","type":"qemu"})") << "" << 0;
    QTest::newRow("vmid as text") << QByteArray(R"({"vmid":"100","node":"pve1","type":"qemu"})") << "" << 0;
    QTest::newRow("highest vmid") << QByteArray(R"({"vmid":999999999,"node":"pve1","type":"qemu"})")
                                  << "999999999 pve1 VM 999999999 " << 0;
    QTest::newRow("bad node") << QByteArray(R"({"vmid":104,"node":"pve_1","type":"qemu"})") << "" << 0;
    QTest::newRow("container") << QByteArray(R"({"vmid":200,"node":"pve1","type":"lxc"})") << "" << 1;
    QTest::newRow("container template not counted") << QByteArray(R"({"vmid":200,"node":"pve1","type":"lxc","template":1})")
                                                    << "" << 0;
    QTest::newRow("container without node not counted") << QByteArray(R"({"vmid":200,"type":"lxc"})") << "" << 0;
    QTest::newRow("storage") << QByteArray(R"({"vmid":104,"node":"pve1","type":"storage"})") << "" << 0;
    QTest::newRow("suspended") << "{" + base + R"(,"status":"suspended"})" << "104 pve1 VM 104 " << 0;
    QTest::newRow("name as number") << "{" + base + R"(,"name":7})" << "104 pve1 7 " << 0;
    QTest::newRow("long name") << "{" + base + ",\"name\":\"" + QByteArray(100, 'n') + "\"}"
                               << "104 pve1 " + QString(80, QLatin1Char('n')) + " " << 0;
    QTest::newRow("not an object") << QByteArray("104") << "" << 0;
}

void TestProxmoxReaders::listing()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, guest);
    QFETCH(int, containers);

    const Listing read = readListing(json("[" + entry + "]"));
    QCOMPARE(described(read.guests), guest.isEmpty() ? QStringList() : QStringList{guest});
    QCOMPARE(read.containers, containers);
}

void TestProxmoxReaders::listingBounds()
{
    // Twice the same number keeps the first; the list comes ordered by number.
    const Listing twice = readListing(json(R"([{"vmid":300,"node":"b","type":"qemu","name":"late"},
        {"vmid":100,"node":"a","type":"qemu","name":"first"},{"vmid":100,"node":"c","type":"qemu","name":"second"}])"));
    QCOMPARE(described(twice.guests), (QStringList{"100 a first ", "300 b late "}));

    // 2500 guests: the first 2000 that came are kept, and every container is still counted.
    QJsonArray many;
    for (int i = 0; i < 2500; ++i) {
        many.append(QJsonObject{{"vmid", 100000 - i}, {"node", "pve1"}, {"type", "qemu"}});
        if (i % 100 == 0)
            many.append(QJsonObject{{"vmid", 200000 + i}, {"node", "pve2"}, {"type", "lxc"}});
    }
    const Listing read = readListing(many);
    QCOMPARE(read.guests.size(), 2000);
    QCOMPARE(read.guests.first().vmid, 100000 - 1999);
    QCOMPARE(read.guests.last().vmid, 100000);
    QCOMPARE(read.containers, 25);
    QCOMPARE(readListing(json(R"({"vmid":104})")).guests.size(), 0);
}

void TestProxmoxReaders::guestState_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("running"); // -1 absent, 0 false, 1 true
    QTest::addColumn<int>("cpus");
    QTest::addColumn<double>("memory"); // -1 absent
    QTest::addColumn<qint64>("uptime"); // -1 absent

    QTest::newRow("running") << QByteArray(R"({"status":"running","cpus":4,"maxmem":2147483648,"uptime":3600})") << 1 << 4
                             << 2.0 << 3600ll;
    QTest::newRow("stopped, 1.5 GiB") << QByteArray(R"({"status":"stopped","maxmem":1610612736})") << 0 << 0 << 1.5 << -1ll;
    QTest::newRow("odd memory rounded") << QByteArray(R"({"maxmem":1073741824.5,"cpus":4096})") << -1 << 4096 << 1.0 << -1ll;
    QTest::newRow("suspended") << QByteArray(R"({"status":"suspended","maxmem":0,"cpus":0})") << -1 << 0 << -1.0 << -1ll;
    QTest::newRow("too many cpus") << QByteArray(R"({"cpus":4097,"uptime":-1})") << -1 << 0 << -1.0 << -1ll;
    QTest::newRow("not an object") << QByteArray(R"("running")") << -1 << 0 << -1.0 << -1ll;
}

void TestProxmoxReaders::guestState()
{
    QFETCH(QByteArray, status);
    QFETCH(int, running);
    QFETCH(int, cpus);
    QFETCH(double, memory);
    QFETCH(qint64, uptime);

    const GuestState state = readGuestState(json(status));
    QCOMPARE(state.running ? int(*state.running) : -1, running);
    QCOMPARE(state.cpus, cpus);
    QCOMPARE(state.memoryGiB.value_or(-1.0), memory);
    QCOMPARE(state.uptime.value_or(-1), uptime);
}

void TestProxmoxReaders::drive_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("file"); // empty: no drive
    QTest::addColumn<QString>("media");

    QTest::newRow("iso in cd") << QByteArray(R"("local:iso/x.iso,media=cdrom")") << "local:iso/x.iso" << "cdrom";
    QTest::newRow("empty cd") << QByteArray(R"("none,media=cdrom")") << "none" << "cdrom";
    QTest::newRow("file option") << QByteArray(R"("media=cdrom,file=local:iso/y.iso")") << "local:iso/y.iso" << "cdrom";
    QTest::newRow("second file is an option") << QByteArray(R"("a:1,file=b:2,size=4G")") << "a:1" << "";
    QTest::newRow("later media wins") << QByteArray(R"("a:1,media=disk,media=cdrom")") << "a:1" << "cdrom";
    QTest::newRow("empty piece") << QByteArray(R"("local:iso/x.iso,,media=cdrom")") << "" << "";
    QTest::newRow("options only") << QByteArray(R"("media=cdrom")") << "" << "";
    QTest::newRow("not a string") << QByteArray("5") << "" << "";
    QTest::newRow("longest") << "\"a:" + QByteArray(2046, 'x') + "\"" << "a:" + QString(2046, QLatin1Char('x')) << "";
    QTest::newRow("too long") << "\"a:" + QByteArray(2047, 'x') + "\"" << "" << "";
}

void TestProxmoxReaders::drive()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, file);
    QFETCH(QString, media);

    const auto drive = readDrive(json(value));
    QCOMPARE(drive.has_value(), !file.isEmpty());
    if (drive) {
        QCOMPARE(drive->file, file);
        QCOMPARE(drive->options.value(QStringLiteral("media")), media);
    }
}

void TestProxmoxReaders::mounted_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("drive"); // the CD-ROM drive's key, empty when none
    QTest::addColumn<QString>("name");  // empty: nothing mounted
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("first");

    QTest::newRow("empty ide2, full sata1") << QByteArray(R"({"ide2":"none,media=cdrom","sata1":"nas:iso/b.iso,media=cdrom",
        "boot":"order=sata1;scsi0"})") << "sata1" << "b.iso" << "nas" << true;
    QTest::newRow("two full drives") << QByteArray(R"({"scsi3":"a:iso/c.iso,media=cdrom","ide0":"a:iso/d.iso,media=cdrom",
        "boot":"order=scsi0;ide0"})") << "ide0" << "d.iso" << "a" << false;
    QTest::newRow("empty drive") << QByteArray(R"({"ide2":"none,media=cdrom","sata0":"local-lvm:vm-1-disk-0"})") << "ide2"
                                 << "" << "" << false;
    QTest::newRow("host drive") << QByteArray(R"({"ide2":"cdrom,media=cdrom"})") << "ide2" << "the host's own CD drive" << ""
                                << false;
    QTest::newRow("path") << QByteArray(R"({"ide2":"/mnt/isos/a.iso,media=cdrom","boot":"order=ide2"})") << "ide2" << "a.iso"
                          << "" << true;
    QTest::newRow("no cd") << QByteArray(R"({"scsi0":"local-lvm:vm-1-disk-0"})") << "" << "" << "" << false;
}

void TestProxmoxReaders::mounted()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, drive);
    QFETCH(QString, name);
    QFETCH(QString, where);
    QFETCH(bool, first);

    const QJsonValue read = json(settings);
    QCOMPARE(cdDrive(read) ? cdDrive(read)->drive : QString(), drive);
    const auto mounted = mountedCd(read);
    QCOMPARE(mounted.has_value(), !name.isEmpty());
    if (!mounted)
        return;
    QCOMPARE(mounted->name, name);
    QCOMPARE(mounted->where, where);
    QCOMPARE(mounted->drive, QStringLiteral("cd"));
    QVERIFY(mounted->read_only);
    QCOMPARE(mounted->first, std::optional<bool>(first));
    QCOMPARE(mounted->image, cdDrive(read)->medium);
}

void TestProxmoxReaders::isoVolume_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("storage"); // empty: not an ISO volume id
    QTest::addColumn<QString>("file");

    QTest::newRow("plain") << "local:iso/debian-12.iso" << "local" << "debian-12.iso";
    QTest::newRow("capitals") << "local:iso/A.ISO" << "local" << "A.ISO";
    QTest::newRow("img") << "nfs-1:iso/x.img" << "nfs-1" << "x.img";
    QTest::newRow("blank") << "local:iso/a b.iso" << "" << "";
    QTest::newRow("sub-folder") << "local:iso/dir/a.iso" << "" << "";
    QTest::newRow("dot first") << "local:iso/.a.iso" << "" << "";
    QTest::newRow("template folder") << "local:vztmpl/a.iso" << "" << "";
    QTest::newRow("other ending") << "local:iso/a.qcow2" << "" << "";
}

void TestProxmoxReaders::isoVolume()
{
    QFETCH(QString, text);
    QFETCH(QString, storage);
    QFETCH(QString, file);

    const auto volume = readIsoVolume(text);
    QCOMPARE(volume ? volume->storage : QString(), storage);
    QCOMPARE(volume ? volume->file : QString(), file);
}

void TestProxmoxReaders::identity_data()
{
    QTest::addColumn<QByteArray>("smbios");
    QTest::addColumn<bool>("known");

    QTest::newRow("alone") << QByteArray(R"("uuid=5b0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a")") << true;
    QTest::newRow("after an option") << QByteArray(R"("manufacturer=QEMU,uuid=5B0C3A9E-1B2D-4C6E-8F7A-9B0C1D2E3F4A")") << true;
    QTest::newRow("before an option") << QByteArray(R"("uuid=5b0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a,serial=x")") << true;
    QTest::newRow("all zeros") << QByteArray(R"("uuid=00000000-0000-0000-0000-000000000000")") << false;
    QTest::newRow("another key") << QByteArray(R"("xuuid=5b0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a")") << false;
    QTest::newRow("not a string") << QByteArray("12") << false;
}

void TestProxmoxReaders::identity()
{
    QFETCH(QByteArray, smbios);
    QFETCH(bool, known);

    const QString id = machineId(json(R"({"smbios1":)" + smbios + "}"));
    // SHA-256 of "5b0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a", cut to 32 digits.
    const QString expected = QStringLiteral("proxmox:")
                             + QString::fromLatin1(QCryptographicHash::hash("5b0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a",
                                                                            QCryptographicHash::Sha256).toHex().left(32));
    QCOMPARE(id, known ? expected : QString());
}

void TestProxmoxReaders::digest()
{
    const QByteArray good(40, 'a');
    QCOMPARE(configDigest(json("{\"digest\":\"" + good + "\"}")), QString::fromLatin1(good));
    QCOMPARE(configDigest(json("{\"digest\":\"" + good.toUpper() + "\"}")), QString());
    QCOMPARE(configDigest(json("{\"digest\":\"" + good.left(39) + "\"}")), QString());
}

void TestProxmoxReaders::storages()
{
    const Storages read = readStorages(json(R"([
        {"storage":"local","content":"vztmpl,iso,backup","active":1},
        {"storage":"local","content":"iso"},
        {"storage":"nas","content":"iso","active":0},
        {"storage":"nas2","content":"iso","active":"0"},
        {"storage":"lvm","content":"images,rootdir"},
        {"storage":"odd","content":"isos"},
        {"storage":"1bad","content":"iso"},
        {"storage":"off","content":"iso","active":false}])"));
    QCOMPARE(read.usable, (QStringList{"local", "nas2"}));
    QCOMPARE(read.notes, (QStringList{"nas: Proxmox says it is not active", "off: Proxmox says it is not active"}));
}

void TestProxmoxReaders::isoImages()
{
    const QJsonValue content = json(R"([
        {"volid":"local:iso/a.iso","content":"iso","size":1000},
        {"volid":"other:iso/b.iso","content":"iso"},
        {"volid":"local:iso/c.iso","content":"vztmpl"},
        {"volid":"local:iso/d.iso","size":-5},
        {"volid":"local:iso/e.iso"}])");
    const IsoImages all = readIsoImages(content, QStringLiteral("local"), 2000);
    QCOMPARE(all.images.size(), 3);
    QCOMPARE(all.images[0].id, QStringLiteral("local:iso/a.iso"));
    QCOMPARE(all.images[0].name, QStringLiteral("a.iso"));
    QCOMPARE(all.images[0].where, QStringLiteral("local"));
    QCOMPARE(all.images[0].size, std::optional<std::int64_t>(1000));
    QCOMPARE(all.images[1].size, std::nullopt);
    QCOMPARE(all.leftOut, 2);

    const IsoImages one = readIsoImages(content, QStringLiteral("local"), 1);
    QCOMPARE(one.images.size(), 1);
    QCOMPARE(one.leftOut, 4);
    QCOMPARE(readIsoImages(content, QStringLiteral("local"), 0).leftOut, 5);
}

QTEST_GUILESS_MAIN(TestProxmoxReaders)
#include "tst_proxmox_readers.moc"
