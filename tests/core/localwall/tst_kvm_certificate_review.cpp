// test-needs: keyring
// test-links: x11
#include "support/kvmd_rig.h"
#include "support/local_wall_rig.h"
#include "support/settings_fixture.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"

#include "core/localwall/kvm_certificate_review.h"
#include "core/localwall/local_wall.h"
#include "core/store/own_kvm.h"

#include <QTest>

using namespace zorv::core;
using zorv::test::KvmdRig;
using zorv::test::WallRig;
using zorv::test::answerTo;
using zorv::test::codeOf;
using zorv::test::messageOf;

// Looking at the certificate a PiKVM shows over HTTPS and pinning it, against a fake kvmd with
// a made certificate.
class KvmCertificateReviewTest : public QObject {
    Q_OBJECT

    KvmdRig https;
    std::unique_ptr<WallRig> walls;

    OwnKvm at(const QString& id, const QString& host) const
    {
        QUrl address = https.address();
        address.setHost(host);
        OwnKvm record = fixture::kvm(id, QStringLiteral("kvmd"), address.toString(QUrl::FullyEncoded));
        record.name = id;
        return record;
    }
    LocalWall& wallOf(const QList<OwnKvm>& records)
    {
        [&] { QVERIFY(walls->write(records)); }();
        return walls->open();
    }
    static zorv::base::Result<KvmCertificateReview::Shown> look(KvmCertificateReview& review, const QString& id,
        const std::optional<KvmSeen>& seen = std::nullopt)
    {
        return answerTo<KvmCertificateReview::Shown>(
            [&](auto done) { review.askCertificates(id, std::move(done), seen); });
    }
    static KvmCertificateReview::Outcome trust(KvmCertificateReview& review, const QString& id, const QByteArray& digest)
    {
        std::optional<KvmCertificateReview::Outcome> got;
        review.trust(id, digest, [&](KvmCertificateReview::Outcome outcome) { got = std::move(outcome); });
        if (got || !QTest::qWaitFor([&] { return got.has_value(); }, 30000))
            return {zorv::base::Error("test:no_answer", "no answer, or one too soon"), {}};
        return std::move(*got);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(https.start(QStringLiteral("self-plain")), qPrintable(https.trouble())); }
    void init()
    {
        QVERIFY(https.fresh());
        walls = std::make_unique<WallRig>();
    }
    void cleanup() { walls.reset(); }

    void certificateText()
    {
        QCOMPARE(zorv::core::certificateText(QByteArray()), QString());
        QCOMPARE(zorv::core::certificateText(QByteArray::fromHex("0aff")), QStringLiteral("0A:FF"));
        QCOMPARE(zorv::core::certificateText(QByteArray(32, '\x01')).size(), 95);
    }

    void lookThenTrust()
    {
        LocalWall& wall = wallOf({at(QStringLiteral("0000000a"), QStringLiteral("127.0.0.1"))});
        KvmCertificateReview review(wall, {});
        const auto shown = look(review, QStringLiteral("0000000a"));
        QVERIFY2(shown.ok(), qPrintable(messageOf(shown)));
        QVERIFY(shown.value().remembered.isEmpty());
        QCOMPARE(shown.value().presented, https.pin());
        QVERIFY(shown.value().presentedIs.isEmpty());

        // A yes to a digest the device no longer shows pins nothing and shows the new one.
        const auto mismatch = trust(review, QStringLiteral("0000000a"), QByteArray(32, 'x'));
        QCOMPARE(codeOf(mismatch.result), QStringLiteral("cert_mismatch"));
        QCOMPARE(mismatch.shown.presented, https.pin());
        QVERIFY(!wall.kvms().first().known_by_certificate);

        const auto trusted = trust(review, QStringLiteral("0000000a"), https.pin());
        QVERIFY2(trusted.result.ok(), qPrintable(messageOf(trusted.result)));
        QVERIFY(wall.kvms().first().known_by_certificate);
        QCOMPARE(wall.kvms().first().certificate, https.pin());
        QCOMPARE(look(review, QStringLiteral("0000000a")).value().remembered, https.pin());
    }

    // Another PiKVM pinned to what this one shows: the look names it, the yes is refused.
    void theSameDeviceElsewhere()
    {
        OwnKvm pinned = at(QStringLiteral("0000000b"), QStringLiteral("localhost"));
        pinned.known_by_certificate = true;
        pinned.certificate = https.pin();
        LocalWall& wall = wallOf({at(QStringLiteral("0000000a"), QStringLiteral("127.0.0.1")), pinned});
        KvmCertificateReview review(wall, {});
        const auto shown = look(review, QStringLiteral("0000000a"));
        QVERIFY2(shown.ok(), qPrintable(messageOf(shown)));
        QCOMPARE(shown.value().presentedIs, QStringLiteral("0000000b"));
        QCOMPARE(shown.value().presentedIsCalled, QStringLiteral("0000000b"));
        QVERIFY(!shown.value().presentedSaysSo);
        const auto trusted = trust(review, QStringLiteral("0000000a"), https.pin());
        QCOMPARE(codeOf(trusted.result), QStringLiteral("same_device"));
        QVERIFY(!wall.kvms().first().known_by_certificate);
    }

    void refusals()
    {
        OwnKvm plain = fixture::kvm(QStringLiteral("0000000c"), QStringLiteral("kvmd"), QStringLiteral("http://127.0.0.1:9"));
        LocalWall& wall = wallOf({at(QStringLiteral("0000000a"), QStringLiteral("127.0.0.1")), plain});
        KvmCertificateReview review(wall, {});
        const int before = int(https.seen().size());
        QCOMPARE(codeOf(look(review, QStringLiteral("0000000c"))), QStringLiteral("no_certificate"));
        QCOMPARE(codeOf(look(review, QStringLiteral("nothere"))), QStringLiteral("not_found"));
        KvmSeen seen{wall.kvms().first(), wall.passwordChangeCount(QStringLiteral("0000000a")) + 1};
        QCOMPARE(codeOf(look(review, QStringLiteral("0000000a"), seen)), QStringLiteral("conflict"));
        seen.kvm.name = QStringLiteral("renamed elsewhere");
        seen.passwordChanges -= 1;
        QCOMPARE(codeOf(look(review, QStringLiteral("0000000a"), seen)), QStringLiteral("conflict"));
        QCOMPARE(int(https.seen().size()), before);
    }

    // A vncs:// server's certificate, fetched by the VNC driver. A PiKVM pinned to the same
    // certificate is named, as sharing it by the VNC rule alone (a TLS front before both), and a
    // yes is refused while it is on the wall; without it the yes pins. A vnc:// server shows none.
    void aVncServersCertificate()
    {
        zorv::test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(64, 48, 24), qPrintable(xvnc.trouble()));
        zorv::test::TlsFront tls;
        QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self-plain")), qPrintable(tls.trouble()));
        OwnKvm server = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("vnc"),
            QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port()));
        OwnKvm pikvm = at(QStringLiteral("0000000b"), QStringLiteral("localhost"));
        pikvm.known_by_certificate = true;
        pikvm.certificate = https.pin();
        const OwnKvm clear = fixture::kvm(QStringLiteral("0000000c"), QStringLiteral("vnc"),
            QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()));
        LocalWall& wall = wallOf({server, pikvm, clear});
        KvmCertificateReview review(wall, {});
        const auto shown = look(review, server.id);
        QVERIFY2(shown.ok(), qPrintable(messageOf(shown)));
        QCOMPARE(shown.value().presented, https.pin()); // the same made pair as the fake kvmd's
        QCOMPARE(shown.value().presentedIs, pikvm.id);
        QVERIFY(shown.value().presentedSaysSo);
        const auto refused = trust(review, server.id, shown.value().presented);
        QCOMPARE(codeOf(refused.result), QStringLiteral("same_device"));
        QVERIFY2(messageOf(refused.result).startsWith(u"This says it is the same device as"),
            qPrintable(messageOf(refused.result)));
        QVERIFY(!wall.kvms().first().known_by_certificate);
        QVERIFY(wall.remove(pikvm.id).ok());
        const auto trusted = trust(review, server.id, shown.value().presented);
        QVERIFY2(trusted.result.ok(), qPrintable(messageOf(trusted.result)));
        QVERIFY(wall.kvms().first().known_by_certificate);
        QCOMPARE(wall.kvms().first().certificate, https.pin());
        QCOMPARE(codeOf(look(review, clear.id)), QStringLiteral("no_certificate"));
    }

    // One at a time; a give-up ends the look at once and its late answer is dropped.
    void busyAndGivingUp()
    {
        LocalWall& wall = wallOf({at(QStringLiteral("0000000a"), QStringLiteral("127.0.0.1"))});
        KvmCertificateReview review(wall, {});
        std::optional<zorv::base::Result<KvmCertificateReview::Shown>> first;
        int calls = 0;
        review.askCertificates(QStringLiteral("0000000a"), [&](auto result) {
            ++calls;
            first = std::move(result);
        });
        std::optional<zorv::base::Result<KvmCertificateReview::Shown>> second;
        review.askCertificates(QStringLiteral("0000000a"), [&](auto result) { second = std::move(result); });
        review.giveUp();
        QVERIFY(!first && !second);
        QVERIFY(QTest::qWaitFor([&] { return first.has_value() && second.has_value(); }, 5000));
        QCOMPARE(codeOf(*second), QStringLiteral("busy"));
        QCOMPARE(codeOf(*first), QStringLiteral("given_up"));
        const auto again = look(review, QStringLiteral("0000000a"));
        QVERIFY2(again.ok(), qPrintable(messageOf(again)));
        review.giveUp(); // nothing under way: nothing happens
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(KvmCertificateReviewTest)
#include "tst_kvm_certificate_review.moc"
