#include "engine/band_halving.h"
#include "engine/decoder.h"
#include "engine/painted_picture.h"
#include "engine/scaler_plane.h"
#include "support/clips.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <QScopeGuard>
#include <QTest>

#include <cstring>
#include <vector>

using namespace zorv::engine;
using zorv::test::accessUnits;
using zorv::test::ffmpegMake;
using zorv::test::h264Clip;
using zorv::test::Unit;

namespace {

// A clip of a 1920 × 1080 picture (coded 1088 rows high, the last 8 cropped) with the encoder's
// usual tools on: deblocking, B pictures held back for reordering, CABAC.
QList<Unit> fullHdClip(const QStringList& more = {})
{
    return accessUnits(ffmpegMake(QStringList{"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                                              "24"} + more +
                                      QStringList{"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p",
                                                  "-preset", "veryfast", "-bf", "2", "-g", "12", "-x264-params",
                                                  "aud=1:repeat-headers=1", "-f", "h264"},
                                  QStringLiteral("h264")));
}

// The frame's planes halved whole, `halvings` times, as the scaler halves a frame itself.
std::vector<std::vector<std::uint8_t>> halvedWhole(const AVFrame& frame, int halvings)
{
    std::vector<std::vector<std::uint8_t>> planes(3);
    for (int plane = 0; plane < 3; ++plane) {
        int width = plane == 0 ? frame.width : frame.width / 2;
        int height = plane == 0 ? frame.height : frame.height / 2;
        std::vector<std::uint8_t>& out = planes[static_cast<std::size_t>(plane)];
        out.resize(static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height / 2));
        const std::uint8_t* in = frame.data[plane];
        int stride = frame.linesize[plane];
        for (int step = 0; step < halvings; ++step) {
            halvePlane(in, stride, width, height, out.data(), width / 2);
            in = out.data();
            width /= 2;
            height /= 2;
            stride = width;
        }
    }
    return planes;
}

bool samePlanes(const HalvedPlanes& halved, const std::vector<std::vector<std::uint8_t>>& whole)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? halved.width : halved.width / 2;
        const int height = plane == 0 ? halved.height : halved.height / 2;
        for (int y = 0; y < height; ++y) {
            if (std::memcmp(halved.planes[plane] + static_cast<std::ptrdiff_t>(y) * halved.strides[plane],
                            whole[static_cast<std::size_t>(plane)].data() + static_cast<std::ptrdiff_t>(y) * width,
                            static_cast<std::size_t>(width)) != 0)
                return false;
        }
    }
    return true;
}

// A packet's second half made noise: the decoder conceals the rows it loses.
QByteArray damaged(const QByteArray& bytes)
{
    QByteArray out = bytes;
    for (qsizetype i = out.size() / 2; i < out.size(); ++i)
        out[i] = static_cast<char>((i * 131) & 0xff);
    return out;
}

// One access unit decoded for pictures shown in `box`, with the room a packet carries after it.
zorv::base::Result<DecodedPicture> decodeFor(Decoder& decoder, BandHalving& bands, const QByteArray& bytes, QSize box)
{
    const QByteArray held = bytes + QByteArray(packetRoom, '\0');
    bands.aim(box);
    return decoder.decode(reinterpret_cast<const std::uint8_t*>(held.constData()), held.size(), bytes.size(), 0);
}

} // namespace

class TestBandHalving : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // As the engine hears FFmpeg's log.
    void initTestCase() { hearDecoderFaults(); }

    void halvedBandsAreTheFrameHalved_data()
    {
        QTest::addColumn<QList<Unit>>("clip");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("halvings");
        QTest::addColumn<bool>("every");
        const QList<Unit> card = h264Clip("testsrc2=size=1280x720:rate=30", "high", 16, 8);
        QTest::newRow("720p card, halved twice") << card << QSize(304, 171) << 2 << true;
        QTest::newRow("720p, halved once") << card << QSize(600, 400) << 1 << true;
        QTest::newRow("720p shown whole: not halved") << card << QSize(1280, 720) << 0 << false;
        QTest::newRow("1080p deblocked, B pictures, cropped rows") << fullHdClip() << QSize(320, 180) << 2 << true;
        QTest::newRow("720p halved three times") << card << QSize(150, 84) << 3 << true;
        QTest::newRow("interlaced, macroblock pairs")
            << fullHdClip({"-flags", "+ildct+ilme", "-top", "1"}) << QSize(320, 180) << 2 << true;
        // 1012 / 2 = 506 is no multiple of 4: halved once only.
        QTest::newRow("odd half side") << h264Clip("testsrc2=size=1012x600:rate=30", "main", 8, 4)
                                          << QSize(240, 144) << 1 << true;
    }
    // Every picture the decoder gives out has its planes halved as its bands came, exactly as
    // the frame halved whole reads; none is handed twice.
    void halvedBandsAreTheFrameHalved()
    {
        QFETCH(QList<Unit>, clip);
        QFETCH(QSize, box);
        QFETCH(int, halvings);
        QFETCH(bool, every);
        QVERIFY(!clip.isEmpty());
        BandHalving bands;
        auto made = makeDecoder(0, {}, &bands);
        QVERIFY(made.ok());
        std::unique_ptr<Decoder> decoder = std::move(made).value();
        int frames = 0, fromBands = 0;
        for (const Unit& unit : clip) {
            auto answer = decodeFor(*decoder, bands, unit.bytes, box);
            QVERIFY(answer.ok());
            if (!answer->frame)
                continue;
            const AVFrame& frame = *answer->frame;
            ++frames;
            const QSize shown = fittedSize(frame.width, frame.height, box.width(), box.height());
            QCOMPARE(halvingsFor(frame.format, frame.width, frame.height, shown), halvings);
            const HalvedPlanes* halved = bands.take(frame, halvings);
            if (halved == nullptr)
                continue;
            ++fromBands;
            QCOMPARE(halved->width, frame.width >> halvings);
            QCOMPARE(halved->height, frame.height >> halvings);
            QVERIFY2(samePlanes(*halved, halvedWhole(frame, halvings)), qPrintable(QString::number(frames)));
            QVERIFY(bands.take(frame, halvings) == nullptr);
        }
        QVERIFY(frames >= clip.size() - 4);
        QCOMPARE(fromBands, every ? frames : 0);
    }

    // A damaged picture, whose lost rows the decoder conceals once its bands were reported, is
    // halved whole: what the bands gave is never handed out for it.
    void aConcealedPictureIsHalvedWhole()
    {
        const QList<Unit> clip = h264Clip("testsrc2=size=1280x720:rate=30", "main", 20, 10);
        BandHalving bands;
        auto decoder = std::move(makeDecoder(0, {}, &bands)).value();
        int frames = 0, fromBands = 0, whole = 0;
        for (qsizetype i = 0; i < clip.size(); ++i) {
            const QByteArray bytes = i == 3 || i == 13 ? damaged(clip[i].bytes) : clip[i].bytes;
            auto answer = decodeFor(*decoder, bands, bytes, {304, 171});
            if (!answer.ok() || !answer->frame)
                continue;
            ++frames;
            const HalvedPlanes* halved = bands.take(*answer->frame, 2);
            if (halved == nullptr) {
                ++whole;
                continue;
            }
            ++fromBands;
            QVERIFY2(samePlanes(*halved, halvedWhole(*answer->frame, 2)), qPrintable(QString::number(i)));
        }
        QVERIFY(frames >= 16);
        QVERIFY(whole >= 2);
        QVERIFY(fromBands >= 10);
    }

    // The scaler's picture is the same whether the halving came from the bands or not, and a
    // box that changed between the decode and the conversion is met by halving the frame.
    void theShownPictureIsTheSame()
    {
        const QList<Unit> clip = h264Clip("testsrc2=size=1280x720:rate=30", "high", 6, 6);
        BandHalving bands;
        auto decoder = std::move(makeDecoder(0, {}, &bands)).value();
        PictureScaler withBands, without;
        int compared = 0;
        for (qsizetype i = 0; i < clip.size(); ++i) {
            auto answer = decodeFor(*decoder, bands, clip[i].bytes, {304, 171});
            QVERIFY(answer.ok());
            if (!answer->frame)
                continue;
            // The third picture is shown larger than the box it was decoded for.
            const QSize box = i == 2 ? QSize(640, 360) : QSize(304, 171);
            const QImage a = withBands.convert(*answer->frame, box.width(), box.height(), &bands);
            const QImage b = without.convert(*answer->frame, box.width(), box.height());
            QVERIFY(!a.isNull());
            QCOMPARE(a.size(), i == 2 ? QSize(640, 360) : QSize(304, 171));
            QCOMPARE(a, b);
            ++compared;
        }
        QCOMPARE(compared, 6);
    }

    void thePlanesHandedToTheScalerHoldWhatItReads_data()
    {
        QTest::addColumn<QList<Unit>>("clip");
        QTest::addColumn<QSize>("box");
        // Planes halved to widths of 4, 2, 342 and 171 bytes: no multiple of the 16 or 32 the
        // scaler reads a row's pixels by.
        QTest::newRow("8 x 88 on 24 x 42") << h264Clip("testsrc2=size=8x88:rate=30", "high", 4, 4) << QSize(24, 42);
        QTest::newRow("flat 800 x 600 on 72 x 54")
            << h264Clip("color=c=0x808080:size=800x600:rate=30", "high", 4, 4) << QSize(72, 54);
        QTest::newRow("flat 1368 x 768 on 72 x 54")
            << h264Clip("color=c=0x3060a0:size=1368x768:rate=30", "high", 4, 4) << QSize(72, 54);
        QTest::newRow("1368 x 768 on a 320 x 180 card")
            << h264Clip("testsrc2=size=1368x768:rate=30", "high", 4, 4) << QSize(320, 180);
    }
    // Every plane the engine halves for the scaler, from the bands or from the frame, ends
    // against a page nobody may read: a read past its block ends the test at once.
    void thePlanesHandedToTheScalerHoldWhatItReads()
    {
        QFETCH(QList<Unit>, clip);
        QFETCH(QSize, box);
        QVERIFY(!clip.isEmpty());
        ScalerPlane::placeAgainstGuardPages(true);
        const auto guardsOff = qScopeGuard([] { ScalerPlane::placeAgainstGuardPages(false); });
        BandHalving bands;
        auto decoder = std::move(makeDecoder(0, {}, &bands)).value();
        PictureScaler withBands, without;
        int shown = 0;
        for (const Unit& unit : clip) {
            auto answer = decodeFor(*decoder, bands, unit.bytes, box);
            QVERIFY(answer.ok());
            if (!answer->frame)
                continue;
            const QImage a = withBands.convert(*answer->frame, box.width(), box.height(), &bands);
            const QImage b = without.convert(*answer->frame, box.width(), box.height());
            QVERIFY(!a.isNull());
            QCOMPARE(a, b);
            ++shown;
        }
        QVERIFY(shown >= 2);
    }
};

QTEST_GUILESS_MAIN(TestBandHalving)
#include "tst_band_halving.moc"
