#include "support/wall_rows.h"
#include "ui/wall/wall_view.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::wallRow;
using zorv::test::wallRows;

namespace {

QList<WallModel::Row> mixedSources()
{
    return {wallRow("pc/a"), wallRow("server/x", "online", {}, "server"), wallRow("pc/b"),
            wallRow("pc/c", "online", {}, "pc", false), wallRow("server/y", "online", {}, "server"), wallRow("pc/d")};
}

QStringList asStrings(const QList<QVariant>& arguments)
{
    return arguments.at(0).toStringList();
}

} // namespace

class TestWallView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fits_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        QTest::newRow("12 cards") << 12 << 1256.0 << 740.0 << 0 << 4 << 305.0;
        QTest::newRow("4 cards") << 4 << 1256.0 << 740.0 << 0 << 2 << 579.0;
        QTest::newRow("one card, by height") << 1 << 1256.0 << 740.0 << 0 << 1 << 1248.0;
        QTest::newRow("one card, by width") << 1 << 500.0 << 740.0 << 0 << 1 << 500.0;
        QTest::newRow("60 cards scroll") << 60 << 1256.0 << 740.0 << 0 << 4 << 305.0;
        QTest::newRow("6 wanted, 5 fit") << 12 << 1256.0 << 740.0 << 6 << 5 << 241.0;
        QTest::newRow("2 wanted") << 12 << 1256.0 << 740.0 << 2 << 2 << 622.0;
        QTest::newRow("wanted in a narrow wall") << 12 << 200.0 << 740.0 << 3 << 1 << 200.0;
        QTest::newRow("no card") << 0 << 1256.0 << 740.0 << 0 << 1 << 0.0;
        QTest::newRow("no height") << 5 << 1256.0 << 0.0 << 0 << 1 << 0.0;
        QTest::newRow("narrow and scrolling") << 40 << 250.0 << 300.0 << 0 << 1 << 250.0;
        // A wall of 1600 x 900 less its margins, and the other walls the wall's grid is laid on.
        QTest::newRow("12 on a wide wall") << 12 << 1576.0 << 876.0 << 0 << 4 << 385.0;
        QTest::newRow("40 too small, 300 wide") << 40 << 1576.0 << 876.0 << 0 << 5 << 305.0;
        QTest::newRow("3 over a foot bar") << 3 << 1576.0 << 812.0 << 0 << 2 << 643.0;
        QTest::newRow("1 set by the height") << 1 << 1256.0 << 696.0 << 0 << 1 << 1169.0;
        QTest::newRow("6 wanted for 2") << 2 << 1576.0 << 876.0 << 6 << 6 << 252.0;
        QTest::newRow("6 wanted, 2 fit") << 12 << 500.0 << 876.0 << 6 << 2 << 244.0;
        QTest::newRow("no width") << 3 << -24.0 << 876.0 << 0 << 1 << 0.0;
        // 2 cards in 600 x 418.75: one column (set by the height) or two (by the width) give the
        // same 294, and the fewer columns win.
        QTest::newRow("a tie keeps fewer columns") << 2 << 600.0 << 418.75 << 0 << 1 << 294.0;
    }
    void fits()
    {
        QFETCH(int, count);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, wanted);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        WallView view(nullptr, 20000);
        const QVariantMap grid = view.fit(count, width, height, 12, wanted);
        QCOMPARE(grid.value("columns").toInt(), columns);
        QCOMPARE(grid.value("cardWidth").toDouble(), cardWidth);
        if (wanted == 0)
            QCOMPARE(view.fit(count, width, height, 12), grid);
    }

    void columnsAndFacts()
    {
        WallView view(nullptr, 20000);
        QSignalSpy columns(&view, &WallView::columnsChanged);
        view.setColumns(9);
        QCOMPARE(view.columns(), 6);
        view.setColumns(7);
        view.setColumns(-1);
        QCOMPARE(view.columns(), 0);
        QCOMPARE(columns.size(), 2);

        QSignalSpy covered(&view, &WallView::coveredChanged);
        QSignalSpy pixels(&view, &WallView::cardPixelsChanged);
        view.setCovered(false);
        view.setCovered(true);
        view.setCovered(true);
        view.setCardPixels(640);
        view.setCardPixels(640);
        QCOMPARE(covered.size(), 1);
        QCOMPARE(pixels.size(), 1);
    }

    // What the session, the merged wall and the window keeper tell is kept and said once.
    void told()
    {
        WallView view(nullptr, 20000);
        view.machines()->setRows(wallRows({"a", "b"}));
        QSignalSpy favorites(&view, &WallView::favoritesChanged);
        QSignalSpy asked(&view, &WallView::favoriteAsked);
        QSignalSpy diagnostics(&view, &WallView::liveDiagnosticsChanged);
        QSignalSpy stream(&view, &WallView::liveStreamChanged);
        QSignalSpy card(&view, &WallView::enlargedCardChanged);
        view.setFavorites({"a"}, true);
        view.setFavorites({"a"}, true);
        view.setFavorites({"a"}, false);
        QCOMPARE(favorites.size(), 2);
        view.toggleFavorite("b");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(view.favoriteKeys(), QStringList{"a"});
        view.setLiveDiagnostics({{"fps", 30}});
        view.setLiveDiagnostics({{"fps", 30}});
        view.setLiveStream(3);
        view.setLiveStream(3);
        QCOMPARE(diagnostics.size(), 1);
        QCOMPARE(stream.size(), 1);

        // Any row's change is the large card's change.
        view.enlarge("a");
        card.clear();
        auto rows = wallRows({"a", "b"});
        rows[1].text = QStringLiteral("new");
        view.machines()->setRows(rows);
        QCOMPARE(card.size(), 1);
        QCOMPARE(view.details()->opened(), false);
    }

    void cardsInSight()
    {
        WallView view(nullptr, 20000);
        view.machines()->setRows(wallRows({"f", "e", "d", "c", "b", "a"}));
        QSignalSpy sight(&view, &WallView::inSightChanged);
        QCOMPARE(view.keysInSight().size(), 6);

        view.setInSight(1, 3);
        QCOMPARE(view.keysInSight(), (QStringList{"e", "d", "c"}));
        view.setInSight(1, 3);
        QCOMPARE(sight.size(), 1);

        // Other cards stand at the same places once the order changes.
        view.shown()->setOrder("name");
        QVERIFY(sight.size() > 1);
        QCOMPARE(view.keysInSight(), (QStringList{"b", "c", "d"}));

        view.setInSight(-4, 99);
        QCOMPARE(view.keysInSight().size(), 6);
        view.setInSight(4, 2);
        QVERIFY(view.keysInSight().isEmpty());
        view.shown()->setFind("zzz");
        view.setInSight(0, 3);
        QVERIFY(view.keysInSight().isEmpty());
    }

    void enlarging()
    {
        WallView view(nullptr, 20000);
        view.machines()->setRows(wallRows({"a", "b", "c"}));
        QSignalSpy enlarged(&view, &WallView::enlargedChanged);
        QSignalSpy scale(&view, &WallView::enlargedScaleChanged);
        QSignalSpy chosen(&view, &WallView::scaleChosen);

        view.enlarge("nobody");
        view.enlarge({});
        view.chooseScale("200");
        QCOMPARE(enlarged.size() + scale.size() + chosen.size(), 0);

        view.enlarge("c");
        QCOMPARE(view.enlarged(), "c");
        QCOMPARE(view.enlargedCard().size(), 26);
        QCOMPARE(view.enlargedCard().value("key").toString(), "c");
        view.enlarge("c");
        QCOMPARE(enlarged.size(), 1);

        view.chooseScale("150");
        QCOMPARE(view.enlargedScale(), "fit");
        view.chooseScale("200");
        QCOMPARE(view.enlargedScale(), "200");
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0), (QList<QVariant>{"c", "200"}));

        view.stepEnlarged(1);
        QCOMPARE(view.enlarged(), "a");
        QCOMPARE(view.enlargedScale(), "fit");
        view.stepEnlarged(-1);
        QCOMPARE(view.enlarged(), "c");
        view.stepEnlarged(-4);
        QCOMPARE(view.enlarged(), "b");
        view.shown()->setFind("c");
        view.stepEnlarged(5);
        QCOMPARE(view.enlarged(), "c");
        view.shown()->setFind({});

        // Its machine leaves the wall.
        view.chooseScale("75");
        view.machines()->setRows(wallRows({"a", "b"}));
        QCOMPARE(view.enlarged(), "");
        QCOMPARE(view.enlargedScale(), "fit");
        QVERIFY(view.enlargedCard().isEmpty());
        view.stepEnlarged(1);
        QCOMPARE(view.enlarged(), "");
    }

    void picking()
    {
        WallView view(nullptr, 20000);
        view.machines()->setRows(mixedSources());
        QSignalSpy picked(&view, &WallView::pickedChanged);

        view.togglePicked("pc/a");
        view.pickShown();
        QCOMPARE(view.picked(), 0);

        view.setSelecting(true);
        view.togglePicked("pc/a");
        view.togglePicked("pc/c");
        QCOMPARE(view.picked(), 1);
        view.togglePicked("pc/a");
        QCOMPARE(view.picked(), 0);
        view.shown()->setFind("pc/");
        view.pickShown();
        QCOMPARE(view.machines()->pickedInOrder(), (QStringList{"pc/a", "pc/b", "pc/d"}));
        QVERIFY(!picked.isEmpty());

        view.setSelecting(false);
        QCOMPARE(view.picked(), 0);

        // Enlarging and display mode end picking.
        view.setSelecting(true);
        view.togglePicked("pc/b");
        view.enlarge("pc/a");
        QVERIFY(!view.selecting());
        QCOMPARE(view.picked(), 0);
        view.setSelecting(true);
        view.togglePicked("pc/b");
        view.setDisplaying(true);
        QVERIFY(!view.selecting());
        QCOMPARE(view.picked(), 0);

        view.pickNone();
        QCOMPARE(view.picked(), 0);
    }

    void arrangingAndSaving()
    {
        WallView view(nullptr, 20000);
        view.machines()->setRows(mixedSources());
        QSignalSpy asked(&view, &WallView::orderAsked);
        QSignalSpy arrangement(&view, &WallView::arrangementChanged);

        view.setOrderSource("elsewhere");
        view.arrange();
        QVERIFY(!view.arranging());

        view.setOrderSource("pc");
        view.enlarge("pc/a");
        view.setDisplaying(true);
        view.shown()->setOrder("name");
        view.arrange();
        QVERIFY(view.arranging());
        QVERIFY(view.enlarged().isEmpty());
        QVERIFY(!view.displaying());
        QCOMPARE(view.keysInSight(), (QStringList{"pc/a", "pc/b", "pc/c", "pc/d"}));
        QCOMPARE(keysShown(*view.shown()), (QStringList{"pc/a", "pc/b", "pc/c", "pc/d"}));

        // Refused while arranging.
        view.enlarge("pc/b");
        view.setSelecting(true);
        view.setDisplaying(true);
        QVERIFY(view.enlarged().isEmpty() && !view.selecting() && !view.displaying());

        view.placeAt("pc/d", -3);
        QCOMPARE(view.arrangement(), (QStringList{"pc/d", "pc/a", "pc/b", "pc/c"}));
        view.placeAt("pc/a", 99);
        QCOMPARE(view.arrangement(), (QStringList{"pc/d", "pc/b", "pc/c", "pc/a"}));
        arrangement.clear();
        view.placeAt("server/x", 0);
        view.placeAt("pc/a", 3);
        QCOMPARE(arrangement.size(), 0);

        // A machine that came is placed after the stored order; one that left is not listed.
        auto rows = mixedSources();
        rows.removeAt(2);
        rows.prepend(wallRow("pc/new"));
        view.machines()->setRows(rows);
        QCOMPARE(view.arrangement(), (QStringList{"pc/d", "pc/c", "pc/a", "pc/new"}));
        QVERIFY(arrangement.size() > 0);

        view.saveOrder();
        view.saveOrder();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asStrings(asked.at(0)), (QStringList{"pc/d", "pc/c", "pc/a", "pc/new"}));
        view.placeAt("pc/new", 0);
        QCOMPARE(view.arrangement().first(), "pc/d");

        view.orderNotSaved();
        QVERIFY(view.arranging());
        QVERIFY(!view.savingOrder());
        view.orderSaved();
        QVERIFY(view.arranging());

        view.saveOrder();
        view.orderSaved();
        QVERIFY(!view.arranging());
        QVERIFY(!view.savingOrder());
        QCOMPARE(view.shown()->order(), "");
        QVERIFY(view.arrangement().isEmpty());
        QCOMPARE(view.shown()->count(), 6);

        // Stopping forgets the order being made and a save under way.
        view.arrange();
        view.placeAt("pc/a", 0);
        view.saveOrder();
        view.stopArranging();
        QVERIFY(!view.arranging() && !view.savingOrder());
        view.arrange();
        QCOMPARE(view.arrangement(), (QStringList{"pc/new", "pc/a", "pc/c", "pc/d"}));
    }

    // Each row is a list of steps: "base N", "extra N M ...", "pace N", "chosen N".
    void paces_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("pace");
        QTest::addColumn<QList<int>>("paces");
        QTest::addColumn<int>("paceSignals");
        const QList<int> plain{500, 1000, 2000, 5000, 10000, 0};
        const QList<int> with3000{500, 1000, 2000, 3000, 5000, 10000, 0};
        QTest::newRow("at first") << QStringList{} << 1000 << plain << 0;
        QTest::newRow("base 3000") << QStringList{"base 3000"} << 3000 << with3000 << 1;
        QTest::newRow("base below 1") << QStringList{"base 0"} << 1000 << plain << 0;
        QTest::newRow("not a choice") << QStringList{"base 3000", "pace 1500"} << 3000 << with3000 << 1;
        QTest::newRow("paused") << QStringList{"base 3000", "pace 0", "base 4000"} << 0
                                << QList<int>{500, 1000, 2000, 4000, 5000, 10000, 0} << 2;
        QTest::newRow("paused, then chosen") << QStringList{"pace 0", "pace 2000"} << 2000 << plain << 2;
        QTest::newRow("paused, then the same as chosen") << QStringList{"pace 2000", "pace 0", "pace 2000"} << 2000
                                                       << plain << 3;
        QTest::newRow("chosen as the base, from another place") << QStringList{"pace 1000"} << 1000 << plain << 1;
        QTest::newRow("chosen, not offered yet") << QStringList{"chosen 7000"} << 1000 << plain << 0;
        QTest::newRow("offered later") << QStringList{"chosen 7000", "extra 7000 0 500"} << 7000
                                       << QList<int>{500, 1000, 2000, 5000, 7000, 10000, 0} << 1;
        QTest::newRow("offer withdrawn") << QStringList{"chosen 7000", "extra 7000", "extra"} << 1000 << plain << 2;
        QTest::newRow("chosen below 0") << QStringList{"pace 2000", "chosen -5"} << 1000 << plain << 2;
    }
    void paces()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, pace);
        QFETCH(QList<int>, paces);
        QFETCH(int, paceSignals);
        WallView view(nullptr, 20000);
        QSignalSpy changed(&view, &WallView::paceChanged);
        for (const QString& step : steps) {
            QStringList words = step.split(' ');
            const QString what = words.takeFirst();
            QList<int> numbers;
            for (const QString& word : words)
                numbers.append(word.toInt());
            if (what == "base")
                view.setBasePace(numbers.value(0));
            else if (what == "extra")
                view.setExtraPaces(numbers);
            else if (what == "pace")
                view.setPace(numbers.value(0));
            else if (what == "chosen")
                view.setChosenPace(numbers.value(0));
        }
        QCOMPARE(view.pace(), pace);
        QList<int> offered;
        for (const QVariant& value : view.paces())
            offered.append(value.toInt());
        QCOMPARE(offered, paces);
        QCOMPARE(changed.size(), paceSignals);
    }

    void followingAnotherWindow()
    {
        WallView first(nullptr, 20000);
        WallView second(nullptr, 20000);
        QSignalSpy chosen(&second, &WallView::chosenPaceChanged);
        QSignalSpy pace(&second, &WallView::paceChanged);
        first.setPace(5000);
        first.setPace(0);
        second.followPace(first);
        QCOMPARE(second.pace(), 0);
        QCOMPARE(second.chosenPace(), 5000);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(pace.size(), 1);
        first.setPace(5000);
        second.followPace(first);
        QCOMPARE(second.pace(), 5000);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(pace.size(), 2);
    }

    void groupsTakeTurns()
    {
        WallView view(nullptr, 20000);
        auto* timer = view.findChild<QTimer*>("rotation");
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 20000);
        view.machines()->setRows({wallRow("a", "online", "A"), wallRow("b", "online", "B"),
                                  wallRow("c", "online", "C")});
        QList<bool> turning;
        connect(view.shown(), &WallFilter::groupChanged, this, [&] { turning.append(view.turning()); });

        view.setRotating(true);
        QVERIFY(!timer->isActive());
        view.setDisplaying(true);
        QVERIFY(timer->isActive());
        view.setRotating(false);
        QVERIFY(!timer->isActive());
        view.setRotating(true);

        view.turnGroups();
        QCOMPARE(view.shown()->group(), "A");
        view.shown()->setGroup("C");
        view.turnGroups();
        QCOMPARE(view.shown()->group(), "A");
        QCOMPARE(turning, (QList<bool>{true, false, true}));
        QVERIFY(!view.turning());

        view.setCovered(true);
        view.turnGroups();
        QCOMPARE(view.shown()->group(), "A");
        view.setCovered(false);
        view.enlarge("a");
        view.turnGroups();
        QCOMPARE(view.shown()->group(), "A");
        view.closeEnlarged();
        view.turnGroups();
        QCOMPARE(view.shown()->group(), "B");

        view.machines()->setRows({wallRow("a", "online", "A")});
        view.turnGroups();
        QCOMPARE(view.shown()->group(), "B");

        view.setDisplaying(false);
        QVERIFY(!timer->isActive());
    }

    void clockFormats_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("format");
        QTest::newRow("zone at the end") << "de_DE" << "HH:mm:ss";
        QTest::newRow("zone after the day half") << "en_US" << "h:mm:ss AP";
    }
    void clockFormats()
    {
        QFETCH(QString, locale);
        QFETCH(QString, format);
        QCOMPARE(clockFormat(QLocale(locale)), format);
    }

    void clock()
    {
        QTime now(10, 11, 12, 999);
        WallView view(nullptr, 20000, [&] { return now; });
        auto* timer = view.findChild<QTimer*>("clock");
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QCOMPARE(timer->interval(), 21);
        QCOMPARE(view.clock(), now.toString(clockFormat(QLocale::system())));
        QVERIFY(view.clock().contains("11:12"));

        QSignalSpy ticked(&view, &WallView::clockChanged);
        now = QTime(10, 11, 13, 20);
        QVERIFY(ticked.wait(2000));
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(timer->isActive());
        QVERIFY(view.clock().contains("11:13"));
    }
};

QTEST_GUILESS_MAIN(TestWallView)
#include "tst_wall_view.moc"
