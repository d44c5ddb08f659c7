// test-needs: keyring
#include "support/kvmd_rig.h"
#include "support/local_wall_rig.h"
#include "support/settings_fixture.h"

#include "core/localwall/kvm_adding.h"
#include "core/localwall/local_wall.h"
#include "core/store/own_kvm.h"

#include <QJsonObject>
#include <QTest>

using namespace zorv::core;
using zorv::test::KvmdRig;
using zorv::test::WallRig;
using zorv::test::answerTo;
using zorv::test::codeOf;
using zorv::test::messageOf;

// Adding a KVM through the program's own code against fake PiKVMs over HTTP and HTTPS: what is
// learned from the device, what is refused before anything is sent, one adding at a time.
class KvmAddingTest : public QObject {
    Q_OBJECT

    KvmdRig plain;
    KvmdRig https;
    std::unique_ptr<WallRig> walls;

    KvmAdding::Paces paces() const
    {
        KvmAdding::Paces made;
        made.drivers = walls->paces;
        made.drivers.kvmd.pacing = plain.pacing;
        return made;
    }
    zorv::base::Result<KvmAdding::Added> addWith(KvmAdding& adding, const KvmAdding::Typed& typed)
    {
        return answerTo<KvmAdding::Added>([&](auto done) { adding.add(typed, std::move(done)); });
    }
    static KvmAdding::Typed typedFor(const QUrl& address, const QString& password = QStringLiteral("test"))
    {
        KvmAdding::Typed typed;
        typed.address = address.toString(QUrl::FullyEncoded);
        typed.password = password;
        return typed;
    }
    bool tellHostName(KvmdRig& rig, const QString& name)
    {
        return rig.tell(QJsonObject{{"path", "/api/system/get_hostname"}, {"status", 200},
            {"json", QJsonObject{{"ok", true}, {"result", QJsonObject{{"hostname", name}}}}}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(plain.start(), qPrintable(plain.trouble()));
        QVERIFY2(https.start(QStringLiteral("self-plain")), qPrintable(https.trouble()));
    }
    void init()
    {
        QVERIFY(plain.fresh());
        QVERIFY(https.fresh());
        walls = std::make_unique<WallRig>();
        walls->open();
    }
    void cleanup() { walls.reset(); }

    void theNameIsLearned_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("saved"); // "@" stands for the address's authority
        QTest::newRow("own name") << "" << "Lab-KVM-3" << "Lab-KVM-3";
        QTest::newRow("maker's default") << "" << "PiKVM" << "@";
        QTest::newRow("localhost") << "" << "localhost.localdomain" << "@";
        QTest::newRow("none reported") << "" << "" << "@";
        QTest::newRow("typed wins") << "Rack 4" << "Lab-KVM-3" << "Rack 4";
        QTest::newRow("cut to 80") << "" << QString(90, u'k') << QString(80, u'k');
    }
    void theNameIsLearned()
    {
        QFETCH(QString, typedName);
        QFETCH(QString, reported);
        QFETCH(QString, saved);
        QVERIFY(tellHostName(plain, reported));
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed typed = typedFor(plain.address());
        typed.name = typedName;
        const auto added = addWith(adding, typed);
        QVERIFY2(added.ok(), qPrintable(messageOf(added)));
        if (saved == u"@")
            saved = plain.address().authority(QUrl::FullyEncoded);
        QCOMPARE(added.value().name, saved);
        QCOMPARE(added.value().model, QStringLiteral("v4plus"));
        QCOMPARE(added.value().version, QStringLiteral("3.291"));
        QVERIFY(added.value().overPlainHttp);
        QVERIFY(added.value().certificate.isEmpty());
        QCOMPARE(walls->wall->kvms().size(), 1);
        const OwnKvm& record = walls->wall->kvms().first();
        QCOMPARE(record.id, added.value().id);
        QCOMPARE(record.name, saved);
        QCOMPARE(record.kind, QStringLiteral("kvmd"));
        QCOMPARE(record.address, plain.address().toString(QUrl::FullyEncoded));
        QVERIFY(record.inTheClear());
        QVERIFY(walls->wall->passwordKept(record.id));
    }

    // A self-signed device is added pinned to what it showed; the same certificate at another
    // name is the same device.
    void aSelfSignedDeviceIsPinned()
    {
        KvmAdding adding(*walls->wall, paces());
        const auto added = addWith(adding, typedFor(https.address()));
        QVERIFY2(added.ok(), qPrintable(messageOf(added)));
        QVERIFY(!added.value().overPlainHttp);
        QCOMPARE(added.value().certificate, https.pin());
        const OwnKvm& record = walls->wall->kvms().first();
        QVERIFY(record.known_by_certificate);
        QCOMPARE(record.certificate, https.pin());

        QUrl elsewhere = https.address();
        elsewhere.setHost(QStringLiteral("localhost"));
        const int logins = https.count(QStringLiteral("POST /api/auth/login"));
        const auto twin = addWith(adding, typedFor(elsewhere));
        QCOMPARE(codeOf(twin), QStringLiteral("same_device"));
        QVERIFY2(messageOf(twin).startsWith(u"This is the same device as"), qPrintable(messageOf(twin)));
        QCOMPARE(https.count(QStringLiteral("POST /api/auth/login")), logins);
        QCOMPARE(walls->wall->kvms().size(), 1);
    }

    // Refusals that come before anything is sent to the device.
    void refusedBeforeAsking_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::newRow("password too long") << "@" << QString(257, u'p') << "invalid";
        QTest::newRow("no address") << "" << "test" << "invalid";
        QTest::newRow("ftp") << "ftp://127.0.0.1" << "test" << "invalid";
        QTest::newRow("already on the wall") << "@" << "test" << "duplicate";
    }
    void refusedBeforeAsking()
    {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, code);
        const QUrl at = plain.address();
        if (code == u"duplicate") {
            QVERIFY(walls->write({fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"),
                at.toString(QUrl::FullyEncoded))}));
            walls->open();
        }
        KvmAdding::Typed typed = typedFor(at, password);
        if (address != u"@")
            typed.address = address;
        KvmAdding adding(*walls->wall, paces());
        const int before = int(plain.seen().size());
        const auto added = addWith(adding, typed);
        QCOMPARE(codeOf(added), code);
        QTest::qWait(50);
        QCOMPARE(int(plain.seen().size()), before);
    }

    void aWrongPasswordAddsNothing()
    {
        KvmAdding adding(*walls->wall, paces());
        const auto added = addWith(adding, typedFor(plain.address(), QStringLiteral("not it")));
        QCOMPARE(codeOf(added), QStringLiteral("auth_failed"));
        QVERIFY(walls->wall->kvms().isEmpty());
        // The right password is taken at once afterwards.
        QVERIFY(addWith(adding, typedFor(plain.address())).ok());
    }

    // One adding at a time; giving up drops the late answers, and the next adding is taken.
    void oneAtATimeAndGivingUp()
    {
        KvmAdding adding(*walls->wall, paces());
        std::optional<zorv::base::Result<KvmAdding::Added>> first;
        int firstCalls = 0;
        adding.add(typedFor(plain.address()), [&](auto result) {
            ++firstCalls;
            first = std::move(result);
        });
        const auto second = addWith(adding, typedFor(https.address()));
        QCOMPARE(codeOf(second), QStringLiteral("busy"));
        QVERIFY(QTest::qWaitFor([&] { return first.has_value(); }, 30000));
        QVERIFY2(first->ok(), qPrintable(messageOf(*first)));

        QVERIFY(plain.tell(QJsonObject{{"path", "/api/auth/login"}, {"delay_ms", 500}}));
        std::optional<zorv::base::Result<KvmAdding::Added>> given;
        adding.add(typedFor(https.address()), [&](auto result) { given = std::move(result); });
        adding.giveUp();
        QVERIFY(!given);
        QVERIFY(QTest::qWaitFor([&] { return given.has_value(); }, 5000));
        QCOMPARE(codeOf(*given), QStringLiteral("given_up"));
        QCOMPARE(messageOf(*given), QStringLiteral("The adding was given up. Nothing was added."));
        const auto after = addWith(adding, typedFor(https.address()));
        QVERIFY2(after.ok(), qPrintable(messageOf(after)));
        QTest::qWait(100);
        QCOMPARE(walls->wall->kvms().size(), 2);
        QCOMPARE(firstCalls, 1);
    }
};

QTEST_GUILESS_MAIN(KvmAddingTest)
#include "tst_kvm_adding.moc"
