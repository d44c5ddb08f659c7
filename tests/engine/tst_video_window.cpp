// test-needs: display
#include "base/clock.h"
#include "engine/gpu_core.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "support/clips.h"
#include "support/engine_rig.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

using namespace zorv::engine;
using zorv::test::EngineRig;
using zorv::test::h264Clip;
using zorv::test::Unit;

// A Qt Quick window draws live H.264 through the engine underneath its own items, inside
// its render pass, on its render thread with the context Qt Quick made.
class TestVideoWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawsLiveH264()
    {
        auto made = GpuCore::make(GpuOptions{});
        QVERIFY(made.ok());
        std::unique_ptr<Gpu> gpu = std::move(made).value();
        QQuickWindow window;
        window.resize(320, 200);
        window.setColor(Qt::white);
        std::atomic<int> frames{0};
        SceneHooks hooks;
        hooks.update = [&window] { QMetaObject::invokeMethod(&window, &QQuickWindow::update, Qt::QueuedConnection); };
        hooks.updateNow = hooks.update;
        std::unique_ptr<Scene> scene = gpu->makeScene(hooks);
        const QList<TilePlace> tiles{{1, 10, 10, 160, 90}, {2, 180, 10, 120, 120, 180, 10, 60, 120}};
        connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                [&] { scene->setTiles(tiles.constData(), static_cast<std::size_t>(tiles.size())); }, Qt::DirectConnection);
        connect(&window, &QQuickWindow::beforeRenderPassRecording, &window, [&] {
            window.beginExternalCommands();
            const qreal ratio = window.effectiveDevicePixelRatio();
            scene->render(static_cast<int>(window.width() * ratio), static_cast<int>(window.height() * ratio));
            window.endExternalCommands();
        }, Qt::DirectConnection);
        connect(&window, &QQuickWindow::afterFrameEnd, &window, [&] {
            scene->setNow(zorv::base::microsecondsNow());
            ++frames;
        }, Qt::DirectConnection);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);

        Stream* live = scene->makeStream(1, 0);
        Stream* other = scene->makeStream(2, 0);
        live->setPriority({}, 1);
        const QList<Unit> red = h264Clip("color=c=0xe02020:size=320x180:rate=30", "main", 30, 30);
        const QList<Unit> green = h264Clip("color=c=0x20c040:size=240x240:rate=30", "baseline", 30, 30);
        QTimer feeder;
        int next = 0;
        connect(&feeder, &QTimer::timeout, this, [&] {
            if (next >= red.size())
                return;
            EngineRig::hand(live, red[next].bytes, red[next].key);
            EngineRig::hand(other, green[next].bytes, green[next].key);
            ++next;
        });
        feeder.start(33);
        QTRY_VERIFY_WITH_TIMEOUT(live->stats().shown >= 10 && other->stats().shown >= 10, 20000);

        const QImage picture = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = window.effectiveDevicePixelRatio();
        auto at = [&](int x, int y) { return QColor(picture.pixel(int(x * ratio), int(y * ratio))); };
        auto near = [](QColor c, int r, int g, int b) {
            return std::abs(c.red() - r) <= 8 && std::abs(c.green() - g) <= 8 && std::abs(c.blue() - b) <= 8;
        };
        QVERIFY2(near(at(90, 55), 0xe0, 0x20, 0x20), qPrintable(at(90, 55).name()));
        QVERIFY2(near(at(200, 70), 0x20, 0xc0, 0x40), qPrintable(at(200, 70).name()));
        // Clipped at x 240: the tile's right part is the window's own white.
        QVERIFY2(near(at(270, 70), 255, 255, 255), qPrintable(at(270, 70).name()));
        QVERIFY2(near(at(5, 5), 255, 255, 255), qPrintable(at(5, 5).name()));
        const StreamStats stats = live->stats();
        QVERIFY(stats.arrivedToShownMs > 0);
        QCOMPARE(stats.refused, 0u);
        feeder.stop();
        window.hide();
        scene.reset();
        gpu.reset();
    }
};

int main(int argc, char** argv)
{
    zorv::test::shareContexts();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestVideoWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_video_window.moc"
