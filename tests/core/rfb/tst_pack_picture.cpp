#include "base/error.h"
#include "core/rfb/pack_picture.h"
#include "core/rfb/packed_picture_read.h"

#include <QTest>

using zorv::bmc::aspeed::Picture;
using zorv::bmc::aspeed::Rect;
using zorv::core::packPicture;
using zorv::core::paintPackedPicture;
using zorv::core::shrinkPicture;

Q_DECLARE_METATYPE(Rect)

namespace {

Picture counting(int width, int height)
{
    Picture picture{width, height, {}};
    picture.pixels.resize(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = std::uint8_t(i * 7 + i / 251);
    return picture;
}

QByteArray pack(const Picture& picture, std::vector<Rect> rects)
{
    return packPicture(picture.width, picture.height, picture.pixels, rects);
}

} // namespace

class PackPictureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onePixelIsItsBytes()
    {
        const Picture one{1, 1, {0xaa, 0xbb, 0xcc}};
        QCOMPARE(pack(one, {{0, 0, 1, 1}}),
                 QByteArray("ZRSC\x01\x00\x01\x00\x01\x00\x00\x00"
                            "\x00\x00\x00\x00\x01\x00\x01\x00\xaa\xbb\xcc", 23));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<int>("rectCount");
        QTest::addColumn<bool>("packs");
        QTest::newRow("largest picture") << 4096 << 2304 << Rect{0, 0, 4096, 2304} << 1 << true;
        QTest::newRow("too wide") << 4097 << 2 << Rect{0, 0, 1, 1} << 1 << false;
        QTest::newRow("too high") << 2 << 2305 << Rect{0, 0, 1, 1} << 1 << false;
        QTest::newRow("no rectangle") << 16 << 2 << Rect{0, 0, 1, 1} << 0 << false;
        QTest::newRow("4096 rectangles") << 16 << 2 << Rect{0, 0, 1, 1} << 4096 << true;
        QTest::newRow("4097 rectangles") << 16 << 2 << Rect{0, 0, 1, 1} << 4097 << false;
        QTest::newRow("touches the right edge") << 16 << 2 << Rect{10, 0, 6, 1} << 1 << true;
        QTest::newRow("passes the right edge") << 16 << 2 << Rect{11, 0, 6, 1} << 1 << false;
        QTest::newRow("passes the bottom") << 16 << 2 << Rect{0, 1, 1, 2} << 1 << false;
        QTest::newRow("no width") << 16 << 2 << Rect{0, 0, 0, 1} << 1 << false;
        QTest::newRow("left of the picture") << 16 << 2 << Rect{-1, 0, 1, 1} << 1 << false;
    }
    void refusals()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(Rect, rect);
        QFETCH(int, rectCount);
        QFETCH(bool, packs);
        const std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3, 9);
        const std::vector<Rect> rects(std::size_t(rectCount), rect);
        const QByteArray packed = packPicture(width, height, pixels, rects);
        QCOMPARE(!packed.isEmpty(), packs);
        if (packs) {
            Picture kept{width, height, std::vector<std::uint8_t>(pixels.size(), 0)};
            QVERIFY(!paintPackedPicture(packed, kept));
        }
    }

    void pixelCountMustMatch()
    {
        const std::vector<std::uint8_t> pixels(4 * 4 * 3 - 1, 0);
        const std::vector<Rect> whole{{0, 0, 4, 4}};
        QVERIFY(packPicture(4, 4, pixels, whole).isEmpty());
    }

    void changesPaintInOrder()
    {
        const Picture source = counting(37, 23);
        const std::vector<Rect> rects{{0, 0, 37, 23}, {5, 3, 10, 7}, {8, 5, 29, 18}, {36, 22, 1, 1}};
        Picture kept = counting(37, 23);
        for (auto& byte : kept.pixels)
            byte = std::uint8_t(~byte);
        QVERIFY(!paintPackedPicture(pack(source, rects), kept));
        QCOMPARE(kept, source);

        // Overlapping rectangles from two pictures: the later one wins where they meet.
        Picture other = source;
        for (auto& byte : other.pixels)
            byte = 1;
        QByteArray first = pack(source, {{0, 0, 10, 10}});
        QVERIFY(!paintPackedPicture(first, kept));
        QVERIFY(!paintPackedPicture(pack(other, {{5, 5, 10, 10}}), kept));
        QCOMPARE(kept.pixels[(6 * 37 + 6) * 3], std::uint8_t(1));
        QCOMPARE(kept.pixels[(4 * 37 + 4) * 3], source.pixels[(4 * 37 + 4) * 3]);
    }

    // A buffer handed back is written again only while nobody else holds it: a packed picture
    // somebody still reads keeps its bytes.
    void reusedBufferOnlyWhenNobodyHoldsIt()
    {
        const Picture source = counting(16, 8);
        const std::vector<Rect> rects{{2, 1, 5, 4}};
        const QByteArray wanted = pack(source, rects);
        QByteArray first = pack(source, {{0, 0, 16, 8}});
        const char* buffer = first.constData();
        QByteArray again = packPicture(16, 8, source.pixels, rects, std::move(first));
        QCOMPARE(again, wanted);
        QCOMPARE(again.constData(), buffer);

        const QByteArray held = again;
        const QByteArray heldBytes(held.constData(), held.size());
        const Picture other = counting(16, 8);
        const std::vector<Rect> corner{{0, 0, 1, 1}};
        QByteArray fresh = packPicture(16, 8, other.pixels, corner, again);
        QVERIFY(fresh.constData() != held.constData());
        QCOMPARE(held, heldBytes);

        // Too small a buffer is not grown in place.
        QByteArray small = pack(source, {{0, 0, 1, 1}});
        QCOMPARE(packPicture(16, 8, source.pixels, rects, std::move(small)), wanted);
    }

    void readerRefusesWhatIsNotPacked()
    {
        const Picture source = counting(8, 4);
        const QByteArray whole = pack(source, {{0, 0, 8, 4}});
        const QByteArray change = pack(source, {{1, 1, 2, 2}});
        Picture kept = counting(8, 4);
        const Picture before = kept;
        QVERIFY(paintPackedPicture(QByteArray(whole + 'x'), kept));
        QVERIFY(paintPackedPicture(whole.left(whole.size() - 1), kept));
        QByteArray reserved = whole;
        reserved[10] = 1;
        QVERIFY(paintPackedPicture(reserved, kept));
        QByteArray magic = whole;
        magic[0] = 'X';
        QVERIFY(paintPackedPicture(magic, kept));
        QCOMPARE(kept, before);

        // A still takes only a whole picture; a kept picture takes changes of its own size.
        QCOMPARE(paintPackedPicture(change, kept, true)->messageText(),
                 QStringLiteral("What came is not a whole screen: a still is the whole of one."));
        Picture smaller = counting(4, 4);
        QVERIFY(paintPackedPicture(change, smaller));
        QVERIFY(!paintPackedPicture(whole, smaller));
        QCOMPARE(smaller, source);
    }

    void shrinking_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("target");
        QTest::addColumn<QSize>("size");
        QTest::newRow("full HD to a card") << 1920 << 1080 << 640 << QSize(640, 360);
        QTest::newRow("a line to three") << 1000 << 1 << 3 << QSize(3, 1);
        QTest::newRow("same width") << 7 << 5 << 7 << QSize(7, 5);
        QTest::newRow("wider than the picture") << 7 << 5 << 8 << QSize(0, 0);
        QTest::newRow("to nothing") << 7 << 5 << 0 << QSize(0, 0);
    }
    void shrinking()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, target);
        QFETCH(QSize, size);
        const Picture source = counting(width, height);
        const Picture shrunk = shrinkPicture(width, height, source.pixels, target);
        QCOMPARE(QSize(shrunk.width, shrunk.height), size);
        QCOMPARE(shrunk.pixels.size(), std::size_t(size.width()) * size.height() * 3);
        if (target == width)
            QCOMPARE(shrunk, source);
    }

    void shrinkingAveragesBoxesHalfUp()
    {
        // 3 x 1 to 2: boxes of one and two columns; (0 + 1) / 2 rounds up to 1.
        const Picture shrunk = shrinkPicture(3, 1, std::vector<std::uint8_t>{10, 20, 30, 0, 0, 0, 1, 1, 1}, 2);
        QCOMPARE(shrunk.pixels, (std::vector<std::uint8_t>{10, 20, 30, 1, 1, 1}));
    }
};

QTEST_GUILESS_MAIN(PackPictureTest)
#include "tst_pack_picture.moc"
