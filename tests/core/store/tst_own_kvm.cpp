#include "core/store/own_kvm.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using zorv::core::BootOrderWas;
using zorv::core::kvmFromJson;
using zorv::core::kvmToJson;
using zorv::core::OwnKvm;

namespace {

enum class Outcome { read, keptAsWritten, dropped };

const QString machineNumber = QStringLiteral("proxmox:0123456789abcdef");

QJsonObject goodElement(const QString& kind)
{
    QJsonObject object{{"id", "0a1b2c3d"}, {"kind", kind}, {"name", "Rack 1"}, {"user", "admin"}};
    if (kind == QLatin1String("vnc"))
        object.insert("address", "vnc://10.0.0.9");
    else
        object.insert("address", "https://10.0.0.9");
    if (kind == QLatin1String("proxmox")) {
        object.insert("node", "pve-1");
        object.insert("vmid", 100);
    }
    return object;
}

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

Outcome outcomeOf(const zorv::core::KvmRead& read)
{
    if (read.kvm) {
        if (read.keepWritten)
            qFatal("a record read and kept as written at once");
        return Outcome::read;
    }
    return read.keepWritten ? Outcome::keptAsWritten : Outcome::dropped;
}

QJsonObject bootOrderWas(const QJsonValue& machine)
{
    return QJsonObject{{"order", "scsi0;ide2;net0"}, {"written", "ide2;scsi0;net0"}, {"vmid", 100}, {"machine", machine}};
}

} // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(OwnKvm)

class OwnKvmTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anElementIsReadKeptOrDropped_data()
    {
        QTest::addColumn<QJsonValue>("element");
        QTest::addColumn<Outcome>("outcome");
        const QJsonObject kvmd = goodElement("kvmd");
        const QJsonObject proxmox = goodElement("proxmox");
        const QJsonObject redfish = goodElement("redfish");
        const QString big(70000, QLatin1Char('x'));

        QTest::newRow("good kvmd") << QJsonValue(kvmd) << Outcome::read;
        QTest::newRow("good jetkvm") << QJsonValue(goodElement("jetkvm")) << Outcome::read;
        QTest::newRow("good vnc") << QJsonValue(goodElement("vnc")) << Outcome::read;
        QTest::newRow("good redfish") << QJsonValue(redfish) << Outcome::read;
        QTest::newRow("good proxmox") << QJsonValue(proxmox) << Outcome::read;
        QTest::newRow("not an object") << QJsonValue(QStringLiteral("kvm")) << Outcome::dropped;

        QTest::newRow("id of 7 digits") << QJsonValue(with(kvmd, "id", "0a1b2c3")) << Outcome::dropped;
        QTest::newRow("id in upper case") << QJsonValue(with(kvmd, "id", "0A1B2C3D")) << Outcome::dropped;
        QTest::newRow("id not a string") << QJsonValue(with(kvmd, "id", 12345678)) << Outcome::dropped;
        QTest::newRow("bad id, unknown kind") << QJsonValue(with(with(kvmd, "id", "x"), "kind", "future")) << Outcome::dropped;

        QTest::newRow("unknown kind") << QJsonValue(with(kvmd, "kind", "future")) << Outcome::keptAsWritten;
        QTest::newRow("kind not a string") << QJsonValue(with(kvmd, "kind", 1)) << Outcome::keptAsWritten;
        QTest::newRow("kind in capitals") << QJsonValue(with(kvmd, "kind", "KVMD")) << Outcome::keptAsWritten;
        QTest::newRow("unknown kind, 70000 bytes") << QJsonValue(with(with(kvmd, "kind", "future"), "extra", big))
                                                   << Outcome::dropped;

        // The keep limit is on the compact text: exactly 65536 bytes is kept, one more is not.
        const QJsonObject future = with(kvmd, "kind", "future");
        const qsizetype bare = QJsonDocument(with(future, "pad", "")).toJson(QJsonDocument::Compact).size();
        const QString fill(65536 - bare, QLatin1Char('y'));
        QTest::newRow("65536 bytes kept") << QJsonValue(with(future, "pad", fill)) << Outcome::keptAsWritten;
        QTest::newRow("65537 bytes dropped") << QJsonValue(with(future, "pad", QString(fill + QLatin1Char('y')))) << Outcome::dropped;

        QTest::newRow("user information") << QJsonValue(with(kvmd, "address", "https://me@10.0.0.9")) << Outcome::keptAsWritten;
        QTest::newRow("ftp") << QJsonValue(with(kvmd, "address", "ftp://10.0.0.9")) << Outcome::keptAsWritten;
        QTest::newRow("not normal: capitals") << QJsonValue(with(kvmd, "address", "https://Host")) << Outcome::keptAsWritten;
        QTest::newRow("not normal: default port") << QJsonValue(with(kvmd, "address", "https://host:443")) << Outcome::keptAsWritten;
        QTest::newRow("not normal: path") << QJsonValue(with(kvmd, "address", "https://host/")) << Outcome::keptAsWritten;
        QTest::newRow("not normal: no scheme") << QJsonValue(with(kvmd, "address", "host")) << Outcome::keptAsWritten;
        QTest::newRow("address missing") << QJsonValue(with(kvmd, "address", QJsonValue::Undefined)) << Outcome::keptAsWritten;
        QTest::newRow("http with port") << QJsonValue(with(kvmd, "address", "http://host:8080")) << Outcome::read;
        QTest::newRow("IPv6") << QJsonValue(with(kvmd, "address", "https://[2001:db8::1]:8443")) << Outcome::read;
        QTest::newRow("vnc address on kvmd") << QJsonValue(with(kvmd, "address", "vnc://10.0.0.9")) << Outcome::keptAsWritten;
        QTest::newRow("https address on vnc") << QJsonValue(with(goodElement("vnc"), "address", "https://10.0.0.9"))
                                              << Outcome::keptAsWritten;
        QTest::newRow("vnc default port written") << QJsonValue(with(goodElement("vnc"), "address", "vnc://10.0.0.9:5900"))
                                                  << Outcome::keptAsWritten;
        QTest::newRow("vncs with port") << QJsonValue(with(goodElement("vnc"), "address", "vncs://host:5901")) << Outcome::read;

        QTest::newRow("machine empty") << QJsonValue(with(kvmd, "machine", "")) << Outcome::read;
        QTest::newRow("machine a number") << QJsonValue(with(kvmd, "machine", machineNumber)) << Outcome::read;
        QTest::newRow("machine of another form") << QJsonValue(with(kvmd, "machine", "box")) << Outcome::keptAsWritten;
        QTest::newRow("machine not a string") << QJsonValue(with(kvmd, "machine", QJsonValue::Null)) << Outcome::keptAsWritten;
        QTest::newRow("number of another form") << QJsonValue(with(kvmd, "number", "box")) << Outcome::read;
        QTest::newRow("server place a string") << QJsonValue(with(redfish, "server_place", "x")) << Outcome::read;

        QTest::newRow("proxmox vmid 99") << QJsonValue(with(proxmox, "vmid", 99)) << Outcome::keptAsWritten;
        QTest::newRow("proxmox vmid 999999999") << QJsonValue(with(proxmox, "vmid", 999999999)) << Outcome::read;
        QTest::newRow("proxmox vmid 1000000000") << QJsonValue(with(proxmox, "vmid", 1000000000)) << Outcome::keptAsWritten;
        QTest::newRow("proxmox vmid 100.5") << QJsonValue(with(proxmox, "vmid", 100.5)) << Outcome::keptAsWritten;
        QTest::newRow("proxmox vmid a string") << QJsonValue(with(proxmox, "vmid", "100")) << Outcome::keptAsWritten;
        QTest::newRow("proxmox over http") << QJsonValue(with(proxmox, "address", "http://10.0.0.9")) << Outcome::keptAsWritten;
        QTest::newRow("proxmox node -pve") << QJsonValue(with(proxmox, "node", "-pve")) << Outcome::keptAsWritten;
        QTest::newRow("proxmox node missing") << QJsonValue(with(proxmox, "node", QJsonValue::Undefined)) << Outcome::keptAsWritten;
        QTest::newRow("proxmox node of 63") << QJsonValue(with(proxmox, "node", QString(63, QLatin1Char('n')))) << Outcome::read;
        QTest::newRow("proxmox node of 64") << QJsonValue(with(proxmox, "node", QString(64, QLatin1Char('n'))))
                                            << Outcome::keptAsWritten;
        QTest::newRow("boot order kept") << QJsonValue(with(proxmox, "boot_order_was", bootOrderWas(machineNumber)))
                                         << Outcome::read;
        // A guest's machine may still be unknown when its order is kept: the record still reads.
        QTest::newRow("boot order, machine empty") << QJsonValue(with(proxmox, "boot_order_was", bootOrderWas("")))
                                                   << Outcome::read;
        QTest::newRow("boot order, machine bad") << QJsonValue(with(proxmox, "boot_order_was", bootOrderWas("box")))
                                                 << Outcome::keptAsWritten;
        QTest::newRow("boot order, device twice")
            << QJsonValue(with(proxmox, "boot_order_was", with(bootOrderWas(machineNumber), "order", "ide2;ide2")))
            << Outcome::keptAsWritten;
        QTest::newRow("boot order, empty order")
            << QJsonValue(with(proxmox, "boot_order_was", with(bootOrderWas(machineNumber), "written", "")))
            << Outcome::keptAsWritten;
        QTest::newRow("boot order, vmid 99")
            << QJsonValue(with(proxmox, "boot_order_was", with(bootOrderWas(machineNumber), "vmid", 99)))
            << Outcome::keptAsWritten;
        QTest::newRow("boot order null") << QJsonValue(with(proxmox, "boot_order_was", QJsonValue::Null))
                                         << Outcome::keptAsWritten;
        QTest::newRow("boot order on kvmd is not looked at")
            << QJsonValue(with(kvmd, "boot_order_was", QJsonValue::Null)) << Outcome::read;
    }
    void anElementIsReadKeptOrDropped()
    {
        QFETCH(QJsonValue, element);
        QFETCH(Outcome, outcome);
        QCOMPARE(outcomeOf(kvmFromJson(element)), outcome);
    }

    void fieldsAreReadWithTheirLimitsAndDefaults()
    {
        QJsonObject element = goodElement("kvmd");
        element.insert("name", QString(100, QLatin1Char('n')));
        element.insert("group", QString(50, QLatin1Char('g')));
        element.insert("user", "");
        element.insert("certificate", "AB:cd-0f");
        element.insert("known_by_certificate", "true");
        element.insert("number", "kvm:0123456789ABCDEF");
        element.insert("no_signal_minutes", 5000);
        element.insert("unchanged_minutes", -3);
        element.insert("kept_beside_twin", true);
        element.insert("server_place", QJsonObject{{"place", "/redfish/v1/Systems/1"}, {"among_several", true}});
        const OwnKvm kvm = *kvmFromJson(element).kvm;
        QCOMPARE(kvm.name, QString(80, QLatin1Char('n')));
        QCOMPARE(kvm.group, QString(40, QLatin1Char('g')));
        QCOMPARE(kvm.user, QStringLiteral("admin"));
        QCOMPARE(kvm.certificate, QByteArray::fromHex("abcd0f"));
        QVERIFY(!kvm.known_by_certificate);
        QVERIFY(!kvm.asked);
        QVERIFY(kvm.number.isEmpty());
        QCOMPARE(kvm.no_signal_minutes, 1440);
        QCOMPARE(kvm.unchanged_minutes, 0);
        QVERIFY(kvm.kept_beside_twin);
        QCOMPARE(kvm.server_place, zorv::core::ServerPlace());
        QVERIFY(!kvm.inTheClear());

        element.insert("user", QString(70, QLatin1Char('u')));
        element.insert("no_signal_minutes", 2.5);
        element.insert("unchanged_minutes", 30);
        QCOMPARE(kvmFromJson(element).kvm->user, QString(64, QLatin1Char('u')));
        QCOMPARE(kvmFromJson(element).kvm->no_signal_minutes, 0);
        QCOMPARE(kvmFromJson(element).kvm->unchanged_minutes, 30);
    }

    void aRedfishServerPlaceFallsBackToSeveral_data()
    {
        QTest::addColumn<QJsonValue>("place");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("several");
        QTest::newRow("good") << QJsonValue(QJsonObject{{"place", "/redfish/v1/Systems/2"}, {"among_several", false}})
                              << "/redfish/v1/Systems/2" << false;
        QTest::newRow("a string") << QJsonValue("x") << "" << true;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "" << true;
        QTest::newRow("empty place") << QJsonValue(QJsonObject{{"place", ""}, {"among_several", false}}) << "" << true;
        QTest::newRow("not a clean path")
            << QJsonValue(QJsonObject{{"place", "/redfish/v1/Systems/../x"}, {"among_several", false}}) << "" << true;
        QTest::newRow("several not a boolean")
            << QJsonValue(QJsonObject{{"place", "/redfish/v1/Systems/2"}, {"among_several", 1}}) << "" << true;
    }
    void aRedfishServerPlaceFallsBackToSeveral()
    {
        QFETCH(QJsonValue, place);
        QFETCH(QString, path);
        QFETCH(bool, several);
        const OwnKvm kvm = *kvmFromJson(with(goodElement("redfish"), "server_place", place)).kvm;
        QCOMPARE(kvm.server_place.place, path);
        QCOMPARE(kvm.server_place.among_several, several);
        const QJsonObject written = kvmToJson(kvm).value("server_place").toObject();
        QCOMPARE(written.value("place").toString(), path);
        QCOMPARE(written.value("among_several").toBool(), several);
    }

    void aRecordIsWrittenWithOnlyItsFamilysKeys()
    {
        OwnKvm kvm;
        kvm.id = "0a1b2c3d";
        kvm.address = "https://10.0.0.9";
        kvm.node = "pve";
        kvm.vmid = 100;
        kvm.server_place = {QStringLiteral("/redfish/v1/Systems/1"), true};
        kvm.kept_beside_twin = true;
        const QJsonObject written = kvmToJson(kvm);
        QCOMPARE(written.keys(), QStringList({"address", "asked", "certificate", "group", "id", "kind",
                                     "known_by_certificate", "machine", "name", "number", "user"}));
        QCOMPARE(written.value("certificate").toString(), QString());

        kvm.kind = "redfish";
        kvm.server_place = {};
        QVERIFY(!kvmToJson(kvm).contains("server_place"));
        kvm.no_signal_minutes = 5;
        kvm.certificate = QByteArray::fromHex("00ff10");
        QCOMPARE(kvmToJson(kvm).value("no_signal_minutes").toInt(), 5);
        QVERIFY(!kvmToJson(kvm).contains("unchanged_minutes"));
        QCOMPARE(kvmToJson(kvm).value("certificate").toString(), QStringLiteral("00ff10"));
    }

    void aRecordWrittenReadsBackTheSame_data()
    {
        QTest::addColumn<OwnKvm>("kvm");
        OwnKvm kvmd;
        kvmd.id = "00000001";
        kvmd.name = "Rack \"A\" ü";
        kvmd.address = "https://kvm.lan:8443";
        kvmd.user = "operator";
        kvmd.group = "lab";
        kvmd.known_by_certificate = true;
        kvmd.certificate = QByteArray(32, '\x5a');
        kvmd.number = "kvmd:00112233445566778899aabbccddeeff";
        kvmd.machine = "host:0123456789abcdef";
        kvmd.no_signal_minutes = 1440;
        kvmd.unchanged_minutes = 7;
        QTest::newRow("kvmd") << kvmd;

        OwnKvm redfish = kvmd;
        redfish.kind = "redfish";
        redfish.address = "http://[2001:db8::7]";
        redfish.server_place = {QStringLiteral("/redfish/v1/Systems/System.Embedded.1"), true};
        QTest::newRow("redfish") << redfish;

        OwnKvm vnc;
        vnc.id = "ffffffff";
        vnc.kind = "vnc";
        vnc.address = "vncs://desk:5901";
        vnc.asked = false;
        QTest::newRow("vnc") << vnc;

        OwnKvm proxmox;
        proxmox.id = "12345678";
        proxmox.kind = "proxmox";
        proxmox.address = "https://pve.lan:8006";
        proxmox.user = "root@pam!zorv";
        proxmox.node = "pve";
        proxmox.vmid = 999999999;
        proxmox.boot_order_was = BootOrderWas{"scsi0;net0", "ide2;scsi0;net0", 999999999, machineNumber};
        QTest::newRow("proxmox") << proxmox;
    }
    void aRecordWrittenReadsBackTheSame()
    {
        QFETCH(OwnKvm, kvm);
        // Through the compact text as the settings file holds it.
        const QJsonDocument file = QJsonDocument::fromJson(QJsonDocument(kvmToJson(kvm)).toJson(QJsonDocument::Compact));
        const zorv::core::KvmRead read = kvmFromJson(file.object());
        QVERIFY(read.kvm);
        QCOMPARE(*read.kvm, kvm);
    }

    void inTheClearIsAllButHttpsAndVncs_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("clear");
        QTest::newRow("https") << "https://h" << false;
        QTest::newRow("vncs") << "vncs://h" << false;
        QTest::newRow("http") << "http://h" << true;
        QTest::newRow("vnc") << "vnc://h" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("capital HTTPS") << "HTTPS://h" << false;
    }
    void inTheClearIsAllButHttpsAndVncs()
    {
        QFETCH(QString, address);
        QFETCH(bool, clear);
        OwnKvm kvm;
        kvm.address = address;
        QCOMPARE(kvm.inTheClear(), clear);
    }

    void knownKindsAreTheFiveWords()
    {
        for (const char* kind : {"kvmd", "jetkvm", "redfish", "vnc", "proxmox"})
            QVERIFY(zorv::core::isKnownKind(QString::fromLatin1(kind)));
        for (const char* kind : {"", "KVMD", "vncs", " kvmd", "pikvm"})
            QVERIFY(!zorv::core::isKnownKind(QString::fromLatin1(kind)));
    }
};


QTEST_GUILESS_MAIN(OwnKvmTest)
#include "tst_own_kvm.moc"
