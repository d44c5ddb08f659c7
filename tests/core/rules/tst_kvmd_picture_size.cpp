#include "core/rules/kvmd_picture_size.h"

#include <QTest>

using zorv::core::pngSize;

namespace {

QByteArray png(QByteArray width, QByteArray height)
{
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + width + height;
}

QByteArray jpeg(const QByteArray& markers) { return QByteArray("\xFF\xD8", 2) + markers; }

QByteArray frame(char marker, int width, int height)
{
    QByteArray bytes("\xFF", 1);
    bytes.append(marker).append("\x00\x11\x08", 3);
    bytes.append(char(height >> 8)).append(char(height)).append(char(width >> 8)).append(char(width));
    return bytes + QByteArray(9, '\0');
}

} // namespace

class KvmdPictureSizeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size"); // an invalid size: none
        const QSize none(-1, -1);
        QTest::newRow("png") << png(QByteArray("\0\0\x07\x80", 4), QByteArray("\0\0\x04\x38", 4)) << QSize(1920, 1080);
        QTest::newRow("png of zero width") << png(QByteArray(4, '\0'), QByteArray("\0\0\0\x01", 4)) << QSize(0, 1);
        QTest::newRow("png of the largest width")
            << png(QByteArray(4, '\xFF'), QByteArray("\0\0\0\x01", 4)) << QSize(2147483647, 1);
        QTest::newRow("png of 23 bytes") << png("\0\0\0\x01", "\0\0\0") << none;
        QTest::newRow("png without IHDR") << png("\0\0\0\x01", "\0\0\0\x01").replace("IHDR", "IDAT") << none;
        QTest::newRow("baseline jpeg") << jpeg(frame('\xC0', 640, 480)) << QSize(640, 480);
        QTest::newRow("progressive jpeg after other segments")
            << jpeg(QByteArray("\xFF\xE0\x00\x04" "ab" "\xFF\xFF\xFF\xDB\x00\x02", 12) + frame('\xC2', 1920, 1080))
            << QSize(1920, 1080);
        QTest::newRow("markers without a length")
            << jpeg(QByteArray("\xFF\x01\xFF\xD0", 4) + frame('\xC1', 3, 2)) << QSize(3, 2);
        QTest::newRow("a huffman table is no frame")
            << jpeg(QByteArray("\xFF\xC4\x00\x02", 4) + frame('\xC0', 8, 8)) << QSize(8, 8);
        QTest::newRow("a segment length of 1") << jpeg(QByteArray("\xFF\xE0\x00\x01", 4) + frame('\xC0', 8, 8)) << none;
        QTest::newRow("not a marker") << jpeg(QByteArray("\x00\xC0", 2) + frame('\xC0', 8, 8)) << none;
        QTest::newRow("a segment past the end") << jpeg(QByteArray("\xFF\xE0\x7F\xFF", 4) + frame('\xC0', 8, 8)) << none;
        QTest::newRow("10 bytes") << jpeg(QByteArray("\xFF\xC0\x00\x11\x08\x00\x01\x00", 8)) << none;
        QTest::newRow("2000 fill bytes") << jpeg(QByteArray(2000, '\xFF') + frame('\xC0', 8, 8)) << none;
        QTest::newRow("1998 fill bytes") << jpeg(QByteArray(1998, '\xFF') + frame('\xC0', 8, 8)) << QSize(8, 8);
        QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00\x00\x00", 15) << none;
        QTest::newRow("empty") << QByteArray() << none;
    }

    void sizes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const std::optional<QSize> read = pngSize(bytes);
        QCOMPARE(read.value_or(QSize(-1, -1)), size);
    }
};

QTEST_GUILESS_MAIN(KvmdPictureSizeTest)
#include "tst_kvmd_picture_size.moc"
