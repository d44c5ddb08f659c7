// test-needs: display
#include "core/wall/live.h"
#include "core/wall/wall_source.h"
#include "engine/gpu_core.h"
#include "support/no_source.h"
#include "ui/live/live_picture.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace zorv;
using core::Live;
using ui::LivePicture;

namespace {

// A live that plays a clip: one picture every 33 ms, the first a key picture, over and over.
// An H.264 clip may go bad at `spoilAt`: a picture the decoder refuses (two different sequence
// sets of one id), and after it only the clip's pictures that are no key pictures, so that the
// stream waits for a key picture that never comes while pictures go on coming at their pace.
class ClipLive : public Live {
public:
    ClipLive(QList<QByteArray> pictures, bool h264, int spoilAt = -1)
        : Live(nullptr), pictures(std::move(pictures)), h264(h264), spoilAt(spoilAt)
    {
        QObject::connect(&clock, &QTimer::timeout, this, [this] {
            const bool spoiled = this->spoilAt >= 0 && sent >= this->spoilAt;
            const int at = sent % int(this->pictures.size());
            Picture picture;
            picture.h264 = this->h264;
            picture.keyFrame = !this->h264 || (at == 0 && !spoiled);
            picture.data = this->pictures[spoiled && at == 0 ? 1 : at];
            if (spoiled && sent == this->spoilAt)
                picture.data.prepend(QByteArray::fromHex("0000000167640015acd90000000167640016acd9"));
            ++sent;
            Q_EMIT pictureCame(picture);
        });
        clock.start(33);
    }
    QString transport() const override { return h264 ? QStringLiteral("webrtc") : QStringLiteral("snapshots"); }
    bool isOpen() const override { return true; }

private:
    QList<QByteArray> pictures;
    bool h264;
    int spoilAt;
    int sent = 0;
    QTimer clock;
};

// A live whose pictures the test hands; it knows no arrival times, so that the live picture
// takes its own clock's (the test's) for them.
class DrivenLive : public Live {
public:
    DrivenLive(QString road) : Live(nullptr), road(std::move(road)) {}
    QString transport() const override { return road; }
    bool isOpen() const override { return true; }
    void send(const QByteArray& data, bool h264, bool key)
    {
        Picture picture;
        picture.h264 = h264;
        picture.keyFrame = key;
        picture.data = data;
        Q_EMIT pictureCame(picture);
    }

private:
    QString road;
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

// A window of two cards (tiles "first" and "second") with its engine and video host, and the
// live pictures of its cards.
struct CardsWindow {
    CardsWindow()
    {
        ui::registerVideoTile();
        window.resize(400, 200);
        window.setColor(Qt::white);
        component.setData(cardsQml, QUrl());
        root.reset(component.create());
        if (root)
            qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    }
    // The live picture of a card, whose lives `make` makes, drawn on its tile.
    std::unique_ptr<LivePicture> pictureFor(const QString& tileName, std::function<Live*()> make, LivePicture::Paces paces = {},
                                            std::function<std::int64_t()> clock = {})
    {
        LivePicture::Services services;
        services.nowUs = std::move(clock);
        services.scene = [this] { return host.scene(); };
        services.nextStream = [this] { return ++numbers; };
        services.reach = [this](const QString& machine) { return ui::Reached{&source, machine, "pc"}; };
        services.open = [make](const ui::Reached&, Live::Need, auto answer) {
            QTimer::singleShot(0, [answer, make] { answer(std::unique_ptr<Live>(make())); });
        };
        paces.firstAsk = 0;
        auto picture = std::make_unique<LivePicture>(std::move(services), paces);
        auto* tile = root->findChild<ui::VideoTile*>(tileName);
        LivePicture* raw = picture.get();
        QObject::connect(raw, &LivePicture::changed, tile, [tile, raw] { tile->setStream(raw->streamToDraw()); });
        picture->liveRequested(tileName, 200, true);
        return picture;
    }

    std::unique_ptr<engine::Gpu> gpu = std::move(engine::GpuCore::make(engine::GpuOptions{})).value();
    QQuickWindow window;
    QQmlEngine qml;
    QQmlComponent component{&qml};
    std::unique_ptr<QObject> root;
    ui::VideoHost host{*gpu, &window};
    test::NoSource source;
    std::uint32_t numbers = 0;
};

} // namespace

// Two cards of a QML window show live pictures through the program's own road: a live's
// pictures, the card's live picture, a stream of the window's scene, the window's video host
// and its tiles.
class TestLiveWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardsShowLivePictures()
    {
        CardsWindow cards;
        QVERIFY2(cards.root, qPrintable(cards.component.errorString()));
        QQuickWindow& window = cards.window;
        const QList<QByteArray> h264 = accessUnits(made(
            {"-f", "lavfi", "-i", "color=c=0xe02020:size=320x240:rate=30", "-frames:v", "30", "-c:v", "libx264", "-preset",
             "ultrafast", "-tune", "zerolatency", "-x264-params", "aud=1", "-f", "h264"},
            "h264"));
        const QByteArray jpeg = made({"-f", "lavfi", "-i", "color=c=0x2040e0:size=320x180", "-frames:v", "1", "-c:v",
                                      "mjpeg", "-pix_fmt", "yuvj420p"},
                                     "jpg");
        QVERIFY(!h264.isEmpty() && !jpeg.isEmpty());
        auto pictureFor = [&](const QString& tileName, QList<QByteArray> pictures, bool isH264) {
            return cards.pictureFor(tileName, [pictures, isH264] { return new ClipLive(pictures, isH264); });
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

    void aPictureLeftBehindSaysSo();
    void aStreamThatStopsIsNotLive_data();
    void aStreamThatStopsIsNotLive();
    void aStreamBackFromAStopSaysNoRateOfTheStop();
};

// A stream that sends every picture at its own rate and stops sending is not live: the picture
// shown says how old it is, also while the pictures that were due come at once; once one of
// them is on the screen it is live again. A road that sends only what changes is never said to
// have stopped when nothing comes: its screen may be still.
void TestLiveWindow::aStreamThatStopsIsNotLive_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("h264");
    QTest::addColumn<bool>("stops");
    QTest::newRow("WebRTC video") << "webrtc" << true << true;
    QTest::newRow("JPEG pictures of what changed") << "mjpeg" << false << false;
}

void TestLiveWindow::aStreamThatStopsIsNotLive()
{
    QFETCH(QString, road);
    QFETCH(bool, h264);
    QFETCH(bool, stops);
    CardsWindow cards;
    QVERIFY2(cards.root, qPrintable(cards.component.errorString()));
    QQuickWindow& window = cards.window;
    const QList<QByteArray> pictures =
        h264 ? accessUnits(made({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v", "40", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-tune", "zerolatency", "-g", "10", "-x264-params", "aud=1", "-f", "h264"},
                                "h264"))
             : QList<QByteArray>{made({"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", "-c:v", "mjpeg", "-pix_fmt",
                                       "yuvj420p"},
                                      "jpg")};
    QVERIFY(pictures.size() == (h264 ? 40 : 1));
    std::int64_t clockUs = 1'000'000'000;
    DrivenLive* live = nullptr;
    LivePicture::Paces paces;
    paces.tick = 600000; // no rate window closes: the stream's interval is the one first taken
    const auto held = cards.pictureFor("first", [&] { return live = new DrivenLive(road); }, paces, [&] { return clockUs; });
    LivePicture& picture = *held;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(live != nullptr);
    // The record as the next tick makes it.
    const auto record = [&] {
        QMetaObject::invokeMethod(picture.findChild<QTimer*>("tick"), "timeout");
        return picture.diagnostics();
    };
    const auto behind = [&] { return record().value("behindMs").toLongLong(); };
    int sent = 0;
    // Pictures at the stream's pace, each on the screen before the next.
    const auto shownNow = [&] { return record().value("shown").toULongLong(); };
    const auto paced = [&](int count) {
        for (int i = 0; i < count; ++i, ++sent) {
            const quint64 before = shownNow();
            clockUs += 33333;
            live->send(pictures[sent % pictures.size()], h264, !h264 || sent % 10 == 0);
            QTRY_VERIFY2_WITH_TIMEOUT(shownNow() > before, qPrintable(QStringLiteral("%1: shown %2 decoded %3 dropped %4 refused %5").arg(sent).arg(before).arg(record().value("decoded").toInt()).arg(record().value("dropped").toInt()).arg(record().value("refused").toInt())), 10000);
        }
    };
    paced(h264 ? 10 : 1);
    QCOMPARE(behind(), -1);
    QVERIFY(!record().value("stopped").toBool());

    clockUs += 5'000'000;
    if (!stops) {
        QCOMPARE(behind(), -1);
        QVERIFY(!record().value("stopped").toBool());
        return;
    }
    QVERIFY(record().value("stopped").toBool());
    QCOMPARE(behind(), 5000);
    clockUs += 1'200'000;
    QCOMPARE(behind(), 6200);

    // The due pictures at once, hard on each other, from a key picture: what the engine shows
    // of them is as old as it was due, an interval after the one before it, never a fresh age,
    // until a picture at the stream's pace is on the screen.
    const quint64 shownBefore = shownNow();
    for (int i = 0; i < 5; ++i, ++sent)
        live->send(pictures[sent % pictures.size()], true, sent % 10 == 0);
    clockUs += 100'000;
    QTRY_VERIFY_WITH_TIMEOUT(record().value("decoded").toULongLong() + record().value("dropped").toULongLong() >= quint64(sent),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(shownNow() > shownBefore, 10000);
    QVERIFY(record().value("stopped").toBool());
    QVERIFY2(behind() >= 6300 - 5 * 34 && behind() <= 6300 - 33, qPrintable(QString::number(behind())));
    // At its pace again: live once such a picture is on the screen.
    paced(5);
    QCOMPARE(behind(), -1);
    QVERIFY(!record().value("stopped").toBool());
    window.hide();
}

// A stream back from a stop is live again with no rate said until one is measured over its live
// pictures: the rate window the stop took up, with nothing drawn, is no measure of it (the line
// would read Live at 0.0/s).
void TestLiveWindow::aStreamBackFromAStopSaysNoRateOfTheStop()
{
    CardsWindow cards;
    QVERIFY2(cards.root, qPrintable(cards.component.errorString()));
    const QList<QByteArray> pictures =
        accessUnits(made({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v", "40", "-c:v", "libx264",
                          "-preset", "ultrafast", "-tune", "zerolatency", "-g", "10", "-x264-params", "aud=1", "-f", "h264"},
                         "h264"));
    QVERIFY(pictures.size() == 40);
    std::int64_t clockUs = 1'000'000'000;
    DrivenLive* live = nullptr;
    LivePicture::Paces paces;
    paces.tick = 1500; // rate windows far longer than the few pictures handed between two looks
    const auto held =
        cards.pictureFor("first", [&] { return live = new DrivenLive(QStringLiteral("webrtc")); }, paces, [&] { return clockUs; });
    LivePicture& picture = *held;
    cards.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cards.window));
    QTRY_VERIFY(live != nullptr);
    const auto record = [&] {
        QMetaObject::invokeMethod(picture.findChild<QTimer*>("tick"), "timeout");
        return picture.diagnostics();
    };
    int sent = 0;
    const auto paced = [&](int count) {
        for (int i = 0; i < count; ++i, ++sent) {
            const quint64 before = record().value("shown").toULongLong();
            clockUs += 33333;
            live->send(pictures[sent % pictures.size()], true, sent % 10 == 0);
            QTRY_VERIFY_WITH_TIMEOUT(record().value("shown").toULongLong() > before, 10000);
        }
    };
    // Live, and its rate measured.
    QElapsedTimer measuring;
    measuring.start();
    while (!record().value("shownRateKnown").toBool() && measuring.elapsed() < 20000)
        paced(1);
    QVERIFY(record().value("shownFps").toDouble() > 0);
    QCOMPARE(record().value("behindMs").toLongLong(), -1);

    // It stops for longer than a rate window: one closes with nothing drawn.
    clockUs += 5'000'000;
    QVERIFY(record().value("stopped").toBool());
    QTest::qWait(paces.tick + 100);
    QVERIFY(record().value("stopped").toBool());

    // Back at its pace: live, and no rate said of the stop.
    QVariantMap back;
    for (int i = 0; i < 20 && (back = record()).value("stopped").toBool(); ++i)
        paced(1);
    QVERIFY(!back.value("stopped").toBool());
    QCOMPARE(back.value("behindMs").toLongLong(), -1);
    QVERIFY2(!back.value("shownRateKnown").toBool(), qPrintable(QString::number(back.value("shownFps").toDouble())));
    // Measured again over the pictures drawn since.
    QElapsedTimer again;
    again.start();
    while (!record().value("shownRateKnown").toBool() && again.elapsed() < 20000)
        paced(1);
    QVERIFY(record().value("shownFps").toDouble() > 0);
    cards.window.hide();
}

// The picture on a card stands while newer pictures come that cannot be shown: its live picture
// says how long it has stood, and until then (while it is the live one) that it is not behind.
void TestLiveWindow::aPictureLeftBehindSaysSo()
{
    CardsWindow cards;
    QVERIFY2(cards.root, qPrintable(cards.component.errorString()));
    QQuickWindow& window = cards.window;
    const QList<QByteArray> h264 = accessUnits(made(
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v", "30", "-c:v", "libx264", "-preset",
         "ultrafast", "-tune", "zerolatency", "-x264-params", "aud=1", "-f", "h264"},
        "h264"));
    QVERIFY(h264.size() >= 2);
    LivePicture::Paces paces;
    paces.tick = 250;
    const auto made = cards.pictureFor("first", [h264] { return new ClipLive(h264, true, 75); }, paces);
    LivePicture& picture = *made;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto behind = [&] { return picture.diagnostics().value("behindMs").toLongLong(); };
    // Live: the pictures are drawn as they come.
    QTRY_VERIFY_WITH_TIMEOUT(picture.diagnostics().value("shown").toULongLong() >= 30, 20000);
    QCOMPARE(behind(), -1);
    // Spoiled: the picture shown stands, and says for how long, while pictures go on coming.
    QTRY_VERIFY_WITH_TIMEOUT(behind() >= 250, 10000);
    const qint64 first = behind();
    QTRY_VERIFY_WITH_TIMEOUT(behind() > first, 5000);
    QVERIFY(picture.diagnostics().value("lastReceivedMs").toLongLong() < 250);
    QVERIFY(picture.diagnostics().value("refused").toULongLong() >= 1);
    QVERIFY(picture.diagnostics().value("dropped").toULongLong() >= 1);
    window.hide();
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestLiveWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_window.moc"
