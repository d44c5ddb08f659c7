// test-needs: display
// The window drawn in software: Qt Quick's software renderer, the tiles painting the pictures
// the engine converted on its decode threads.
#include "engine/gpu_core.h"
#include "engine/painted_picture.h"
#include "engine/stream.h"
#include "engine/support/clips.h"
#include "ui/live/painted_tile_node.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <atomic>

using namespace zorv;

namespace {

const char* const tileQml = R"(
import QtQuick
import Zorv
Rectangle {
    color: "#336699"
    VideoTile { objectName: "tile"; x: 20; y: 10; stream: 1 }
}
)";

// One window of one tile (or of two, one under the other) over a blue ground, drawn in
// software, its stream fed by the test.
struct PaintedWindow {
    PaintedWindow(QSize tile, std::int32_t kind, int tiles = 1)
    {
        gpu = std::move(engine::GpuCore::make(ui::paintedGpuOptions())).value();
        component.setData(tileQml, QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        window.resize(tile.width() + 40, tiles * (tile.height() + 10) + 10);
        root->setSize(window.size());
        root->setParentItem(window.contentItem());
        this->tiles.push_back(root->findChild<ui::VideoTile*>(QStringLiteral("tile")));
        this->tiles[0]->setSize(tile);
        for (int i = 1; i < tiles; ++i)
            addTile(i, tile);
        this->tile = this->tiles[0];
        host = std::make_unique<ui::VideoHost>(*gpu, &window);
        stream = host->scene()->makeStream(1, kind);
        stream->setPriority({}, 1);
        window.show();
    }
    ~PaintedWindow()
    {
        host.reset();
        window.hide();
    }
    // A tile of stream 1 made in the place of the tile `which` (made anew where there is one).
    void addTile(int which, QSize size)
    {
        // Put in its place after it is made, as QML puts its items, so that it finds its host.
        auto* made = new ui::VideoTile;
        made->setParent(root.get());
        made->setParentItem(root.get());
        made->setPosition(QPointF(20, 10 + which * (size.height() + 10)));
        made->setSize(size);
        made->setStream(1);
        if (which < int(tiles.size())) {
            delete tiles[std::size_t(which)];
            tiles[std::size_t(which)] = made;
        } else {
            tiles.push_back(made);
        }
        tile = tiles[0];
    }
    void hand(const QByteArray& bytes, bool key = true)
    {
        engine::Packet packet;
        packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        packet.size = bytes.size();
        packet.keyFrame = key;
        stream->hand(packet);
    }
    // Waits until `count` pictures were shown.
    bool shown(std::uint64_t count)
    {
        return QTest::qWaitFor([&] { return stream->stats().shown >= count; }, 20000);
    }
    // Waits until `count` pictures were decoded.
    bool decoded(std::uint64_t count)
    {
        return QTest::qWaitFor([&] { return stream->stats().decoded >= count; }, 20000);
    }
    // Waits until the first tile took a picture of `picture`'s size fitted into it whole (one
    // decoded before the tile's size was known is converted again as that size comes).
    bool fitted(QSize picture)
    {
        const QRect wanted(QPoint(0, 0), ui::pictureRectIn(tiles[0]->size().toSize(), picture).size());
        return QTest::qWaitFor([&] {
            QRect covered;
            for (const QRect& cell : tiles[0]->paintedCells())
                covered = covered.united(cell);
            return covered == wanted;
        }, 20000);
    }
    // The window's pixel at a point of a tile.
    QColor at(QPoint inTile, int which = 0)
    {
        return window.grabWindow().pixelColor(inTile + QPoint(20, 10) +
                                              QPoint(0, which * int(tiles[0]->height() + 10)));
    }

    std::unique_ptr<engine::Gpu> gpu;
    QQmlEngine qml;
    QQmlComponent component{&qml};
    std::unique_ptr<QQuickItem> root;
    QQuickWindow window;
    std::vector<ui::VideoTile*> tiles;
    ui::VideoTile* tile = nullptr;
    std::unique_ptr<ui::VideoHost> host;
    engine::Stream* stream = nullptr;
};

// A packed picture's rectangle filled with one colour.
test::PackedRect filled(QRect rect, QColor colour)
{
    return {rect.x(), rect.y(), rect.width(), rect.height(), quint8(colour.red()), quint8(colour.green()),
            quint8(colour.blue())};
}

// A picture of one colour of each form a tile shows, and how its stream is made.
struct Form {
    std::int32_t kind = 1;
    QByteArray bytes;
};
Form pictureOf(const QString& form, QSize size, QColor colour)
{
    const QString source = QStringLiteral("color=c=0x%1:size=%2x%3")
                               .arg(colour.rgb() & 0xffffff, 6, 16, QLatin1Char('0'))
                               .arg(size.width())
                               .arg(size.height());
    if (form == QLatin1String("h264"))
        return {0, test::h264Clip(source + ":rate=30", "high", 1, 1).value(0).bytes};
    if (form == QLatin1String("packed"))
        return {3, test::packedPicture(size.width(), size.height(), {filled(QRect(QPoint(0, 0), size), colour)})};
    if (form == QLatin1String("jpeg"))
        return {1, test::stillPicture(source, "mjpeg", "yuvj420p")};
    return {1, test::stillPicture(source, "png", "rgb24")};
}

// A row of the forms' table: the form, the picture's size and its tile's, and its picture.
struct FormRow {
    QString form;
    QSize picture;
    QSize tile;
    QColor colour;
    Form given;
};
FormRow formRow(QColor colour)
{
    QFETCH(QString, form);
    QFETCH(QSize, picture);
    QFETCH(QSize, tile);
    return {form, picture, tile, colour, pictureOf(form, picture, colour)};
}

const char* const cardsQml = R"(
import QtQuick
import Zorv
Item {
    width: 800; height: 600
    Rectangle { objectName: "mark"; x: 0; y: 590; width: 10; height: 10; color: "white" }
    Rectangle {
        x: 20; y: 590; width: 10; height: 10; color: "yellow"
        NumberAnimation on rotation { objectName: "turn"; running: false; from: 0; to: 360; duration: 900; loops: Animation.Infinite }
    }
    Repeater {
        model: 16
        VideoTile { x: (index % 4) * 200; y: Math.floor(index / 4) * 150; width: 200; height: 150; stream: index + 1 }
    }
}
)";

// A wall of sixteen cards drawn in software, their streams' pictures not urgent (as a wall's
// cards are), its frames paced by a clock the test moves, and its frames counted.
struct PaintedCards {
    PaintedCards()
    {
        gpu = std::move(engine::GpuCore::make(ui::paintedGpuOptions())).value();
        component.setData(cardsQml, QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        window.resize(800, 600);
        root->setParentItem(window.contentItem());
        host = std::make_unique<ui::VideoHost>(*gpu, &window, [this] { return nowUs.load(); });
        for (std::uint32_t i = 1; i <= 16; ++i) {
            streams.push_back(host->scene()->makeStream(i, 1));
            streams.back()->setPriority({}, 0);
        }
        QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [this] { ++frames; }, Qt::DirectConnection);
        window.show();
    }
    ~PaintedCards()
    {
        host.reset();
        window.hide();
    }
    // The screen's refresh period in microseconds (60 hertz where it tells none).
    std::int64_t refreshUs() const
    {
        const qreal hertz = window.screen()->refreshRate();
        return static_cast<std::int64_t>(1e6 / (hertz >= 1 ? hertz : 60));
    }
    // Hands the stream a picture that came at that time, the clock moved to it; true once it is
    // decoded and the host has done all it would do then.
    bool handAt(engine::Stream* stream, const QByteArray& bytes, std::int64_t at)
    {
        nowUs = at;
        const std::uint64_t decoded = stream->stats().decoded;
        engine::Packet packet;
        packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        packet.size = bytes.size();
        packet.arrivedUs = at;
        packet.keyFrame = true;
        stream->hand(packet);
        return QTest::qWaitFor([&] { return stream->stats().decoded > decoded; }, 10000) &&
               QTest::qWaitFor([&] { return !host->settle(); }, 5000);
    }

    std::unique_ptr<engine::Gpu> gpu;
    QQmlEngine qml;
    QQmlComponent component{&qml};
    std::unique_ptr<QQuickItem> root;
    QQuickWindow window;
    std::unique_ptr<ui::VideoHost> host;
    std::vector<engine::Stream*> streams;
    std::atomic<std::int64_t> nowUs{1'000'000};
    std::atomic<int> frames{0};
    // Two pictures a card shows in turn.
    const QByteArray red = test::stillPicture(QStringLiteral("color=c=red:size=320x180"), "png", "rgb24");
    const QByteArray blue = test::stillPicture(QStringLiteral("color=c=blue:size=320x180"), "png", "rgb24");
};

// Counts the frames a window is asked to begin, those the host holds back too.
class UpdateRequests : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++seen;
        return false;
    }
    int seen = 0;
};

bool near(QColor seen, QColor wanted, int within)
{
    return std::abs(seen.red() - wanted.red()) <= within && std::abs(seen.green() - wanted.green()) <= within &&
           std::abs(seen.blue() - wanted.blue()) <= within;
}

} // namespace

class TestPaintedTiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::registerVideoTile(); }

    void drawingIsChosenFromTheRenderer_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << "" << true;
        QTest::newRow("softpipe") << "softpipe" << "" << true;
        QTest::newRow("swrast") << "Software Rasterizer" << "" << true;
        QTest::newRow("a card built with LLVM") << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)" << ""
                                                << false;
        QTest::newRow("an Intel card") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << "" << false;
        QTest::newRow("no renderer known") << "" << "" << false;
        QTest::newRow("OpenGL asked on llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << "opengl" << false;
        QTest::newRow("software asked on a card") << "NVIDIA GeForce GTX 1060/PCIe/SSE2" << " Software" << true;
        QTest::newRow("an unknown word") << "llvmpipe (LLVM 15.0.6, 256 bits)" << "vulkan" << true;
    }
    void drawingIsChosenFromTheRenderer()
    {
        QFETCH(QString, renderer);
        QFETCH(QString, asked);
        QFETCH(bool, software);
        QCOMPARE(ui::chooseWindowDrawing(renderer, asked) == ui::WindowDrawing::software, software);
    }

    void drawnOnSaysWhatDraws_data()
    {
        QTest::addColumn<bool>("software");
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<QString>("said");
        QTest::newRow("OpenGL on a card") << false << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"
                                          << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
        QTest::newRow("OpenGL asked on llvmpipe") << false << "llvmpipe (LLVM 15.0.6, 256 bits)"
                                                  << "llvmpipe (LLVM 15.0.6, 256 bits)";
        QTest::newRow("Qt Quick's software renderer beside llvmpipe")
            << true << "llvmpipe (LLVM 15.0.6, 256 bits)" << "the processor, by Qt Quick's software renderer";
    }
    // The details' "Drawn on" names what draws the windows: not the video engine's OpenGL
    // renderer where Qt Quick's software renderer draws them.
    void drawnOnSaysWhatDraws()
    {
        QFETCH(bool, software);
        QFETCH(QString, adapter);
        QTEST(ui::drawnOn(software ? ui::WindowDrawing::software : ui::WindowDrawing::openGl, adapter), "said");
        // These windows are drawn in software.
        QCOMPARE(ui::drawnOn(adapter), QStringLiteral("the processor, by Qt Quick's software renderer"));
    }

    // The picture fitted into its tile, its shape kept, centred, with black bands beside it,
    // and its colours as the card's programs draw them: from a still and from H.264.
    void pictureFitsItsTile_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QString>("form"); // png, jpeg or h264
        QTest::addColumn<QRect>("drawn");
        QTest::newRow("wider: bands above and below") << QSize(320, 120) << QSize(200, 150) << "png" << QRect(0, 37, 200, 75);
        QTest::newRow("taller: bands beside") << QSize(100, 200) << QSize(200, 150) << "png" << QRect(62, 0, 75, 150);
        QTest::newRow("larger, same shape") << QSize(400, 300) << QSize(200, 150) << "png" << QRect(0, 0, 200, 150);
        QTest::newRow("one to one") << QSize(200, 150) << QSize(200, 150) << "png" << QRect(0, 0, 200, 150);
        QTest::newRow("smaller: scaled up") << QSize(50, 50) << QSize(200, 150) << "png" << QRect(25, 0, 150, 150);
        QTest::newRow("H.264 at fit") << QSize(320, 180) << QSize(240, 180) << "h264" << QRect(0, 22, 240, 135);
        QTest::newRow("H.264 one to one") << QSize(320, 180) << QSize(320, 180) << "h264" << QRect(0, 0, 320, 180);
        QTest::newRow("4:2:0 halved twice first") << QSize(1280, 720) << QSize(300, 200) << "jpeg" << QRect(0, 15, 300, 169);
    }
    void pictureFitsItsTile()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, tile);
        QFETCH(QString, form);
        QFETCH(QRect, drawn);
        QCOMPARE(ui::pictureRectIn(tile, picture), drawn);
        const QColor colour(0xcc, 0x66, 0x33);
        const QString source = QStringLiteral("color=c=0xcc6633:size=%1x%2").arg(picture.width()).arg(picture.height());
        PaintedWindow window(tile, form == QLatin1String("h264") ? 0 : 1);
        if (form == QLatin1String("h264"))
            window.hand(test::h264Clip(source + ":rate=30", "high", 1, 1).value(0).bytes);
        else if (form == QLatin1String("jpeg"))
            window.hand(test::stillPicture(source, "mjpeg", "yuvj420p"));
        else
            window.hand(test::stillPicture(source, "png", "rgb24"));
        QVERIFY(window.shown(1));
        QTRY_VERIFY(near(window.at(drawn.center()), colour, 6));
        QVERIFY(near(window.at(drawn.topLeft()), colour, 6));
        QVERIFY(near(window.at(drawn.bottomRight()), colour, 6));
        if (drawn.top() > 0)
            QCOMPARE(window.at(QPoint(drawn.center().x(), drawn.top() - 1)), QColor(Qt::black));
        if (drawn.left() > 0)
            QCOMPARE(window.at(QPoint(drawn.left() - 1, drawn.center().y())), QColor(Qt::black));
        if (drawn.bottom() < tile.height() - 1)
            QCOMPARE(window.at(QPoint(drawn.center().x(), drawn.bottom() + 1)), QColor(Qt::black));
        if (drawn.right() < tile.width() - 1)
            QCOMPARE(window.at(QPoint(drawn.right() + 1, drawn.center().y())), QColor(Qt::black));
        // Nothing of the tile lies outside it.
        QCOMPARE(window.at(QPoint(-1, tile.height() / 2)), QColor(0x33, 0x66, 0x99));
        QCOMPARE(window.at(QPoint(tile.width(), tile.height() / 2)), QColor(0x33, 0x66, 0x99));
        // The screenshot is the picture at its own size.
        QImage copied;
        window.host->grab(1, [&](QImage image) { copied = image; });
        QTRY_VERIFY(!copied.isNull());
        QCOMPARE(copied.size(), picture);
        for (const QPoint at : {QPoint(0, 0), QPoint(picture.width() / 2, picture.height() / 2),
                                QPoint(picture.width() - 1, picture.height() - 1)})
            QVERIFY2(near(copied.pixelColor(at), colour, 6), qPrintable(copied.pixelColor(at).name()));
    }

    // The cards' pictures, each stream's at its own moment of the period as sixteen machines send
    // them, share the window's frames: one frame a period of the fastest stream, and never more
    // than one a refresh of the screen, however many pictures come; every picture is drawn
    // unless a newer one of its stream came before the refresh.
    void cardsShareFrames_data()
    {
        QTest::addColumn<int>("count");     // streams fed
        QTest::addColumn<qint64>("period"); // of each stream's pictures
        QTest::addColumn<qint64>("spread"); // between the streams' pictures of a period
        QTest::newRow("sixteen cards at 30 a second") << 16 << 33'333LL << 2'000LL;
        QTest::newRow("four cards at 120 a second") << 4 << 8'333LL << 2'000LL;
    }
    void cardsShareFrames()
    {
        QFETCH(int, count);
        QFETCH(qint64, period);
        QFETCH(qint64, spread);
        const QByteArray red = test::stillPicture(QStringLiteral("color=c=red:size=320x180"), "png", "rgb24");
        const QByteArray blue = test::stillPicture(QStringLiteral("color=c=blue:size=320x180"), "png", "rgb24");
        PaintedCards cards;
        QVERIFY(QTest::qWaitForWindowExposed(&cards.window));
        const qreal hertz = cards.window.screen()->refreshRate();
        const std::int64_t refresh = static_cast<std::int64_t>(1e6 / (hertz >= 1 ? hertz : 60));
        constexpr int waves = 12;
        const auto pictureAt = [&](int wave, int i) -> std::int64_t { return 1'000'000 + wave * period + i * spread; };
        // The clock moves in steps of a millisecond and to every picture's time, and only once
        // the host has done all it would at the time before.
        int framesBefore = 0;
        std::int64_t countedFrom = 0;
        int wave = 1, next = 0;
        const std::int64_t end = pictureAt(waves, count - 1) + 2 * std::max<std::int64_t>(period, refresh);
        for (std::int64_t at = pictureAt(1, 0); at <= end;) {
            cards.nowUs = at;
            while (wave <= waves && pictureAt(wave, next) == at) {
                // The first two pictures tell the period.
                if (wave == 3 && next == 0) {
                    framesBefore = cards.frames;
                    countedFrom = at;
                }
                engine::Stream* stream = cards.streams[static_cast<std::size_t>(next)];
                const std::uint64_t decoded = stream->stats().decoded;
                engine::Packet packet;
                const QByteArray& bytes = wave % 2 ? red : blue;
                packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
                packet.size = bytes.size();
                packet.arrivedUs = at;
                packet.keyFrame = true;
                stream->hand(packet);
                QTRY_VERIFY(stream->stats().decoded > decoded);
                if (++next == count) {
                    next = 0;
                    ++wave;
                }
            }
            QTRY_VERIFY(!cards.host->settle());
            at = wave <= waves ? std::min(at + 1'000, pictureAt(wave, next)) : at + 1'000;
        }
        // Every picture drawn; where the pictures come faster than the screen's refresh, each
        // drawn or replaced by a newer one before its frame.
        for (int i = 0; i < count; ++i) {
            const engine::StreamStats stats = cards.streams[static_cast<std::size_t>(i)]->stats();
            QCOMPARE(stats.shown + (period < refresh ? stats.replaced : 0), std::uint64_t(waves));
        }
        // From the third wave's first picture to the end, a frame a period (or a refresh) and one
        // for the last pictures.
        const std::int64_t gap = std::max<std::int64_t>(period - period / 8, refresh);
        const int most = static_cast<int>((end - countedFrom) / gap) + 1;
        const int frames = cards.frames - framesBefore;
        QVERIFY2(frames <= most, qPrintable(QStringLiteral("%1 frames for %2 pictures, at most %3 wanted")
                                                .arg(frames)
                                                .arg((waves - 2) * count)
                                                .arg(most)));
    }

    // An animation of the window's own items asks for a frame as soon as the last is drawn; the
    // window draws it no sooner than a refresh of the screen after the last one.
    void ownFramesKeepToTheRefresh()
    {
        PaintedCards cards;
        QVERIFY(QTest::qWaitForWindowExposed(&cards.window));
        const qreal hertz = cards.window.screen()->refreshRate();
        const std::int64_t refresh = static_cast<std::int64_t>(1e6 / (hertz >= 1 ? hertz : 60));
        cards.root->findChild<QObject*>(QStringLiteral("turn"))->setProperty("running", true);
        for (int step = 0; step < 5; ++step) {
            QTRY_VERIFY2(cards.host->holdsAFrame(), "no frame waits for the refresh");
            const int frames = cards.frames;
            cards.nowUs += refresh;
            QTRY_VERIFY(cards.frames > frames);
            QTRY_VERIFY2(cards.host->holdsAFrame(), "no frame waits for the refresh");
            QCOMPARE(cards.frames, frames + 1);
        }
    }

    // A picture that waits for its slot is drawn at the slot although the window drew a frame
    // for its other items meanwhile, which took no picture.
    void pictureWaitsThroughAnotherFrame()
    {
        const QByteArray red = test::stillPicture(QStringLiteral("color=c=red:size=320x180"), "png", "rgb24");
        const QByteArray blue = test::stillPicture(QStringLiteral("color=c=blue:size=320x180"), "png", "rgb24");
        PaintedCards cards;
        QVERIFY(QTest::qWaitForWindowExposed(&cards.window));
        const qreal hertz = cards.window.screen()->refreshRate();
        const std::int64_t refresh = static_cast<std::int64_t>(1e6 / (hertz >= 1 ? hertz : 60));
        // The window's own first frames, which a busy machine begins late, are over before the
        // pictures come, and a refresh has gone by since: a frame asked for after them has
        // begun, or was held back and has begun once the clock moved on.
        UpdateRequests requests;
        cards.window.installEventFilter(&requests);
        const int asked = requests.seen;
        cards.window.update();
        QTRY_VERIFY(requests.seen > asked);
        const bool held = cards.host->holdsAFrame();
        const int heldAt = requests.seen;
        cards.nowUs = 1'000'000 + refresh;
        if (held)
            QTRY_VERIFY(requests.seen > heldAt && !cards.host->holdsAFrame());
        cards.window.removeEventFilter(&requests);
        engine::Stream* stream = cards.streams[0];
        stream->setPriority({}, 1);
        const auto handAt = [&](const QByteArray& bytes, std::int64_t at) {
            cards.nowUs = at;
            engine::Packet packet;
            packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
            packet.size = bytes.size();
            packet.arrivedUs = at;
            packet.keyFrame = true;
            const std::uint64_t decoded = stream->stats().decoded;
            stream->hand(packet);
            QTRY_VERIFY(stream->stats().decoded > decoded);
            QTRY_VERIFY(!cards.host->settle());
        };
        // Two pictures a period apart tell the pace; the third comes too soon after the second,
        // though not so soon that the pace is taken to quicken.
        handAt(red, 1'100'000);
        handAt(blue, 1'133'333);
        QCOMPARE(stream->stats().shown, 2u);
        handAt(red, 1'153'333);
        QCOMPARE(stream->stats().shown, 2u);
        const int frames = cards.frames;
        cards.root->findChild<QQuickItem*>(QStringLiteral("mark"))->setProperty("color", QColor(Qt::green));
        QTRY_VERIFY(cards.frames > frames);
        QCOMPARE(stream->stats().shown, 2u);
        cards.nowUs = 1'180'000;
        QTRY_VERIFY(!cards.host->settle());
        QTRY_COMPARE(stream->stats().shown, 3u);
    }

    // A card's first picture since its tile came into sight again, or since its machine went
    // quiet, is drawn at once, not held to the pace the other cards' pictures set: until it is
    // drawn the card shows an old picture. A picture at a machine's own slow pace is no such
    // picture: it waits for the frame the cards share.
    void firstPictureSinceAPauseIsDrawnAtOnce_data()
    {
        QTest::addColumn<bool>("hidden");    // the card's tile hidden a while
        QTest::addColumn<qint64>("every");   // the cards' pace
        QTest::addColumn<int>("quiet");      // the pictures of the other card meanwhile
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("back in sight") << true << 1'000'000LL << 1 << true;
        QTest::newRow("back from a pause") << false << 1'000'000LL << 3 << true;
        QTest::newRow("at its slow pace") << false << 3'000'000LL << 0 << false;
    }
    void firstPictureSinceAPauseIsDrawnAtOnce()
    {
        QFETCH(bool, hidden);
        QFETCH(qint64, every);
        QFETCH(int, quiet);
        QFETCH(bool, atOnce);
        PaintedCards cards;
        QVERIFY(QTest::qWaitForWindowExposed(&cards.window));
        const std::int64_t refresh = cards.refreshUs();
        const QByteArray& red = cards.red;
        const QByteArray& blue = cards.blue;
        engine::Stream* one = cards.streams[0];
        engine::Stream* two = cards.streams[1];
        ui::VideoTile* tileOfOne = nullptr;
        for (QQuickItem* item : cards.root->childItems())
            if (auto* tile = qobject_cast<ui::VideoTile*>(item); tile && tile->stream() == 1)
                tileOfOne = tile;
        QVERIFY(tileOfOne);
        // Hands a picture at that time (or now, when the clock has passed it: a picture may wait
        // a while for its frame) and moves the clock on until it is drawn; false when it was not
        // within a second.
        const auto drawn = [&](engine::Stream* stream, const QByteArray& bytes, std::int64_t at) {
            at = std::max<std::int64_t>(at, cards.nowUs);
            const std::uint64_t shown = stream->stats().shown;
            if (!cards.handAt(stream, bytes, at))
                return false;
            for (; cards.nowUs <= at + 1'000'000; cards.nowUs += 25'000)
                if (QTest::qWaitFor([&] { return !cards.host->settle(); }, 5000) && stream->stats().shown > shown)
                    return true;
            return false;
        };
        // Shows or hides the card's tile in a frame of its own.
        const auto seen = [&](bool shown) {
            cards.nowUs += refresh;
            const int frames = cards.frames;
            tileOfOne->setVisible(shown);
            return QTest::qWaitFor([&] { return cards.frames > frames; }, 5000);
        };
        // Two cards at their pace, the second's pictures half way between the first's.
        std::int64_t at = 1'000'000;
        for (int k = 0; k < 3; ++k, at += every) {
            QVERIFY(drawn(one, k % 2 ? red : blue, at));
            QVERIFY(drawn(two, k % 2 ? red : blue, at + every / 2));
        }
        // The first card hidden a while (its machine keeping its pace), or its machine quiet
        // for three periods, while the second card goes on.
        if (hidden)
            QVERIFY(seen(false));
        for (int k = 0; k < quiet; ++k, at += every)
            QVERIFY(drawn(two, k % 2 ? blue : red, at + every / 2));
        if (hidden)
            QVERIFY(seen(true));
        // Its next picture comes a tenth of a second after the second card's was drawn.
        const std::uint64_t shown = one->stats().shown;
        const std::int64_t now = cards.nowUs + 100'000;
        QVERIFY(cards.handAt(one, red, now));
        if (atOnce) {
            // Drawn without waiting for the clock to move.
            QTRY_COMPARE_WITH_TIMEOUT(one->stats().shown, shown + 1, 1000);
        } else {
            // Held for the cards' next frame, and drawn when its time comes.
            QTest::qWait(300);
            QCOMPARE(one->stats().shown, shown);
            cards.nowUs = now + 1'000'000;
            QTRY_VERIFY(!cards.host->settle());
            QTRY_COMPARE_WITH_TIMEOUT(one->stats().shown, shown + 1, 1000);
        }
    }

    // A plane halved is the rounded mean of each 2 x 2 pixels, into another buffer or into
    // itself, whatever its width (wide rows go sixteen pixels at a time).
    void halvedPlaneIsTheMeans_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("inPlace");
        for (int width : {2, 30, 32, 34, 64, 98}) {
            QTest::addRow("%d wide", width) << width << false;
            QTest::addRow("%d wide, into itself", width) << width << true;
        }
    }
    void halvedPlaneIsTheMeans()
    {
        QFETCH(int, width);
        QFETCH(bool, inPlace);
        constexpr int height = 6, stride = 112;
        std::vector<std::uint8_t> plane(stride * height);
        for (std::size_t i = 0; i < plane.size(); ++i)
            plane[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % 256);
        const std::vector<std::uint8_t> given = plane;
        std::vector<std::uint8_t> apart(stride * height, 0);
        std::uint8_t* out = inPlace ? plane.data() : apart.data();
        const int outStride = inPlace ? width / 2 : stride;
        engine::halvePlane(plane.data(), stride, width, height, out, outStride);
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                const auto at = [&](int px, int py) { return int(given[std::size_t(py * stride + px)]); };
                const int mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) / 4;
                QCOMPARE(int(out[std::size_t(y * outStride + x)]), mean);
            }
        }
    }

    // A part of a screen scaled alone, where a change reaches, is what scaling the whole
    // changed screen gives: no seam where the part meets what was scaled before.
    void partOfAScaledPictureMatchesTheWhole_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QRect>("change");
        QTest::newRow("a little smaller") << QSize(1920, 1080) << QSize(1786, 1005) << QRect(700, 300, 91, 57);
        QTest::newRow("a card") << QSize(1280, 720) << QSize(301, 169) << QRect(0, 0, 33, 700);
        QTest::newRow("larger") << QSize(640, 480) << QSize(1000, 750) << QRect(639, 479, 1, 1);
        QTest::newRow("one column") << QSize(800, 600) << QSize(533, 400) << QRect(400, 0, 1, 600);
    }
    void partOfAScaledPictureMatchesTheWhole()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(QRect, change);
        QImage before(from, QImage::Format_RGB32);
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x)
                before.setPixel(x, y, 0xff000000u | (x * 7919u + y * 104729u) * 2654435761u >> 8);
        QImage after = before;
        for (int y = change.top(); y <= change.bottom(); ++y)
            for (int x = change.left(); x <= change.right(); ++x)
                after.setPixel(x, y, 0xff000000u | (x * 31u + y * 17u) * 2246822519u >> 8);
        QImage part = engine::alignedImage(to.width(), to.height());
        engine::scaleArea(before, part, part.rect());
        engine::scaleArea(after, part, engine::scaledReach(change, from, to));
        QImage whole = engine::alignedImage(to.width(), to.height());
        engine::scaleArea(after, whole, whole.rect());
        QCOMPARE(part, whole);
    }

    // A screen written on again (VNC) repaints only the cells its changed rectangles touch, and
    // those show the change, scaled to fit or one to one.
    void changeRepaintsOnlyItsCells_data()
    {
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QRect>("change");
        QTest::addColumn<int>("allCells");
        QTest::addColumn<QList<QRect>>("cells");
        const QSize whole(640, 360);
        QTest::newRow("inside one cell") << whole << QRect(130, 10, 20, 20) << 15 << QList<QRect>{QRect(128, 0, 128, 128)};
        QTest::newRow("across four cells")
            << whole << QRect(250, 100, 20, 40) << 15
            << QList<QRect>{QRect(128, 0, 128, 128), QRect(256, 0, 128, 128), QRect(128, 128, 128, 128),
                            QRect(256, 128, 128, 128)};
        QTest::newRow("the last, narrower cells")
            << whole << QRect(630, 350, 10, 10) << 15 << QList<QRect>{QRect(512, 256, 128, 104)};
        // Scaled on the decode thread to the size shown: cells of the picture as shown.
        QTest::newRow("scaled to fit") << QSize(320, 180) << QRect(130, 10, 20, 20) << 6
                                       << QList<QRect>{QRect(0, 0, 128, 128)};
        QTest::newRow("scaled, across a cell's edge") << QSize(320, 180) << QRect(250, 100, 20, 40) << 6
                                                      << QList<QRect>{QRect(0, 0, 128, 128), QRect(128, 0, 128, 128)};
    }
    void changeRepaintsOnlyItsCells()
    {
        QFETCH(QSize, tile);
        QFETCH(QRect, change);
        QFETCH(int, allCells);
        QFETCH(QList<QRect>, cells);
        PaintedWindow window(tile, 3);
        window.hand(test::packedPicture(640, 360, {{0, 0, 640, 360, 90, 90, 90}}));
        QVERIFY(window.shown(1));
        QTRY_COMPARE(window.tile->paintedCells().size(), std::size_t(allCells));
        // Counted from here: a picture decoded before the tile's size was known is scaled
        // again, and shown again, as that size comes.
        const std::uint64_t before = window.stream->stats().shown;
        window.hand(test::packedPicture(640, 360, {{change.x(), change.y(), change.width(), change.height(), 0, 200, 0}}),
                    false);
        QVERIFY(window.shown(before + 1));
        const std::vector<QRect> painted = window.tile->paintedCells();
        QCOMPARE(QList<QRect>(painted.begin(), painted.end()), cells);
        const double scale = double(tile.width()) / 640;
        const auto shownAt = [&](QPoint inPicture) {
            return window.at(QPoint(int(inPicture.x() * scale), int(inPicture.y() * scale)));
        };
        QTRY_VERIFY(near(shownAt(change.center()), QColor(0, 200, 0), 8));
        QVERIFY(near(shownAt(QPoint(change.left() - 8, change.center().y())), QColor(90, 90, 90), 8));
        QVERIFY(near(shownAt(QPoint(40, 300)), QColor(90, 90, 90), 8));
    }

    // The forms a tile shows, each fitted into its tile or at its own size.
    void forms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("tile");
        QTest::newRow("a still") << "png" << QSize(320, 180) << QSize(200, 150);
        QTest::newRow("a screen picture, scaled") << "packed" << QSize(640, 360) << QSize(320, 180);
        QTest::newRow("a screen picture at its own size") << "packed" << QSize(320, 180) << QSize(320, 180);
        QTest::newRow("a video between two frames") << "h264" << QSize(320, 180) << QSize(240, 180);
    }

    // A tile made anew for a stream (as the wall makes its cards' items again when it is
    // narrowed, sorted or scrolled) shows the stream's picture at once, though none came since:
    // the picture as it was painted, not converted again.
    void newTileShowsThePictureAtOnce_data() { forms_data(); }
    void newTileShowsThePictureAtOnce()
    {
        const FormRow row = formRow(QColor(0xcc, 0x66, 0x33));
        PaintedWindow window(row.tile, row.given.kind);
        QVERIFY(QTest::qWaitForWindowExposed(&window.window));
        window.hand(row.given.bytes);
        QVERIFY(window.shown(1));
        QVERIFY(window.fitted(row.picture));
        const QRect drawn = ui::pictureRectIn(row.tile, row.picture);
        QTRY_VERIFY(near(window.at(drawn.center()), row.colour, 8));
        const engine::StreamStats before = window.stream->stats();
        for (int again = 0; again < 2; ++again) {
            window.addTile(0, row.tile);
            for (const QPoint at : {drawn.topLeft(), drawn.center(), drawn.bottomRight()})
                QTRY_VERIFY2_WITH_TIMEOUT(near(window.at(at), row.colour, 8), qPrintable(window.at(at).name()), 1000);
        }
        QCOMPARE(window.stream->stats().decoded, before.decoded);
        QCOMPARE(window.stream->stats().shown, before.shown);
    }

    // Two tiles of one stream in one window both show each picture, and the stream counts one
    // shown picture for them; a tile hidden while a picture came (a card under the console shown
    // large) shows that picture in the first frame it is shown again.
    void twoTilesOfOneStream_data() { forms_data(); }
    void twoTilesOfOneStream()
    {
        const QColor first(0xcc, 0x66, 0x33), second(0x33, 0xcc, 0x66), third(0x66, 0x33, 0xcc);
        const FormRow row = formRow(first);
        const QString& form = row.form;
        const QSize picture = row.picture, tile = row.tile;
        const Form& given = row.given;
        PaintedWindow window(tile, given.kind, 2);
        QVERIFY(QTest::qWaitForWindowExposed(&window.window));
        const QRect drawn = ui::pictureRectIn(tile, picture);
        // A screen picture's later pictures change its left half only.
        const QRect changed(0, 0, picture.width() / 2, picture.height());
        const QPoint inChange(drawn.left() + drawn.width() / 4, drawn.center().y());
        const QPoint outside(drawn.left() + drawn.width() * 3 / 4, drawn.center().y());
        const auto next = [&](QColor colour) {
            if (form != QLatin1String("packed"))
                return pictureOf(form, picture, colour).bytes;
            return test::packedPicture(picture.width(), picture.height(), {filled(changed, colour)});
        };
        const auto showing = [&](int which, QColor colour) {
            return QTest::qWaitFor([&] { return near(window.at(inChange, which), colour, 8); }, 5000) &&
                   near(window.at(outside, which), form == QLatin1String("packed") ? first : colour, 8);
        };
        window.hand(given.bytes);
        QVERIFY(window.shown(1));
        QVERIFY(window.fitted(picture));
        const std::uint64_t shown = window.stream->stats().shown;
        QVERIFY(showing(0, first));
        QVERIFY(showing(1, first));
        window.hand(next(second));
        QVERIFY(window.shown(shown + 1));
        QVERIFY(showing(0, second));
        QVERIFY(showing(1, second));
        QCOMPARE(window.stream->stats().shown, shown + 1);
        window.tiles[1]->setVisible(false);
        window.hand(next(third));
        QVERIFY(window.shown(shown + 2));
        QVERIFY(showing(0, third));
        window.tiles[0]->setVisible(false);
        window.tiles[1]->setVisible(true);
        // Its first frame shows it already.
        QVERIFY2(near(window.at(inChange, 1), third, 8), qPrintable(window.at(inChange, 1).name()));
        QVERIFY(showing(1, third));
        QCOMPARE(window.stream->stats().shown, shown + 2);
    }



    // A tile shown again shows in its first frame the picture its stream took while it was away:
    // a card under the console shown large, whose stream the console showed larger meanwhile;
    // the window hidden (minimised) and shown again; a card's item made anew as the wall is
    // narrowed and widened again.
    void shownAgainShowsTheNewestAtOnce_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QString>("away");
        for (const char* away : {"under the console", "the window hidden", "made anew"}) {
            QTest::addRow("a still, %s", away) << "png" << QSize(320, 180) << QSize(200, 150) << away;
            QTest::addRow("a screen picture, %s", away) << "packed" << QSize(640, 360) << QSize(320, 180) << away;
            QTest::addRow("a video, %s", away) << "h264" << QSize(320, 180) << QSize(240, 180) << away;
        }
    }
    void shownAgainShowsTheNewestAtOnce()
    {
        QFETCH(QString, away);
        const QColor first(0xcc, 0x66, 0x33), second(0x33, 0xcc, 0x66);
        const FormRow row = formRow(first);
        PaintedWindow window(row.tile, row.given.kind);
        window.window.resize(700, 500);
        window.root->setSize(window.window.size());
        QVERIFY(QTest::qWaitForWindowExposed(&window.window));
        const QRect drawn = ui::pictureRectIn(row.tile, row.picture);
        window.hand(row.given.bytes);
        QVERIFY(window.shown(1));
        QVERIFY(window.fitted(row.picture));
        QTRY_VERIFY(near(window.at(drawn.center()), first, 8));
        const std::uint64_t decoded = window.stream->stats().decoded;
        std::unique_ptr<QQuickItem> console;
        if (away == u"under the console") {
            // The card's wall hidden, the console's large tile of the stream over it.
            window.root->setVisible(false);
            console = std::make_unique<ui::VideoTile>();
            console->setParentItem(window.window.contentItem());
            console->setSize(QSizeF(640, 480));
            static_cast<ui::VideoTile*>(console.get())->setStream(1);
        } else if (away == u"the window hidden") {
            window.window.hide();
        } else {
            delete window.tiles[0];
            window.tiles[0] = window.tile = nullptr;
        }
        window.hand(pictureOf(row.form, row.picture, second).bytes);
        QVERIFY(window.decoded(decoded + 1));
        if (console)
            QTRY_VERIFY(near(window.window.grabWindow().pixelColor(320, 240), second, 8));
        // Away for a while, as a person leaves it: what the picture asked for meanwhile is done.
        QTest::qWait(100);
        if (away == u"under the console") {
            console.reset();
            window.root->setVisible(true);
        } else if (away == u"the window hidden") {
            window.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window.window));
        } else {
            window.addTile(0, row.tile);
        }
        const QColor seen = window.at(drawn.center());
        QVERIFY2(near(seen, second, 8), qPrintable(seen.name()));
    }

    // A still is converted again at the size its tile now has, from the picture decoded.
    void stillFollowsItsTilesSize()
    {
        const QColor colour(0xcc, 0x66, 0x33);
        PaintedWindow window(QSize(200, 150), 1);
        window.window.resize(440, 320);
        window.root->setSize(window.window.size());
        window.hand(pictureOf(QStringLiteral("png"), QSize(640, 360), colour).bytes);
        QVERIFY(window.shown(1));
        QTRY_COMPARE(window.tile->paintedCells(), std::vector<QRect>{QRect(0, 0, 200, 113)});
        const std::uint64_t decoded = window.stream->stats().decoded;
        window.tile->setSize(QSize(400, 300));
        QTRY_COMPARE_WITH_TIMEOUT(window.tile->paintedCells(), std::vector<QRect>{QRect(0, 0, 400, 225)}, 1000);
        QVERIFY(near(window.at(QPoint(398, 260)), colour, 8));
        QCOMPARE(window.stream->stats().decoded, decoded);
    }

    // The screenshot of a stream whose picture no tile has shown yet answers that there is none;
    // once shown, the picture at its own size.
    void noScreenshotBeforeAPictureIsShown_data() { forms_data(); }
    void noScreenshotBeforeAPictureIsShown()
    {
        const FormRow row = formRow(QColor(0xcc, 0x66, 0x33));
        const QSize picture = row.picture;
        PaintedWindow window(row.tile, row.given.kind);
        window.tile->setVisible(false);
        QVERIFY(QTest::qWaitForWindowExposed(&window.window));
        window.hand(row.given.bytes);
        QVERIFY(window.decoded(1));
        QTest::qWait(100);
        QCOMPARE(window.stream->stats().shown, 0u);
        auto none = window.host->scene()->screenshot(1);
        QVERIFY(!none.ok());
        QCOMPARE(none.error().code, std::string("no_picture"));
        QCOMPARE(none.error().message, std::string("There is no displayed picture to copy."));
        window.tile->setVisible(true);
        QVERIFY(window.shown(1));
        auto copy = window.host->scene()->screenshot(1);
        QVERIFY(copy.ok());
        QCOMPARE(QSize(copy->width, copy->height), picture);
        const QImage copied(reinterpret_cast<const uchar*>(copy->bytes.constData()), copy->width, copy->height,
                            copy->width * 4, QImage::Format_ARGB32);
        QVERIFY(near(copied.pixelColor(picture.width() / 2, picture.height() / 2), row.colour, 8));
    }

    // A screen picture's changes while no tile takes them (the window minimised) fold past a
    // bound, as the stream's own list does: the next picture taken repaints the area they lie
    // in, and shows every one of them.
    void changesUntakenFoldPastABound()
    {
        PaintedWindow window(QSize(320, 180), 3);
        window.hand(test::packedPicture(640, 360, {{0, 0, 640, 360, 90, 90, 90}}));
        QVERIFY(window.shown(1));
        QTRY_COMPARE(window.tile->paintedCells().size(), std::size_t(6));
        window.tile->setVisible(false);
        constexpr int updates = 70;
        for (int i = 0; i < updates; ++i) {
            const quint8 level = quint8(100 + i);
            window.hand(test::packedPicture(640, 360, {{0, 0, 8, 8, 0, level, 0}, {632, 352, 8, 8, 0, 0, level}}));
            QVERIFY(window.decoded(std::uint64_t(2 + i)));
        }
        window.tile->setVisible(true);
        QVERIFY(window.shown(2));
        QTRY_COMPARE(window.tile->paintedCells().size(), std::size_t(6));
        QTRY_VERIFY(near(window.at(QPoint(1, 1)), QColor(0, 100 + updates - 1, 0), 8));
        QVERIFY(near(window.at(QPoint(318, 178)), QColor(0, 0, 100 + updates - 1), 8));
        QVERIFY(near(window.at(QPoint(160, 90)), QColor(90, 90, 90), 8));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ui::useWindowDrawing(ui::WindowDrawing::software);
    QGuiApplication app(argc, argv);
    TestPaintedTiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_painted_tiles.moc"
