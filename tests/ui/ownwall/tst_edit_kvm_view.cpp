#include "ui/ownwall/edit_kvm_view.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using zorv::ui::EditKvmView;

// The edit box's view model on its own: what it lets ask, how answers land, and the moment
// before a yes.
class EditKvmViewTest : public QObject {
    Q_OBJECT

    static EditKvmView::Kvm kvm(const QString& address = QStringLiteral("kvm.lab:8443"), bool https = true)
    {
        EditKvmView::Kvm shown;
        shown.machine = QStringLiteral("0000000a");
        shown.called = QStringLiteral("Rack A");
        shown.calledInASentence = QStringLiteral("\"Rack A\"");
        shown.address = address;
        shown.https = https;
        return shown;
    }
    // A box opened on a KVM by a serving object that answers inside openAsked.
    static void openOn(EditKvmView& box, const EditKvmView::Kvm& shown, bool review = false)
    {
        const QMetaObject::Connection answer = QObject::connect(&box, &EditKvmView::openAsked,
            [&box, shown](const QString&, bool asked) { box.open(shown, asked); });
        box.openFor(shown.machine, review);
        QObject::disconnect(answer);
    }

private Q_SLOTS:
    // A password the line hands over comes in the line's own buffer, which the script engine
    // shares: it stays as the line shows it while the box is open, and is zeroed once the box
    // has closed, whether a saving took it or the line let go of it.
    void aLinesBufferIsZeroedOnceTheBoxClosed_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("a saving") << true;
        QTest::newRow("the line cleared") << false;
    }
    void aLinesBufferIsZeroedOnceTheBoxClosed()
    {
        QFETCH(bool, saved);
        const QString line = QString::fromLatin1("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a");
        const QString engine = line;
        EditKvmView box;
        openOn(box, kvm());
        QSignalSpy asked(&box, &EditKvmView::saveAsked);
        if (saved)
            box.save(QStringLiteral("Rack A"), QStringLiteral("kvm.lab:8443"), {}, engine, {});
        else
            box.lineClearing(engine);
        QCOMPARE(asked.count(), saved ? 1 : 0);
        QCOMPARE(line, QStringLiteral("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"));
        box.closed();
        QVERIFY(std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.isNull(); }));
    }

    void typedWatches_data()
    {
        QTest::addColumn<QString>("noSignal");
        QTest::addColumn<QString>("unchanged");
        QTest::addColumn<int>("noSignalRead");
        QTest::addColumn<int>("unchangedRead");
        QTest::newRow("blanks and letters") << " 15 " << "abc" << 15 << 0;
        QTest::newRow("held to a day") << "99999" << "-5" << 1440 << 0;
        QTest::newRow("empty") << "" << "" << 0 << 0;
    }
    void typedWatches()
    {
        QFETCH(QString, noSignal);
        QFETCH(QString, unchanged);
        EditKvmView box;
        box.typeWatches(noSignal, unchanged);
        QFETCH(int, noSignalRead);
        QFETCH(int, unchangedRead);
        QCOMPARE(box.watchesTyped(), (EditKvmView::Watches{noSignalRead, unchangedRead}));
        openOn(box, kvm());
        QVERIFY(!box.watchesTyped()); // dropped by the next opening
    }

    void showsCertificate_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("https");
        QTest::addColumn<bool>("shows");
        QTest::newRow("https") << "kvm.lab" << true << true;
        QTest::newRow("vncs") << "vncs://desk:5901" << false << true;
        QTest::newRow("VNCS in capitals") << "VNCS://desk:5901" << false << false;
        QTest::newRow("vnc") << "vnc://desk" << false << false;
    }
    void showsCertificate()
    {
        QFETCH(QString, address);
        QFETCH(bool, https);
        EditKvmView box;
        openOn(box, kvm(address, https));
        QTEST(box.showsCertificate(), "shows");
    }

    void openingAndRemoving()
    {
        EditKvmView box;
        QSignalSpy opened(&box, &EditKvmView::opened);
        const QMetaObject::Connection answer = QObject::connect(&box, &EditKvmView::openAsked,
            [&box](const QString&, bool asked) { box.open(kvm(), asked); });
        box.openToRemove(QStringLiteral("0000000a"));
        QVERIFY(box.isRemovesOnly());
        QVERIFY(!box.isForReview());
        QSignalSpy reviews(&box, &EditKvmView::reviewAsked);
        box.openFor(QStringLiteral("0000000a"), true);
        QVERIFY(!box.isRemovesOnly());
        QVERIFY(box.isForReview());
        QCOMPARE(reviews.count(), 1); // a review is asked at once
        QCOMPARE(opened.count(), 2);
        QObject::disconnect(answer);

        QSignalSpy removals(&box, &EditKvmView::removeAsked);
        box.remove();
        QCOMPARE(removals.count(), 1);
        box.beginAsking(QStringLiteral("removing"));
        box.remove();
        QCOMPARE(removals.count(), 1);
        QSignalSpy done(&box, &EditKvmView::done);
        box.tellRemoved(QStringLiteral("\"Rack A\""));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toString(), QStringLiteral("removed"));
    }

    // Gone meanwhile: nothing more is asked and a refusal keeps no sentence. A refusal over a
    // comparison at a new address drops the comparison.
    void refusals()
    {
        EditKvmView box;
        openOn(box, kvm());
        box.beginAsking(QStringLiteral("saving"));
        box.showAtNewAddress("old", "new", QStringLiteral("kvm2.lab"), false);
        QVERIFY(box.isDiffering());
        box.beginAsking(QStringLiteral("saving"));
        box.refuse(QStringLiteral("Wrong password."), true, QStringLiteral("https://kvm2.lab"));
        QVERIFY(!box.isDiffering());
        QVERIFY(box.presentedText().isEmpty());
        QCOMPARE(box.problemText(), QStringLiteral("Wrong password."));
        QVERIFY(box.keepBothOffered());
        QCOMPARE(box.useInsteadText(), QStringLiteral("https://kvm2.lab"));

        box.markGone();
        QSignalSpy asked(&box, &EditKvmView::saveAsked);
        box.save({}, {}, {}, QStringLiteral("pw"), {});
        QCOMPARE(asked.count(), 0);
        box.beginAsking(QStringLiteral("saving"));
        box.refuse(QStringLiteral("Gone."), true, QStringLiteral("https://kvm2.lab"));
        QVERIFY(box.problemText().isEmpty());
        QVERIFY(!box.keepBothOffered());
        QVERIFY(box.useInsteadText().isEmpty());
    }

    // Closed over a request: one give-up with closing, the box empty at once, and a late answer
    // changes nothing. An empty box closed again says nothing.
    void closedOverARequest()
    {
        EditKvmView box;
        openOn(box, kvm());
        box.beginAsking(QStringLiteral("saving"));
        box.tellSignInWaits();
        box.tellSignInWaits();
        QVERIFY(box.waitsForAnotherSignIn());
        QSignalSpy waits(&box, &EditKvmView::signInWaitsForAnEarlierOne);
        QSignalSpy giveUps(&box, &EditKvmView::giveUpAsked);
        QSignalSpy done(&box, &EditKvmView::done);
        QSignalSpy changes(&box, &EditKvmView::changed);
        box.closed();
        QCOMPARE(giveUps.count(), 1);
        QVERIFY(giveUps.first().first().toBool());
        QVERIFY(!box.isBusy());
        QVERIFY(box.machine().isEmpty());
        box.tellSaved(QStringLiteral("\"Rack A\""));
        QCOMPARE(done.count(), 0);
        const int before = changes.count();
        box.closed();
        QCOMPARE(changes.count(), before);
        QCOMPARE(giveUps.count(), 1);
        QCOMPARE(waits.count(), 0); // told once, before
    }

    // The moment before a yes: it starts once the two are looked at, again with every change,
    // and lasts longer when what is shown is another than what a yes was just given to.
    void theMomentBeforeAYes()
    {
        EditKvmView box;
        box.useMoments(400, 40);
        openOn(box, kvm());
        box.beginAsking(QStringLiteral("saving"));
        box.showAtNewAddress("old", "first", QStringLiteral("kvm2.lab"), false);
        QTest::qWait(60);
        QVERIFY(!box.mayTrust()); // not looked at
        QSignalSpy changes(&box, &EditKvmView::changed);
        box.setLookedAt(true);
        QCOMPARE(changes.count(), 0); // told on the next turn, not within the write
        box.setLookedAt(true);
        QTRY_VERIFY(box.mayTrust());
        QSignalSpy asked(&box, &EditKvmView::saveAsked);
        box.saveKnownByWhatIsShown({}, QStringLiteral("kvm2.lab"), {}, QStringLiteral("pw"), {});
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().at(6).toByteArray(), QByteArray("first"));
        QVERIFY(!box.saidYes()); // engaged only while the request goes out
        box.beginAsking(QStringLiteral("saving"));
        box.showAtNewAddress("old", "second", QStringLiteral("kvm2.lab"), false);
        QVERIFY(box.wasYesToAnother());
        QVERIFY(!box.mayTrust());
        QTest::qWait(100);
        QVERIFY(!box.mayTrust()); // the longer moment
        QTRY_VERIFY(box.mayTrust());
    }
};

QTEST_GUILESS_MAIN(EditKvmViewTest)
#include "tst_edit_kvm_view.moc"
