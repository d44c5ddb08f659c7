// test-needs: display
// A stream's decoder across key pictures where no graphics card decodes.
#include "engine/gpu_core.h"
#include "support/clips.h"
#include "support/engine_rig.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv::engine;
using zorv::test::EngineRig;
using zorv::test::accessUnits;
using zorv::test::ffmpegMake;
using zorv::test::Unit;

namespace {

// An access unit without its parameter sets (NAL unit types 7 and 8).
QByteArray withoutParameterSets(const QByteArray& unit)
{
    QByteArray out;
    qsizetype at = unit.indexOf(QByteArrayLiteral("\0\0\1"));
    while (at >= 0) {
        const qsizetype next = unit.indexOf(QByteArrayLiteral("\0\0\1"), at + 3);
        const QByteArray nal = unit.mid(at + 3, next < 0 ? -1 : next - at - 3);
        const int type = nal.isEmpty() ? 0 : nal[0] & 0x1f;
        if (type != 7 && type != 8)
            out += QByteArrayLiteral("\0\0\0\1") + nal;
        at = next;
    }
    return out;
}

} // namespace

class TestStreamDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A stream with a priority would take the card, which here never has room: its software
    // decoder is kept from one key picture to the next. A stream whose parameter sets came once,
    // before its first picture (H.264 asks no more), goes on past its later key pictures; a
    // decoder made anew at one would know no parameter set and refuse every picture from there.
    // Each way of drawing.
    void theSoftwareDecoderStaysAtKeyPictures_data()
    {
        QTest::addColumn<bool>("painted");
        QTest::newRow("drawn on the device") << false;
        QTest::newRow("painted by the window") << true;
    }
    void theSoftwareDecoderStaysAtKeyPictures()
    {
        QFETCH(bool, painted);
        GpuOptions options;
        options.painted = painted;
        EngineRig rig(options);
        QVERIFY(!rig.core().mayUseCard());
        Stream* stream = rig.scene->makeStream(1, 0);
        stream->setPriority({}, 1);
        const TilePlace tile{1, 0, 0, 320, 180};
        rig.scene->setTiles(&tile, 1);
        static const QList<Unit> clip = accessUnits(ffmpegMake(
            {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-frames:v", "18", "-c:v", "libx264", "-profile:v",
             "main", "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "6", "-bf", "0",
             "-x264-params", "aud=1:repeat-headers=1", "-f", "h264"},
            QStringLiteral("h264")));
        QCOMPARE(clip.size(), 18);
        int keys = 0;
        for (qsizetype i = 0; i < clip.size(); ++i) {
            keys += clip[i].key ? 1 : 0;
            EngineRig::hand(stream, i == 0 ? clip[i].bytes : withoutParameterSets(clip[i].bytes), clip[i].key);
            QVERIFY2(EngineRig::decoded(stream, static_cast<std::uint64_t>(i + 1)), qPrintable(QString::number(i)));
        }
        QCOMPARE(keys, 3);
        QCOMPARE(stream->stats().decoding, 2);
        QCOMPARE(stream->stats().refused, 0u);
    }
};

int main(int argc, char** argv)
{
    zorv::test::shareContexts();
    QGuiApplication app(argc, argv);
    TestStreamDecoder test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stream_decoder.moc"
