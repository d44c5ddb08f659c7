// test-needs: keyring
// test-links: x11
#include "device_peers.h"
#include "support/kvmd_rig.h"
#include "support/local_wall_rig.h"
#include "support/probe_rig.h"
#include "support/proxmox_fake.h"
#include "support/redfish_fake.h"
#include "support/settings_fixture.h"
#include "support/test_peer.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"

#include "core/localwall/address_ways.h"
#include "core/localwall/kvm_adding.h"
#include "core/localwall/proxmox_host_check.h"
#include "core/localwall/local_wall.h"
#include "core/store/own_kvm.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTest>

using namespace zorv::core;
using zorv::test::DevicePeer;
using zorv::test::KvmdRig;
using zorv::test::TestPeer;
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
        made.drivers.jetKvm.pacing = plain.pacing;
        made.drivers.redfish.pacing = plain.pacing;
        made.drivers.vnc.pacing = plain.pacing;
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
        zorv::test::trustTestRoot();
        // The Comet's kvmd: the only make that says its host name, which the adding learns.
        QVERIFY2(plain.start({}, zorv::test::kvmdComet), qPrintable(plain.trouble()));
        QVERIFY2(https.start(QStringLiteral("self-plain"), zorv::test::kvmdComet), qPrintable(https.trouble()));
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

    // A JetKVM and a Redfish controller signed in to once, as their fakes answer: what is kept
    // of each, and that a controller's session does not outlive the sign-in.
    void otherFamiliesAreAdded_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<bool>("schemeTyped");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name"); // "@": the address's authority
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("several");
        const QString jetKvm = QStringLiteral("jetkvm/jetkvm_peer.py");
        const QString redfish = QStringLiteral("bmc/redfish_peer.py");
        // A controller's card keeps its server's own number ("server:" and the UUID's digits).
        const QString server = zorv::test::cardOfFirstRedfishServer(QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01")).left(39);
        QTest::newRow("JetKVM over plain HTTP")
            << jetKvm << "" << QStringList() << true << "test" << "jetkvm" << "@" << "JetKVM" << "0.4.8" << "jetkvm:7866f4329e879f3c182bb4395a5aca4e" << false;
        QTest::newRow("JetKVM typed with a port and no scheme")
            << jetKvm << "" << QStringList() << false << "test" << "jetkvm" << "@" << "JetKVM" << "0.4.8" << "jetkvm:7866f4329e879f3c182bb4395a5aca4e" << false;
        QTest::newRow("JetKVM without a password") << jetKvm << "" << QStringList{"--no-password"} << true << ""
                                                   << "jetkvm" << "@" << "JetKVM" << "0.4.8" << "jetkvm:7866f4329e879f3c182bb4395a5aca4e" << false;
        QTest::newRow("JetKVM over HTTPS")
            << jetKvm << "self-plain" << QStringList() << true << "test" << "jetkvm" << "@" << "JetKVM" << "0.4.8" << "jetkvm:7866f4329e879f3c182bb4395a5aca4e"
            << false;
        QTest::newRow("Redfish") << redfish << "self-plain" << QStringList() << true << "test" << "redfish"
                                 << "server-1" << "Rack Server R1" << "2.14.1" << server << false;
        QTest::newRow("Redfish with two servers") << redfish << "self-plain" << QStringList{"--systems", "2"} << true
                                                  << "test" << "redfish" << "server-1" << "Rack Server R1" << "2.14.1"
                                                  << server << true;
    }
    void otherFamiliesAreAdded()
    {
        QFETCH(QString, script);
        QFETCH(QString, certificate);
        QFETCH(QStringList, more);
        QFETCH(bool, schemeTyped);
        QFETCH(QString, password);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, number);
        QFETCH(bool, several);
        DevicePeer device;
        QVERIFY2(device.start(script, certificate, more), qPrintable(device.trouble()));
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed typed = typedFor(device.address(), password);
        if (!schemeTyped)
            typed.address = device.address().authority();
        const auto added = addWith(adding, typed);
        QVERIFY2(added.ok(), qPrintable(messageOf(added)));
        if (name == u"@")
            name = device.address().authority(QUrl::FullyEncoded);
        QCOMPARE(added.value().name, name);
        QCOMPARE(added.value().model, model);
        QCOMPARE(added.value().version, version);
        QCOMPARE(added.value().overPlainHttp, certificate.isEmpty());
        QCOMPARE(added.value().certificate, device.pin());
        QCOMPARE(walls->wall->kvms().size(), 1);
        const OwnKvm& record = walls->wall->kvms().first();
        QCOMPARE(record.kind, kind);
        QCOMPARE(record.address, device.written());
        QCOMPARE(record.number, number);
        QCOMPARE(record.known_by_certificate, !certificate.isEmpty());
        QCOMPARE(walls->wall->passwordKept(record.id), !password.isEmpty());
        if (kind == u"redfish") {
            QCOMPARE(record.machine, zorv::test::cardOfFirstRedfishServer(QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01")));
            QCOMPARE(record.server_place.place, QStringLiteral("/redfish/v1/Systems/1"));
            QCOMPARE(record.server_place.among_several, several);
            // The adding's session goes back to the controller, the add's answer not waiting on it.
            QStringList log;
            QTRY_VERIFY2((log = device.log()).last().startsWith(u"DELETE /redfish/v1/SessionService/Sessions/"),
                         qPrintable(log.join(u'\n')));
            QVERIFY(log.contains(QStringLiteral("POST /redfish/v1/SessionService/Sessions")));
        }
    }

    // What the probe found decides before any password goes anywhere.
    void theProbeDecides_data()
    {
        QTest::addColumn<QString>("answers");
        QTest::addColumn<QString>("code");
        QTest::newRow("a web page") << "web" << "not_a_kvm";
        QTest::newRow("nothing listens") << "closed" << "unreachable";
        QTest::newRow("sent on to HTTPS") << "redirect" << "https_only";
    }
    void theProbeDecides()
    {
        QFETCH(QString, answers);
        QFETCH(QString, code);
        DevicePeer device;
        QString address = QStringLiteral("http://127.0.0.1:%1").arg(zorv::test::closedPort());
        if (answers == u"web") {
            QVERIFY2(device.start(QStringLiteral("https_peer.py")), qPrintable(device.trouble()));
            address = device.written();
        } else if (answers == u"redirect") {
            QVERIFY2(device.start(QStringLiteral("probe_peer.py"), {},
                         {"--family", "redirect", "--location", "https://127.0.0.1:9/"}),
                qPrintable(device.trouble()));
            address = device.written();
        }
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed typed;
        typed.address = address;
        typed.password = QStringLiteral("test");
        const auto added = addWith(adding, typed);
        QCOMPARE(codeOf(added), code);
        if (code == u"https_only")
            QVERIFY2(messageOf(added).contains(u"https://127.0.0.1:9"), qPrintable(messageOf(added)));
        if (answers == u"web")
            QVERIFY(zorv::test::onlyProbed(device.log()));
        QVERIFY(walls->wall->kvms().isEmpty());
    }

    // Where nothing usable answers the way typed, the box is told what does answer: a KVM over
    // plain HTTP is offered there, asked first (and added once the offered address is typed), one
    // over HTTPS where http:// was typed is taken there, a Proxmox VE host is told as one, and a
    // web page stays no KVM. "%1" stands for the device's host and port.
    void whatAnswersIsSaid_data()
    {
        QTest::addColumn<QString>("script"); // "proxmox": the fake Proxmox VE host
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("said"); // the refusal, or the address added
        const QString kvmd = QStringLiteral("kvmd/kvmd_peer.py");
        const QString jetKvm = QStringLiteral("jetkvm/jetkvm_peer.py");
        const QString redfish = QStringLiteral("bmc/redfish_peer.py");
        const QString overPlain = QStringLiteral("Nothing answers over HTTPS at this address, but %2 answers over "
                                                 "plain HTTP. To add it that way, type http://%1");
        QTest::newRow("PiKVM over plain HTTP, no scheme")
            << kvmd << "" << "%1" << "plain_only" << overPlain.arg("%1", "a GL.iNet Comet / PiKVM");
        QTest::newRow("Redfish over plain HTTP, no scheme")
            << redfish << "" << "%1" << "plain_only" << overPlain.arg("%1", "a server's management controller (BMC)");
        // Typed https://, the port answers the handshake in the clear: asked there over plain HTTP,
        // only a KVM is offered that way.
        QTest::newRow("PiKVM over plain HTTP, typed https://")
            << kvmd << "" << "https://%1" << "plain_only" << overPlain.arg("%1", "a GL.iNet Comet / PiKVM");
        QTest::newRow("Redfish over plain HTTP, typed https://")
            << redfish << "" << "https://%1" << "plain_only"
            << overPlain.arg("%1", "a server's management controller (BMC)");
        QTest::newRow("JetKVM over plain HTTP, typed https://")
            << jetKvm << "" << "https://%1" << "plain_only" << overPlain.arg("%1", "a JetKVM");
        const QString noKvm = QStringLiteral("Something answers at this address, but it is not a KVM that this program "
                                             "speaks to");
        QTest::newRow("a web page over plain HTTP, typed https://")
            << "probe_peer.py web" << "" << "https://%1" << "not_a_kvm" << noKvm;
        // What reads the TLS greeting and closes without a byte said nothing unencrypted.
        QTest::newRow("a port closing at the TLS greeting, typed https://")
            << "probe_peer.py hangup" << "" << "https://%1" << "unreachable" << "Device is unreachable";
        QTest::newRow("PiKVM over HTTPS, typed http://") << kvmd << "self-plain" << "http://%1" << "ok" << "https://%1";
        QTest::newRow("Redfish over HTTPS, typed http://")
            << redfish << "self-plain" << "http://%1" << "ok" << "https://%1";
        QTest::newRow("a web page over HTTPS, no scheme")
            << "probe_peer.py web" << "self-plain" << "%1" << "not_a_kvm" << noKvm;
        const QString proxmoxHost = QStringLiteral("A Proxmox VE host answers at this address, not a KVM. To have its "
                                                   "virtual machines on the wall, add them as virtual machines on "
                                                   "Proxmox VE, with an API token, at https://%1");
        QTest::newRow("Proxmox VE, no scheme") << "proxmox" << "" << "%1" << "proxmox_host" << proxmoxHost;
        QTest::newRow("Proxmox VE, typed https://") << "proxmox" << "" << "https://%1" << "proxmox_host" << proxmoxHost;
    }
    void whatAnswersIsSaid()
    {
        QFETCH(QString, script);
        QFETCH(QString, certificate);
        QFETCH(QString, form);
        QFETCH(QString, code);
        QFETCH(QString, said);
        DevicePeer device;
        zorv::test::ProxmoxFake proxmox;
        QString authority;
        if (script == u"proxmox") {
            QVERIFY2(proxmox.start(), qPrintable(proxmox.trouble()));
            authority = proxmox.url().authority();
        } else {
            // "probe_peer.py FAMILY": the probe peer as that family.
            const QStringList words = script.split(u' ');
            const QStringList more = words.size() > 1 ? QStringList{"--family", words[1]} : QStringList();
            QVERIFY2(device.start(words[0], certificate, more), qPrintable(device.trouble()));
            authority = device.address().authority();
        }
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed typed = typedFor({});
        typed.address = form.arg(authority);
        const auto added = addWith(adding, typed);
        QCOMPARE(codeOf(added), code);
        if (code != u"ok") {
            QCOMPARE(messageOf(added), said.arg(authority));
            QVERIFY(walls->wall->kvms().isEmpty());
        }
        if (code == u"proxmox_host")
            QCOMPARE(proxmoxAddressFromRefusal(added.error()), std::optional<QUrl>(proxmox.url()));
        if (code == u"plain_only") {
            // The yes: the address offered is typed, and the device is added there.
            const std::optional<QUrl> offered = plainAddressFromRefusal(added.error());
            QCOMPARE(offered, std::optional<QUrl>(QUrl(QStringLiteral("http://") + authority)));
            typed.address = offered->toString(QUrl::FullyEncoded);
            const auto yes = addWith(adding, typed);
            QVERIFY2(yes.ok(), qPrintable(messageOf(yes)));
            QVERIFY(yes.value().overPlainHttp);
            if (form.startsWith(u"https://") && script != u"kvmd/kvmd_peer.py")
                QVERIFY(!device.log().isEmpty()); // what it was asked after the yes is seen there
            said = typed.address;
        } else if (code != u"ok") {
            return;
        }
        QCOMPARE(walls->wall->kvms().size(), 1);
        QCOMPARE(walls->wall->kvms().first().address, said.arg(authority));
    }

    // The Proxmox VE host's address a refusal offers keeps the port it answered at: read without
    // one, a Proxmox's address is at its API's own port.
    void theProxmoxHostOfferedKeepsItsPort()
    {
        const zorv::base::Error said = proxmoxHostError(QUrl(QStringLiteral("https://pve.lan")));
        QVERIFY2(said.messageText().endsWith(u"at https://pve.lan:443"), qPrintable(said.messageText()));
        QCOMPARE(proxmoxAddressFromRefusal(said)->toString(QUrl::FullyEncoded), QStringLiteral("https://pve.lan:443"));
        QVERIFY(!proxmoxAddressFromRefusal(zorv::base::Error("not_a_kvm", said.message.c_str())));
    }

    // What takes the connection at an address typed http:// and says nothing until the time
    // limits is not asked once more over HTTPS: that would wait as long again.
    void aSilentServerIsAskedOnce()
    {
        TestPeer silent;
        QVERIFY2(zorv::test::startProbePeer(silent, QStringLiteral("web"), {},
                     {QStringLiteral("--silent"), QStringLiteral("--say-connections")}),
            qPrintable(silent.trouble()));
        KvmAdding::Paces short_ = paces();
        short_.connectLimit = 400;
        short_.transferLimit = 1200;
        short_.totalLimit = 2000;
        short_.redfishTransferLimit = 0;
        KvmAdding adding(*walls->wall, short_);
        const auto added = addWith(adding, typedFor(silent.url(QStringLiteral("http"))));
        QCOMPARE(codeOf(added), QStringLiteral("unreachable"));
        // The question's connection, and the one that told a connection comes about there.
        const QList<QByteArray> heard = zorv::test::linesOf(silent);
        QVERIFY2(heard.count("connection") <= 2, heard.join(' ').constData());
    }

    // A JetKVM that reports the number of a device on the wall is that device, found only once
    // signed in; "keep both" puts it beside its twin, marked so.
    void theTwinFoundByNumber()
    {
        DevicePeer device;
        QVERIFY2(device.start(QStringLiteral("jetkvm/jetkvm_peer.py")), qPrintable(device.trouble()));
        OwnKvm twin = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("jetkvm"),
            QStringLiteral("http://127.0.0.2:%1").arg(zorv::test::closedPort()));
        twin.name = QStringLiteral("Desk JetKVM");
        twin.number = QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e");
        QVERIFY(walls->write({twin}));
        walls->open();
        KvmAdding adding(*walls->wall, paces());
        const auto refused = addWith(adding, typedFor(device.address()));
        QCOMPARE(codeOf(refused), QStringLiteral("same_device"));
        QVERIFY2(messageOf(refused).startsWith(u"This says it is the same device as \"Desk JetKVM\""),
            qPrintable(messageOf(refused)));
        QCOMPARE(walls->wall->kvms().size(), 1);

        KvmAdding::Typed both = typedFor(device.address());
        both.keepBoth = true;
        const auto added = addWith(adding, both);
        QVERIFY2(added.ok(), qPrintable(messageOf(added)));
        QCOMPARE(walls->wall->kvms().size(), 2);
        const OwnKvm kept = walls->wall->kvms().last();
        QCOMPARE(kept.id, added.value().id);
        QCOMPARE(kept.number, QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e"));
        QVERIFY(kept.kept_beside_twin);
        QVERIFY(!walls->wall->kvms().first().kept_beside_twin);
    }

    // A server whose controller answers at a second address (here a second controller giving the
    // same server's UUID) is the card already on the wall, found by the server's own number.
    void theSameServerAtASecondAddress()
    {
        DevicePeer first;
        QVERIFY2(first.start(QStringLiteral("bmc/redfish_peer.py"), QStringLiteral("self-plain")), qPrintable(first.trouble()));
        DevicePeer second;
        QVERIFY2(second.start(QStringLiteral("bmc/redfish_peer.py"), QStringLiteral("self-plain")), qPrintable(second.trouble()));
        KvmAdding adding(*walls->wall, paces());
        const auto added = addWith(adding, typedFor(first.address()));
        QVERIFY2(added.ok(), qPrintable(messageOf(added)));
        QVERIFY(walls->wall->kvms().first().number.startsWith(u"server:"));
        const auto refused = addWith(adding, typedFor(second.address()));
        QCOMPARE(codeOf(refused), QStringLiteral("same_device"));
        QVERIFY2(messageOf(refused).startsWith(u"This says it is the same device as \"%1\""_qs.arg(added.value().name)),
                 qPrintable(messageOf(refused)));
        QCOMPARE(walls->wall->kvms().size(), 1);
    }

    // Wrong passwords of each family add nothing, and are counted for the next try.
    void aWrongPasswordOfEachFamily_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("certificate");
        QTest::newRow("JetKVM") << "jetkvm/jetkvm_peer.py" << "";
        QTest::newRow("Redfish") << "bmc/redfish_peer.py" << "self-plain";
    }
    void aWrongPasswordOfEachFamily()
    {
        QFETCH(QString, script);
        QFETCH(QString, certificate);
        DevicePeer device;
        QVERIFY2(device.start(script, certificate), qPrintable(device.trouble()));
        KvmAdding adding(*walls->wall, paces());
        const auto wrong = addWith(adding, typedFor(device.address(), QStringLiteral("not it")));
        QCOMPARE(codeOf(wrong), QStringLiteral("auth_failed"));
        QVERIFY(walls->wall->kvms().isEmpty());
        const auto noPassword = addWith(adding, typedFor(device.address(), QString()));
        QCOMPARE(codeOf(noPassword), QStringLiteral("no_password"));
        QVERIFY(addWith(adding, typedFor(device.address())).ok());
    }

    // A real Xvnc added as a VNC server, in the clear and through a TLS front: signed in to once
    // with its password, pinned to a certificate of its own, not pinned to one the system trusts.
    void aVncServerIsAdded_data()
    {
        QTest::addColumn<QString>("front"); // the TLS front's certificate, or none for vnc://
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("vnc://") << "" << "test" << "ok" << false;
        QTest::newRow("vncs:// with a certificate of its own") << "self-plain" << "test" << "ok" << true;
        QTest::newRow("vncs:// with a certificate the system trusts") << "by-root" << "test" << "ok" << false;
        QTest::newRow("a wrong password") << "" << "not it" << "auth_failed" << false;
    }
    void aVncServerIsAdded()
    {
        QFETCH(QString, front);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(bool, pinned);
        zorv::test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(64, 48, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        zorv::test::TlsFront tls;
        QString address = QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port());
        if (!front.isEmpty()) {
            QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), front), qPrintable(tls.trouble()));
            address = QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port());
        }
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed typed;
        typed.address = address;
        typed.password = password;
        const auto added = addWith(adding, typed);
        QCOMPARE(codeOf(added), code);
        if (code != u"ok") {
            // A VNC server asks a password alone: the refusal names no user name.
            QCOMPARE(messageOf(added), QStringLiteral("Login rejected - check the password"));
            QVERIFY(walls->wall->kvms().isEmpty());
            return;
        }
        QCOMPARE(added.value().overPlainHttp, front.isEmpty());
        QCOMPARE(added.value().model, QStringLiteral("VNC server"));
        QVERIFY2(added.value().version.startsWith(u"RFB 3."), qPrintable(added.value().version));
        const OwnKvm& record = walls->wall->kvms().first();
        QCOMPARE(record.kind, QStringLiteral("vnc"));
        QCOMPARE(record.address, address);
        QCOMPARE(record.known_by_certificate, pinned);
        QCOMPARE(added.value().certificate, record.certificate);
        if (pinned) {
            const QByteArray pin = QSslCertificate::fromPath(zorv::test::certificatePath(front + u".pem"))
                                       .value(0)
                                       .digest(QCryptographicHash::Sha256);
            QCOMPARE(record.certificate, pin);
        }
        QVERIFY(!record.name.isEmpty());
        QVERIFY(walls->wall->passwordKept(record.id));
    }

    // A real Xvnc's address typed as a KVM's, with or without a scheme, is found to be a VNC
    // server and added as one (through a TLS front, as a vncs server pinned to its
    // certificate); typed again while it is on the wall, it is that server.
    void aVncServerTypedAsAKvmIsAddedAsOne_data()
    {
        QTest::addColumn<QString>("typed"); // with %1 for the port
        QTest::addColumn<bool>("front");    // a TLS front before the Xvnc
        QTest::addColumn<QString>("added"); // the record's address, with %1 for the port
        QTest::newRow("host and port") << "127.0.0.1:%1" << false << "vnc://127.0.0.1:%1";
        QTest::newRow("over plain HTTP") << "http://127.0.0.1:%1" << false << "vnc://127.0.0.1:%1";
        QTest::newRow("over HTTPS, a TLS front") << "https://127.0.0.1:%1" << true << "vncs://127.0.0.1:%1";
    }
    void aVncServerTypedAsAKvmIsAddedAsOne()
    {
        QFETCH(QString, typed);
        QFETCH(bool, front);
        QFETCH(QString, added);
        zorv::test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(64, 48, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        zorv::test::TlsFront tls;
        int port = xvnc.port();
        if (front) {
            QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self-plain")),
                     qPrintable(tls.trouble()));
            port = tls.port();
        }
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed asTyped;
        asTyped.address = typed.arg(port);
        asTyped.password = QStringLiteral("test");
        const auto done = addWith(adding, asTyped);
        QVERIFY2(done.ok(), qPrintable(messageOf(done)));
        QCOMPARE(done.value().model, QStringLiteral("VNC server"));
        QCOMPARE(walls->wall->kvms().size(), 1);
        const OwnKvm record = walls->wall->kvms().first();
        QCOMPARE(record.kind, QStringLiteral("vnc"));
        QCOMPARE(record.address, added.arg(port));
        QCOMPARE(record.known_by_certificate, front);
        QVERIFY(walls->wall->passwordKept(record.id));

        const auto again = addWith(adding, asTyped);
        QCOMPARE(codeOf(again), QStringLiteral("duplicate"));
        QCOMPARE(walls->wall->kvms().size(), 1);
    }

    // A VNC server behind TLS found by the probe's look is held to the certificate that look was
    // shown: one that shows another certificate on its later connections (something may stand
    // between this PC and the device) is sent no password, and nothing is added.
    void aVncServerBehindTlsIsHeldToWhatItsLookSaw()
    {
        TestPeer server;
        QVERIFY2(server.start(QStringLiteral("probe_peer.py"),
                     {QStringLiteral("--family"), QStringLiteral("rfb"), QStringLiteral("--cert"),
                         zorv::test::certificatePath(QStringLiteral("self-plain.pem")), QStringLiteral("--key"),
                         zorv::test::certificatePath(QStringLiteral("self-plain.key")), QStringLiteral("--later-cert"),
                         zorv::test::certificatePath(QStringLiteral("by-root.pem")), QStringLiteral("--later-key"),
                         zorv::test::certificatePath(QStringLiteral("by-root.key"))}),
            qPrintable(server.trouble()));
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed typed;
        typed.address = QStringLiteral("127.0.0.1:%1").arg(server.port()); // no scheme: looked at first
        typed.password = QStringLiteral("test");
        const auto done = addWith(adding, typed);
        QCOMPARE(codeOf(done), QStringLiteral("cert_mismatch"));
        QVERIFY(walls->wall->kvms().isEmpty());
        QCOMPARE(server.readLine(300), QByteArray()); // its challenge was never answered
    }

    // A VNC server answering unencrypted at an address typed https://: nothing is sent to it (its
    // challenge is never answered), the refusal names its vnc:// address, and a yes to that
    // address signs in there. A VNC server behind TLS there is added as the vncs server it is,
    // known by the certificate the probe's look was shown.
    void aVncServerAtAnHttpsAddressIsTakenOnlyInsideTls_data()
    {
        QTest::addColumn<QString>("server"); // "peer": the probe peer greeting as one; "xvnc": a real one
        QTest::addColumn<bool>("front");     // behind a TLS front
        QTest::newRow("the probe peer, unencrypted") << "peer" << false;
        QTest::newRow("a real Xvnc, unencrypted") << "xvnc" << false;
        QTest::newRow("the probe peer behind TLS") << "peer" << true;
        QTest::newRow("a real Xvnc behind TLS") << "xvnc" << true;
    }
    void aVncServerAtAnHttpsAddressIsTakenOnlyInsideTls()
    {
        QFETCH(QString, server);
        QFETCH(bool, front);
        TestPeer peer;
        zorv::test::XvncPeer xvnc;
        zorv::test::TlsFront tls;
        int port = 0;
        if (server == u"peer") {
            QStringList arguments{QStringLiteral("--family"), QStringLiteral("rfb")};
            if (front) {
                arguments << QStringLiteral("--cert") << zorv::test::certificatePath(QStringLiteral("self-plain.pem"))
                          << QStringLiteral("--key") << zorv::test::certificatePath(QStringLiteral("self-plain.key"));
            }
            QVERIFY2(peer.start(QStringLiteral("probe_peer.py"), arguments), qPrintable(peer.trouble()));
            port = peer.port();
        } else {
            QVERIFY2(xvnc.start(64, 48, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
            port = xvnc.port();
            if (front) {
                QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self-plain")),
                    qPrintable(tls.trouble()));
                port = tls.port();
            }
        }
        KvmAdding adding(*walls->wall, paces());
        KvmAdding::Typed typed;
        typed.address = QStringLiteral("https://127.0.0.1:%1").arg(port);
        typed.password = QStringLiteral("test");
        const auto done = addWith(adding, typed);
        const QByteArray pin = QSslCertificate::fromPath(zorv::test::certificatePath(QStringLiteral("self-plain.pem")))
                                   .value(0)
                                   .digest(QCryptographicHash::Sha256);
        if (front) {
            if (server == u"peer") {
                // Signed in to inside TLS only, where it refuses the password.
                QCOMPARE(codeOf(done), QStringLiteral("auth_failed"));
                QCOMPARE(peer.readLine(), QByteArray("answered"));
                return;
            }
            QVERIFY2(done.ok(), qPrintable(messageOf(done)));
            QCOMPARE(done.value().certificate, pin);
            const OwnKvm record = walls->wall->kvms().value(0);
            QCOMPARE(record.address, QStringLiteral("vncs://127.0.0.1:%1").arg(port));
            QVERIFY(record.known_by_certificate);
            QCOMPARE(record.certificate, pin);
            return;
        }
        QCOMPARE(codeOf(done), QStringLiteral("vnc_in_the_clear"));
        QVERIFY(walls->wall->kvms().isEmpty());
        const QString there = QStringLiteral("vnc://127.0.0.1:%1").arg(port);
        QCOMPARE(KvmProbe::vncAddressFromRefusal(done.error()).value_or(QString()), there);
        // The peer says so the moment an answer comes, before it refuses it.
        if (server == u"peer")
            QCOMPARE(peer.readLine(200), QByteArray());

        KvmAdding::Typed yes = typed;
        yes.address = there;
        const auto signedIn = addWith(adding, yes);
        if (server == u"peer") {
            QCOMPARE(codeOf(signedIn), QStringLiteral("auth_failed"));
            QCOMPARE(peer.readLine(), QByteArray("answered"));
            return;
        }
        QVERIFY2(signedIn.ok(), qPrintable(messageOf(signedIn)));
        QVERIFY(signedIn.value().overPlainHttp);
        QCOMPARE(walls->wall->kvms().value(0).address, there);
    }
};

QTEST_GUILESS_MAIN(KvmAddingTest)
#include "tst_kvm_adding.moc"
