#include "support/kvmd_rig.h"
#include "support/proxmox_fake.h"

#include "device_peers.h"

#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/localwall/one_sign_in.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/driver_paces.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using namespace zorv::core;
using zorv::test::answerTo;
using zorv::test::codeOf;
using zorv::test::messageOf;
using zorv::test::DevicePeer;

// One sign-in against the fake kvmd: what it says of the device, its failures without the
// words of a driver that tries again by itself, and the families it makes no driver for.
class OneSignInTest : public zorv::test::KvmdRigTest {
    Q_OBJECT

    DriverPaces paces() const
    {
        DriverPaces made;
        made.kvmd = rig.paces;
        return made;
    }
    OneSignIn::Details details() const
    {
        OneSignIn::Details at;
        at.address = rig.address();
        at.user = QStringLiteral("admin");
        return at;
    }

private Q_SLOTS:
    void saysWhatAnswers()
    {
        auto made = OneSignIn::make(QStringLiteral("kvmd"), details(), QStringLiteral("test"), paces(), {});
        QVERIFY(made.ok());
        const auto said = answerTo<OneSignIn::Said>([&](auto answer) { made.value()->identify(std::move(answer)); });
        QVERIFY2(said.ok(), qPrintable(messageOf(said)));
        QCOMPARE(said.value().firstText, QStringLiteral("PiKVM v4plus"));
        QCOMPARE(said.value().secondText, QStringLiteral("4.197"));
        QVERIFY(!said.value().number);
        QVERIFY(rig.count(QStringLiteral("POST /api/auth/login")) == 1);
    }

    void aWrongPasswordIsNotAskedAgain()
    {
        auto made = OneSignIn::make(QStringLiteral("kvmd"), details(), QStringLiteral("not it"), paces(), {});
        QVERIFY(made.ok());
        const auto said = answerTo<OneSignIn::Said>([&](auto answer) { made.value()->identify(std::move(answer)); });
        QCOMPARE(codeOf(said), QStringLiteral("auth_failed"));
        QVERIFY2(!messageOf(said).endsWith(u" It is asked again shortly."), qPrintable(messageOf(said)));
        // The typed password is tried at once when its waits are forgotten.
        OneSignIn::forgetPacing(QStringLiteral("kvmd"), details(), QStringLiteral("test"), paces());
        auto again = OneSignIn::make(QStringLiteral("kvmd"), details(), QStringLiteral("test"), paces(), {});
        QVERIFY(answerTo<OneSignIn::Said>([&](auto answer) { again.value()->identify(std::move(answer)); }).ok());
    }

    void familiesWithoutADriver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("upper case") << "KVMD";
        QTest::newRow("unknown") << "amt";
    }
    void familiesWithoutADriver()
    {
        QFETCH(QString, kind);
        const auto made = OneSignIn::make(kind, details(), QStringLiteral("test"), paces(), {});
        QCOMPARE(codeOf(made), QStringLiteral("invalid"));
        QCOMPARE(messageOf(made), QStringLiteral("This program does not speak to that family of device itself."));
    }

    // A JetKVM at a plain address whose HTTPS twin at the same host answers is held to the twin
    // check first: its refusal ends the sign-in before the password goes out; without a
    // refusal, or without a twin, the sign-in goes on.
    void jetKvmTwinChecked_data()
    {
        QTest::addColumn<bool>("twin");
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refused") << true << true;
        QTest::newRow("let through") << true << false;
        QTest::newRow("no twin") << false << true;
    }
    void jetKvmTwinChecked()
    {
        QFETCH(bool, twin);
        QFETCH(bool, refuse);
        DevicePeer plain, secure;
        QVERIFY2(plain.start(QStringLiteral("jetkvm/jetkvm_peer.py")), qPrintable(plain.trouble()));
        QVERIFY2(secure.start(QStringLiteral("jetkvm/jetkvm_peer.py"), QStringLiteral("self-plain")),
            qPrintable(secure.trouble()));
        DriverPaces made = paces();
        made.jetKvm.otherWay = [twin, to = secure.address()](const QUrl&) {
            return twin ? std::optional<QUrl>(to) : std::nullopt;
        };
        QList<int> families;
        QList<QUrl> checked;
        OneSignIn::TwinCheck check = [&](const QUrl& address, const KvmProbe::Found& found)
            -> std::optional<zorv::base::Error> {
            checked << address;
            families << found.family;
            if (refuse)
                return zorv::base::Error("same_device", "This is the same device as \"Desk\", which is on the wall already");
            return std::nullopt;
        };
        OneSignIn::Details at;
        at.address = plain.address();
        auto sign = OneSignIn::make(QStringLiteral("jetkvm"), at, QStringLiteral("test"), made, check);
        QVERIFY(sign.ok());
        const auto said = answerTo<OneSignIn::Said>([&](auto answer) { sign.value()->identify(std::move(answer)); });
        QCOMPARE(families, twin ? QList<int>{1} : QList<int>{});
        QCOMPARE(checked, twin ? QList<QUrl>{plain.address()} : QList<QUrl>{});
        if (twin && refuse) {
            QCOMPARE(codeOf(said), QStringLiteral("same_device"));
            QVERIFY(!plain.log().contains(QStringLiteral("POST /auth/login-local")));
            return;
        }
        QVERIFY2(said.ok(), qPrintable(messageOf(said)));
        QCOMPARE(said.value().number, std::optional<QString>(QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e")));
    }

    // A Proxmox guest's sign-in says the machine id its settings give both as its number and
    // as the machine its device keeps from now on.
    void proxmoxGuestSaysItsMachine()
    {
        zorv::test::ProxmoxFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        DriverPaces made = paces();
        made.proxmox.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
        made.proxmox.guestPlaces = std::make_shared<proxmox::GuestPlaces>();
        OneSignIn::Details at;
        at.address = fake.url();
        at.user = zorv::test::ProxmoxFake::tokenId();
        at.knownByCertificate = true;
        at.certificate = fake.pin();
        at.node = QStringLiteral("pve1");
        at.vmid = 101;
        auto sign = OneSignIn::make(QStringLiteral("proxmox"), at, zorv::test::ProxmoxFake::secret(), made, {});
        QVERIFY(sign.ok());
        const auto said = answerTo<OneSignIn::Said>([&](auto answer) { sign.value()->identify(std::move(answer)); });
        QVERIFY2(said.ok(), qPrintable(messageOf(said)));
        QCOMPARE(said.value().firstText, QStringLiteral("VM 101 on pve1"));
        QVERIFY(!said.value().machine.isEmpty());
        QCOMPARE(said.value().number, std::optional<QString>(said.value().machine));
    }

    // A VNC sign-in while another with the same password to the server is under way waits for
    // it, says so, and goes on to the server once it ended.
    void vncWaitsForAnotherSignIn()
    {
        auto pacing = std::make_shared<SignInPacing>(64, std::function<qint64()>());
        DriverPaces made = paces();
        made.vnc.pacing = pacing;
        OneSignIn::Details at;
        at.address = QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(zorv::test::closedPort()));
        const SignInPacing::Key key = SignInPacing::keyOf(u"login", at.address, u"", u"secret");
        pacing->startTry(key, {60000, 10000, 60000});
        auto sign = OneSignIn::make(QStringLiteral("vnc"), at, QStringLiteral("secret"), made, {});
        QVERIFY(sign.ok());
        QSignalSpy waits(sign.value().get(), &OneSignIn::waitsForAnotherSignIn);
        std::optional<zorv::base::Result<OneSignIn::Said>> said;
        sign.value()->identify([&](zorv::base::Result<OneSignIn::Said> got) { said = std::move(got); });
        QTRY_COMPARE(waits.count(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!said);
        pacing->forget(key);
        QTRY_VERIFY_WITH_TIMEOUT(said.has_value(), 30000);
        QVERIFY2(codeOf(*said) != u"no_stream", qPrintable(messageOf(*said)));
        QVERIFY(!said->ok()); // nothing listens there
        QCOMPARE(waits.count(), 1);
    }

    // No byte of a sign-in goes out on a connection before its certificate was held to the
    // pin: a device that shows another certificate, one that the system trusts, hears nothing
    // of the sign-ins of each family, a few at once, round after round, over TLS 1.2 and 1.3.
    void aWrongCertificateHearsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("tls");
        for (const char* tls : {"1.2", "1.3"}) {
            for (const auto& [kind, scheme] : {std::pair{"kvmd", "https"}, std::pair{"jetkvm", "https"},
                     std::pair{"redfish", "https"}, std::pair{"vnc", "vncs"}}) {
                QTest::addRow("%s, TLS %s", kind, tls) << QString::fromLatin1(kind) << QString::fromLatin1(scheme)
                                                       << QString::fromLatin1(tls);
            }
        }
    }
    void aWrongCertificateHearsNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, scheme);
        QFETCH(QString, tls);
        zorv::test::trustTestRoot();
        zorv::test::TestPeer peer;
        QVERIFY2(zorv::test::startWronglyCertifiedPeer(peer, tls), qPrintable(peer.trouble()));
        OneSignIn::Details at;
        at.address = peer.url(scheme);
        at.user = QStringLiteral("admin");
        at.knownByCertificate = true;
        at.certificate = zorv::test::certificatePin(QStringLiteral("self"));
        constexpr int together = 3;
        for (int round = 0; round < 10; ++round) {
            std::vector<std::unique_ptr<OneSignIn>> signIns;
            QStringList codes;
            for (int one = 0; one < together; ++one) {
                // Pacing of its own each: no sign-in waits for another or for the one before.
                DriverPaces made = paces();
                const auto pacing = std::make_shared<SignInPacing>(64, std::function<qint64()>());
                made.kvmd.pacing = made.jetKvm.pacing = made.redfish.pacing = made.vnc.pacing = pacing;
                auto sign = OneSignIn::make(kind, at, QStringLiteral("not to be heard"), made, {});
                QVERIFY(sign.ok());
                signIns.push_back(std::move(sign.value()));
                signIns.back()->identify([&codes](zorv::base::Result<OneSignIn::Said> said) { codes << codeOf(said); });
            }
            QVERIFY(QTest::qWaitFor([&] { return codes.size() == together; }, 30000));
            QCOMPARE(codes.count(QStringLiteral("cert_mismatch")), together);
        }
        QCOMPARE(zorv::test::heardBy(peer), QStringLiteral("nothing"));
    }
};

QTEST_GUILESS_MAIN(OneSignInTest)
#include "tst_one_sign_in.moc"
