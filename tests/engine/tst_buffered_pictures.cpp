// test-needs: display
#include "engine/gl/picture_buffers.h"
#include "engine/gpu_core.h"
#include "engine/stream_core.h"
#include "support/clips.h"
#include "support/engine_rig.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv::engine;
using zorv::test::EngineRig;
using zorv::test::h264Clip;
using zorv::test::Unit;

namespace {

// A clip whose every picture is one flat grey, a different one from each of the five
// before it: luma 16 + (n × 37) mod 200 at picture n, no chroma. Each picture refers to
// the one before only, so the decoder lets go of a picture as soon as the next is decoded.
QList<Unit> greyClip(const QString& size, int frames)
{
    return h264Clip("color=c=black:size=" + size + ":rate=30,format=yuv420p,geq=lum='16+mod(N*37\\,200)':cb=128:cr=128",
                    "baseline", frames, 1000, {"-refs", "1"});
}

// The grey picture n comes out as on screen (BT.601, limited range).
int greyOf(int n)
{
    const int luma = 16 + (n * 37) % 200;
    return qBound(0, qRound((luma - 16) * 255.0 / 219.0), 255);
}

// Hands the clip's pictures one at a time, each once the one before is decoded (a stream
// keeps only a few waiting), and draws each; false when one is not decoded.
bool play(EngineRig& rig, Stream* stream, const QList<Unit>& clip, std::uint64_t& decoded)
{
    for (const Unit& unit : clip) {
        EngineRig::hand(stream, unit.bytes, unit.key);
        if (!EngineRig::decoded(stream, ++decoded))
            return false;
        rig.draw({{1, 0, 0, 64, 64}}, 64, 64);
    }
    return true;
}

const gl::PictureBuffers& buffersOf(Stream* stream)
{
    return *static_cast<StreamCore*>(stream)->pictureBuffers();
}

// The shown picture's middle pixel as the scene's copy of it has it, and its size.
struct Shown {
    int grey = -1;
    int width = 0;
    int height = 0;
};

Shown shownOf(EngineRig& rig, std::uint32_t number)
{
    const auto copy = rig.scene->screenshot(number);
    if (!copy.ok())
        return {};
    const auto c = EngineRig::rgb(copy->bytes, copy->width, copy->width / 2, copy->height / 2);
    return {EngineRig::near(c, {c[0], c[0], c[0]}, 3) ? c[0] : -1, copy->width, copy->height};
}

} // namespace

class TestBufferedPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pictures the decoder writes into the stream's buffers are drawn from there: each
    // drawn picture is the newest, and while the next ones are decoded the shown one stays
    // as it was (its buffer is not written into, though the decoder no longer holds it)
    // until it is drawn over. The buffers are reused: far fewer are made than pictures pass.
    void newestAndUntouched()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 0);
        const QList<Unit> clip = greyClip("160x120", 60);
        QCOMPARE(clip.size(), 60);
        const QList<TilePlace> tiles{{1, 0, 0, 160, 120}};
        int shown = -1;
        for (int n = 0; n < clip.size(); ++n) {
            EngineRig::hand(stream, clip[n].bytes, clip[n].key);
            QVERIFY(EngineRig::decoded(stream, static_cast<std::uint64_t>(n + 1)));
            if (shown >= 0) {
                // Decoded but not drawn yet: the copy still shows the one drawn last.
                const Shown before = shownOf(rig, 1);
                QVERIFY2(std::abs(before.grey - greyOf(shown)) <= 3,
                         qPrintable(QString("after picture %1 the copy shows %2, not %3 of picture %4")
                                        .arg(n).arg(before.grey).arg(greyOf(shown)).arg(shown)));
            }
            // Every third picture is drawn: the two between pass while one stays shown.
            if (n % 3 != 0)
                continue;
            const QByteArray rows = rig.draw(tiles, 160, 120);
            const int drawn = EngineRig::rgb(rows, 160, 80, 60)[1];
            QVERIFY2(std::abs(drawn - greyOf(n)) <= 3,
                     qPrintable(QString("picture %1 drawn %2, not %3").arg(n).arg(drawn).arg(greyOf(n))));
            shown = n;
        }
        const gl::PictureBuffers& buffers = buffersOf(stream);
        QVERIFY2(buffers.taken() >= 40, qPrintable(QString::number(buffers.taken())));
        QVERIFY(buffers.made() >= 1);
        QVERIFY(buffers.made() <= gl::PictureBuffers::most);
        QCOMPARE(stream->stats().refused, 0u);
    }

    // The picture's size changes with a new key picture, larger and smaller: each is drawn
    // whole in its own size and colours, from buffers of its own size.
    void sizeChanges()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 0);
        const QStringList sizes{"320x240", "160x120", "640x360", "320x240"};
        std::uint64_t decoded = 0;
        for (const QString& size : sizes) {
            const QList<Unit> clip = greyClip(size, 12);
            QCOMPARE(clip.size(), 12);
            QVERIFY(play(rig, stream, clip, decoded));
            // Drawn until the last picture of this size is shown.
            Shown shown;
            QVERIFY(QTest::qWaitFor([&] {
                rig.draw({{1, 0, 0, 64, 64}}, 64, 64);
                shown = shownOf(rig, 1);
                return std::abs(shown.grey - greyOf(11)) <= 3;
            }, 20000));
            QCOMPARE(QString("%1x%2").arg(shown.width).arg(shown.height), size);
        }
        const gl::PictureBuffers& buffers = buffersOf(stream);
        QVERIFY2(buffers.taken() >= 24, qPrintable(QString::number(buffers.taken())));
        QCOMPARE(stream->stats().refused, 0u);
    }

    // A lost device takes the buffers with it; the stream asks for a key picture and its
    // pictures come from buffers of the new device.
    void deviceLoss()
    {
        EngineRig rig;
        Stream* stream = rig.scene->makeStream(1, 0);
        std::uint64_t decoded = 0;
        QVERIFY(play(rig, stream, greyClip("160x120", 10), decoded));
        rig.draw({{1, 0, 0, 64, 64}}, 64, 64);
        const std::uint64_t before = buffersOf(stream).made();
        QVERIFY(before >= 1);

        rig.gpu->markLost();
        QVERIFY(rig.core().recover());
        QVERIFY(stream->takeKeyFrameWanted());
        QVERIFY(play(rig, stream, greyClip("160x120", 20), decoded));
        Shown shown;
        QVERIFY(QTest::qWaitFor([&] {
            rig.draw({{1, 0, 0, 64, 64}}, 64, 64);
            shown = shownOf(rig, 1);
            return std::abs(shown.grey - greyOf(19)) <= 3;
        }, 20000));
        QVERIFY(buffersOf(stream).made() > before);
    }
};

int main(int argc, char** argv)
{
    zorv::test::shareContexts();
    QGuiApplication app(argc, argv);
    TestBufferedPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_buffered_pictures.moc"
