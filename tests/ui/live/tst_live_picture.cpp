// test-needs: display
#include "base/error.h"
#include "core/wall/live.h"
#include "core/wall/wall_source.h"
#include "engine/gpu_core.h"
#include "engine/scene.h"
#include "support/no_source.h"
#include "ui/live/live_picture.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorv;
using core::Live;
using ui::LivePicture;

namespace {

// A live the test drives: it sends what the test gives it and counts what it is asked.
class TestLive : public Live {
public:
    TestLive() : Live(nullptr) {}
    QString transport() const override { return QStringLiteral("webrtc"); }
    bool isOpen() const override { return true; }
    void askKeyFrame() override { ++keyFrames; }
    void decodeFailed() override { ++decodeFailures; }
    void shape(Need need) override { shapes.append(need); }
    void close() override { ++closes; }
    void send(const QByteArray& data, bool h264, bool key, bool packed = false)
    {
        Picture picture;
        picture.h264 = h264;
        picture.keyFrame = key;
        picture.data = data;
        picture.packed = packed;
        Q_EMIT pictureCame(picture);
    }
    int keyFrames = 0, decodeFailures = 0, closes = 0;
    QList<Need> shapes;
};

QList<QByteArray> h264Units(const QString& colour, int frames)
{
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=" + colour + ":size=160x120:rate=30",
                            "-frames:v", QString::number(frames), "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                            "zerolatency", "-x264-params", "aud=1", "-f", "h264", dir.filePath("c.h264")});
    ffmpeg.waitForFinished(60000);
    QFile file(dir.filePath("c.h264"));
    file.open(QIODevice::ReadOnly);
    // Access units start at their delimiters.
    const QByteArray all = file.readAll();
    const QByteArray delimiter = QByteArray::fromHex("0000000109");
    QList<QByteArray> units;
    qsizetype at = all.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype next = all.indexOf(delimiter, at + 1);
        units.append(all.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return units;
}

QByteArray jpeg(const QString& colour)
{
    QTemporaryDir dir;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=" + colour + ":size=64x48",
                            "-frames:v", "1", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", dir.filePath("p.jpg")});
    ffmpeg.waitForFinished(60000);
    QFile file(dir.filePath("p.jpg"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void fire(QObject* owner, const char* timer)
{
    auto* t = owner->findChild<QTimer*>(timer);
    QVERIFY(t != nullptr);
    t->stop();
    QMetaObject::invokeMethod(t, "timeout");
}

int interval(QObject* owner, const char* timer)
{
    auto* t = owner->findChild<QTimer*>(timer);
    return t->isActive() ? t->interval() : -1;
}

// One live picture over a real scene, with an opener whose answers the test gives.
struct Rig {
    Rig()
    {
        gpu = std::move(engine::GpuCore::make(engine::GpuOptions{})).value();
        scene = gpu->makeScene(engine::SceneHooks{});
        LivePicture::Services services;
        services.scene = [this] { return scene.get(); };
        services.nextStream = [this] { return ++numbers; };
        services.reach = [this](const QString& machine) { return ui::Reached{&source, machine.section(QLatin1Char('/'), 1), "pc"}; };
        services.open = [this](const ui::Reached& r, Live::Need need, auto answer) {
            asked.append(r.id);
            needs.append(need);
            answers.append(std::move(answer));
        };
        picture = std::make_unique<LivePicture>(std::move(services), LivePicture::Paces{});
    }
    // Answers the oldest open request on the next turn of the event loop.
    void answer(base::Result<std::unique_ptr<Live>> result)
    {
        auto next = answers.takeFirst();
        auto held = std::make_shared<base::Result<std::unique_ptr<Live>>>(std::move(result));
        QTimer::singleShot(0, [next, held] { next(std::move(*held)); });
        QCoreApplication::processEvents();
    }
    TestLive* open(const QString& machine)
    {
        picture->liveRequested(machine, 300, true);
        fire(picture.get(), "ask");
        auto* live = new TestLive;
        answer(std::unique_ptr<Live>(live));
        return live;
    }

    std::unique_ptr<engine::Gpu> gpu;
    std::unique_ptr<engine::Scene> scene;
    test::NoSource source;
    std::uint32_t numbers = 0;
    QStringList asked;
    QList<Live::Need> needs;
    QList<std::function<void(base::Result<std::unique_ptr<Live>>)>> answers;
    std::unique_ptr<LivePicture> picture;
};

} // namespace

class TestLivePicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two requests for the same machine ask once, after the first ask's delay; the card's
    // width becomes the need.
    void asksOnce()
    {
        Rig rig;
        rig.picture->liveRequested("pc/a", 300, true);
        QCOMPARE(interval(rig.picture.get(), "ask"), 150);
        rig.picture->liveRequested("pc/a", 0, true);
        fire(rig.picture.get(), "ask");
        QCOMPARE(rig.asked, QStringList{"a"});
        QCOMPARE(rig.needs.first(), (Live::Need{1, 30}));
        QVERIFY(rig.picture->diagnostics().value("codec") == "unknown");
        QCOMPARE(rig.picture->diagnostics().value("lastReceivedMs").toLongLong(), -1);
        rig.picture->liveRequested("", 300, true);
        QVERIFY(rig.picture->diagnostics().isEmpty());
    }

    // Failures are asked again after 2, 4, 8, 16, 30 and 30 s; a final code stops the asking
    // until `again` names the same machine.
    void retries()
    {
        Rig rig;
        rig.picture->liveRequested("pc/a", 300, true);
        QList<int> delays;
        for (int i = 0; i < 6; ++i) {
            fire(rig.picture.get(), "ask");
            rig.answer(base::Error("timeout", "The machine did not answer."));
            delays.append(interval(rig.picture.get(), "ask"));
        }
        QCOMPARE(delays, (QList<int>{2000, 4000, 8000, 16000, 30000, 30000}));
        fire(rig.picture.get(), "ask");
        rig.answer(base::Error("in_use", "Someone else is using it."));
        QCOMPARE(interval(rig.picture.get(), "ask"), -1);
        rig.picture->again("pc/b");
        QCOMPARE(interval(rig.picture.get(), "ask"), -1);
        rig.picture->again("pc/a");
        QCOMPARE(interval(rig.picture.get(), "ask"), 0);
    }

    // An answer for a machine the window no longer shows is dropped with its live.
    void staleAnswer()
    {
        Rig rig;
        rig.picture->liveRequested("pc/a", 300, true);
        fire(rig.picture.get(), "ask");
        rig.picture->liveRequested("pc/b", 300, true);
        QPointer<TestLive> late = new TestLive;
        rig.answer(std::unique_ptr<Live>(late.data()));
        QVERIFY(late.isNull());
    }

    // From H.264 to JPEG: the window keeps drawing the H.264 stream until the JPEG one has
    // decoded, so the card never shows black between them; a still of the card while the
    // live is down lets the kept picture go after the grace.
    void noBlackFlash()
    {
        Rig rig;
        TestLive* live = rig.open("pc/a");
        QCOMPARE(live->shapes.size(), 0);
        for (const QByteArray& unit : h264Units("red", 5))
            live->send(unit, true, unit.contains(QByteArray::fromHex("000165")));
        QTRY_VERIFY_WITH_TIMEOUT(rig.picture->shown(), 10000);
        const int h264Stream = rig.picture->streamToDraw();
        QVERIFY(h264Stream != 0);
        QCOMPARE(rig.picture->diagnostics().value("codec").toString(), QString("h264"));

        QList<int> drawn;
        connect(rig.picture.get(), &LivePicture::changed, this, [&] { drawn.append(rig.picture->streamToDraw()); });
        live->send(jpeg("blue"), false, true);
        // Until the JPEG stream has decoded, the H.264 one is drawn (it may decode at once).
        QVERIFY(rig.picture->shown() || rig.picture->streamToDraw() == h264Stream);
        QTRY_VERIFY_WITH_TIMEOUT(rig.picture->shown(), 10000);
        QVERIFY(rig.picture->streamToDraw() != h264Stream);
        QVERIFY(!drawn.contains(0));

        // The line ends: the last picture stays kept until a still of the card comes.
        Q_EMIT live->closed("timeout", "The machine did not answer.");
        const int kept = rig.picture->streamToDraw();
        QVERIFY(kept != 0);
        QCOMPARE(interval(rig.picture.get(), "ask"), 2000);
        rig.picture->stillCame();
        QCOMPARE(interval(rig.picture.get(), "release"), 80);
        fire(rig.picture.get(), "release");
        QCOMPARE(rig.picture->streamToDraw(), 0);
    }

    // A live that ends says why in the record, for the console shown large to say: through the
    // asks that follow, until a live shows a picture again; another machine starts without it.
    void whyTheLiveEnded()
    {
        Rig rig;
        TestLive* live = rig.open("pc/a");
        live->send(jpeg("blue"), false, true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.picture->shown(), 10000);
        QCOMPARE(rig.picture->diagnostics().value("endedBecause").toString(), QString());

        Q_EMIT live->closed("dropped", "The console was closed by the other side");
        QCOMPARE(rig.picture->diagnostics().value("endedBecause").toString(),
                 QString("The console was closed by the other side"));
        fire(rig.picture.get(), "ask");
        auto* again = new TestLive;
        rig.answer(std::unique_ptr<Live>(again));
        QCOMPARE(rig.picture->diagnostics().value("endedBecause").toString(),
                 QString("The console was closed by the other side"));
        again->send(jpeg("red"), false, true);
        QCOMPARE(rig.picture->diagnostics().value("endedBecause").toString(), QString());

        Q_EMIT again->closed("timeout", "The machine did not answer.");
        rig.picture->liveRequested("pc/b", 300, true);
        QCOMPARE(rig.picture->diagnostics().value("endedBecause").toString(), QString());
    }

    // Pictures that never decode: after 200 first-picture checks an H.264 live is told that
    // its native video does not decode, again at every later picture; still pictures are not.
    void undecodablePictures_data()
    {
        QTest::addColumn<bool>("h264");
        QTest::addColumn<int>("told");
        QTest::newRow("h264") << true << 2;
        QTest::newRow("jpeg") << false << 0;
    }
    void undecodablePictures()
    {
        QFETCH(bool, h264);
        QFETCH(int, told);
        Rig rig;
        TestLive* live = rig.open("pc/a");
        const QByteArray broken = h264 ? QByteArray::fromHex("0000000109f00000000165") + QByteArray(64, '\x5a')
                                       : QByteArray::fromHex("ffd8ffe0") + QByteArray(64, '\x5a');
        live->send(broken, h264, true);
        for (int check = 2; check <= 200; ++check)
            fire(rig.picture.get(), "check");
        QCOMPARE(live->decodeFailures, 0);
        QCOMPARE(interval(rig.picture.get(), "check"), 15);
        fire(rig.picture.get(), "check");
        QCOMPARE(interval(rig.picture.get(), "check"), -1);
        live->send(broken, h264, true);
        QCOMPARE(live->decodeFailures, told);
        QVERIFY(!rig.picture->shown());
        QCOMPARE(rig.picture->streamToDraw(), 0);
    }

    // A live's width follows the card once it is held.
    void shapes()
    {
        Rig rig;
        TestLive* live = rig.open("pc/a");
        rig.picture->liveRequested("pc/a", 640, true);
        QCOMPARE(live->shapes, (QList<Live::Need>{{640, 30}}));
        rig.picture->liveRequested("pc/a", 640, false);
        QCOMPARE(live->closes, 1);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    TestLivePicture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_picture.moc"
