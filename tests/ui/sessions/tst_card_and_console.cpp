// The card of a machine and its console say the same of its live stream: a merged wall of two
// windows over a scripted source, one showing the machine large with a live whose pictures the
// test hands, by a clock of the test's, the other its card. The console's live picture judges the
// stream; the card says what the console says from the moment the console hears it, with the age
// of the picture, and is live again with it.
#include "support/scripted_source.h"

#include "core/wall/live.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "ui/actions/actions_view.h"
#include "ui/sessions/merged_wall.h"
#include "ui/wall/wall_view.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::ScriptedSource;

namespace {

// A WebRTC video whose pictures the test hands; it knows no arrival times, so that the live
// picture takes its clock's (the test's) for them.
class HandedLive : public core::Live {
public:
    HandedLive() : Live(nullptr) {}
    QString transport() const override { return QStringLiteral("webrtc"); }
    bool isOpen() const override { return true; }
    void send(bool key)
    {
        Picture picture;
        picture.h264 = true;
        picture.keyFrame = key;
        picture.data = QByteArray("\x00\x00\x00\x01\x65", 5);
        Q_EMIT pictureCame(picture);
    }
};

// A stream that shows every picture at once, as a quick engine does.
class ShowingStream : public engine::Stream {
public:
    void hand(const engine::Packet&) override { ++handed; }
    void setPriority(Size, std::int32_t) override {}
    void setTakingTurns(bool) override {}
    bool takeKeyFrameWanted() override { return false; }
    engine::StreamStats stats() override
    {
        engine::StreamStats stats;
        stats.width = 320;
        stats.height = 240;
        stats.handed = stats.decoded = stats.shown = handed;
        return stats;
    }
    std::uint64_t handed = 0;
};

class ShowingScene : public engine::Scene {
public:
    engine::Stream* makeStream(std::uint32_t number, std::int32_t) override
    {
        auto& made = streams[number];
        made = std::make_unique<ShowingStream>();
        return made.get();
    }
    void dropStream(std::uint32_t number) override { streams.erase(number); }
    void setTiles(const engine::TilePlace*, std::size_t) override {}
    bool renderInto(const engine::Target&) override { return false; }
    void render(std::int32_t, std::int32_t) override {}
    void setNow(std::int64_t) override {}
    base::Result<engine::CopiedPicture> screenshot(std::uint32_t) override { return base::Error("screenshot", "none"); }
    engine::PictureRhythm rhythm(std::int64_t) override { return {}; }
    std::map<std::uint32_t, std::unique_ptr<ShowingStream>> streams;
};

struct Window {
    WallView view{nullptr, 20000};
    ActionsView actions;
    ShowingScene scene;
    MergedWall* joined = nullptr;
    void join(MergedWall& wall)
    {
        joined = &wall;
        wall.add(view, actions, [this] { return static_cast<engine::Scene*>(&scene); });
    }
    ~Window()
    {
        if (joined)
            joined->remove(view);
    }
    // What the card of the machine says of its picture.
    int cardNotLive(const QString& key)
    {
        for (const WallModel::Row& row : view.machines()->rows())
            if (row.key == key)
                return row.notLive;
        return -2;
    }
};

} // namespace

// A source of one machine with a picture, online and offering its live.
void offerTheMachine(ScriptedSource& source)
{
    source.enter();
    core::Wall machines = test::ArrangedWallSource::wallOf({QStringLiteral("m")});
    machines.machines[0].picture = true;
    while (!source.scripted.walls.isEmpty())
        source.scripted.answerWall(machines);
    core::Status online;
    online.state = QStringLiteral("online");
    online.screen = true;
    online.can = QStringList{QStringLiteral("live"), QStringLiteral("control")};
    online.picture = true;
    online.video.width = 640;
    online.video.height = 480;
    source.deliverStatuses({{QStringLiteral("m"), online}});
}

class TestCardAndConsole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCardSaysWhatTheConsoleSays_data();
    void theCardSaysWhatTheConsoleSays();
};

void TestCardAndConsole::theCardSaysWhatTheConsoleSays_data()
{
    QTest::addColumn<bool>("wallPerWindow");
    QTest::newRow("two windows of one wall") << false;
    // As the windows of a session have them: each its own wall and sources, the consoles' word
    // shared.
    QTest::newRow("a wall for each window") << true;
}

void TestCardAndConsole::theCardSaysWhatTheConsoleSays()
{
    QFETCH(bool, wallPerWindow);
    qint64 clockMs = 1'000'000;
    WallView sessionView(nullptr, 20000);
    MergedWall wall(sessionView, nullptr, [&clockMs] { return clockMs; });
    ScriptedSource pc(QStringLiteral("pc"));
    QVERIFY(wall.addSource(pc));
    QPointer<HandedLive> live;
    wall.setLiveOpener([&live](const Reached&, core::Live::Need, MergedWall::LiveAnswer answer) {
        QTimer::singleShot(0, [&live, answer] {
            auto made = std::make_unique<HandedLive>();
            live = made.get();
            answer(std::unique_ptr<core::Live>(std::move(made)));
        });
    });
    WallView otherSessionView(nullptr, 20000);
    MergedWall otherWall(otherSessionView, nullptr, [&clockMs] { return clockMs; });
    ScriptedSource otherPc(QStringLiteral("pc"));
    QVERIFY(otherWall.addSource(otherPc));
    otherWall.useStoppedLives(&wall.stoppedLives());
    Window console, cards;
    console.join(wall);
    cards.join(wallPerWindow ? otherWall : wall);
    offerTheMachine(pc);
    if (wallPerWindow)
        offerTheMachine(otherPc);
    const QString key = QStringLiteral("pc/m");
    QCOMPARE(cards.cardNotLive(key), -1);

    // Whenever the console's view hears its live picture, the other window's card already says
    // the same: not live with the age the console says, or nothing.
    QStringList disagreements;
    int heard = 0, heardStopped = 0;
    connect(&console.view, &WallView::liveDiagnosticsChanged, this, [&] {
        const QVariantMap record = console.view.liveDiagnostics();
        const bool stopped = record.value(QStringLiteral("stopped")).toBool();
        const int says = stopped ? int(record.value(QStringLiteral("behindMs")).toLongLong() / 1000) : -1;
        ++heard;
        heardStopped += stopped ? 1 : 0;
        if (cards.cardNotLive(key) != says)
            disagreements.append(QStringLiteral("console %1, card %2").arg(says).arg(cards.cardNotLive(key)));
    });

    console.view.enlarge(key);
    console.view.setEnlargedPixels(1000);
    QTRY_VERIFY(live);
    const auto paced = [&](int count) {
        for (int i = 0; i < count; ++i) {
            clockMs += 33;
            live->send(i == 0);
        }
    };
    paced(10);
    QTRY_VERIFY(console.view.live());
    QTRY_VERIFY(console.view.liveDiagnostics().value(QStringLiteral("shown")).toULongLong() >= 10);
    QVERIFY(!console.view.liveDiagnostics().value(QStringLiteral("stopped")).toBool());
    QCOMPARE(cards.cardNotLive(key), -1);

    // The stream stops: the console sees it at its next look, and the card with it.
    clockMs += 5300;
    QTRY_VERIFY_WITH_TIMEOUT(console.view.liveDiagnostics().value(QStringLiteral("stopped")).toBool(), 5000);
    QCOMPARE(cards.cardNotLive(key), 5);
    QCOMPARE(console.cardNotLive(key), 5);
    // The card's facts stand as they were.
    QCOMPARE(cards.view.machines()->rows().at(0).meta, QStringLiteral("640\u00D7480"));
    clockMs += 2000;
    QTRY_COMPARE_WITH_TIMEOUT(cards.cardNotLive(key), 7, 5000);

    // At its pace again: live on the console and on the card.
    paced(5);
    QTRY_VERIFY_WITH_TIMEOUT(!console.view.liveDiagnostics().value(QStringLiteral("stopped")).toBool(), 5000);
    QCOMPARE(cards.cardNotLive(key), -1);

    // Stopped again, then the console is closed: the card has no console to say it.
    clockMs += 3000;
    QTRY_COMPARE_WITH_TIMEOUT(cards.cardNotLive(key), 3, 5000);
    console.view.closeEnlarged();
    QTRY_COMPARE(cards.cardNotLive(key), -1);

    QVERIFY(heardStopped >= 2);
    QVERIFY(heard > heardStopped);
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join(u'\n')));
}

QTEST_MAIN(TestCardAndConsole)
#include "tst_card_and_console.moc"
