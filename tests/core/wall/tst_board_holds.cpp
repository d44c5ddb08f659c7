#include "core/wall/board_holds.h"

#include "base/error.h"

#include <QTest>

using zorv::core::BoardHolds;
using Presser = BoardHolds::Presser;

namespace {

const QByteArray pin = QByteArray::fromHex("00ff10ab");

BoardHolds::Key at(const char* address, const QByteArray& certificate = {})
{
    return BoardHolds::Key{QUrl(QString::fromLatin1(address)), certificate};
}

// Holds on a clock the test moves by hand.
struct Fixture {
    std::int64_t time = 5000;
    BoardHolds holds;
    BoardHolds::Key kvm = at("https://kvm.example");

    Fixture() { holds.clock = [this] { return time; }; }
};

} // namespace

class BoardHoldsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aKvmNeverPressedWaitsForNothingAndMakesNoHold()
    {
        Fixture f;
        QCOMPARE(f.holds.left(f.kvm), 0);
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::powerBoard);
        QVERIFY(!f.holds.underWay(f.kvm));
        QVERIFY(!f.holds.isUnclear(f.kvm));
        QVERIFY(!f.holds.isCurrent(f.kvm, 0));
        QVERIFY(f.holds.facts(f.kvm) == BoardHolds::FingerbotFacts{});
        QCOMPARE(f.holds.facts(f.kvm).pairedHeardAt, BoardHolds::longAgo);
        f.holds.release(f.kvm, 1);
        QVERIFY(!f.holds.find(f.kvm));
        QCOMPARE(f.holds.entryCount(), 0);
    }

    void aBegunPressThatNeverEndsKeepsOthersOffASecondAtATimeForFiveMinutes()
    {
        Fixture f;
        const std::uint64_t press = f.holds.beginPress(f.kvm, Presser::fingerbot);
        QCOMPARE(press, 1u);
        QVERIFY(f.holds.isCurrent(f.kvm, press));
        QCOMPARE(f.holds.left(f.kvm), 1000);
        QVERIFY(f.holds.underWay(f.kvm));
        QVERIFY(f.holds.isUnclear(f.kvm));
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::fingerbot);
        f.time += 299500;
        QCOMPARE(f.holds.left(f.kvm), 500);
        f.time += 500;
        QCOMPARE(f.holds.left(f.kvm), 0);
        QVERIFY(!f.holds.underWay(f.kvm));
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::powerBoard);
    }

    // The three ends of a sent press, as the power board uses them.
    void aSentPressEndsHeldClearUnclearOrAsBefore_data()
    {
        QTest::addColumn<int>("end"); // 0 done, 1 unclear, 2 release
        QTest::addColumn<qint64>("leftAfter");
        QTest::addColumn<bool>("unclearAfter");
        QTest::newRow("it pressed: held for the press time") << 0 << qint64(500) << false;
        QTest::newRow("nobody knows: held, unclear, press time and time-out") << 1 << qint64(8500) << true;
        QTest::newRow("it did not happen: as before the press") << 2 << qint64(0) << false;
    }

    void aSentPressEndsHeldClearUnclearOrAsBefore()
    {
        QFETCH(int, end);
        QFETCH(qint64, leftAfter);
        QFETCH(bool, unclearAfter);
        Fixture f;
        const std::uint64_t begun = f.holds.beginPress(f.kvm, Presser::powerBoard);
        f.time += 700;
        const std::uint64_t sent = f.holds.pressSent(f.kvm, 8500, Presser::powerBoard);
        QVERIFY(sent > begun);
        QVERIFY(!f.holds.isCurrent(f.kvm, begun));
        QCOMPARE(f.holds.left(f.kvm), 8500);
        QVERIFY(f.holds.underWay(f.kvm));
        f.time += 3000;
        if (end == 0)
            f.holds.pressDone(f.kvm, sent, 500, Presser::powerBoard);
        else if (end == 1)
            f.holds.pressUnclear(f.kvm, 8500, Presser::powerBoard);
        else
            f.holds.release(f.kvm, sent);
        QCOMPARE(f.holds.left(f.kvm), leftAfter);
        QVERIFY(!f.holds.underWay(f.kvm));
        QVERIFY(!f.holds.isCurrent(f.kvm, sent));
        QCOMPARE(f.holds.isUnclear(f.kvm), unclearAfter);
    }

    void aPressOverAnEarlierHoldGivesItBackWhenItDidNotHappen()
    {
        Fixture f;
        f.holds.pressUnclear(f.kvm, 4000, Presser::fingerbot);
        const std::uint64_t press = f.holds.beginPress(f.kvm, Presser::powerBoard);
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::powerBoard); // the press under way names its presser
        f.holds.release(f.kvm, press + 7); // not the press under way: nothing changes
        QVERIFY(f.holds.underWay(f.kvm));
        f.holds.release(f.kvm, press);
        QCOMPARE(f.holds.left(f.kvm), 4000);
        QVERIFY(f.holds.isUnclear(f.kvm));
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::fingerbot);
    }

    void aClearPressShorterThanTheEarlierHoldKeepsThatHoldsWords()
    {
        Fixture f;
        f.holds.pressUnclear(f.kvm, 9000, Presser::fingerbot);
        const std::uint64_t sent = f.holds.pressSent(f.kvm, 1000, Presser::powerBoard);
        f.holds.pressDone(f.kvm, sent, 500, Presser::powerBoard);
        QCOMPARE(f.holds.left(f.kvm), 9000);
        QVERIFY(f.holds.isUnclear(f.kvm));
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::fingerbot);
        f.time += 8800;
        const std::uint64_t again = f.holds.pressSent(f.kvm, 1000, Presser::powerBoard);
        f.holds.pressDone(f.kvm, again, 500, Presser::powerBoard);
        QCOMPARE(f.holds.left(f.kvm), 500);
        QVERIFY(!f.holds.isUnclear(f.kvm));
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::powerBoard);
    }

    void aLateClearAnswerOfAnOverriddenPressStillExtendsTheHold()
    {
        Fixture f;
        const std::uint64_t first = f.holds.pressSent(f.kvm, 1000, Presser::fingerbot);
        const std::uint64_t second = f.holds.beginPress(f.kvm, Presser::powerBoard);
        QVERIFY(second != first);
        f.holds.pressDone(f.kvm, first, 6000, Presser::fingerbot);
        QCOMPARE(f.holds.left(f.kvm), 6000);
        QVERIFY(f.holds.isCurrent(f.kvm, second)); // the later press is still under way
        QCOMPARE(f.holds.whoHolds(f.kvm), Presser::powerBoard);
        QVERIFY(!f.holds.isUnclear(f.kvm));
    }

    void oneKvmUnderTwoAddressesWithOneCertificateHasOneHold()
    {
        Fixture f;
        const BoardHolds::Key byName = at("https://kvm.example", pin);
        const BoardHolds::Key byNumber = at("https://10.0.0.7", pin);
        f.holds.pressSent(byName, 3000, Presser::powerBoard);
        QCOMPARE(f.holds.left(byNumber), 3000);
        QVERIFY(f.holds.underWay(byNumber));
        QCOMPARE(f.holds.left(at("https://10.0.0.7")), 0); // the other address alone was never pressed
    }

    void anAddressKnownLaterByItsCertificateKeepsItsHoldUnderBoth()
    {
        Fixture f;
        f.holds.pressUnclear(at("https://kvm.example"), 2000, Presser::fingerbot);
        QCOMPARE(f.holds.left(at("https://kvm.example", pin)), 2000);
        f.holds.entry(at("https://kvm.example", pin));
        QCOMPARE(f.holds.entryCount(), 2);
        QCOMPARE(f.holds.left(at("https://elsewhere.example", pin)), 2000);
        QCOMPARE(f.holds.whoHolds(at("https://elsewhere.example", pin)), Presser::fingerbot);
    }

    void twoHoldsOfOneKvmMergeIntoTheCertificatesWithTheLaterOfEach()
    {
        Fixture f;
        const BoardHolds::Key byAddress = at("https://kvm.example");
        const BoardHolds::Key byCertificate = at("https://10.0.0.7", pin);
        BoardHolds::FingerbotFacts heardByAddress;
        heardByAddress.paired = true;
        heardByAddress.pairedHeardAt = 4000;
        heardByAddress.battery = 40;
        heardByAddress.batteryAskedAt = 3000;
        heardByAddress.batteryDue = 90000;
        heardByAddress.unansweredAt = 100;
        f.holds.setFacts(byAddress, heardByAddress);
        f.holds.pressUnclear(byAddress, 7000, Presser::fingerbot);
        BoardHolds::FingerbotFacts heardByCertificate;
        heardByCertificate.paired = false;
        heardByCertificate.pairedHeardAt = 2000;
        heardByCertificate.battery = 80;
        heardByCertificate.batteryAskedAt = 3500;
        heardByCertificate.batteryBusyUntil = 6000;
        f.holds.setFacts(byCertificate, heardByCertificate);
        f.holds.pressDone(byCertificate, 0, 500, Presser::powerBoard);
        QCOMPARE(f.holds.entryCount(), 3);

        const BoardHolds::Key both = at("https://kvm.example", pin);
        // Before the merge the longer wait is the one found.
        QCOMPARE(f.holds.left(both), 7000);
        f.holds.entry(both);
        QVERIFY(f.holds.find(byAddress) == f.holds.find(byCertificate));
        QCOMPARE(f.holds.left(byCertificate), 7000);
        QVERIFY(f.holds.isUnclear(byCertificate));
        QCOMPARE(f.holds.whoHolds(byCertificate), Presser::fingerbot);
        const BoardHolds::FingerbotFacts merged = f.holds.facts(byCertificate);
        QCOMPARE(merged.paired, std::optional<bool>(true));
        QCOMPARE(merged.pairedHeardAt, 4000);
        QCOMPARE(merged.battery, std::optional<std::int32_t>(80));
        QCOMPARE(merged.batteryAskedAt, 3500);
        QCOMPARE(merged.batteryDue, 0);
        QCOMPARE(merged.unansweredAt, 100);
        QCOMPARE(merged.batteryBusyUntil, 6000);
    }

    void aFullTableDropsOnlyIdleHoldsAndStillMakesANewOne()
    {
        Fixture f;
        f.holds.limit = 3;
        f.holds.pressDone(at("https://a.example"), 0, 100, Presser::powerBoard);
        f.holds.pressDone(at("https://b.example"), 0, 100000, Presser::powerBoard);
        BoardHolds::FingerbotFacts recent;
        recent.unansweredAt = f.time;
        f.holds.setFacts(at("https://c.example"), recent);
        f.time += 1000;
        f.holds.pressUnclear(at("https://d.example"), 100, Presser::fingerbot);
        QCOMPARE(f.holds.entryCount(), 3); // a's hold ran out and went; b and c stay
        QVERIFY(!f.holds.find(at("https://a.example")));
        f.holds.entry(at("https://e.example"));
        QCOMPARE(f.holds.entryCount(), 4); // nothing idle: the table grows
        QVERIFY(f.holds.find(at("https://e.example")));
    }

    void pressNumbersOnlyGrow()
    {
        Fixture f;
        const std::uint64_t first = f.holds.beginPress(at("https://a.example"), Presser::powerBoard);
        const std::uint64_t second = f.holds.pressSent(at("https://b.example"), 10, Presser::fingerbot);
        const std::uint64_t third = f.holds.beginPress(at("https://a.example"), Presser::powerBoard);
        QVERIFY(first < second && second < third);
    }

    void theBoardsWordingOfAHold_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("unclear");
        QTest::addColumn<bool>("byFingerbot");
        QTest::addColumn<QString>("message");
        QTest::newRow("board, clear, 6499 ms") << qint64(6499) << false << false
            << "Its power board is still holding a button it was told to press. Try again in 7 seconds.";
        QTest::newRow("board, unclear, 500 ms") << qint64(500) << true << false
            << "Its power board may still be pressing a button: its last press got no clear answer. Look at the "
               "machine; try again in 1 seconds.";
        QTest::newRow("fingerbot, clear, 1000 ms") << qint64(1000) << false << true
            << "Its Fingerbot is still holding the power button it was told to press. Try again in 2 seconds.";
        QTest::newRow("fingerbot, unclear") << qint64(16999) << true << true
            << "Its Fingerbot may still be pressing the power button: its last press got no clear answer. Try "
               "again in 17 seconds.";
    }

    void theBoardsWordingOfAHold()
    {
        QFETCH(qint64, left);
        QFETCH(bool, unclear);
        QFETCH(bool, byFingerbot);
        QFETCH(QString, message);
        const zorv::base::Error refusal = zorv::core::boardHoldRefusal(
            left, unclear, byFingerbot ? Presser::fingerbot : Presser::powerBoard);
        QCOMPARE(refusal.codeText(), QStringLiteral("busy"));
        QCOMPARE(refusal.messageText(), message);
    }

    void theProcessWideRecordIsOneAndRunsOnItsOwnClock()
    {
        BoardHolds& holds = BoardHolds::processWide();
        QCOMPARE(&holds, &BoardHolds::processWide());
        QVERIFY(!holds.clock);
        QCOMPARE(holds.limit, 4096);
        QVERIFY(holds.now() >= 0);
    }
};

QTEST_GUILESS_MAIN(BoardHoldsTest)
#include "tst_board_holds.moc"
