// test-needs: keyring
// test-links: x11
#include "device_peers.h"
#include "support/kvmd_rig.h"
#include "support/local_wall_rig.h"
#include "support/redfish_fake.h"
#include "support/settings_fixture.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"

#include "core/localwall/kvm_editing.h"
#include "core/localwall/local_wall.h"
#include "core/store/own_kvm.h"

#include <QJsonObject>
#include <QTest>

using namespace zorv::core;
using zorv::test::DevicePeer;
using zorv::test::KvmdRig;
using zorv::test::WallRig;
using zorv::test::codeOf;
using zorv::test::messageOf;

// Changing a KVM of this PC against fake PiKVMs: the checks of a change, a change without any
// traffic, and following a device to a new address only once what answers there is checked.
class KvmEditingTest : public QObject {
    Q_OBJECT

    KvmdRig plain;
    KvmdRig https;
    std::unique_ptr<WallRig> walls;

    KvmEditing::Paces paces() const
    {
        KvmEditing::Paces made;
        made.drivers = walls->paces;
        made.drivers.kvmd.pacing = plain.pacing;
        made.drivers.jetKvm.pacing = plain.pacing;
        made.drivers.redfish.pacing = plain.pacing;
        made.drivers.vnc.pacing = plain.pacing;
        return made;
    }
    static QString written(const QUrl& address) { return address.toString(QUrl::FullyEncoded); }
    OwnKvm recordAt(const QString& id, const QString& address) const
    {
        OwnKvm record = fixture::kvm(id, QStringLiteral("kvmd"), address);
        record.name = QStringLiteral("Rack ") + id;
        return record;
    }
    LocalWall& wallOf(const QList<OwnKvm>& records)
    {
        [&] { QVERIFY(walls->write(records)); }();
        for (const OwnKvm& record : records)
            walls->keepPassword(record, QStringLiteral("test"));
        return walls->open();
    }
    static KvmEditing::Typed typedFrom(const OwnKvm& record)
    {
        KvmEditing::Typed typed;
        typed.name = record.name;
        typed.address = record.address;
        typed.user = record.user;
        typed.group = record.group;
        return typed;
    }
    static KvmEditing::Outcome changeWith(KvmEditing& editing, const QString& id, const KvmEditing::Typed& typed)
    {
        std::optional<KvmEditing::Outcome> got;
        editing.change(id, typed, [&](KvmEditing::Outcome outcome) { got = std::move(outcome); });
        if (got || !QTest::qWaitFor([&] { return got.has_value(); }, 30000))
            return {zorv::base::Error("test:no_answer", "no answer, or one too soon"), {}, {}, {}, false};
        return std::move(*got);
    }
    QString closedAddress() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(zorv::test::closedPort());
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
    }
    void cleanup() { walls.reset(); }

    // Name, group and minutes only: saved straight away without a sign-in.
    void aChangeInPlace()
    {
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), closedAddress());
        LocalWall& wall = wallOf({record});
        KvmEditing editing(wall, paces());
        KvmEditing::Typed typed = typedFrom(record);
        typed.name.clear();
        typed.group = QStringLiteral("  Lab   two ");
        typed.noSignalMinutes = 5000;
        typed.seen = KvmSeen{record, wall.passwordChangeCount(record.id)};
        const auto outcome = changeWith(editing, record.id, typed);
        QVERIFY2(outcome.result.ok(), qPrintable(messageOf(outcome.result)));
        QVERIFY(!outcome.result.value().signedIn);
        QVERIFY(outcome.result.value().overPlainHttp);
        QCOMPARE(outcome.result.value().savedAs, record.name);
        const OwnKvm saved = wall.kvms().first();
        QCOMPARE(saved.name, record.name);
        QCOMPARE(saved.group, QStringLiteral("Lab two"));
        QCOMPARE(saved.no_signal_minutes, 1440);
        QCOMPARE(saved.unchanged_minutes, record.unchanged_minutes);
    }

    // Refusals before anything is sent anywhere.
    void refusedChanges_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("seenCount"); // the password change count the box saw, relative to now
        QTest::addColumn<QString>("code");
        QTest::newRow("vnc address") << "vnc://127.0.0.1" << "0000000a" << 0 << "other_family";
        QTest::newRow("half vnc address") << "vncs:/127.0.0.1" << "0000000a" << 0 << "invalid";
        QTest::newRow("unknown device") << "https://127.0.0.1" << "0000000f" << 0 << "not_found";
        QTest::newRow("password changed elsewhere") << "https://127.0.0.1" << "0000000a" << 1 << "conflict";
        QTest::newRow("onto another's place") << "@other" << "0000000a" << 0 << "duplicate";
        QTest::newRow("https to http in place") << "@plain" << "0000000a" << 0 << "not_in_the_clear";
        QTest::newRow("https to http elsewhere") << "http://127.0.0.9" << "0000000a" << 0 << "plain_http_there";
    }
    void refusedChanges()
    {
        QFETCH(QString, address);
        QFETCH(QString, id);
        QFETCH(int, seenCount);
        QFETCH(QString, code);
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), written(https.address()));
        const OwnKvm other = recordAt(QStringLiteral("0000000b"), QStringLiteral("https://127.0.0.2"));
        LocalWall& wall = wallOf({record, other});
        KvmEditing editing(wall, paces());
        KvmEditing::Typed typed = typedFrom(record);
        typed.password = QStringLiteral("test");
        typed.address = address == u"@other" ? other.address
            : address == u"@plain"           ? QString(record.address).replace(QStringLiteral("https:"), QStringLiteral("http:"))
                                             : address;
        typed.seen = KvmSeen{record, wall.passwordChangeCount(record.id) + seenCount};
        const int logins = https.count(QStringLiteral("POST /api/auth/login"));
        const auto outcome = changeWith(editing, id, typed);
        QCOMPARE(codeOf(outcome.result), code);
        QCOMPARE(wall.kvms().first(), record);
        QCOMPARE(https.count(QStringLiteral("POST /api/auth/login")), logins);
        if (code == u"plain_http_there") {
            QCOMPARE(outcome.newAddress, QStringLiteral("127.0.0.9"));
            QVERIFY(outcome.presented.isEmpty());
        }
    }

    // Moving a device pinned to one certificate to an address that shows another: the user is
    // asked first and nothing is signed in there; after the yes it is followed and pinned anew.
    void movingOntoAnotherCertificate()
    {
        OwnKvm record = recordAt(QStringLiteral("0000000a"), closedAddress().replace(QStringLiteral("http:"), QStringLiteral("https:")));
        record.known_by_certificate = true;
        record.certificate = fixture::digestOf(fixture::kvmCertificate);
        LocalWall& wall = wallOf({record});
        KvmEditing editing(wall, paces());
        KvmEditing::Typed typed = typedFrom(record);
        typed.address = written(https.address());
        typed.password = QStringLiteral("test");
        const auto asked = changeWith(editing, record.id, typed);
        QCOMPARE(codeOf(asked.result), QStringLiteral("certificate_differs"));
        QCOMPARE(messageOf(asked.result),
            QStringLiteral("What answers at the new address shows another certificate than the one saved for this device"));
        QCOMPARE(asked.remembered, record.certificate);
        QCOMPARE(asked.presented, https.pin());
        QCOMPARE(asked.newAddress, https.address().authority(QUrl::FullyEncoded));
        QCOMPARE(https.count(QStringLiteral("POST /api/auth/login")), 0);
        QCOMPARE(wall.kvms().first(), record);

        typed.saidYesTo = asked.presented;
        const auto moved = changeWith(editing, record.id, typed);
        QVERIFY2(moved.result.ok(), qPrintable(messageOf(moved.result)));
        QVERIFY(moved.result.value().signedIn);
        QCOMPARE(moved.result.value().certificate, https.pin());
        QCOMPARE(wall.kvms().first().address, written(https.address()));
        QCOMPARE(wall.kvms().first().certificate, https.pin());
        QVERIFY(https.count(QStringLiteral("POST /api/auth/login")) >= 1);
    }

    // A wrong typed password at the new address keeps the device where it was.
    void aWrongPasswordThereMovesNothing()
    {
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), closedAddress());
        LocalWall& wall = wallOf({record});
        KvmEditing editing(wall, paces());
        KvmEditing::Typed typed = typedFrom(record);
        typed.address = written(plain.address());
        typed.password = QStringLiteral("not it");
        const auto outcome = changeWith(editing, record.id, typed);
        QCOMPARE(codeOf(outcome.result), QStringLiteral("auth_failed"));
        QCOMPARE(wall.kvms().first(), record);
        typed.password = QStringLiteral("test");
        const auto moved = changeWith(editing, record.id, typed);
        QVERIFY2(moved.result.ok(), qPrintable(messageOf(moved.result)));
        QCOMPARE(wall.kvms().first().address, written(plain.address()));
    }

    void oneAtATimeAndGivingUp()
    {
        const OwnKvm record = recordAt(QStringLiteral("0000000a"), closedAddress());
        LocalWall& wall = wallOf({record});
        KvmEditing editing(wall, paces());
        QVERIFY(plain.tell(QJsonObject{{"path", "/api/auth/login"}, {"delay_ms", 500}}));
        KvmEditing::Typed typed = typedFrom(record);
        typed.address = written(plain.address());
        typed.password = QStringLiteral("test");
        std::optional<KvmEditing::Outcome> first;
        std::optional<KvmEditing::Outcome> second;
        editing.change(record.id, typed, [&](KvmEditing::Outcome outcome) { first = std::move(outcome); });
        editing.change(record.id, typed, [&](KvmEditing::Outcome outcome) { second = std::move(outcome); });
        editing.giveUp();
        QVERIFY(QTest::qWaitFor([&] { return first && second; }, 5000));
        QCOMPARE(codeOf(first->result), QStringLiteral("given_up"));
        QCOMPARE(codeOf(second->result), QStringLiteral("busy"));
        QTest::qWait(700);
        QCOMPARE(wall.kvms().first(), record);
    }

    // Following a JetKVM or a Redfish controller to a new address: the fake there records every
    // request, and until what answers has been checked it sees the probe's questions alone.
    void nothingGoesThereBeforeItIsChecked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("pinned"); // "same" or "other" than the new address shows, or none
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("code");
        const QString jetKvm = QStringLiteral("jetkvm/jetkvm_peer.py");
        const QString redfish = QStringLiteral("bmc/redfish_peer.py");
        QTest::newRow("JetKVM followed") << "jetkvm" << "" << jetKvm << "" << "ok";
        QTest::newRow("controller followed") << "redfish" << "same" << redfish << "self-plain" << "ok";
        QTest::newRow("controller with another certificate there")
            << "redfish" << "other" << redfish << "self-plain" << "certificate_differs";
        QTest::newRow("controller known by the system's word, pinned there")
            << "redfish" << "" << redfish << "self-plain" << "certificate_differs";
        QTest::newRow("a controller where the JetKVM was to go") << "jetkvm" << "" << redfish << "self-plain"
                                                                 << "other_family";
        QTest::newRow("a web page there") << "redfish" << "" << "https_peer.py" << "self-plain" << "not_a_kvm";
    }
    void nothingGoesThereBeforeItIsChecked()
    {
        QFETCH(QString, kind);
        QFETCH(QString, pinned);
        QFETCH(QString, script);
        QFETCH(QString, certificate);
        QFETCH(QString, code);
        DevicePeer device;
        QVERIFY2(device.start(script, certificate), qPrintable(device.trouble()));
        OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), kind,
            closedAddress().replace(QStringLiteral("http:"), certificate.isEmpty() ? "http:" : "https:"));
        if (!pinned.isEmpty()) {
            record.known_by_certificate = true;
            record.certificate = pinned == u"same" ? device.pin() : fixture::digestOf(fixture::kvmCertificate);
        }
        LocalWall& wall = wallOf({record});
        KvmEditing editing(wall, paces());
        KvmEditing::Typed typed = typedFrom(record);
        typed.address = device.written();
        typed.password = QStringLiteral("test");
        const auto outcome = changeWith(editing, record.id, typed);
        QCOMPARE(codeOf(outcome.result), code);
        const QStringList log = device.log();
        if (code != u"ok") {
            QVERIFY2(zorv::test::onlyProbed(log), qPrintable(log.join(u'\n')));
            QCOMPARE(wall.kvms().first(), record);
            if (code == u"certificate_differs") {
                QCOMPARE(outcome.presented, device.pin());
                QCOMPARE(outcome.remembered, record.certificate);
                QCOMPARE(outcome.newAddress, device.address().authority());
            }
            return;
        }
        QVERIFY(outcome.result.value().signedIn);
        const QString signIn = kind == u"jetkvm" ? QStringLiteral("POST /auth/login-local")
                                                  : QStringLiteral("POST /redfish/v1/SessionService/Sessions");
        QVERIFY(log.contains(signIn));
        // A JetKVM over plain HTTP is asked which it is, with no session, as its sign-in begins.
        const qsizetype asked = kind == u"jetkvm" ? log.indexOf(QStringLiteral("GET /device")) : -1;
        const qsizetype begun = asked >= 0 ? std::min(asked, log.indexOf(signIn)) : log.indexOf(signIn);
        QVERIFY(zorv::test::onlyProbed(log.mid(0, begun)));
        const OwnKvm saved = wall.kvms().first();
        QCOMPARE(saved.address, device.written());
        QCOMPARE(saved.certificate, record.certificate);
        if (kind == u"jetkvm") {
            QCOMPARE(saved.number, QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e"));
        } else {
            QCOMPARE(saved.machine, zorv::test::cardOfFirstRedfishServer(QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01")));
            QCOMPARE(saved.server_place.place, QStringLiteral("/redfish/v1/Systems/1"));
        }
    }

    // A real Xvnc moved from vnc:// onto a TLS front with a certificate of its own: the user is
    // asked first, and after the yes it is signed in to there and pinned.
    void aVncServerMovedOntoTls()
    {
        zorv::test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(64, 48, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        zorv::test::TlsFront tls;
        QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self-plain")), qPrintable(tls.trouble()));
        const OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("vnc"),
            QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()));
        LocalWall& wall = wallOf({record});
        KvmEditing editing(wall, paces());
        KvmEditing::Typed typed = typedFrom(record);
        typed.address = QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port());
        typed.password = QStringLiteral("test");
        const auto asked = changeWith(editing, record.id, typed);
        QCOMPARE(codeOf(asked.result), QStringLiteral("certificate_differs"));
        QCOMPARE(messageOf(asked.result),
            QStringLiteral("At the new address this device would be known otherwise than it is known now"));
        QCOMPARE(asked.newAddress, typed.address);
        QVERIFY(!asked.onWindowsWord);
        QVERIFY(asked.remembered.isEmpty());
        QCOMPARE(wall.kvms().first(), record);

        typed.saidYesTo = asked.presented;
        const auto moved = changeWith(editing, record.id, typed);
        QVERIFY2(moved.result.ok(), qPrintable(messageOf(moved.result)));
        QVERIFY(moved.result.value().signedIn);
        QVERIFY(!moved.result.value().overPlainHttp);
        QCOMPARE(moved.result.value().certificate, asked.presented);
        QCOMPARE(wall.kvms().first().address, typed.address);
        QVERIFY(wall.kvms().first().known_by_certificate);
    }

    // What keeps a VNC server where it is, each before any password goes anywhere new.
    void vncServerRefusals_data()
    {
        QTest::addColumn<bool>("overTls"); // the record is at the TLS front, pinned to it
        QTest::addColumn<bool>("toTls");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("code");
        QTest::newRow("moved with the kept password alone") << false << true << "" << false << "password_needed";
        QTest::newRow("to vnc:// without a yes") << true << false << "test" << false << "plain_http_there";
        QTest::newRow("a yes taken to vnc://") << true << false << "test" << true << "no_certificate";
        QTest::newRow("a wrong password") << false << false << "not it" << false << "auth_failed";
    }
    void vncServerRefusals()
    {
        QFETCH(bool, overTls);
        QFETCH(bool, toTls);
        QFETCH(QString, password);
        QFETCH(bool, yes);
        QFETCH(QString, code);
        zorv::test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(64, 48, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        zorv::test::TlsFront tls;
        QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self-plain")), qPrintable(tls.trouble()));
        const QString clear = QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port());
        const QString secure = QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port());
        OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("vnc"), overTls ? secure : clear);
        if (overTls) {
            record.known_by_certificate = true;
            record.certificate = https.pin(); // the same made pair as the TLS front's
        }
        QVERIFY(walls->write({record}, [&](SettingsValues& values) { values.secret_kept.insert(record.id); }));
        QVERIFY(walls->keepPassword(record, QStringLiteral("test")));
        LocalWall& wall = walls->open();
        QVERIFY(wall.passwordKept(record.id));
        KvmEditing editing(wall, paces());
        KvmEditing::Typed typed = typedFrom(record);
        typed.address = toTls ? secure : clear;
        typed.password = password;
        if (yes)
            typed.saidYesTo = https.pin();
        const auto outcome = changeWith(editing, record.id, typed);
        QCOMPARE(codeOf(outcome.result), code);
        QCOMPARE(wall.kvms().first(), record);
        if (code == u"plain_http_there") {
            QCOMPARE(outcome.newAddress, clear);
            QCOMPARE(outcome.remembered, record.certificate);
        }
    }

    // A JetKVM kept over plain HTTP that answers over HTTPS too is taken onto HTTPS when its
    // password is typed again, pinned to what its HTTPS side shows.
    void aJetKvmIsTakenOntoHttps()
    {
        DevicePeer overHttp;
        DevicePeer overHttps;
        QVERIFY2(overHttp.start(QStringLiteral("jetkvm/jetkvm_peer.py")), qPrintable(overHttp.trouble()));
        QVERIFY2(overHttps.start(QStringLiteral("jetkvm/jetkvm_peer.py"), QStringLiteral("self-plain")),
            qPrintable(overHttps.trouble()));
        const OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("jetkvm"), overHttp.written());
        LocalWall& wall = wallOf({record});
        KvmEditing::Paces taken = paces();
        const QUrl secure = overHttps.address();
        taken.otherScheme = [plainOne = overHttp.address(), secure](const QUrl& address) -> std::optional<QUrl> {
            if (address == plainOne)
                return secure;
            return std::nullopt;
        };
        KvmEditing editing(wall, taken);
        KvmEditing::Typed typed = typedFrom(record);
        typed.password = QStringLiteral("test");
        const auto outcome = changeWith(editing, record.id, typed);
        QVERIFY2(outcome.result.ok(), qPrintable(messageOf(outcome.result)));
        QVERIFY(outcome.result.value().ontoHttps);
        QVERIFY(!outcome.result.value().overPlainHttp);
        QCOMPARE(outcome.result.value().certificate, overHttps.pin());
        const OwnKvm saved = wall.kvms().first();
        QCOMPARE(saved.address, overHttps.written());
        QVERIFY(saved.known_by_certificate);
        QCOMPARE(saved.certificate, overHttps.pin());
        QVERIFY(overHttps.log().contains(QStringLiteral("POST /auth/login-local")));
        QVERIFY(!overHttp.log().contains(QStringLiteral("POST /auth/login-local")));
    }
};

QTEST_GUILESS_MAIN(KvmEditingTest)
#include "tst_kvm_editing.moc"
