// The PiKVM console line and the awake line against the fake kvmd: the bytes each call sends,
// keys held back before the line opens, letting go, the silence watch (its timers driven by
// the test) and how a line that ends by itself is told.
#include "core/drivers/kvmd/kvmd_console_line.h"
#include "core/net/awake_line.h"
#include "support/kvmd_fake.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using zorv::core::AwakeLine;
using zorv::core::DeviceLine;
using zorv::core::KvmdConsoleLine;
using namespace zorv::test;

namespace {

constexpr int longEnough = 20000;
// Sent after every script, so the test knows that all before it has arrived.
const QString sentinel = QStringLiteral("05000101");

KvmdConsoleLine::WayIn wayTo(const QUrl& url, const QByteArray& token, const QByteArray& query = "stream=0")
{
    KvmdConsoleLine::WayIn way;
    way.url = url;
    way.query = query;
    way.cookie = "auth_token=" + token;
    return way;
}

// A script of calls: "k4+" key 4 down, "k4-" up, "b1+" button, "p1,2" pointer at,
// "r1,2" shifted, "w1,2" wheel, "R" release all.
void play(KvmdConsoleLine& line, const QString& script)
{
    for (const QString& call : script.split(u' ', Qt::SkipEmptyParts)) {
        const QChar what = call.at(0);
        const QString rest = call.mid(1);
        if (what == u'k' || what == u'b') {
            const int n = rest.chopped(1).toInt();
            const bool down = rest.endsWith(u'+');
            what == u'k' ? line.key(n, down) : line.button(n, down);
        } else if (what == u'R') {
            line.releaseAll();
        } else {
            const int x = rest.section(u',', 0, 0).toInt();
            const int y = rest.section(u',', 1, 1).toInt();
            if (what == u'p')
                line.pointerAt(x, y);
            else if (what == u'r')
                line.pointerShifted(x, y);
            else
                line.wheel(x, y);
        }
    }
}

// Sends the sentinel and answers the binary messages the fake took after the first `from`
// and before the sentinel.
QStringList sentUpToSentinel(KvmdFake& fake, KvmdConsoleLine& line, int from)
{
    line.wheel(1, 1);
    QStringList seen;
    const bool came = QTest::qWaitFor([&] {
        seen = fake.binariesSeen();
        return seen.indexOf(sentinel, from) >= 0;
    }, longEnough);
    return came ? seen.mid(from, seen.indexOf(sentinel, from) - from) : QStringList{QStringLiteral("(the sentinel never came)")};
}

QString hexOf(const char* text)
{
    return QString::fromLatin1(QByteArray(text).toHex());
}

QStringList times(int n, const QString& message)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << message;
    return list;
}

QTimer* timerOf(QObject& owner, const char* name)
{
    return owner.findChild<QTimer*>(QLatin1String(name));
}

void fire(QTimer* timer)
{
    QMetaObject::invokeMethod(timer, "timeout");
}

} // namespace

class KvmdConsoleLineTest : public QObject {
    Q_OBJECT

    KvmdFake fake;
    QByteArray token;

    // A line let in by the fake; the next test starts from an empty record.
    std::unique_ptr<KvmdConsoleLine> openLine(const QByteArray& query = "stream=0")
    {
        auto line = std::make_unique<KvmdConsoleLine>(wayTo(fake.url(), token, query), KvmdConsoleLine::Paces{});
        QSignalSpy opened(line.get(), &KvmdConsoleLine::opened);
        if (!opened.wait(longEnough))
            return nullptr;
        return line;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        token = fake.signIn();
        QVERIFY(!token.isEmpty());
    }

    void sendsKvmdBinaryEvents_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("sent");
        const QString aDown = QStringLiteral("01014b657941"), aUp = QStringLiteral("01004b657941");
        QTest::newRow("key A") << "k4+ k4-" << QStringList{aDown, aUp};
        QTest::newRow("a repeat is not sent again") << "k4+ k4+ k4+ k4-" << QStringList{aDown, aUp};
        QTest::newRow("a release of a key not down") << "k4-" << QStringList{};
        QTest::newRow("keys and buttons without kvmd names")
            << "k50+ k102+ k232+ k0+ b0+ b6+ b0- k50-" << QStringList{};
        QTest::newRow("digit 0, menu, right GUI")
            << "k39+ k101+ k231+ k231- k101- k39-"
            << QStringList{"0101" + hexOf("Digit0"), "0101" + hexOf("ContextMenu"), "0101" + hexOf("MetaRight"),
                           "0100" + hexOf("MetaRight"), "0100" + hexOf("ContextMenu"), "0100" + hexOf("Digit0")};
        QTest::newRow("middle and back buttons")
            << "b3+ b4+ b4- b3-"
            << QStringList{"0201" + hexOf("middle"), "0201" + hexOf("up"), "0200" + hexOf("up"),
                           "0200" + hexOf("middle")};
        QTest::newRow("pointer corners and clamping")
            << "p0,0 p32767,32767 p40000,-5 p16384,16383"
            << QStringList{"0380008000", "037fff7fff", "037fff8000", "030001fffe"};
        QTest::newRow("relative 1000 right") << "r1000,0" << times(8, "04007d00");
        QTest::newRow("relative 5000 is cut at 4064") << "r5000,0" << times(32, "04007f00");
        QTest::newRow("relative 300 and -5") << "r300,-5" << QStringList{"040064ff", "040064fe", "040064fe"};
        QTest::newRow("wheel clamped, zero sends nothing") << "w0,-300 w0,0" << QStringList{"05000081"};
        QTest::newRow("release all: buttons, then keys, last first")
            << "k224+ k4+ b1+ b2+ R k4+ k224- k4- k4+"
            << QStringList{"0101" + hexOf("ControlLeft"), aDown, "0201" + hexOf("left"), "0201" + hexOf("right"),
                           "0200" + hexOf("right"), "0200" + hexOf("left"), aUp, "0100" + hexOf("ControlLeft"),
                           aDown};
    }

    void sendsKvmdBinaryEvents()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, sent);
        const auto line = openLine();
        QVERIFY(line);
        const int before = fake.binariesSeen().size();
        play(*line, script);
        QCOMPARE(sentUpToSentinel(fake, *line, before), sent);
    }

    void pingsAsCompactJsonText()
    {
        const auto line = openLine();
        QVERIFY(line);
        QTimer* pinger = timerOf(*line, "pinger");
        QVERIFY(pinger && pinger->isActive());
        QCOMPARE(pinger->interval(), 1000);
        fire(pinger);
        QTRY_VERIFY_WITH_TIMEOUT(fake.textsSeen().contains(R"({"event":{},"event_type":"ping"})"), longEnough);
    }

    // Control and A pressed while opening; C under the held-back Control; none is ever sent.
    void keysPressedBeforeOpeningAreHeldBack()
    {
        const int before = fake.binariesSeen().size(); // runs the event loop: not once the line is made
        auto line = std::make_unique<KvmdConsoleLine>(wayTo(fake.url(), token), KvmdConsoleLine::Paces{});
        QSignalSpy opened(line.get(), &KvmdConsoleLine::opened);
        play(*line, "k224+ k4+ b1+ p5,5 k4-");
        QVERIFY(opened.wait(longEnough));
        play(*line, "k4+ k6+ b1+ b2+ k6- b2- k224- k4- k224+ k224- b1- k6+ k6-");
        QCOMPARE(sentUpToSentinel(fake, *line, before),
                 (QStringList{"0101" + hexOf("ControlLeft"), "0100" + hexOf("ControlLeft"), "0101" + hexOf("KeyC"),
                              "0100" + hexOf("KeyC")}));
    }

    void letGoReleasesWhatIsHeld()
    {
        auto line = openLine();
        QVERIFY(line);
        QSignalSpy closed(line.get(), &KvmdConsoleLine::closed);
        const int before = fake.binariesSeen().size();
        play(*line, "b1+ k4+");
        int leftDown = 0, done = 0;
        QVERIFY(KvmdConsoleLine::letGo(line, [&] { ++leftDown; }, [&] { ++done; }));
        QVERIFY(!line);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, longEnough);
        QCOMPARE(fake.binariesSeen().mid(before),
                 (QStringList{"0201" + hexOf("left"), "01014b657941", "0200" + hexOf("left"), "01004b657941"}));
        QCOMPARE(done, 1);
        QCOMPARE(leftDown, 0);
        QCOMPARE(closed.size(), 0);
    }

    // A device that does not answer the close may not have taken the release: leftDown says so.
    void letGoTellsLaterWhenTheCloseIsNotAnswered()
    {
        KvmdConsoleLine::Paces paces;
        paces.closeWithin = 100;
        auto line = std::make_unique<KvmdConsoleLine>(wayTo(fake.url(), token, "stream=0&deaf=1"), paces);
        QSignalSpy opened(line.get(), &KvmdConsoleLine::opened);
        QVERIFY(opened.wait(longEnough));
        const int before = fake.binariesSeen().size();
        line->key(4, true);
        QTRY_COMPARE_WITH_TIMEOUT(fake.binariesSeen().size(), before + 1, longEnough);
        int leftDown = 0, done = 0;
        QVERIFY(KvmdConsoleLine::letGo(line, [&] { ++leftDown; }, [&] { QCOMPARE(leftDown, 1); ++done; }));
        QCOMPARE(leftDown, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, longEnough);
        QCOMPARE(leftDown, 1);
    }

    void letGoOfNothingAnswersOnTheNextTurn()
    {
        std::unique_ptr<KvmdConsoleLine> none;
        int done = 0;
        QVERIFY(KvmdConsoleLine::letGo(none, [] { QFAIL("nothing was down"); }, [&] { ++done; }));
        QCOMPARE(done, 0);
        QTRY_COMPARE(done, 1);
    }

    // The fake answers pings, and each answer restarts the watch; a silent fake ends the line,
    // and a key the device was told is down is reported as possibly left down.
    void silenceEndsTheLine()
    {
        const auto answering = openLine();
        QVERIFY(answering);
        QTimer* watch = timerOf(*answering, "answer timer");
        QVERIFY(watch && watch->isActive() && watch->isSingleShot());
        QCOMPARE(watch->interval(), 3000);
        for (int round = 1; round <= 3; ++round) { // the first may also see kvmd's opening events
            watch->stop();
            fire(timerOf(*answering, "pinger"));
            QTRY_VERIFY_WITH_TIMEOUT(watch->isActive(), longEnough);
        }

        const auto silent = openLine("stream=0&quiet=1");
        QVERIFY(silent);
        QSignalSpy closed(silent.get(), &KvmdConsoleLine::closed);
        silent->key(4, true);
        QTRY_VERIFY_WITH_TIMEOUT(fake.binariesSeen().endsWith("01014b657941"), longEnough);
        fire(timerOf(*silent, "answer timer"));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0), (QVariantList{"timeout", "Device did not respond in time", true}));
        silent->key(5, true); // nothing happens once ended
        QCOMPARE(closed.size(), 1);
    }

    void endsAreWorded_data()
    {
        QTest::addColumn<bool>("goodToken");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused session") << false << true << "auth_failed"
                                         << "The device did not accept the session for keyboard and mouse";
        QTest::newRow("nobody there") << true << false << "unreachable" << "Device is unreachable";
    }

    void endsAreWorded()
    {
        QFETCH(bool, goodToken);
        QFETCH(bool, listening);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QUrl url = fake.url();
        if (!listening)
            url.setPort(1); // nothing listens on a privileged port here
        KvmdConsoleLine line(wayTo(url, goodToken ? token : "nope"), KvmdConsoleLine::Paces{});
        QCOMPARE(line.token(), goodToken ? token : QByteArray("nope"));
        QSignalSpy closed(&line, &KvmdConsoleLine::closed);
        QVERIFY(closed.wait(longEnough));
        QCOMPARE(closed.at(0), (QVariantList{code, message, false}));
    }

    void awakeLinePingsAtItsPace_data()
    {
        QTest::addColumn<int>("pace");
        QTest::newRow("none") << 0;
        QTest::newRow("negative") << -5;
        QTest::newRow("30 s") << 30000;
    }

    void awakeLinePingsAtItsPace()
    {
        QFETCH(int, pace);
        DeviceLine::Road road;
        road.url = fake.url();
        road.target = "/api/ws?stream=1";
        road.cookie = "auth_token=" + token;
        AwakeLine line(road, 4500);
        QSignalSpy said(&line, &AwakeLine::said);
        QSignalSpy heard(&line, &AwakeLine::heard);
        QSignalSpy letIn(&line.line(), &DeviceLine::letIn);
        line.keepAwake(65536, pace);
        line.line().open();
        QVERIFY(letIn.wait(longEnough));
        QTRY_VERIFY_WITH_TIMEOUT(said.size() >= 3, longEnough); // kvmd's state events on opening
        // kvmd 4.x begins with its "loop" event, the state events after it.
        QVERIFY(said.at(0).at(0).toByteArray().contains("\"loop\""));
        QVERIFY(said.at(1).at(0).toByteArray().contains("\"event_type\""));
        QVERIFY(heard.size() >= 1);
        QTimer* pinger = line.findChild<QTimer*>();
        QVERIFY(pinger);
        QCOMPARE(pinger->isActive(), pace > 0);
        if (pace <= 0)
            return;
        QCOMPARE(pinger->interval(), pace);
        QVERIFY(pinger->remainingTime() > pace - 5000);
        fire(pinger);
        QTRY_VERIFY_WITH_TIMEOUT(fake.textsSeen().contains(R"({"event_type": "ping", "event": {}})"), longEnough);
    }

    void awakeLineEndsWithItsLine()
    {
        DeviceLine::Road road;
        road.url = fake.url();
        road.target = "/api/ws?stream=1";
        road.cookie = "auth_token=nope";
        AwakeLine line(road, 4500);
        line.keepAwake(65536, 1000);
        QSignalSpy ended(&line, &AwakeLine::ended);
        line.line().open();
        QVERIFY(ended.wait(longEnough));
        QVERIFY(!line.findChild<QTimer*>()->isActive());
    }
};

QTEST_GUILESS_MAIN(KvmdConsoleLineTest)
#include "tst_kvmd_console_line.moc"
