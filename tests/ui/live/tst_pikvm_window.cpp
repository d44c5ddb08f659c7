// test-needs: display
// A QML window of live cards fed by real lives through the program's own road: the PiKVM
// driver against the fake kvmd (native H.264 through its Janus service and a werift sender,
// the MJPEG stream, snapshots) and a clip of the test's own shared between two windows; the
// window's pixels are read back and every tile must show its picture, clipped and letterboxed.
#include "core/drivers/kvmd/kvmd_live.h"
#include "core/support/kvmd_live_rig.h"
#include "engine/gpu_core.h"
#include "support/clip_live.h"
#include "support/clips.h"
#include "support/no_source.h"
#include "support/picture_checks.h"
#include "ui/live/live_picture.h"
#include "ui/live/shared_live.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "tests/build_paths.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

using namespace zorv;
using core::Live;
using ui::LivePicture;
using test::allNear;
using test::meanOf;
using test::shows;

namespace {

constexpr int within = 40000; // ICE, DTLS and the first key picture on a busy machine

// The source of the clip's machine: every live it opens plays the clip.
class ClipSource : public QObject, public test::NoSource {
public:
    void openLive(const QString&, Live::Need, Answer<std::unique_ptr<Live>> answer) override
    {
        ++opened;
        QTimer::singleShot(0, this, [this, answer] { answer(std::unique_ptr<Live>(new test::ClipLive(clip))); });
    }
    QList<test::Unit> clip;
    int opened = 0;
};

const char* const wallQml = R"(
import QtQuick
import Zorv
Item {
    width: 800; height: 300
    VideoTile { objectName: "native"; x: 0; y: 0; width: 200; height: 100 }
    VideoTile { objectName: "mjpeg"; x: 200; y: 0; width: 200; height: 300 }
    Item { id: view; objectName: "view"; x: 400; y: 0; width: 100; height: 300 }
    VideoTile { objectName: "snapshots"; x: 400; y: 0; width: 200; height: 150; clipTo: view }
    VideoTile { objectName: "clip"; x: 600; y: 0; width: 200; height: 200 }
}
)";

// One window with its video host, its QML cards and one live picture per card.
struct Window {
    Window(engine::Gpu& gpu, std::uint32_t& numbers) : numbers(numbers)
    {
        window.resize(800, 300);
        window.setColor(Qt::white);
        component.setData(wallQml, QUrl());
        root.reset(component.create());
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        host = std::make_unique<ui::VideoHost>(gpu, &window);
    }
    ~Window()
    {
        pictures.clear();
        host.reset();
        window.hide();
    }
    ui::VideoTile* tile(const QString& name) { return root->findChild<ui::VideoTile*>(name); }

    // A card whose live comes from `open`, drawn by `tileName`.
    LivePicture& card(const QString& tileName, decltype(LivePicture::Services::open) open)
    {
        LivePicture::Services services;
        services.scene = [this] { return host ? host->scene() : nullptr; };
        services.nextStream = [this] { return ++numbers; };
        services.reach = [this](const QString& machine) { return ui::Reached{&source, machine, "pc"}; };
        services.open = std::move(open);
        LivePicture::Paces paces;
        paces.firstAsk = 0;
        auto* picture = new LivePicture(std::move(services), paces);
        pictures.emplace_back(picture);
        ui::VideoTile* drawn = tile(tileName);
        QObject::connect(picture, &LivePicture::changed, drawn, [drawn, picture] { drawn->setStream(picture->streamToDraw()); });
        picture->liveRequested(tileName, int(drawn->width()), true);
        return *picture;
    }
    QImage shot() { return window.grabWindow().convertToFormat(QImage::Format_RGB32); }
    // The picture a stream shows, as the host copies it.
    QImage grab(int stream)
    {
        QImage got;
        bool answered = false;
        host->grab(stream, [&](QImage image) {
            got = image;
            answered = true;
        });
        return QTest::qWaitFor([&] { return answered; }, 10000) ? got : QImage();
    }

    std::uint32_t& numbers;
    test::NoSource source;
    QQuickWindow window;
    QQmlEngine qml;
    QQmlComponent component{&qml};
    std::unique_ptr<QObject> root;
    std::unique_ptr<ui::VideoHost> host;
    std::vector<std::unique_ptr<LivePicture>> pictures;
};

// An opener of handles on a PiKVM's shared live.
auto kvmdOpener(test::KvmdLiveRig& rig)
{
    return [&rig](const ui::Reached&, Live::Need need, auto answer) {
        auto live = std::make_shared<std::unique_ptr<Live>>(rig.live().openHandle(need));
        QTimer::singleShot(0, [answer, live] { answer(std::move(*live)); });
    };
}

} // namespace

class TestPikvmWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ui::registerVideoTile();
        gpu = std::move(engine::GpuCore::make(engine::GpuOptions{})).value();
        // A 16:9 clip of one colour.
        clip.clip = test::h264Clip("color=c=0x20c040:size=320x180:rate=30", "baseline", 30, 30);
        QVERIFY(!clip.clip.isEmpty());
    }
    void cleanupTestCase() { gpu.reset(); }

    // Four cards: native H.264, MJPEG and snapshots from three fake PiKVMs, and the test's own
    // clip. Each tile shows its picture scaled into it with black bands where the shapes
    // differ, the clipped one only inside its view; a tile taken into a second window is
    // drawn there, from that window's own card over the same shared live, and no longer here.
    void tilesShowTheirPictures()
    {
        test::KvmdLiveRig native, mjpeg, snapshots;
        QVERIFY2(native.start(test::quickLivePaces()), qPrintable(native.trouble()));
        QVERIFY2(mjpeg.start(test::quickLivePaces(), {{"janus", "refuse"}}), qPrintable(mjpeg.trouble()));
        QVERIFY2(snapshots.start(test::quickLivePaces(), {{"janus", "refuse"}, {"stream", "missing"}}), qPrintable(snapshots.trouble()));
        ui::SharedLive shared(5000);
        auto clipOpener = [&](const ui::Reached&, Live::Need need, auto answer) {
            shared.open("pc", clip, clip, "clip", need, answer);
        };

        Window one(*gpu, numbers);
        LivePicture& nativeCard = one.card("native", kvmdOpener(native));
        LivePicture& mjpegCard = one.card("mjpeg", kvmdOpener(mjpeg));
        LivePicture& snapshotsCard = one.card("snapshots", kvmdOpener(snapshots));
        LivePicture& clipCard = one.card("clip", clipOpener);
        one.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&one.window));
        QTRY_COMPARE_WITH_TIMEOUT(nativeCard.diagnostics().value("transport").toString(), QString("webrtc"), within);
        QTRY_VERIFY_WITH_TIMEOUT(nativeCard.shown() && mjpegCard.shown() && snapshotsCard.shown() && clipCard.shown(), within);
        QTRY_VERIFY_WITH_TIMEOUT(nativeCard.diagnostics().value("codec").toString() == "h264" &&
                                     nativeCard.diagnostics().value("shown").toULongLong() >= 5,
                                 within);
        QCOMPARE(mjpegCard.diagnostics().value("transport").toString(), QString("mjpeg"));
        QCOMPARE(snapshotsCard.diagnostics().value("transport").toString(), QString("snapshots"));
        QTRY_VERIFY(snapshotsCard.diagnostics().value("shown").toULongLong() >= 1 &&
                    mjpegCard.diagnostics().value("shown").toULongLong() >= 3);

        QCOMPARE(one.grab(nativeCard.streamToDraw()).size(), QSize(320, 240));
        QCOMPARE(one.grab(mjpegCard.streamToDraw()).size(), QSize(160, 120));
        // The fake's pictures as an image reader decodes them: snapshots are always the first,
        // the stream goes through all three.
        QList<QImage> fakePictures;
        for (int i = 0; i < 3; ++i)
            fakePictures.append(QImage(zorv::test::sourcePath(u"/tests/peers/kvmd/picture-%1.jpg").arg(i)));
        QString why;
        QVERIFY2(shows(one.grab(snapshotsCard.streamToDraw()), QRect(0, 0, 160, 120), fakePictures[0], why), qPrintable(why));

        QCOMPARE(one.window.effectiveDevicePixelRatio(), 1.0);
        const QColor black(Qt::black), white(Qt::white), green(0x20, 0xc0, 0x40);
        struct Expected {
            const char* what;
            QRect area;
            QList<QImage> pictures; // none: a flat colour
            QColor colour;
        };
        // The sender's clip moves: the window is read between two copies of its picture.
        bool matched = false;
        for (int attempt = 0; attempt < 5 && !matched; ++attempt) {
            const QImage before = one.grab(nativeCard.streamToDraw());
            const QImage shot = one.shot();
            const QImage after = one.grab(nativeCard.streamToDraw());
            why.clear();
            // 4:3 in 2:1: the picture between bands left and right.
            matched = shows(shot, QRect(34, 0, 132, 100), before, why) || shows(shot, QRect(34, 0, 132, 100), after, why);
        }
        QVERIFY2(matched, qPrintable("native picture: " + why));

        const QImage shot = one.shot();
        const Expected expected[] = {
            {"native left band", QRect(0, 0, 33, 100), {}, black},
            {"native right band", QRect(167, 0, 33, 100), {}, black},
            // 4:3 in 2:3: bands above and below.
            {"mjpeg picture", QRect(200, 75, 200, 150), fakePictures, {}},
            {"mjpeg top band", QRect(200, 0, 200, 75), {}, black},
            {"mjpeg bottom band", QRect(200, 225, 200, 75), {}, black},
            // Clipped to its view: the half outside shows the window.
            {"snapshots inside the view", QRect(400, 0, 100, 150), {fakePictures[0].copy(0, 0, 80, 120)}, {}},
            {"snapshots outside the view", QRect(500, 0, 100, 150), {}, white},
            // 16:9 in a square: bands above and below.
            {"clip picture", QRect(600, 44, 200, 112), {}, green},
            {"clip top band", QRect(600, 0, 200, 43), {}, black},
            {"clip bottom band", QRect(600, 157, 200, 43), {}, black},
            {"under the cards", QRect(0, 230, 200, 70), {}, white},
        };
        for (const Expected& e : expected) {
            why.clear();
            bool ok = e.pictures.isEmpty() && allNear(shot, e.area, e.colour, why);
            for (const QImage& picture : e.pictures)
                ok = ok || shows(shot, e.area, picture, why);
            QVERIFY2(ok, qPrintable(QString(e.what) + ": " + why));
        }

        // The clip's tile goes to a second window, whose own card shares the clip's live.
        Window two(*gpu, numbers);
        ui::VideoTile* moved = one.tile("clip");
        LivePicture& secondCard = two.card("clip", clipOpener);
        two.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&two.window));
        QTRY_VERIFY_WITH_TIMEOUT(secondCard.shown(), within);
        QCOMPARE(clip.opened, 1);
        QObject::disconnect(&clipCard, nullptr, moved, nullptr);
        two.tile("clip")->setVisible(false);
        moved->setParentItem(qobject_cast<QQuickItem*>(two.root.get()));
        QCOMPARE(moved->host(), two.host.get());
        moved->setStream(secondCard.streamToDraw());
        QTRY_VERIFY_WITH_TIMEOUT(allNear(two.shot(), QRect(600, 44, 200, 112), green, why), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(allNear(one.shot(), QRect(600, 0, 200, 200), white, why), 10000);
    }

    // One PiKVM's card goes from snapshots to the MJPEG stream to native H.264 as the device
    // offers them; the card draws a picture all along, never nothing and never black.
    void picturePathsSwitchWithoutBlack()
    {
        test::KvmdLiveRig device;
        QVERIFY2(device.start(test::quickLivePaces(), {{"janus", "refuse"}, {"stream", "missing"}}), qPrintable(device.trouble()));
        Window one(*gpu, numbers);
        LivePicture& card = one.card("mjpeg", kvmdOpener(device));
        QList<int> drawn;
        connect(&card, &LivePicture::changed, this, [&] { drawn.append(card.streamToDraw()); });
        one.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&one.window));
        QTRY_VERIFY_WITH_TIMEOUT(card.shown(), within);
        QCOMPARE(card.diagnostics().value("transport").toString(), QString("snapshots"));

        QStringList transports{"snapshots"};
        QString dark;
        QTimer looker;
        connect(&looker, &QTimer::timeout, this, [&] {
            // The picture's middle half: the fake's pictures and the sender's clip are nowhere
            // mostly black.
            const QImage shot = one.shot();
            const QColor mean = meanOf(shot, QRect(250, 112, 100, 75));
            if (std::max({mean.red(), mean.green(), mean.blue()}) < 24 && dark.isEmpty())
                dark = QString("the picture went dark (%1) on %2").arg(mean.name(), transports.last());
            const QString now = card.diagnostics().value("transport").toString();
            if (now != transports.last() && !now.isEmpty())
                transports.append(now);
        });
        looker.start(100);
        QVERIFY(device.switchLive({{"stream", "ok"}}));
        QTRY_COMPARE_WITH_TIMEOUT(card.diagnostics().value("codec").toString() + card.diagnostics().value("transport").toString(),
                                  QString("jpegmjpeg"), within);
        QTRY_VERIFY_WITH_TIMEOUT(card.shown(), within);
        QVERIFY(device.switchLive({{"janus", "ok"}}));
        QTRY_COMPARE_WITH_TIMEOUT(card.diagnostics().value("codec").toString(), QString("h264"), within);
        QTRY_VERIFY_WITH_TIMEOUT(card.shown() && card.diagnostics().value("shown").toULongLong() >= 5, within);
        QTest::qWait(300);
        looker.stop();
        QVERIFY2(dark.isEmpty(), qPrintable(dark));
        QVERIFY(!drawn.contains(0));
        QVERIFY2(transports.contains("mjpeg") && transports.last() == "webrtc", qPrintable(transports.join(' ')));
    }

private:
    std::unique_ptr<engine::Gpu> gpu;
    std::uint32_t numbers = 0;
    ClipSource clip;
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestPikvmWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pikvm_window.moc"
