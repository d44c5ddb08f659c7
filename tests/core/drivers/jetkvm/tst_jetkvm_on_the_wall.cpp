// test-needs: keyring
// A JetKVM card on this PC's wall, as the program makes it: the wall finds the JetKVM at its
// address, makes its driver with the saved password, shows its state and opens its live picture.
#include "support/jetkvm_rig.h"
#include "support/local_wall_rig.h"
#include "support/settings_fixture.h"

using zorv::base::Result;
using namespace zorv::test;

class TestJetKvmOnTheWall : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void theCardShowsItsStateAndItsScreen();
    void anotherJetKvmAtTheAddress();
};

void TestJetKvmOnTheWall::theCardShowsItsStateAndItsScreen()
{
    WallRig wall;
    OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("jetkvm"),
                                 rig.address().toString(QUrl::FullyEncoded));
    record.number = QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e");
    QVERIFY(wall.openOnline(record));
    const Status status = wall.statuses().value(record.id);
    QCOMPARE(status.about.model, QStringLiteral("JetKVM"));
    QVERIFY(status.can && status.can->contains(QStringLiteral("live")));

    const Result<std::unique_ptr<Live>> live =
        answerTo<std::unique_ptr<Live>>([&](auto answer) { wall.wall->openLive(record.id, {640, 30}, std::move(answer)); });
    QVERIFY2(live.ok(), qPrintable(messageOf(live)));
    int pictures = 0;
    QObject::connect(live.value().get(), &Live::pictureCame, [&](const Live::Picture&) { ++pictures; });
    QVERIFY(QTest::qWaitFor([&] { return pictures >= 3; }, 45000));
    QCOMPARE(live.value()->transport(), QStringLiteral("webrtc"));
}

void TestJetKvmOnTheWall::anotherJetKvmAtTheAddress()
{
    QVERIFY(rig.set({{"device_id", "ffeeddccbbaa0099"}}));
    WallRig wall;
    OwnKvm record = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("jetkvm"),
                                 rig.address().toString(QUrl::FullyEncoded));
    record.number = QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e");
    QVERIFY(wall.write({record}) && wall.keepPassword(record, QStringLiteral("test")));
    wall.open();
    // The card is looked at the plain way until a connection is asked for; asking one gives the
    // verdict, which the card then shows.
    (void)wall.settled(record.id);
    const Result<std::unique_ptr<Live>> live =
        answerTo<std::unique_ptr<Live>>([&](auto answer) { wall.wall->openLive(record.id, {640, 30}, std::move(answer)); });
    QVERIFY(live.ok());
    QString closedWith;
    QObject::connect(live.value().get(), &Live::closed, [&](const QString& code, const QString&) { closedWith = code; });
    QVERIFY(QTest::qWaitFor([&] { return !closedWith.isEmpty(); }, 45000));
    QCOMPARE(closedWith, QStringLiteral("another_machine"));
    QVERIFY(QTest::qWaitFor([&] { return wall.settled(record.id, QStringLiteral("online")).state == u"error"; }, 30000));
    QCOMPARE(wall.statuses().value(record.id).error.code, QStringLiteral("another_machine"));
}

QTEST_GUILESS_MAIN(TestJetKvmOnTheWall)
#include "tst_jetkvm_on_the_wall.moc"
