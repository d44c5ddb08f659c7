#include "core/bmc/console_seats.h"

#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::ConsoleSeats;
using zorv::core::ConsoleWayIn;

namespace {

// A controller whose way-in requests the test answers by hand, in the order they came.
struct Controller {
    struct Asked {
        QString who;
        ConsoleSeats::Reply reply;
        ConsoleSeats::MayStillUse mayStillUse;
    };
    std::vector<Asked> asked;
    int givenBack = 0;

    ConsoleSeats::Ask askFor(const QString& who)
    {
        return [this, who](ConsoleSeats::Reply reply, ConsoleSeats::MayStillUse still) {
            asked.push_back({who, std::move(reply), std::move(still)});
        };
    }
    // Answers one request with a way in whose givenBack the controller counts.
    void answerWayIn(std::size_t index)
    {
        ConsoleWayIn way;
        way.pass = "pass";
        way.givenBack = [this] { ++givenBack; };
        asked.at(index).reply(std::move(way));
    }
};

// One screen's side: what its reply got.
struct Screen {
    std::optional<Result<ConsoleWayIn>> got;
    bool stillWants = true;

    ConsoleSeats::Reply reply()
    {
        return [this](Result<ConsoleWayIn> r) { got.emplace(std::move(r)); };
    }
    ConsoleSeats::MayStillUse mayStillUse()
    {
        return [this] { return stillWants; };
    }
    void giveBack()
    {
        QVERIFY(got && got->ok());
        auto back = std::move(got->value().givenBack);
        back();
    }
};

std::function<std::optional<ConsoleSeats::Of>()> ofAddress(const QString& address, const QString& tail = {})
{
    return [address, tail] { return std::optional<ConsoleSeats::Of>(ConsoleSeats::Of{QUrl(address), tail}); };
}

void spin()
{
    QCoreApplication::processEvents();
}

} // namespace

class ConsoleSeatsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondWindowWaitsForTheFirstSessionToEnd()
    {
        auto seats = ConsoleSeats::make();
        Controller bmc;
        Screen one, two;
        auto first = seats->asker(ofAddress("https://10.0.0.5"), bmc.askFor("one"));
        auto second = seats->asker(ofAddress("https://10.0.0.5"), bmc.askFor("two"));
        first(one.reply(), one.mayStillUse());
        second(two.reply(), two.mayStillUse());
        QCOMPARE(bmc.asked.size(), std::size_t(1));
        bmc.answerWayIn(0);
        QVERIFY(one.got && one.got->ok());
        spin();
        QCOMPARE(bmc.asked.size(), std::size_t(1)); // the first session still holds the seat

        one.giveBack();
        QCOMPARE(bmc.givenBack, 1); // the controller's own hook runs first
        QCOMPARE(bmc.asked.size(), std::size_t(1)); // the seat frees on the next turn
        spin();
        QCOMPARE(bmc.asked.size(), std::size_t(2));
        QCOMPARE(bmc.asked[1].who, QStringLiteral("two"));
    }

    void screensOfOtherControllersDoNotWait()
    {
        auto seats = ConsoleSeats::make();
        Controller bmc;
        Screen one, two;
        seats->asker(ofAddress("https://10.0.0.5"), bmc.askFor("one"))(one.reply(), one.mayStillUse());
        seats->asker(ofAddress("https://10.0.0.6"), bmc.askFor("two"))(two.reply(), two.mayStillUse());
        QCOMPARE(bmc.asked.size(), std::size_t(2));
    }

    void aScreenThatLeftIsSkipped()
    {
        auto seats = ConsoleSeats::make();
        Controller bmc;
        Screen one, gone, three;
        auto of = ofAddress("https://bmc.example");
        seats->asker(of, bmc.askFor("one"))(one.reply(), one.mayStillUse());
        seats->asker(of, bmc.askFor("gone"))(gone.reply(), gone.mayStillUse());
        seats->asker(of, bmc.askFor("three"))(three.reply(), three.mayStillUse());
        gone.stillWants = false;
        bmc.answerWayIn(0);
        one.giveBack();
        spin();
        QCOMPARE(bmc.asked.size(), std::size_t(2));
        QCOMPARE(bmc.asked[1].who, QStringLiteral("three"));
        QVERIFY(!gone.got); // nothing of it is called
    }

    void anErrorFreesTheSeatOnTheNextTurn()
    {
        auto seats = ConsoleSeats::make();
        Controller bmc;
        Screen one, two;
        auto of = ofAddress("https://bmc.example");
        seats->asker(of, bmc.askFor("one"))(one.reply(), one.mayStillUse());
        seats->asker(of, bmc.askFor("two"))(two.reply(), two.mayStillUse());
        bmc.asked[0].reply(Error("auth_failed", "The controller refused the password"));
        QVERIFY(one.got && !one.got->ok());
        QCOMPARE(one.got->error().code, std::string("auth_failed"));
        QCOMPARE(bmc.asked.size(), std::size_t(1));
        spin();
        QCOMPARE(bmc.asked.size(), std::size_t(2));
    }

    void anOwnerThatIsGoneAnswersAtOnce()
    {
        auto seats = ConsoleSeats::make();
        Controller bmc;
        Screen one;
        seats->asker([] { return std::optional<ConsoleSeats::Of>(); }, bmc.askFor("one"))(one.reply(), one.mayStillUse());
        QVERIFY(one.got && !one.got->ok());
        QCOMPARE(one.got->error().code, std::string("stopped"));
        QCOMPARE(one.got->error().message, std::string("Nobody waits for the server's screen any more"));
        QVERIFY(bmc.asked.empty());
    }

    void aKnownPlaceJoinsTheBusySeatOfItsAddress()
    {
        auto seats = ConsoleSeats::make();
        Controller bmc;
        Screen one, two, three;
        // The place was met before under another address: its seat is idle.
        seats->asker(ofAddress("https://old.example", "tail"), bmc.askFor("zero"))(three.reply(), three.mayStillUse());
        bmc.answerWayIn(0);
        three.giveBack();
        spin();
        seats->asker(ofAddress("https://10.0.0.5"), bmc.askFor("one"))(one.reply(), one.mayStillUse());
        seats->asker(ofAddress("https://10.0.0.5", "tail"), bmc.askFor("two"))(two.reply(), two.mayStillUse());
        QCOMPARE(bmc.asked.size(), std::size_t(2)); // two waits at the busy seat of the address
        // From now on the place's key leads to that seat too.
        Screen four;
        seats->asker(ofAddress("https://elsewhere.example", "tail"), bmc.askFor("four"))(four.reply(), four.mayStillUse());
        QCOMPARE(bmc.asked.size(), std::size_t(2));
        bmc.answerWayIn(1);
        one.giveBack();
        spin();
        QCOMPARE(bmc.asked.size(), std::size_t(3));
        QCOMPARE(bmc.asked[2].who, QStringLiteral("two"));
    }

    void idleSeatsArePrunedWhenTheTableIsFull()
    {
        auto seats = ConsoleSeats::make();
        Controller bmc;
        std::vector<std::unique_ptr<Screen>> screens;
        for (int i = 0; i < 4096; ++i) {
            screens.push_back(std::make_unique<Screen>());
            seats->asker(ofAddress(QStringLiteral("https://10.1.%1.%2").arg(i / 256).arg(i % 256)), bmc.askFor("x"))(
                screens.back()->reply(), screens.back()->mayStillUse());
        }
        // Every seat but the first two is given back and idle again.
        for (std::size_t i = 0; i < bmc.asked.size(); ++i) {
            if (i >= 2) {
                bmc.asked[i].reply(Error("stopped", "no"));
            }
        }
        spin();
        QCOMPARE(seats->keyCount(), 4096);
        Screen last;
        seats->asker(ofAddress("https://10.2.0.1"), bmc.askFor("last"))(last.reply(), last.mayStillUse());
        QCOMPARE(seats->keyCount(), 3);
    }

    // A controller that never answers a way-in request: after the time limit the screen is
    // told, and the next screen gets the seat; a way in that still comes is given back at once.
    void aRequestThatNeverAnswersLetsTheNextOneGo()
    {
        auto seats = ConsoleSeats::make(30);
        Controller bmc;
        Screen one, two;
        auto of = ofAddress("https://bmc.example");
        seats->asker(of, bmc.askFor("one"))(one.reply(), one.mayStillUse());
        seats->asker(of, bmc.askFor("two"))(two.reply(), two.mayStillUse());
        QTRY_VERIFY(one.got.has_value());
        QCOMPARE(one.got->error().code, std::string("timeout"));
        QTRY_COMPARE(bmc.asked.size(), std::size_t(2));

        bmc.answerWayIn(0); // far too late
        QCOMPARE(bmc.givenBack, 1);
        QCOMPARE(one.got->error().code, std::string("timeout")); // not answered twice

        // The second answers in time and keeps its seat past the limit.
        bmc.answerWayIn(1);
        QVERIFY(two.got && two.got->ok());
        Screen three;
        seats->asker(of, bmc.askFor("three"))(three.reply(), three.mayStillUse());
        QTest::qWait(80);
        QCOMPARE(bmc.asked.size(), std::size_t(2));
        QVERIFY(!three.got);
        two.giveBack();
        QTRY_COMPARE(bmc.asked.size(), std::size_t(3));
    }
};

QTEST_GUILESS_MAIN(ConsoleSeatsTest)
#include "tst_console_seats.moc"
