// test-needs: keyring
#include "support/local_wall_rig.h"
#include "support/read_only_folder.h"
#include "support/settings_fixture.h"

#include "core/localwall/kvm_password.h"
#include "core/localwall/local_wall.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv::core;
using zorv::test::WallRig;
using zorv::test::codeOf;
using zorv::test::messageOf;

namespace {

LocalWall::FromFile fromFile(const QString& kind, const QString& address, const QByteArray& pin = {},
    const QString& number = {}, bool keepBoth = false)
{
    OwnKvm record = fixture::kvm(QString(), kind, address);
    record.known_by_certificate = !pin.isEmpty();
    record.certificate = pin;
    record.number = number;
    record.kept_beside_twin = keepBoth;
    return {record, QStringLiteral("pw"), QString()};
}

} // namespace

Q_DECLARE_METATYPE(QList<LocalWall::FromFile>)

// What this PC's wall gives to a wall file and takes from one.
class LocalWallFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WallRig> rig;
    const QByteArray pin = fixture::digestOf(fixture::kvmCertificate);

    OwnKvm pinnedKvm() const
    {
        OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("jetkvm"), QStringLiteral("https://127.0.0.1"));
        record.known_by_certificate = true;
        record.certificate = pin;
        record.number = QStringLiteral("jet:0123456789abcdef");
        return record;
    }

private Q_SLOTS:
    void init() { rig = std::make_unique<WallRig>(); }
    void cleanup() { rig.reset(); }

    // Each device of a file gets its own answer; the list is written once.
    void takingDevices_data()
    {
        QTest::addColumn<QList<LocalWall::FromFile>>("devices");
        QTest::addColumn<QStringList>("codes");
        const QByteArray kvmPin = fixture::digestOf(fixture::kvmCertificate);
        QTest::newRow("two at one place")
            << QList<LocalWall::FromFile>{fromFile("kvmd", "https://127.0.0.2"), fromFile("kvmd", "http://127.0.0.2")}
            << QStringList{"ok", "duplicate"};
        QTest::newRow("on the wall already") << QList<LocalWall::FromFile>{fromFile("kvmd", "http://127.0.0.1")}
                                             << QStringList{"duplicate"};
        QTest::newRow("a kvm with the wall's certificate")
            << QList<LocalWall::FromFile>{fromFile("kvmd", "https://127.0.0.3", kvmPin),
                   fromFile("jetkvm", "https://127.0.0.4", kvmPin, {}, true)}
            << QStringList{"same_device", "same_device"};
        QTest::newRow("vnc with the wall's certificate")
            << QList<LocalWall::FromFile>{fromFile("vnc", "vncs://127.0.0.5", kvmPin),
                   fromFile("vnc", "vncs://127.0.0.6", kvmPin, {}, true), fromFile("redfish", "https://127.0.0.7", kvmPin)}
            << QStringList{"same_device:says", "ok", "ok"};
        QTest::newRow("numbers")
            << QList<LocalWall::FromFile>{fromFile("jetkvm", "http://127.0.0.8", {}, "jet:0123456789abcdef"),
                   fromFile("jetkvm", "http://127.0.0.9", {}, "jet:0123456789abcdef", true)}
            << QStringList{"same_device:says", "ok"};
        QTest::newRow("unknown family") << QList<LocalWall::FromFile>{fromFile("amt", "https://127.0.0.10")}
                                        << QStringList{"invalid"};
    }
    void takingDevices()
    {
        QFETCH(QList<LocalWall::FromFile>, devices);
        QFETCH(QStringList, codes);
        QVERIFY(rig->write({pinnedKvm()}));
        LocalWall& wall = rig->open();
        const auto answers = wall.takeFromFile(devices);
        QCOMPARE(answers.size(), codes.size());
        int taken = 0;
        for (int i = 0; i < codes.size(); ++i) {
            const QString code = codes.at(i).section(u':', 0, 0);
            QCOMPARE(codeOf(answers.at(i)), code);
            if (codes.at(i).endsWith(u":says"))
                QVERIFY2(messageOf(answers.at(i)).startsWith(u"This says it is the same device as"),
                    qPrintable(messageOf(answers.at(i))));
            if (answers.at(i).ok()) {
                ++taken;
                QVERIFY(wall.passwordKept(answers.at(i).value()));
            }
        }
        QCOMPARE(wall.kvms().size(), 1 + taken);
        // What was taken is in the file for the next run.
        QCOMPARE(Settings(rig->path()).values().kvms.size(), 1 + taken);
    }

    void anEmptyPasswordKeepsNoEntry()
    {
        LocalWall& wall = rig->open();
        LocalWall::FromFile device = fromFile("kvmd", "https://127.0.0.2");
        device.password.clear();
        const auto answers = wall.takeFromFile({device});
        QVERIFY(answers.first().ok());
        QVERIFY(!wall.passwordKept(answers.first().value()));
        QVERIFY(rig->secrets->find(secretNameOf(answers.first().value())).isEmpty());
    }

    // A write that fails takes nothing back with it: no record, no password entry.
    void aFailedWriteTakesNothing()
    {
        LocalWall& wall = rig->open();
        const QStringList entries = rig->secrets->names().value();
        ReadOnlyFolder locked(rig->folderPath());
        if (!locked.held())
            QSKIP("this file system does not refuse writes to a folder");
        const auto answers = wall.takeFromFile({fromFile("kvmd", "https://127.0.0.2"), fromFile("amt", "https://127.0.0.3")});
        QCOMPARE(codeOf(answers.at(0)), QStringLiteral("not_saved"));
        QVERIFY2(messageOf(answers.at(0)).startsWith(u"The devices from the file could not be saved ("),
            qPrintable(messageOf(answers.at(0))));
        QCOMPARE(codeOf(answers.at(1)), QStringLiteral("invalid"));
        QVERIFY(wall.kvms().isEmpty());
        QCOMPARE(rig->secrets->names().value(), entries);
    }

    void theWallFills()
    {
        QList<OwnKvm> many = fixture::manyKvms(1999);
        for (OwnKvm& record : many)
            record.address.replace(QStringLiteral("https://10."), QStringLiteral("https://127."));
        QVERIFY(rig->write(many));
        LocalWall& wall = rig->open();
        const auto answers = wall.takeFromFile({fromFile("kvmd", "https://127.9.0.1"), fromFile("kvmd", "https://127.9.0.2")});
        QVERIFY(answers.at(0).ok());
        QCOMPARE(codeOf(answers.at(1)), QStringLiteral("too_many"));
    }

    // A plain export never carries a password; one for a sealed file carries those kept, and
    // names the devices whose kept password did not come out of the secret store (not those
    // that never had one).
    void exportingPasswords()
    {
        OwnKvm system = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("kvmd"), QStringLiteral("https://127.0.0.2"));
        OwnKvm plain = fixture::kvm(QStringLiteral("0000000c"), QStringLiteral("jetkvm"), QStringLiteral("http://127.0.0.3"));
        QVERIFY(rig->write({pinnedKvm(), system, plain}));
        QVERIFY(rig->keepPassword(pinnedKvm(), QStringLiteral("secret one")));
        LocalWall& wall = rig->open();
        QVERIFY(wall.change(system.id, system, QStringLiteral("secret two"), std::nullopt).ok());
        rig->secrets->forget(secretNameOf(system.id));
        const auto sealed = wall.exportDevices(true);
        QVERIFY(sealed.ok());
        QCOMPARE(sealed.value().devices.first().password, QStringLiteral("secret one"));
        QVERIFY(sealed.value().devices.at(1).password.isEmpty());
        QVERIFY(sealed.value().devices.at(2).password.isEmpty());
        QCOMPARE(sealed.value().withoutPassword, (QList<int>{1}));
        const auto content = wall.exportDevices(false);
        QVERIFY(content.ok());
        QCOMPARE(content.value().devices.size(), 3);
        QStringList tls;
        for (const exchange::Device& device : content.value().devices) {
            QVERIFY(device.password.isEmpty());
            tls << device.tls;
        }
        QVERIFY(content.value().withoutPassword.isEmpty());
        QCOMPARE(tls, (QStringList{"pinned", "system", "pinned"}));
        QCOMPARE(content.value().devices.first().certificate, pin);
        QCOMPARE(content.value().devices.first().ident, QStringLiteral("jet:0123456789abcdef"));
        QVERIFY(content.value().devices.at(2).certificate.isEmpty());
    }

    void wallSettings_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("savedMs"); // -1: refused
        QTest::newRow("least") << 0.2 << 200;
        QTest::newRow("most") << 60.0 << 60000;
        QTest::newRow("rounded") << 1.2345 << 1235;
        QTest::newRow("below") << 0.19 << -1;
        QTest::newRow("above") << 60.01 << -1;
        QTest::newRow("tiny") << 0.0004 << -1;
    }
    void wallSettings()
    {
        QFETCH(double, seconds);
        QFETCH(int, savedMs);
        LocalWall& wall = rig->open();
        QCOMPARE(*wall.wallSettingsForFile().pictureSeconds, 1.0);
        QSignalSpy portable(&wall, &LocalWall::portableSettingsChanged);
        const auto taken = wall.takeWallSettings({seconds, false});
        if (savedMs < 0) {
            QCOMPARE(codeOf(taken), QStringLiteral("invalid"));
            QCOMPARE(rig->settings->values().picture_every_ms, 0);
            QVERIFY(rig->settings->values().check_updates);
            QCOMPARE(portable.count(), 0);
        } else {
            QVERIFY(taken.ok());
            QCOMPARE(rig->settings->values().picture_every_ms, savedMs);
            QVERIFY(!rig->settings->values().check_updates);
            QCOMPARE(portable.count(), 1);
            QCOMPARE(*wall.wallSettingsForFile().pictureSeconds, savedMs / 1000.0);
        }
    }
};

QTEST_GUILESS_MAIN(LocalWallFilesTest)
#include "tst_local_wall_files.moc"
