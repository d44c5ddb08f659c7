// test-needs: display
#include "core/wall/live.h"
#include "core/wall/wall_source.h"
#include "engine/gpu_core.h"
#include "support/no_source.h"
#include "ui/live/live_picture.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorv;
using core::Live;
using ui::LivePicture;

namespace {

// A live that plays a clip: one picture every 33 ms, the first a key picture, over and over.
class ClipLive : public Live {
public:
    ClipLive(QList<QByteArray> pictures, bool h264) : Live(nullptr), pictures(std::move(pictures)), h264(h264)
    {
        QObject::connect(&clock, &QTimer::timeout, this, [this] {
            Picture picture;
            picture.h264 = this->h264;
            picture.keyFrame = !this->h264 || next == 0;
            picture.data = this->pictures[next];
            next = (next + 1) % this->pictures.size();
            Q_EMIT pictureCame(picture);
        });
        clock.start(33);
    }
    QString transport() const override { return h264 ? QStringLiteral("webrtc") : QStringLiteral("snapshots"); }
    bool isOpen() const override { return true; }

private:
    QList<QByteArray> pictures;
    bool h264;
    int next = 0;
    QTimer clock;
};

QByteArray made(const QStringList& arguments, const QString& suffix)
{
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error"} + arguments + QStringList{dir.filePath("out." + suffix)});
    ffmpeg.waitForFinished(60000);
    QFile file(dir.filePath("out." + suffix));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QList<QByteArray> accessUnits(const QByteArray& stream)
{
    const QByteArray delimiter = QByteArray::fromHex("0000000109");
    QList<QByteArray> units;
    qsizetype at = stream.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype next = stream.indexOf(delimiter, at + 1);
        units.append(stream.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return units;
}

const char* const cardsQml = R"(
import QtQuick
import Zorv
Item {
    width: 400; height: 200
    VideoTile { objectName: "first"; x: 0; y: 0; width: 200; height: 200 }
    VideoTile { objectName: "second"; x: 200; y: 0; width: 200; height: 200 }
}
)";

} // namespace

// Two cards of a QML window show live pictures through the program's own road: a live's
// pictures, the card's live picture, a stream of the window's scene, the window's video host
// and its tiles.
class TestLiveWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardsShowLivePictures()
    {
        ui::registerVideoTile();
        auto gpu = std::move(engine::GpuCore::make(engine::GpuOptions{})).value();
        QQuickWindow window;
        window.resize(400, 200);
        window.setColor(Qt::white);
        QQmlEngine qml;
        QQmlComponent component(&qml);
        component.setData(cardsQml, QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        ui::VideoHost host(*gpu, &window);

        test::NoSource source;
        std::uint32_t numbers = 0;
        const QList<QByteArray> h264 = accessUnits(made(
            {"-f", "lavfi", "-i", "color=c=0xe02020:size=320x240:rate=30", "-frames:v", "30", "-c:v", "libx264", "-preset",
             "ultrafast", "-tune", "zerolatency", "-x264-params", "aud=1", "-f", "h264"},
            "h264"));
        const QByteArray jpeg = made({"-f", "lavfi", "-i", "color=c=0x2040e0:size=320x180", "-frames:v", "1", "-c:v",
                                      "mjpeg", "-pix_fmt", "yuvj420p"},
                                     "jpg");
        QVERIFY(!h264.isEmpty() && !jpeg.isEmpty());
        auto pictureFor = [&](const QString& tileName, QList<QByteArray> pictures, bool isH264) {
            LivePicture::Services services;
            services.scene = [&host] { return host.scene(); };
            services.nextStream = [&numbers] { return ++numbers; };
            services.reach = [&source](const QString& machine) { return ui::Reached{&source, machine, "pc"}; };
            services.open = [pictures, isH264](const ui::Reached&, Live::Need, auto answer) {
                QTimer::singleShot(0, [answer, pictures, isH264] { answer(std::unique_ptr<Live>(new ClipLive(pictures, isH264))); });
            };
            LivePicture::Paces paces;
            paces.firstAsk = 0;
            auto picture = std::make_unique<LivePicture>(std::move(services), paces);
            auto* tile = root->findChild<ui::VideoTile*>(tileName);
            LivePicture* raw = picture.get();
            connect(raw, &LivePicture::changed, tile, [tile, raw] { tile->setStream(raw->streamToDraw()); });
            picture->liveRequested(tileName, 200, true);
            return picture;
        };
        auto first = pictureFor("first", h264, true);
        auto second = pictureFor("second", {jpeg}, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(first->shown() && second->shown(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(first->diagnostics().value("shown").toULongLong() >= 5, 20000);

        const QImage shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = window.effectiveDevicePixelRatio();
        auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * ratio), int(y * ratio))); };
        auto near = [](QColor c, int r, int g, int b) {
            return std::abs(c.red() - r) <= 8 && std::abs(c.green() - g) <= 8 && std::abs(c.blue() - b) <= 8;
        };
        QVERIFY2(near(at(100, 100), 0xe0, 0x20, 0x20), qPrintable(at(100, 100).name()));
        QVERIFY2(near(at(100, 5), 0, 0, 0), qPrintable(at(100, 5).name())); // 4:3 in a square: bands
        QVERIFY2(near(at(300, 100), 0x20, 0x40, 0xe0), qPrintable(at(300, 100).name()));
        QVERIFY2(near(at(300, 30), 0, 0, 0), qPrintable(at(300, 30).name()));
        QCOMPARE(first->diagnostics().value("codec").toString(), QString("h264"));
        QCOMPARE(first->diagnostics().value("decoding").toString(), QString("software"));
        QCOMPARE(second->diagnostics().value("codec").toString(), QString("jpeg"));
        first.reset();
        second.reset();
        window.hide();
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestLiveWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_window.moc"
