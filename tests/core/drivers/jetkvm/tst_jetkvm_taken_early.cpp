// A JetKVM taken by another (a person at its own page) in the first moments of the driver's
// session: the JetKVM tells the session it gives to another's "otherSessionConnected", only once
// that session's "rpc" is open on its side, and closes it a second later whatever it told, its
// signalling line left open and silent. However early it is taken, where the JetKVM says so the
// driver says it is in use elsewhere and never takes it back by itself. Where the JetKVM took the
// session on and closed it before it told it anything, nothing tells a taking from a cut (see
// tst_jetkvm_cut_early): the driver says only that the video does not come through, names
// nobody, and opens no session by itself, which would take the JetKVM from whoever holds it,
// until Show here.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QJsonArray>
#include <QJsonDocument>


using zorv::core::JetKvmConnection;
using namespace zorv::test;

class TestJetKvmTakenEarly : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void inUseElsewhereHoweverEarly_data();
    void inUseElsewhereHoweverEarly();
    void aTakingNothingTellsIsNotSaidNorUndone_data();
    void aTakingNothingTellsIsNotSaidNorUndone();

private:
    QJsonObject signalling() { return rig.read(QStringLiteral("/fake/signalling")); }
    int sessions() { return signalling().value(QStringLiteral("sessions")).toInt(); }
};

void TestJetKvmTakenEarly::inUseElsewhereHoweverEarly_data()
{
    // When the other takes it, by the fake's own word or the test's: the JetKVM's end of "rpc"
    // is open, and its word goes on it.
    QTest::addColumn<QString>("takeAt");
    QTest::addColumn<int>("afterMs");
    QTest::newRow("as its rpc opens") << "rpc" << 0;
    QTest::newRow("a few seconds in") << "" << 3000;
}

void TestJetKvmTakenEarly::inUseElsewhereHoweverEarly()
{
    QFETCH(QString, takeAt);
    QFETCH(int, afterMs);
    rig.paces.pictureGapLimit = 2000;
    rig.paces.videoCheckPace = 250;
    if (!takeAt.isEmpty())
        QVERIFY(rig.set({{"take_at", takeAt}}));
    const auto device = rig.device();
    device->theViewer().watch();
    if (takeAt.isEmpty()) {
        // After the JetKVM told the session its states as its "rpc" opened.
        QVERIFY(QTest::qWaitFor([&] {
            return signalling().value(QStringLiteral("heard")).toArray().contains(QJsonObject{{"channel", "rpc"}});
        }, 30000));
        QTest::qWait(afterMs);
        QVERIFY(rig.tell(QStringLiteral("/fake/take"), {}));
    }

    QVERIFY2(QTest::qWaitFor([&] { return rig.kept->inUse; }, 30000), qPrintable(lookedAt(*device).error.message));
    QCOMPARE(signalling().value(QStringLiteral("taken")).toInt(), 1);
    QVERIFY(signalling().value(QStringLiteral("heard")).toArray().contains(QJsonObject{{"told", "otherSessionConnected"}}));
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    // Nothing takes it back: however long it is looked at, no session of the driver's follows.
    for (int look = 0; look < 6; ++look) {
        rig.clock += 20000;
        QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
        QTest::qWait(200);
    }
    QCOMPARE(sessions(), 1);
    QVERIFY(rig.kept->inUse);
}

void TestJetKvmTakenEarly::aTakingNothingTellsIsNotSaidNorUndone_data()
{
    // Taken before the JetKVM's end of "rpc" opened: its word is lost, and it tells the session
    // nothing unasked after (its states go to the session it holds).
    QTest::addColumn<QString>("takeAt");
    QTest::newRow("as its answer goes") << "answer";
    QTest::newRow("as its session connects") << "connected";
}

void TestJetKvmTakenEarly::aTakingNothingTellsIsNotSaidNorUndone()
{
    QFETCH(QString, takeAt);
    rig.paces.pictureGapLimit = 2000;
    rig.paces.videoCheckPace = 250;
    rig.paces.channelOpenWait = 5000;
    QVERIFY(rig.set({{"take_at", takeAt}}));
    const auto device = rig.device();
    device->theViewer().watch();

    const auto heard = [&](const char* what) {
        return signalling().value(QStringLiteral("heard")).toArray().contains(
            QJsonObject{{QString::fromLatin1(what), "otherSessionConnected"}});
    };
    QVERIFY(QTest::qWaitFor([&] { return heard("lost") || heard("told"); }, 30000));
    if (heard("told")) {
        // The session's "rpc" opened on the fake's side just before it was taken: it was told.
        QVERIFY(takeAt != u"answer");
        QVERIFY2(QTest::qWaitFor([&] { return rig.kept->inUse; }, 30000), qPrintable(lookedAt(*device).error.message));
        QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
        return;
    }
    const auto notThrough = [&] {
        const zorv::core::Status status = lookedAt(*device);
        return status.error.code == QStringLiteral("not_through");
    };
    QVERIFY2(QTest::qWaitFor([&] { return !rig.kept->inUse && notThrough(); }, 30000),
             qPrintable(lookedAt(*device).error.message));
    QCOMPARE(signalling().value(QStringLiteral("taken")).toInt(), 1);
    // It names nobody and opens no session by itself, however long it is watched and looked at.
    for (int look = 0; look < 6; ++look) {
        rig.clock += 20000;
        const zorv::core::Status status = lookedAt(*device);
        QVERIFY2(status.state != QStringLiteral("busy") && status.error.code == QStringLiteral("not_through"),
                 qPrintable(status.state + QStringLiteral(": ") + status.error.message));
        QVERIFY(!status.error.message.contains(QStringLiteral("Someone")));
        const auto snapshot = device->theViewer().snapshot();
        QVERIFY(!snapshot.ok() && snapshot.error().is("not_through"));
        QTest::qWait(200);
    }
    QCOMPARE(sessions(), 1);
    QVERIFY(!rig.kept->inUse);

    // Show here opens one, and it is the driver's from then on.
    QVERIFY(acted(*device, wordAction(QStringLiteral("resume"))).ok());
    QCOMPARE(sessions(), 2);
    QCOMPARE(lookedAt(*device).state, QStringLiteral("online"));
}

QTEST_GUILESS_MAIN(TestJetKvmTakenEarly)
#include "tst_jetkvm_taken_early.moc"
