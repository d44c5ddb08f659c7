#include "engine/decoder.h"
#include "engine/packed_picture.h"
#include "engine/still_decoder.h"
#include "support/clips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QTest>

#include <cstring>
#include <vector>

using namespace zorv::engine;
using zorv::test::h264Clip;
using zorv::test::packedPicture;
using zorv::test::stillPicture;
using zorv::test::Unit;

namespace {

// A packet as a stream holds it: the bytes and `room` zero bytes behind them.
struct Held {
    Held(const QByteArray& bytes, int room = packetRoom) : buffer(bytes)
    {
        buffer.append(QByteArray(room, '\0'));
        size = bytes.size();
    }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(buffer.constData()); }
    QByteArray buffer;
    qsizetype size;
};

zorv::base::Result<DecodedPicture> decodeWith(Decoder& decoder, const QByteArray& bytes, int room = packetRoom)
{
    const Held held(bytes, room);
    return decoder.decode(held.data(), held.buffer.size(), held.size, 7);
}

std::unique_ptr<Decoder> software(int kind)
{
    auto made = makeDecoder(kind);
    return made.ok() ? std::move(made).value() : nullptr;
}

// The pixel at x, y of a planar G, B, R frame as red, green, blue.
std::array<int, 3> rgbAt(const AVFrame& frame, int x, int y)
{
    auto at = [&](int plane) { return static_cast<int>(frame.data[plane][y * frame.linesize[plane] + x]); };
    return {at(2), at(0), at(1)};
}

} // namespace

class TestDecoders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profiles_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("size");
        QTest::newRow("baseline") << "baseline" << "320x240";
        QTest::newRow("main") << "main" << "640x360";
        QTest::newRow("high, odd size") << "high" << "330x238";
    }
    // Every picture of a clip comes out, at the clip's size, one picture per packet.
    void profiles()
    {
        QFETCH(QString, profile);
        QFETCH(QString, size);
        const QList<Unit> clip = h264Clip("testsrc2=size=" + size + ":rate=30", profile, 20, 10);
        QCOMPARE(clip.size(), 20);
        auto decoder = software(0);
        QVERIFY(decoder);
        QCOMPARE(decoder->kind(), 2);
        const QStringList wh = size.split('x');
        int frames = 0;
        for (const Unit& unit : clip) {
            auto answer = decodeWith(*decoder, unit.bytes);
            QVERIFY2(answer.ok(), answer.ok() ? "" : answer.error().message.c_str());
            if (answer->frame) {
                ++frames;
                QCOMPARE(answer->frame->width, wh[0].toInt());
                QCOMPARE(answer->frame->height, wh[1].toInt());
                QCOMPARE(answer->tag, 7u);
            }
        }
        QCOMPARE(frames, 20);
    }

    void reusedBuffer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("H.264") << 0;
        QTest::newRow("JPEG stills") << 1;
    }
    // A stream hands every packet in a buffer it fills again for the next one as soon as the
    // decode returns: each picture is what it is from a buffer of its own, and stays so after
    // its packet's bytes are overwritten.
    void reusedBuffer()
    {
        QFETCH(int, kind);
        QList<QByteArray> packets;
        if (kind == 0) {
            for (const Unit& unit : h264Clip("testsrc2=size=320x240:rate=30", "high", 12, 6))
                packets.append(unit.bytes);
        } else {
            for (const char* source : {"testsrc2=size=96x64", "color=c=0x3080c0:size=96x64", "testsrc=size=96x64"})
                packets.append(stillPicture(source, "mjpeg", "yuvj420p"));
        }
        auto digest = [](const AVFrame& frame) {
            QCryptographicHash hash(QCryptographicHash::Sha1);
            for (int plane = 0; plane < 3 && frame.data[plane] != nullptr; ++plane) {
                const int rows = plane == 0 ? frame.height : (frame.height + 1) / 2;
                const int bytes = plane == 0 ? frame.width : (frame.width + 1) / 2;
                for (int y = 0; y < rows; ++y)
                    hash.addData(QByteArrayView(frame.data[plane] + static_cast<qsizetype>(y) * frame.linesize[plane], bytes));
            }
            return hash.result();
        };
        QList<QByteArray> fresh;
        auto apart = software(kind);
        QVERIFY(apart);
        for (const QByteArray& bytes : packets) {
            auto answer = decodeWith(*apart, bytes);
            QVERIFY(answer.ok());
            QVERIFY(answer->frame);
            fresh.append(digest(*answer->frame));
        }
        auto shared = software(kind);
        std::vector<std::uint8_t> buffer;
        std::vector<FramePtr> kept;
        for (const QByteArray& bytes : packets) {
            buffer.assign(static_cast<std::size_t>(bytes.size()) + packetRoom, 0);
            std::memcpy(buffer.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
            auto answer = shared->decode(buffer.data(), static_cast<std::int64_t>(buffer.size()), bytes.size(), 7);
            std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xa5});
            QVERIFY2(answer.ok(), answer.ok() ? "" : answer.error().message.c_str());
            QVERIFY(answer->frame);
            QCOMPARE(digest(*answer->frame), fresh[static_cast<qsizetype>(kept.size())]);
            kept.push_back(std::move(answer->frame));
        }
        // Every picture kept, its packet's bytes long overwritten.
        for (std::size_t i = 0; i < kept.size(); ++i)
            QCOMPARE(digest(*kept[i]), fresh[static_cast<qsizetype>(i)]);
    }

    // A stream whose size changes at a key picture follows it; a broken slice costs at most
    // that picture and the stream goes on.
    void sizeChangeAndBrokenSlice()
    {
        QList<Unit> clip = h264Clip("testsrc2=size=320x240:rate=30", "main", 10, 10);
        clip += h264Clip("testsrc2=size=640x480:rate=30", "main", 10, 10);
        QByteArray& broken = clip[4].bytes;
        for (qsizetype i = broken.size() / 2; i < broken.size() - 4; i += 7)
            broken[i] = static_cast<char>(broken[i] ^ 0x5a);
        auto decoder = software(0);
        QList<int> widths;
        for (const Unit& unit : clip) {
            auto answer = decodeWith(*decoder, unit.bytes);
            if (answer.ok() && answer->frame)
                widths.append(answer->frame->width);
        }
        QVERIFY(widths.size() >= 18);
        QCOMPARE(widths.first(), 320);
        QCOMPARE(widths.last(), 640);
        QCOMPARE(widths.count(640), 10);
    }

    void room_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("63 bytes behind") << 63 << false;
        QTest::newRow("64 bytes behind") << 64 << true;
    }
    void room()
    {
        QFETCH(int, room);
        QFETCH(bool, decoded);
        const QList<Unit> clip = h264Clip("testsrc2=size=160x120:rate=30", "baseline", 1);
        for (int kind : {0, 1}) {
            auto decoder = software(kind == 0 ? 0 : 1);
            const QByteArray bytes = kind == 0 ? clip[0].bytes : stillPicture("testsrc2=size=64x48", "mjpeg", "yuvj420p");
            auto answer = decodeWith(*decoder, bytes, room);
            QCOMPARE(answer.ok(), decoded);
            if (!decoded)
                QCOMPARE(answer.error().message, std::string("A packet was handed to the decoder without room behind it."));
        }
    }

    // The gate: a sequence set beyond 4096 × 2304 never reaches FFmpeg; two different sets
    // under one id in one packet are refused; a packet without sets passes to FFmpeg.
    void gate()
    {
        auto decoder = software(0);
        const QList<Unit> wide = h264Clip("testsrc2=size=4104x16:rate=30", "high", 1);
        auto answer = decodeWith(*decoder, wide[0].bytes);
        QVERIFY(!answer.ok());
        // Refused before FFmpeg: as too large, or as unreadable where its emulation-prevention
        // bytes read otherwise make it too large.
        QCOMPARE(answer.error().code, std::string("refused_by_the_gate"));

        const QList<Unit> small = h264Clip("testsrc2=size=320x240:rate=30", "main", 3);
        const QList<Unit> big = h264Clip("testsrc2=size=640x480:rate=30", "main", 1);
        const qsizetype spsEnd = big[0].bytes.indexOf(QByteArray::fromHex("0000000168"));
        const qsizetype spsStart = big[0].bytes.indexOf(QByteArray::fromHex("0000000167"));
        QByteArray mixed = big[0].bytes.mid(spsStart, spsEnd - spsStart) + small[0].bytes;
        answer = decodeWith(*decoder, mixed);
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().message, std::string("A picture carries parameters that differ."));

        auto fresh = software(0);
        answer = decodeWith(*fresh, small[2].bytes.mid(small[2].bytes.indexOf(QByteArray::fromHex("0000000141"))));
        QVERIFY(answer.ok() || answer.error().code != "refused_by_the_gate");
        for (const Unit& unit : small)
            QVERIFY(decodeWith(*fresh, unit.bytes).ok());

        // 4096 × 2304 itself is shown.
        const QList<Unit> largest = h264Clip("color=c=blue:size=4096x2304:rate=30", "high", 1);
        answer = decodeWith(*software(0), largest[0].bytes);
        QVERIFY(answer.ok());
        QVERIFY(answer->frame);
        QCOMPARE(answer->frame->width, 4096);
    }

    void jpegKeepsItsForm_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("expected");
        QTest::newRow("4:2:0") << "yuvj420p" << int(AV_PIX_FMT_YUVJ420P);
        QTest::newRow("4:2:2") << "yuvj422p" << int(AV_PIX_FMT_YUVJ422P);
        QTest::newRow("4:4:4") << "yuvj444p" << int(AV_PIX_FMT_YUVJ444P);
    }
    void jpegKeepsItsForm()
    {
        QFETCH(QString, form);
        QFETCH(int, expected);
        auto decoder = software(1);
        auto answer = decodeWith(*decoder, stillPicture("testsrc2=size=62x46", "mjpeg", form));
        QVERIFY(answer.ok());
        QCOMPARE(answer->frame->format, expected);
        QCOMPARE(answer->frame->width, 62);
    }

    void pngBecomesPlanarRgb_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("rgb24") << "color=c=0x336699:size=9x7" << "rgb24" << 0x33 << 0x66 << 0x99;
        QTest::newRow("rgba, transparent over black") << "color=c=0xff8000@0.0:size=9x7,format=rgba" << "rgba" << 0 << 0 << 0;
        QTest::newRow("rgb48") << "color=c=0x336699:size=9x7" << "rgb48be" << 0x33 << 0x66 << 0x99;
        QTest::newRow("16-bit grey keeps the upper bits") << "color=c=0x808080:size=9x7" << "gray16be" << 0x80 << 0x80 << 0x80;
        QTest::newRow("1-bit white") << "color=c=white:size=9x7" << "monob" << 255 << 255 << 255;
        QTest::newRow("1-bit black") << "color=c=black:size=9x7" << "monob" << 0 << 0 << 0;
        QTest::newRow("grey with alpha") << "color=c=0x808080:size=9x7" << "ya8" << 0x80 << 0x80 << 0x80;
    }
    void pngBecomesPlanarRgb()
    {
        QFETCH(QString, source);
        QFETCH(QString, form);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const QByteArray png = stillPicture(source, "png", form);
        QVERIFY(!png.isEmpty());
        auto decoder = software(1);
        auto answer = decodeWith(*decoder, png);
        QVERIFY2(answer.ok(), answer.ok() ? "" : answer.error().message.c_str());
        QCOMPARE(answer->frame->format, int(AV_PIX_FMT_GBRP));
        const auto rgb = rgbAt(*answer->frame, 4, 3);
        QVERIFY2(std::abs(rgb[0] - red) <= 3 && std::abs(rgb[1] - green) <= 3 && std::abs(rgb[2] - blue) <= 3,
                 qPrintable(QString("got %1 %2 %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2])));
    }

    // A grey JPEG keeps its one plane; a palette PNG shows transparent entries black and
    // half-transparent ones darkened.
    void greyJpegAndPalettePng()
    {
        QImage grey(16, 8, QImage::Format_Grayscale8);
        grey.fill(0x80);
        QByteArray jpeg;
        QBuffer out(&jpeg);
        QVERIFY(grey.save(&out, "JPEG"));
        auto decoder = software(1);
        auto answer = decodeWith(*decoder, jpeg);
        QVERIFY(answer.ok());
        QCOMPARE(answer->frame->format, int(AV_PIX_FMT_GRAY8));

        QImage indexed(4, 1, QImage::Format_Indexed8);
        indexed.setColorTable({qRgba(255, 0, 0, 0), qRgba(0, 255, 0, 255), qRgba(200, 100, 50, 128)});
        indexed.setPixel(0, 0, 0);
        indexed.setPixel(1, 0, 1);
        indexed.setPixel(2, 0, 2);
        indexed.setPixel(3, 0, 1);
        QByteArray png;
        QBuffer pngOut(&png);
        QVERIFY(indexed.save(&pngOut, "PNG"));
        answer = decodeWith(*decoder, png);
        QVERIFY(answer.ok());
        QCOMPARE(rgbAt(*answer->frame, 0, 0), (std::array<int, 3>{0, 0, 0}));
        QCOMPARE(rgbAt(*answer->frame, 1, 0), (std::array<int, 3>{0, 255, 0}));
        QCOMPARE(rgbAt(*answer->frame, 2, 0), (std::array<int, 3>{100, 50, 25}));
        // Two stills in a row reuse one decoder; nothing is left from the one before.
        QVERIFY(decodeWith(*decoder, jpeg).ok());
    }

    void stillPaths_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("h264");
        QTest::addColumn<QString>("message");
        QTest::newRow("ZRSC alone") << QByteArray("ZRSC") << false << "What came is not a whole screen: a still is the whole of one.";
        QTest::newRow("key frame without H.264") << QByteArray::fromHex("0000000167640028") << false
                                                 << "What came is neither a JPEG nor a PNG.";
        QTest::newRow("nothing known, H.264 taken") << QByteArray("GIF89a") << true
                                                    << "What came is neither a JPEG, a PNG nor a key frame of H.264.";
        QTest::newRow("two rectangles") << packedPicture(4, 4, {{0, 0, 4, 2, 1, 2, 3}, {0, 2, 4, 2, 1, 2, 3}}) << false
                                        << "What came is not a whole screen: a still is the whole of one.";
    }
    void stillPaths()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, h264);
        QFETCH(QString, message);
        StillDecoder decoder(h264);
        auto answer = decodeWith(decoder, bytes);
        QVERIFY(!answer.ok());
        QCOMPARE(QString::fromStdString(answer.error().message), message);
    }

    void packedStill()
    {
        StillDecoder decoder(false);
        auto answer = decodeWith(decoder, packedPicture(3, 2, {{0, 0, 3, 2, 10, 200, 30}}));
        QVERIFY(answer.ok());
        QCOMPARE(answer->frame->format, int(AV_PIX_FMT_GBRP));
        QCOMPARE(rgbAt(*answer->frame, 2, 1), (std::array<int, 3>{10, 200, 30}));

        const QByteArray largest = packedPicture(4096, 2304, {{0, 0, 4096, 2304, 1, 2, 3}});
        QCOMPARE(largest.size(), 12 + 8 + 4096 * 2304 * 3);
        QVERIFY(decodeWith(decoder, largest).ok());
        QVERIFY(!decodeWith(decoder, largest + "x").ok());
    }

    void readingPacked_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        const QByteArray good = packedPicture(8, 4, {{2, 1, 6, 3, 1, 2, 3}});
        QTest::newRow("a change") << good << true;
        QTest::newRow("one pixel past the right edge") << packedPicture(8, 4, {{3, 1, 6, 3, 1, 2, 3}}) << false;
        QTest::newRow("one byte short") << good.chopped(1) << false;
        QTest::newRow("one byte too many") << good + 'x' << false;
        QByteArray reserved = good;
        reserved[10] = 1;
        QTest::newRow("reserved bytes set") << reserved << false;
        QTest::newRow("no rectangle") << packedPicture(8, 4, {}) << false;
        QTest::newRow("zero width") << packedPicture(0, 4, {{0, 0, 1, 1, 1, 2, 3}}) << false;
        QTest::newRow("too high") << packedPicture(8, 2305, {{0, 0, 1, 1, 1, 2, 3}}) << false;
    }
    void readingPacked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const auto picture = readPacked(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
        QCOMPARE(picture.has_value(), readable);
    }

    // A key frame of H.264 as a still: decoded alone; two pictures in one packet are refused.
    void keyFrames()
    {
        const QList<Unit> clip = h264Clip("testsrc2=size=320x240:rate=30", "high", 2, 1);
        QVERIFY(clip[0].key && clip[1].key);
        StillDecoder decoder(true);
        auto answer = decodeWith(decoder, clip[0].bytes.mid(clip[0].bytes.indexOf(QByteArray::fromHex("0000000167"))));
        QVERIFY2(answer.ok(), answer.ok() ? "" : answer.error().message.c_str());
        QCOMPARE(answer->frame->width, 320);

        const QByteArray first = clip[0].bytes.mid(clip[0].bytes.indexOf(QByteArray::fromHex("0000000167")));
        const QByteArray second = clip[1].bytes.mid(clip[1].bytes.indexOf(QByteArray::fromHex("0000000165")));
        answer = decodeWith(decoder, first + second);
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().code, std::string("refused_by_the_gate"));
    }

    void openingErrors()
    {
        auto none = openDecoder(AV_CODEC_ID_NONE);
        QVERIFY(!none.ok());
        QCOMPARE(none.error().message, std::string("This build of FFmpeg has no decoder for this kind of picture."));
    }
};

QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
