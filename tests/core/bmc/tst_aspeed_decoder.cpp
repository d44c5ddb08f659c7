#include "core/bmc/aspeed/colour.h"
#include "core/bmc/aspeed/decoder.h"

#include "aspeed/aspeed_encoder.h"

#include <QTest>

#include <cmath>

using zorv::bmc::aspeed::Decoder;
using zorv::bmc::aspeed::FrameHead;
using zorv::bmc::aspeed::Rect;
using zorv::test::AspeedEncoder;
using Rgb = AspeedEncoder::Rgb;

namespace {

FrameHead headOf(int width, int height, bool subsampled, int strength = 4, int advance = 6)
{
    return AspeedEncoder::headOf(width, height, subsampled, strength, advance);
}

// A picture with smooth gradients, a soft disc and flat areas, as a desktop might show.
Rgb scene(int width, int height, int shift = 0)
{
    Rgb picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixels.data() + (std::size_t(y) * width + x) * 3;
            const double dx = x - width / 2.0 - shift;
            const double dy = y - height / 2.0;
            const double disc = std::exp(-(dx * dx + dy * dy) / (width * height / 8.0));
            p[0] = std::uint8_t(std::clamp(40 + 160 * x / std::max(1, width - 1) + int(50 * disc), 0, 255));
            p[1] = std::uint8_t(std::clamp(60 + 120 * y / std::max(1, height - 1), 0, 255));
            p[2] = std::uint8_t(std::clamp(200 - int(150 * disc), 0, 255));
        }
    }
    return picture;
}

double meanError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

std::vector<std::uint8_t> rgbOf(std::uint32_t ycbcr)
{
    std::vector<std::uint8_t> rgb(3);
    zorv::bmc::aspeed::toRgb(int(ycbcr >> 16), int((ycbcr >> 8) & 0xFF), int(ycbcr & 0xFF), rgb.data());
    return rgb;
}

std::vector<std::uint8_t> pixelAt(const Decoder& decoder, int x, int y)
{
    const auto& p = decoder.picture();
    const auto* at = p.pixels.data() + (std::size_t(y) * p.width + x) * 3;
    return {at[0], at[1], at[2]};
}

std::vector<Rect> rectsOf(const Decoder& decoder)
{
    return {decoder.changed().begin(), decoder.changed().end()};
}

const std::uint8_t noIndices[64] = {};

} // namespace

class AspeedDecoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colours_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("cb");
        QTest::addColumn<int>("cr");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::newRow("black") << 16 << 128 << 128 << 0 << 0 << 0;
        QTest::newRow("white") << 235 << 128 << 128 << 255 << 255 << 255;
        QTest::newRow("grey") << 128 << 128 << 128 << 130 << 130 << 130;
        QTest::newRow("red") << 81 << 90 << 240 << 255 << 0 << 0;
    }

    void colours()
    {
        QFETCH(int, y);
        QFETCH(int, cb);
        QFETCH(int, cr);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        std::uint8_t rgb[3];
        zorv::bmc::aspeed::toRgb(y, cb, cr, rgb);
        QCOMPARE(int(rgb[0]), r);
        QCOMPARE(int(rgb[1]), g);
        QCOMPARE(int(rgb[2]), b);
    }

    void quantizationTables()
    {
        Decoder decoder;
        QVERIFY(decoder.setUp(headOf(64, 64, false, 0, 7)).ok());
        const std::int32_t* luma = decoder.quantizer(0);
        QCOMPARE(luma[0], 20);
        QCOMPARE(luma[1], 18);
        QCOMPARE(luma[8], 20);
        QCOMPARE(luma[9], 28);
        QCOMPARE(luma[63], 9);
        QCOMPARE(decoder.quantizer(1)[0], 31);
        QCOMPARE(decoder.quantizer(2)[63], 0); // strength 7: that coefficient always comes out 0
    }

    // Whole pictures coded by the test encoder come back within what the quantization allows:
    // the coarser the strength, the larger the error it may leave.
    void wholePictures_data()
    {
        QTest::addColumn<bool>("subsampled");
        QTest::addColumn<int>("strength");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("allowed");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("4:4:4 coarse") << false << 0 << 0 << 3.0 << 200 << 120;
        QTest::newRow("4:4:4 middle") << false << 4 << 0 << 2.0 << 200 << 120;
        QTest::newRow("4:4:4 fine") << false << 7 << 0 << 1.5 << 200 << 120;
        QTest::newRow("4:4:4 low quality at the advance strength") << false << 0 << 4 << 1.5 << 200 << 120;
        QTest::newRow("4:2:0 coarse") << true << 0 << 0 << 3.5 << 200 << 120;
        QTest::newRow("4:2:0 fine") << true << 7 << 0 << 2.0 << 200 << 120;
        QTest::newRow("4:4:4 ragged edges") << false << 5 << 0 << 2.5 << 37 << 21;
        QTest::newRow("4:2:0 ragged edges, where halving the colour costs most") << true << 5 << 0 << 4.5 << 37 << 21;
    }

    void wholePictures()
    {
        QFETCH(bool, subsampled);
        QFETCH(int, strength);
        QFETCH(int, kind);
        QFETCH(double, allowed);
        QFETCH(int, width);
        QFETCH(int, height);
        const FrameHead head = headOf(width, height, subsampled, strength, 7);
        AspeedEncoder encoder(head);
        const Rgb source = scene(width, height);
        const auto data = encoder.whole(source, kind);
        Decoder decoder;
        const auto drawn = decoder.decode(head, data.data(), data.size());
        QVERIFY2(drawn.ok(), drawn.ok() ? "" : drawn.error().message.c_str());
        const int b = subsampled ? 16 : 8;
        QCOMPARE(*drawn, ((width + b - 1) / b) * ((height + b - 1) / b));
        const double error = meanError(decoder.picture().pixels, source.pixels);
        QVERIFY2(error <= allowed, qPrintable(QString::number(error)));
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 0, width, height}}));
    }

    void fullHdSubsampledDrawsItsLastRowHalf()
    {
        const FrameHead head = headOf(1920, 1080, true, 5, 7);
        AspeedEncoder encoder(head);
        const Rgb source = scene(1920, 1080);
        const auto data = encoder.whole(source);
        Decoder decoder;
        QCOMPARE(*decoder.decode(head, data.data(), data.size()), 120 * 68);
        QVERIFY(meanError(decoder.picture().pixels, source.pixels) < 2.5);
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 0, 1920, 1080}}));
    }

    void vqBlocksAndTheColourCache()
    {
        const FrameHead head = headOf(32, 16, false);
        AspeedEncoder encoder(head);
        encoder.begin();
        const std::uint32_t red = 0x515AF0;
        const std::uint32_t blue = AspeedEncoder::colourOf(0, 0, 255);
        std::uint8_t halves[64];
        std::uint8_t four[64];
        for (int i = 0; i < 64; ++i) {
            halves[i] = (i % 8) < 4 ? 0 : 1;
            four[i] = std::uint8_t(i / 16);
        }
        encoder.vq({0xFF8080}, noIndices, 0, 0);     // white, from slot 1 of a fresh cache
        encoder.vq({red, blue}, halves, 1, 0);        // two new colours into slots 0 and 1
        encoder.vq({blue, red, 0x808080, 0xC08080}, four, 2, 0);
        encoder.vq({red}, noIndices, 3, 0);           // red again, now from the cache
        const auto data = encoder.end();
        Decoder decoder;
        QCOMPARE(*decoder.decode(head, data.data(), data.size()), 4);
        QCOMPARE(pixelAt(decoder, 3, 3), (std::vector<std::uint8_t>{255, 255, 255}));
        QCOMPARE(pixelAt(decoder, 8, 0), (std::vector<std::uint8_t>{255, 0, 0}));
        QCOMPARE(pixelAt(decoder, 15, 7), rgbOf(blue));
        QCOMPARE(pixelAt(decoder, 16, 0), rgbOf(blue));   // indices 0..15: first colour
        QCOMPARE(pixelAt(decoder, 16, 2), rgbOf(red));    // 16..31
        QCOMPARE(pixelAt(decoder, 16, 4), rgbOf(0x808080));
        QCOMPARE(pixelAt(decoder, 16, 7), rgbOf(0xC08080));
        QCOMPARE(pixelAt(decoder, 31, 7), (std::vector<std::uint8_t>{255, 0, 0}));
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 0, 32, 8}}));

        // The cache lives on to the next frame: a one-colour block of slot 0 is red.
        encoder.begin();
        encoder.vq({red}, noIndices, 0, 1, true);
        const auto next = encoder.end();
        QCOMPARE(*decoder.decode(head, next.data(), next.size()), 1);
        QCOMPARE(pixelAt(decoder, 0, 8), (std::vector<std::uint8_t>{255, 0, 0}));
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 8, 8, 8}}));
    }

    void positionedBlocksAndSkips()
    {
        const FrameHead head = headOf(40, 24, false); // 5 x 3 blocks
        AspeedEncoder encoder(head);
        encoder.begin();
        encoder.vq({0xFF8080}, noIndices, 3, 1, true);  // (3, 1)
        encoder.vq({0xFF8080}, noIndices, 4, 1);        // moves on to (4, 1)
        encoder.skip();                                 // (0, 2) passes undrawn
        encoder.vq({0xFF8080}, noIndices, 9, 1, true);  // beyond the picture: read, not drawn
        encoder.vq({0xFF8080}, noIndices, 0, 2);        // a column past the row moves to the next row
        encoder.vq({0xFF8080}, noIndices, 4, 2, true);  // the last block...
        encoder.vq({0xFF8080}, noIndices, 0, 0);        // ...wraps to (0, 0)
        const auto data = encoder.end();
        Decoder decoder;
        QCOMPARE(*decoder.decode(head, data.data(), data.size()), 5);
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 0, 8, 8}, {24, 8, 16, 8}, {0, 16, 40, 8}}));
        QCOMPARE(pixelAt(decoder, 0, 0), (std::vector<std::uint8_t>{255, 255, 255}));
        QCOMPARE(pixelAt(decoder, 0, 16), (std::vector<std::uint8_t>{255, 255, 255}));
        QCOMPARE(pixelAt(decoder, 8, 16), (std::vector<std::uint8_t>{0, 0, 0}));
    }

    void refinementAddsToTheKeptBlock()
    {
        const FrameHead head = headOf(64, 32, false, 6, 6);
        AspeedEncoder encoder(head);
        const Rgb before = scene(64, 32);
        const Rgb after = scene(64, 32, 12);
        Decoder decoder;
        const auto first = encoder.whole(before);
        QVERIFY(decoder.decode(head, first.data(), first.size()).ok());
        encoder.begin();
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 8; ++bx)
                encoder.refine(before, after, bx, by);
        const auto second = encoder.end();
        QCOMPARE(*decoder.decode(head, second.data(), second.size()), 32);
        const double error = meanError(decoder.picture().pixels, after.pixels);
        QVERIFY2(error < 3.5, qPrintable(QString::number(error))); // the first frame's error and the refinement's

        // A refinement of nothing over a fresh, black cache stays black, and the cache keeps
        // its black: a one-colour block elsewhere does not change that.
        Decoder fresh;
        const Rgb black{64, 32, std::vector<std::uint8_t>(64 * 32 * 3, 0)};
        encoder.begin();
        encoder.refine(black, black, 0, 0);
        encoder.refine(black, black, 0, 0, true);
        const auto zero = encoder.end();
        QCOMPARE(*fresh.decode(head, zero.data(), zero.size()), 2);
        QCOMPARE(pixelAt(fresh, 3, 3), (std::vector<std::uint8_t>{0, 0, 0}));
    }

    void subsampledVqAndRefinementDrawNothing()
    {
        const FrameHead head = headOf(32, 32, true);
        AspeedEncoder encoder(head);
        const Rgb source = scene(32, 32);
        encoder.begin();
        encoder.vq({0xFF8080}, noIndices, 0, 0);
        encoder.refine(source, source, 1, 0); // read whole and dropped
        encoder.jpeg(source, 0, 1);
        const auto data = encoder.end();
        Decoder decoder;
        QCOMPARE(*decoder.decode(head, data.data(), data.size()), 1);
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 16, 16, 16}}));
    }

    void framesThatDrawNothing()
    {
        const FrameHead head = headOf(16, 16, false);
        Decoder decoder;
        const std::vector<std::uint8_t> endFirst{0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0};
        QCOMPARE(*decoder.decode(head, endFirst.data(), endFirst.size()), 0);
        const std::vector<std::uint8_t> tooShort{0xFF, 0xFF, 0xFF, 0x5F, 0xFF, 0xFF, 0xFF, 0xFF};
        QCOMPARE(*decoder.decode(head, tooShort.data(), tooShort.size()), 0);
        QVERIFY(decoder.changed().empty());
    }

    void refusedFrames()
    {
        Decoder decoder;
        const FrameHead good = headOf(64, 64, false);
        AspeedEncoder encoder(good);
        const auto data = encoder.whole(scene(64, 64));
        QVERIFY(decoder.decode(good, data.data(), data.size()).ok());
        const auto before = decoder.picture().pixels;

        FrameHead wide = good;
        wide.width = 2049;
        auto refused = decoder.decode(wide, data.data(), data.size());
        QCOMPARE(refused.error().code, std::string("garbled"));
        QCOMPARE(refused.error().message, std::string("a screen of 2049 by 64"));
        QCOMPARE(decoder.picture().width, 64);
        QVERIFY(!decoder.changesSetUp(wide));

        FrameHead strong = good;
        strong.strength = 8;
        QCOMPARE(decoder.decode(strong, data.data(), data.size()).error().message,
            std::string("a quantization strength there is none of"));
        QCOMPARE(decoder.picture().pixels, before);

        std::vector<std::uint8_t> huge(64 * 64 * 6 + 4097, 0);
        QCOMPARE(decoder.decode(good, huge.data(), huge.size()).error().message,
            std::string("a frame longer than its screen could take"));
        std::vector<std::uint8_t> longest(8388609, 0);
        FrameHead big = headOf(2048, 2048, false);
        QCOMPARE(decoder.decode(big, longest.data(), longest.size()).error().message,
            std::string("a frame longer than a screen can be"));

        // Changing only the strength keeps the picture.
        FrameHead finer = good;
        finer.strength = 7;
        QVERIFY(!decoder.changesSetUp(finer));
        const std::vector<std::uint8_t> nothing{0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0};
        QVERIFY(decoder.decode(finer, nothing.data(), nothing.size()).ok());
        QCOMPARE(decoder.picture().pixels, before);
        FrameHead taller = good;
        taller.height = 72;
        QVERIFY(decoder.changesSetUp(taller));
    }

    void aCodeThatStandsForNothingKeepsWhatWasDrawn()
    {
        const FrameHead head = headOf(32, 16, false);
        AspeedEncoder encoder(head);
        encoder.begin();
        encoder.vq({0xFF8080}, noIndices, 0, 0);
        encoder.bits(0, 4);          // a JPEG block...
        encoder.bits(0xFFFF, 16);    // ...whose DC code is none
        encoder.bits(0xFFFF, 16);
        const auto data = encoder.end();
        Decoder decoder;
        auto failed = decoder.decode(head, data.data(), data.size());
        QCOMPARE(failed.error().message, std::string("a code that stands for nothing"));
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 0, 8, 8}}));
        QCOMPARE(pixelAt(decoder, 0, 0), (std::vector<std::uint8_t>{255, 255, 255}));

        // The decoder goes on with the next frame.
        encoder.begin();
        encoder.vq({0xFF8080}, noIndices, 1, 1, true);
        const auto next = encoder.end();
        QCOMPARE(*decoder.decode(head, next.data(), next.size()), 1);
    }

    void blockCodesAreCounted()
    {
        const FrameHead head = headOf(1024, 768, false);
        AspeedEncoder encoder(head);
        for (int codes : {24640, 24641}) {
            encoder.begin();
            for (int i = 0; i < codes; ++i)
                encoder.vq({0xFF8080}, noIndices, 0, 0); // 7 bits each
            const auto data = encoder.end();
            Decoder decoder;
            auto result = decoder.decode(head, data.data(), data.size());
            if (codes == 24640) {
                QVERIFY(result.ok());
            } else {
                QCOMPARE(result.error().message, std::string("a frame of more blocks than its screen has twice over"));
                QVERIFY(!decoder.changed().empty());
            }
        }
    }

    void aFrameNobodyWaitsForStopsEarly()
    {
        const FrameHead head = headOf(256, 256, false);
        AspeedEncoder encoder(head);
        const auto data = encoder.whole(scene(256, 256));
        Decoder decoder;
        decoder.givingUp = true;
        auto result = decoder.decode(head, data.data(), data.size());
        QCOMPARE(result.error().code, std::string("given_up"));
        QCOMPARE(result.error().message, std::string("a frame nobody waits for any more"));
        // 63 blocks were drawn before the 64th code found the flag: rows 0 to 6 of 32 blocks.
        QCOMPARE(rectsOf(decoder), (std::vector<Rect>{{0, 0, 256, 8}, {0, 8, 248, 8}}));
    }
};

QTEST_APPLESS_MAIN(AspeedDecoderTest)
#include "tst_aspeed_decoder.moc"
