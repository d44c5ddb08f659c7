// test-needs: display
#include "base/clock.h"
#include "engine/gpu_core.h"
#include "engine/stream.h"
#include "ui/video_host.h"
#include "ui/video_tile.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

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

void hand(engine::Stream* stream, const QByteArray& bytes)
{
    engine::Packet packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    packet.size = bytes.size();
    packet.arrivedUs = base::microsecondsNow();
    packet.keyFrame = true;
    stream->hand(packet);
}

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
    void initTestCase() { ui::registerVideoTile(); }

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
