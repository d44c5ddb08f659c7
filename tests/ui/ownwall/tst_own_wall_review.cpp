#include "support/kvmd_rig.h"
#include "support/own_wall_rig.h"
#include "support/settings_fixture.h"
#include "support/test_peer.h"

#include "core/localwall/local_wall.h"
#include "ui/ownwall/edit_kvm_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using ui::EditKvmView;

// An Edit box reviewing the certificate of a PiKVM whose certificate was renewed, over the own
// wall and the fake kvmd: a yes is taken only for exactly the comparison the box showed, and a
// device that shows another certificate by the time of the yes is not trusted.
class OwnWallReviewTest : public QObject {
    Q_OBJECT

    test::TestPeer device;
    int port = 0;
    std::unique_ptr<test::OwnWallRig> rig;

    bool serve(const QString& certificate)
    {
        device.stop();
        if (!test::startWithCertificate(device, QStringLiteral("kvmd/kvmd_peer.py"), certificate, port))
            return false;
        port = device.port();
        return true;
    }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    const core::OwnKvm& stored() const { return rig->own->wall().kvms().first(); }
    // The box opened for a review, its comparison looked at for the (test's short) moment.
    static bool reviewed(EditKvmView& box)
    {
        return QTest::qWaitFor([&] { return !box.isBusy(); }, 60000) && box.isReviewed();
    }
    static bool mayTrust(EditKvmView& box) { return QTest::qWaitFor([&] { return box.mayTrust(); }, 10000); }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(serve(QStringLiteral("self-plain")), qPrintable(device.trouble())); }
    void init()
    {
        QVERIFY2(serve(QStringLiteral("self-plain")), qPrintable(device.trouble()));
        rig = std::make_unique<test::OwnWallRig>();
        core::OwnKvm renewed = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"), address());
        renewed.name = QStringLiteral("Rack A");
        renewed.known_by_certificate = true;
        renewed.certificate = fixture::digestOf(fixture::otherCertificate);
        QVERIFY(rig->write({renewed}));
        rig->open();
    }
    void cleanup() { rig.reset(); }

    void reviewThenTrust()
    {
        EditKvmView box;
        box.useMoments(60, 20);
        rig->own->serve(box);
        box.openFor(QStringLiteral("0000000a"), true);
        QCOMPARE(box.machine(), QStringLiteral("0000000a"));
        QCOMPARE(box.address(), QStringLiteral("127.0.0.1:%1").arg(port));
        QCOMPARE(box.askedWord(), QStringLiteral("looking"));
        QVERIFY(reviewed(box));
        QCOMPARE(box.presentedText(), core::certificateText(test::certificatePin(QStringLiteral("self-plain"))));
        QCOMPARE(box.rememberedText(), core::certificateText(fixture::digestOf(fixture::otherCertificate)));
        QVERIFY(!box.same());

        box.trust(); // nobody has looked at the two yet
        QVERIFY(!box.isBusy());
        box.setLookedAt(true);
        QVERIFY(mayTrust(box));
        QSignalSpy done(&box, &EditKvmView::done);
        box.trust();
        QCOMPARE(box.askedWord(), QStringLiteral("trusting"));
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().at(0).toString(), QStringLiteral("trusted"));
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("\"Rack A\""));
        QCOMPARE(stored().certificate, test::certificatePin(QStringLiteral("self-plain")));
        QVERIFY(rig->kvmsInFile().first().toObject().value("certificate").toString().size() > 0);
    }

    // The device shows another certificate between the comparison and the yes: nothing is
    // trusted, the box shows the new comparison, and a new yes (after the longer moment) is needed.
    void aCertificateSwappedBeforeTheYes()
    {
        EditKvmView box;
        box.useMoments(200, 20);
        rig->own->serve(box);
        box.setLookedAt(true);
        box.openFor(QStringLiteral("0000000a"), true);
        QVERIFY(reviewed(box));
        QVERIFY(mayTrust(box));
        QVERIFY2(serve(QStringLiteral("self")), qPrintable(device.trouble()));
        box.trust();
        QVERIFY(QTest::qWaitFor([&] { return !box.isBusy(); }, 60000));
        QVERIFY(box.problemText().isEmpty());
        QVERIFY(box.isReviewed());
        QCOMPARE(box.presentedText(), core::certificateText(test::certificatePin(QStringLiteral("self"))));
        QVERIFY(box.wasYesToAnother());
        QVERIFY(!box.mayTrust());
        QCOMPARE(stored().certificate, fixture::digestOf(fixture::otherCertificate));

        QSignalSpy done(&box, &EditKvmView::done);
        QVERIFY(mayTrust(box));
        box.trust();
        QVERIFY(done.wait(60000));
        QCOMPARE(stored().certificate, test::certificatePin(QStringLiteral("self")));
    }

    // A yes the box did not give to what was shown to it is dropped without an answer.
    void aYesToAnythingElseIsDropped()
    {
        EditKvmView box;
        box.useMoments(0, 0);
        rig->own->serve(box);
        box.setLookedAt(true);
        box.openFor(QStringLiteral("0000000a"), true);
        QVERIFY(reviewed(box));
        QSignalSpy changes(&box, &EditKvmView::changed);
        Q_EMIT box.trustAsked(QStringLiteral("0000000a"), test::certificatePin(QStringLiteral("self-plain"))); // no yes given
        Q_EMIT box.trustAsked(QStringLiteral("0000000a"), test::certificatePin(QStringLiteral("self")));
        Q_EMIT box.trustAsked(QStringLiteral("0000000b"), test::certificatePin(QStringLiteral("self-plain")));
        QVERIFY(!box.isBusy());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(stored().certificate, fixture::digestOf(fixture::otherCertificate));
    }

    // Two windows review at once: the second waits for the one look of the program, is refused
    // with its words, and may look once the first is answered. Closing a box that waits lets
    // nothing through; renaming on the wall renames the open boxes.
    void oneLookAtATime()
    {
        EditKvmView first;
        EditKvmView second;
        rig->own->serve(first);
        rig->own->serve(second);
        first.openFor(QStringLiteral("0000000a"), true);
        second.openFor(QStringLiteral("0000000a"), true);
        QVERIFY(QTest::qWaitFor([&] { return !second.isBusy(); }, 60000));
        QCOMPARE(second.problemText(),
            QStringLiteral("A certificate is being looked at at this moment. Wait for it to finish."));
        QVERIFY(reviewed(first));
        second.review();
        QVERIFY(reviewed(second));

        core::OwnKvm renamed = stored();
        renamed.name = QStringLiteral("Rack B");
        QVERIFY(rig->own->wall().change(renamed.id, renamed, std::nullopt, std::nullopt).ok());
        QCOMPARE(first.called(), QStringLiteral("Rack B"));
        QCOMPARE(second.calledInASentence(), QStringLiteral("\"Rack B\""));
        QVERIFY(rig->own->wall().remove(renamed.id).ok());
        QVERIFY(first.isGone());
        first.review(); // nothing is asked of a KVM that is gone
        QVERIFY(!first.isBusy());
    }
};

QTEST_GUILESS_MAIN(OwnWallReviewTest)
#include "tst_own_wall_review.moc"
