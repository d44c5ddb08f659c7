// test-needs: display
#include "base/clock.h"
#include "engine/gpu_core.h"
#include "engine/stream.h"
#include "ui/live/video_host.h"
#include "ui/live/video_host_pace.h"
#include "ui/live/video_tile.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRunnable>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>

using namespace zorv;
using zorv::ui::VideoHost;
using zorv::ui::VideoTile;

namespace {

QByteArray png(const QString& colour, const QString& size)
{
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=" + colour + ":size=" + size,
                            "-frames:v", "1", "-c:v", "png", dir.filePath("p.png")});
    ffmpeg.waitForFinished(60000);
    QFile file(dir.filePath("p.png"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void hand(engine::Stream* stream, const QByteArray& bytes, std::int64_t arrivedUs = base::microsecondsNow())
{
    engine::Packet packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    packet.size = bytes.size();
    packet.arrivedUs = arrivedUs;
    packet.keyFrame = true;
    stream->hand(packet);
}

const char* const gridQml = R"(
import QtQuick
import Zorv
Item {
    width: 400; height: 300
    Repeater {
        model: 4
        VideoTile { x: (index % 2) * 200; y: Math.floor(index / 2) * 150; width: 200; height: 150; stream: index + 1 }
    }
}
)";

// A window of four tiles drawing four urgent still streams, its frames paced by a clock the
// test moves, and its frames counted.
struct PacedWall {
    PacedWall()
    {
        gpu = std::move(engine::GpuCore::make(engine::GpuOptions{})).value();
        component.setData(gridQml, QUrl());
        root.reset(component.create());
        window.resize(400, 300);
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        host = std::make_unique<VideoHost>(*gpu, &window, [this] { return nowUs.load(); });
        for (std::uint32_t i = 1; i <= 4; ++i) {
            streams.push_back(host->scene()->makeStream(i, 1));
            streams.back()->setPriority({}, 1);
        }
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; }, Qt::DirectConnection);
        window.show();
    }
    ~PacedWall()
    {
        host.reset();
        window.hide();
    }
    // One picture on every stream, drawn; false when they were not shown within the time.
    bool showFirstPictures(const QByteArray& picture)
    {
        wave = 1;
        for (engine::Stream* stream : streams)
            hand(stream, picture, nowUs);
        return QTest::qWaitFor([this] { return all(4, &engine::StreamStats::shown); }, 10000);
    }
    bool all(int count, std::uint64_t engine::StreamStats::*field)
    {
        for (int i = 0; i < count; ++i) {
            if (streams[static_cast<std::size_t>(i)]->stats().*field < static_cast<std::uint64_t>(wave))
                return false;
        }
        return true;
    }

    std::unique_ptr<engine::Gpu> gpu;
    QQmlEngine qml;
    QQmlComponent component{&qml};
    std::unique_ptr<QObject> root;
    QQuickWindow window;
    std::unique_ptr<VideoHost> host;
    std::vector<engine::Stream*> streams;
    std::atomic<std::int64_t> nowUs{1'000'000};
    std::atomic<int> frames{0};
    int wave = 0;
};

const char* const wallQml = R"(
import QtQuick
import Zorv
Item {
    width: 400; height: 300
    Rectangle { anchors.fill: parent; color: "transparent" }
    VideoTile { objectName: "wide"; x: 10; y: 10; width: 160; height: 120; stream: 1 }
    Item {
        id: view; objectName: "view"; x: 200; y: 10; width: 80; height: 200; clip: true
        VideoTile { objectName: "clipped"; x: 0; y: 0; width: 180; height: 180; stream: 2; clipTo: view }
    }
    VideoTile { objectName: "none"; x: 10; y: 200; width: 50; height: 50; stream: 0 }
}
)";

} // namespace

class TestVideoHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ui::registerVideoTile();
        red = png("red", "320x180");
        blue = png("blue", "320x180");
    }

    // When the next frame is due: at its slot (its first picture's time, but one period less
    // an eighth after the last frame's slot) when nothing decodes, else held for the pictures
    // being decoded, half a period (25 ms at most) past the slot, 25 ms while the period is not
    // known; a frame that was drawn late pushes nothing back; never while nothing waits to be
    // drawn; a frame asked for and not drawn is asked for again a lapse later; the first picture
    // of a stream since a pause at once.
    void pace_data()
    {
        QTest::addColumn<qint64>("lastSlot");  // a frame asked for then
        QTest::addColumn<qint64>("lastDrawn"); // and drawn then
        QTest::addColumn<qint64>("wished");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<int>("decoding");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<qint64>("due"); // -1: no frame is asked for
        QTest::addColumn<int>("prompt"); // of those waiting, the first of their stream since a pause
        QTest::newRow("nothing wished") << 0LL << 0LL << -1LL << -1LL << 50'000LL << 33'333LL << 0 << 1 << -1LL << 0;
        QTest::newRow("nothing waits") << 0LL << 0LL << 40'000LL << -1LL << 50'000LL << 33'333LL << 0 << 0 << -1LL << 0;
        QTest::newRow("no period yet") << 49'000LL << 49'000LL << 50'000LL << -1LL << 50'000LL << 0LL << 0 << 1
                                       << 50'000LL << 0;
        QTest::newRow("no period yet, decoding") << 49'000LL << 49'000LL << 50'000LL << -1LL << 51'000LL << 0LL << 3 << 1
                                                 << 75'000LL << 0;
        QTest::newRow("after the period") << 0LL << 0LL << 33'333LL << -1LL << 34'000LL << 33'333LL << 0 << 1
                                          << 33'333LL << 0;
        QTest::newRow("too soon") << 100'000LL << 100'000LL << 110'000LL << -1LL << 111'000LL << 33'333LL << 0 << 2
                                  << 129'167LL << 0;
        QTest::newRow("held while decoding") << 0LL << 0LL << 100'000LL << -1LL << 101'000LL << 33'333LL << 2 << 1
                                             << 116'666LL << 0;
        QTest::newRow("held 25 ms at most") << 0LL << 0LL << 200'000LL << -1LL << 201'000LL << 100'000LL << 1 << 1
                                            << 225'000LL << 0;
        QTest::newRow("held and too soon") << 95'000LL << 95'000LL << 100'000LL << -1LL << 101'000LL << 33'333LL << 1 << 1
                                           << 140'833LL << 0;
        QTest::newRow("drawn late") << 100'000LL << 125'000LL << 133'400LL << -1LL << 134'000LL << 33'333LL << 0 << 16
                                    << 133'400LL << 0;
        QTest::newRow("asked, not drawn") << 0LL << 0LL << 100'000LL << 100'000LL << 110'000LL << 33'333LL << 0 << 1
                                          << 350'000LL << 0;
        QTest::newRow("asked long ago") << 0LL << 0LL << 100'000LL << 100'000LL << 400'000LL << 33'333LL << 0 << 1
                                        << 129'167LL << 0;
        // The first picture of a stream back in sight, or back from a pause, is not held to the
        // others' pace nor for their decodes.
        QTest::newRow("too soon, but the first since a pause")
            << 100'000LL << 100'000LL << 110'000LL << -1LL << 111'000LL << 33'333LL << 0 << 2 << 110'000LL << 1;
        QTest::newRow("held while decoding, but the first since a pause")
            << 0LL << 0LL << 100'000LL << -1LL << 101'000LL << 33'333LL << 2 << 1 << 100'000LL << 1;
        QTest::newRow("asked, not drawn, the first since a pause")
            << 0LL << 0LL << 100'000LL << 100'000LL << 110'000LL << 33'333LL << 0 << 1 << 350'000LL << 1;
    }

    void pace()
    {
        QFETCH(qint64, lastSlot);
        QFETCH(qint64, lastDrawn);
        QFETCH(qint64, wished);
        QFETCH(qint64, asked);
        QFETCH(qint64, now);
        QFETCH(qint64, period);
        QFETCH(int, decoding);
        QFETCH(int, waiting);
        QFETCH(qint64, due);
        QFETCH(int, prompt);
        ui::FramePace pace;
        pace.asked(lastSlot);
        pace.drawn(lastDrawn);
        if (wished >= 0)
            pace.wish(wished);
        if (asked >= 0)
            pace.asked(asked);
        const engine::PictureRhythm rhythm{period, decoding, waiting, prompt};
        QCOMPARE(pace.due(now, rhythm).value_or(-1), due);
        // A frame drawn serves every wish made before it.
        pace.drawn(now);
        QVERIFY(!pace.due(now, rhythm));
    }

    // Sixteen streams of 30 pictures a second whose pictures come together, a period after
    // period, decode one after another and are drawn some time after their frame is asked
    // for, paced on a clock of whole microseconds: every frame is asked for the moment its
    // last picture is decoded (held past the first) and draws all of them, one frame a
    // period, however late the frames before it were drawn and however the pictures jitter.
    void paceOverPeriods_data()
    {
        QTest::addColumn<qint64>("decodes");  // from the first picture decoded to the last
        QTest::addColumn<qint64>("drawing");  // from asking for a frame to its drawing
        QTest::addColumn<qint64>("jitter");   // the pictures come up to this much late, in turn
        QTest::newRow("quick") << 6'000LL << 2'000LL << 0LL;
        QTest::newRow("slow decodes") << 14'000LL << 3'000LL << 0LL;
        QTest::newRow("late frames") << 6'000LL << 20'000LL << 0LL;
        QTest::newRow("jitter") << 8'000LL << 6'000LL << 5'000LL;
        QTest::newRow("all slow") << 12'000LL << 18'000LL << 4'000LL;
    }
    void paceOverPeriods()
    {
        QFETCH(qint64, decodes);
        QFETCH(qint64, drawing);
        QFETCH(qint64, jitter);
        constexpr std::int64_t period = 33'333;
        constexpr int periods = 60;
        ui::FramePace pace;
        int frames = 0;
        std::int64_t drawAt = -1;
        for (int k = 0; k < periods; ++k) {
            const std::int64_t came = 1'000'000 + k * period + (k % 3) * jitter / 2;
            const std::int64_t firstReady = came + 2'000;
            const std::int64_t lastReady = firstReady + decodes;
            bool askedFor = false;
            for (std::int64_t now = firstReady; now < came + period; now += 100) {
                if (drawAt >= 0 && now >= drawAt) {
                    pace.drawn(now);
                    drawAt = -1;
                }
                if (now == firstReady || (now <= lastReady && (now - firstReady) % 1'000 == 0))
                    pace.wish(now);
                if (askedFor)
                    continue;
                const engine::PictureRhythm rhythm{period, now < lastReady ? 1 : 0, 16};
                const std::optional<std::int64_t> due = pace.due(now, rhythm);
                if (!due || *due > now)
                    continue;
                QVERIFY2(now == lastReady, qPrintable(QString("period %1: a frame asked for %2 us after the last "
                                                              "picture was decoded")
                                                          .arg(k)
                                                          .arg(now - lastReady)));
                pace.asked(now);
                askedFor = true;
                drawAt = now + drawing;
                ++frames;
            }
            QVERIFY2(askedFor, qPrintable(QString("period %1 drew no frame").arg(k)));
        }
        QCOMPARE(frames, periods);
    }

    // Streams of a known rate, their pictures pushed by the test: the window draws at most
    // one frame per new picture, whether the pictures of a period come together or spread
    // over it and decode one after another; a stream's picture that comes after its period
    // is drawn without waiting for the clock to move.
    void framesPacedToPictures_data()
    {
        QTest::addColumn<int>("count");      // streams fed
        QTest::addColumn<qint64>("spread"); // between the streams' pictures of a period
        QTest::newRow("alone") << 1 << 0LL;
        QTest::newRow("together") << 4 << 0LL;
        QTest::newRow("spread") << 4 << 8'000LL;
    }
    void framesPacedToPictures()
    {
        QFETCH(int, count);
        QFETCH(qint64, spread);
        PacedWall wall;
        QVERIFY(QTest::qWaitForWindowExposed(&wall.window));
        constexpr std::int64_t period = 33'333;
        constexpr int waves = 8;
        int framesBefore = 0;
        // A steady source: a picture a period on every stream. The clock moves in steps of a
        // millisecond and to every picture's time, and only once the host has done all it
        // would at the time before, so that what it draws never hangs on how soon this
        // machine decodes or draws.
        const auto pictureAt = [&](int wave, int i) -> std::int64_t { return 1'000'000 + wave * period + i * spread; };
        const std::int64_t end = pictureAt(waves, count - 1) + 2 * period;
        wall.wave = waves; // every picture, at the end
        int wave = 1;
        int next = 0; // the stream whose picture of `wave` comes next
        for (std::int64_t at = pictureAt(1, 0); at <= end;) {
            wall.nowUs = at;
            std::vector<std::pair<engine::Stream*, int>> handed; // the pictures of this moment
            while (wave <= waves && pictureAt(wave, next) == at) {
                engine::Stream* stream = wall.streams[static_cast<std::size_t>(next)];
                // The first two pictures tell the period.
                if (wave == 3 && next == 0)
                    framesBefore = wall.frames;
                hand(stream, wave % 2 ? red : blue, at);
                handed.emplace_back(stream, wave);
                if (++next == count) {
                    next = 0;
                    ++wave;
                }
            }
            for (const auto& [stream, of] : handed)
                QTRY_VERIFY(stream->stats().decoded >= static_cast<std::uint64_t>(of));
            QTRY_VERIFY(!wall.host->settle());
            if (wave > waves && wall.all(count, &engine::StreamStats::shown))
                break;
            const std::int64_t step = at + 1'000;
            at = wave <= waves ? std::min(step, pictureAt(wave, next)) : step;
        }
        QVERIFY(wall.all(count, &engine::StreamStats::shown));
        // One frame a period; a picture that missed its period's frame is drawn with the next.
        const int frames = wall.frames - framesBefore;
        const int most = spread > 0 ? waves - 1 : waves - 2;
        QVERIFY2(frames <= most, qPrintable(QString("%1 frames for %2 pictures a stream").arg(frames).arg(waves - 2)));
    }

    // A frame asked for while the window cannot draw it is lost; the host asks for it again
    // by itself a lapse later, without waiting for another picture, and draws it once it can.
    void aLostFrameIsAskedForAgain()
    {
        PacedWall wall;
        QVERIFY(QTest::qWaitForWindowExposed(&wall.window));
        QVERIFY(wall.showFirstPictures(red));
        QTRY_VERIFY(!wall.host->settle());
        wall.window.hide();
        wall.nowUs += 1'000'000;
        hand(wall.streams[0], blue, wall.nowUs);
        QTRY_COMPARE(wall.streams[0]->stats().decoded, 2u);
        // Asked for, and lost: a hidden window drops the ask. The host's timer is set to ask
        // again (it is set only when the host has something to ask for later).
        const auto* again = wall.host->findChild<QTimer*>();
        QVERIFY(again != nullptr);
        QTRY_VERIFY2(again->isActive(), "nothing will ask for the lost frame again");
        QVERIFY(wall.host->settle());
        QVERIFY(again->remainingTime() <= 250);
        wall.nowUs += ui::FramePace::askLapseUs;
        wall.window.show();
        QTRY_COMPARE(wall.streams[0]->stats().shown, 2u);
    }

    // Once every picture is drawn, nothing asks the window for another frame.
    void stillWallDrawsNothing()
    {
        PacedWall wall;
        QVERIFY(QTest::qWaitForWindowExposed(&wall.window));
        QVERIFY(wall.showFirstPictures(red));
        const int frames = wall.frames;
        // Whatever was posted is handled, on the GUI thread and on the render thread, twice.
        for (int round = 0; round < 2; ++round) {
            QCoreApplication::processEvents();
            std::atomic<bool> done{false};
            wall.window.scheduleRenderJob(QRunnable::create([&done] { done = true; }), QQuickWindow::NoStage);
            QTRY_VERIFY(done);
        }
        QCOMPARE(wall.frames, frames);
        const engine::PictureRhythm rhythm = wall.host->scene()->rhythm(wall.nowUs);
        QCOMPARE(rhythm.waiting, 0);
        QCOMPARE(rhythm.decoding, 0);
    }

    // Edges are rounded in device pixels, and widths come from the rounded edges.
    void devicePixels()
    {
        VideoTile tile;
        tile.setX(2);
        tile.setWidth(3);
        tile.setHeight(4);
        tile.setStream(5);
        std::vector<engine::TilePlace> places = VideoHost::placesOf({&tile}, 1.25);
        QCOMPARE(places.size(), 1u);
        QCOMPARE(places[0].x, 3);
        QCOMPARE(places[0].width, 3);
        QCOMPARE(places[0].height, 5);
        QCOMPARE(places[0].clipWidth, 0);

        auto* clip = new QQuickItem;
        clip->setWidth(10);
        clip->setHeight(10);
        tile.setClipTo(clip);
        QCOMPARE(VideoHost::placesOf({&tile}, 1)[0].clipWidth, 10);
        delete clip;
        QCOMPARE(VideoHost::placesOf({&tile}, 1)[0].clipWidth, 0);

        tile.setVisible(false);
        QVERIFY(VideoHost::placesOf({&tile}, 1).empty());
        tile.setVisible(true);
        tile.setStream(0);
        QVERIFY(VideoHost::placesOf({&tile}, 1).empty());
        tile.setStream(5);
        tile.setWidth(0);
        QVERIFY(VideoHost::placesOf({&tile}, 1).empty());
    }

    // A QML window's tiles are adopted by its host and drawn underneath the items: letterboxed
    // and clipped; a tile that moves to another window changes host; grabs copy a stream.
    void window()
    {
        auto gpu = engine::GpuCore::make(engine::GpuOptions{});
        QVERIFY(gpu.ok());
        QQmlEngine qml;
        QQmlComponent component(&qml);
        component.setData(wallQml, QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(400, 300);
        auto* content = qobject_cast<QQuickItem*>(root.get());
        content->setParentItem(window.contentItem());
        auto host = std::make_unique<VideoHost>(*gpu.value(), &window);
        QCOMPARE(VideoHost::of(&window), host.get());
        auto* wide = root->findChild<VideoTile*>("wide");
        QCOMPARE(wide->host(), host.get());

        engine::Stream* red = host->scene()->makeStream(1, 1);
        engine::Stream* blue = host->scene()->makeStream(2, 1);
        hand(red, png("red", "320x180"));
        hand(blue, png("blue", "180x180"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(red->stats().shown >= 1 && blue->stats().shown >= 1, 20000);

        const QImage shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = window.effectiveDevicePixelRatio();
        auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * ratio), int(y * ratio))); };
        auto near = [](QColor got, QColor wanted) {
            return std::abs(got.red() - wanted.red()) <= 4 && std::abs(got.green() - wanted.green()) <= 4 &&
                   std::abs(got.blue() - wanted.blue()) <= 4;
        };
        QVERIFY2(near(at(90, 70), QColor(Qt::red)), qPrintable(at(90, 70).name()));
        QVERIFY2(near(at(90, 15), QColor(Qt::black)), qPrintable(at(90, 15).name())); // 16:9 in 4:3: black bands above and below
        QVERIFY2(near(at(240, 100), QColor(Qt::blue)), qPrintable(at(240, 100).name()));
        QVERIFY2(near(at(290, 100), QColor(Qt::white)), qPrintable(at(290, 100).name())); // clipped to the view
        QVERIFY2(near(at(20, 220), QColor(Qt::white)), qPrintable(at(20, 220).name()));  // stream 0 draws nothing

        // Grabs: the first of two waiting is answered with nothing, the second with the picture.
        QImage first(1, 1, QImage::Format_RGB32), second;
        int answers = 0;
        host->grab(1, [&](QImage image) { first = image; ++answers; });
        host->grab(1, [&](QImage image) { second = image; ++answers; });
        QTRY_COMPARE(answers, 2);
        QVERIFY(first.isNull());
        QCOMPARE(second.size(), QSize(320, 180));
        QVERIFY(near(QColor(second.pixel(100, 100)), QColor(Qt::red)));
        bool nothing = false;
        host->grab(0, [&](QImage image) { nothing = image.isNull(); });
        QVERIFY(nothing);

        // A tile moved into another window leaves this host for that one.
        QQuickWindow other;
        auto otherHost = std::make_unique<VideoHost>(*gpu.value(), &other);
        wide->setParentItem(other.contentItem());
        QCOMPARE(wide->host(), otherHost.get());
        otherHost.reset();
        QCOMPARE(wide->host(), nullptr);
        host.reset();
        QCOMPARE(VideoHost::of(&window), nullptr);
        window.hide();
        root.reset();
    }

    // A frame's pictures are in their textures before the frame's render pass begins: written
    // inside the pass, the software rasteriser draws the pass's clear first, waking all its
    // threads, and then the frame again.
    void picturesAreUploadedBeforeThePass()
    {
        auto gpu = engine::GpuCore::make(engine::GpuOptions{});
        QVERIFY(gpu.ok());
        QQuickWindow window;
        window.resize(200, 150);
        VideoTile tile(window.contentItem());
        tile.setSize(QSizeF(200, 150));
        tile.setStream(1);
        auto host = std::make_unique<VideoHost>(*gpu.value(), &window);
        engine::Stream* stream = host->scene()->makeStream(1, 1);
        // Connected after the host's own: read once the host has done its part of each step.
        std::atomic<int> uploadedInThePass{0};
        std::atomic<std::uint64_t> beforeThePass{0};
        QObject::connect(&window, &QQuickWindow::beforeRendering, &window,
                         [&] { beforeThePass = stream->stats().uploadedBytes; }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [&] {
            if (stream->stats().uploadedBytes != beforeThePass)
                ++uploadedInThePass;
        }, Qt::DirectConnection);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const char* colour : {"red", "green", "blue"}) {
            const std::uint64_t shown = stream->stats().shown;
            hand(stream, png(colour, "160x120"));
            QTRY_VERIFY_WITH_TIMEOUT(stream->stats().shown > shown, 20000);
        }
        QVERIFY(stream->stats().uploadedBytes >= 3 * 160 * 120);
        QCOMPARE(uploadedInThePass.load(), 0);
        host.reset();
        window.hide();
    }

    // A grab asked while a frame is being made, after that frame took its tiles, is copied
    // in a frame that draws the stream the tile was given at the same time.
    void aGrabWaitsForTilesTakenAfterIt()
    {
        auto gpu = engine::GpuCore::make(engine::GpuOptions{});
        QVERIFY(gpu.ok());
        QQuickWindow window;
        window.resize(200, 150);
        VideoTile tile(window.contentItem());
        tile.setWidth(200);
        tile.setHeight(150);
        auto host = std::make_unique<VideoHost>(*gpu.value(), &window);
        engine::Stream* stream = host->scene()->makeStream(1, 1);
        hand(stream, png("red", "160x120"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(stream->stats().decoded >= 1, 20000);

        // The first frame made from here on asks, as the GUI thread may between a frame's
        // tiles and its drawing, and puts the stream on the tile for the frames after it.
        std::atomic<bool> asked{false};
        QImage copied(1, 1, QImage::Format_RGB32);
        bool answered = false;
        const auto watch = connect(&window, &QQuickWindow::afterSynchronizing, &window, [&] {
            if (asked.exchange(true))
                return;
            QMetaObject::invokeMethod(&tile, [&tile] { tile.setStream(1); }, Qt::QueuedConnection);
            host->grab(1, [&](QImage image) {
                copied = image;
                answered = true;
            });
        }, Qt::DirectConnection);
        window.update();
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        disconnect(watch);
        QCOMPARE(copied.size(), QSize(160, 120));
        host.reset();
    }

private:
    QByteArray red, blue;
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestVideoHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_video_host.moc"
