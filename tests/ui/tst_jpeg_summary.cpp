#include "core/alerts/screen_watch_summary.h"
#include "ui/jpeg_summary.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using zorv::ui::jpegSummary;

namespace {

QByteArray encoded(const QImage& image, const char* format = "JPEG", int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A 1920 x 1080 screen of soft bands; each cell is 30 x 30 pixels.
QImage screen()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x / 16, 60 + y / 8, 120));
    return image;
}

// Paints one 16 x 16 block, whole JPEG units, inside the cell (column, row) of the grid.
void paintCell(QImage& image, int column, int row)
{
    const int left = (column * 30 + 15) / 16 * 16;
    const int top = (row * 30 + 15) / 16 * 16;
    for (int y = top; y < top + 16; ++y)
        for (int x = left; x < left + 16; ++x)
            image.setPixel(x, y, qRgb(250, 250, 250));
}

} // namespace

class JpegSummaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changedCellsTellAChangedScreen_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<bool>("differ");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("one") << 1 << false;
        QTest::newRow("two") << 2 << true;
        QTest::newRow("many") << 300 << true;
    }

    void changedCellsTellAChangedScreen()
    {
        QFETCH(int, cells);
        QFETCH(bool, differ);
        const QImage before = screen();
        QImage after = before;
        for (int i = 0; i < cells; ++i)
            paintCell(after, (i * 7) % 64, (i * 7) / 64 * 5 % 36);
        const std::optional<QByteArray> one = jpegSummary(encoded(before));
        const std::optional<QByteArray> other = jpegSummary(encoded(after));
        QVERIFY(one && other);
        QCOMPARE(one->size(), 2304);
        QCOMPARE(zorv::core::summariesDiffer(*other, *one), differ);
    }

    void theSummaryIsTheMeanOfEachCell()
    {
        QImage image(640, 360, QImage::Format_RGB32);
        image.fill(qRgb(200, 100, 0));
        const std::optional<QByteArray> summary = jpegSummary(encoded(image, "JPEG", 100));
        QVERIFY(summary);
        for (char cell : *summary)
            QVERIFY(qAbs(int(uchar(cell)) - 100) <= 2);
        QVERIFY(jpegSummary(encoded(image.convertToFormat(QImage::Format_Grayscale8))));
    }

    void onlyJpegsOfAtMostFourKAreSummarized_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QImage small(64, 36, QImage::Format_RGB32);
        small.fill(Qt::gray);
        QImage large(4000, 3000, QImage::Format_RGB32);
        large.fill(Qt::gray);
        QTest::newRow("png") << encoded(small, "PNG");
        QTest::newRow("4000 x 3000") << encoded(large);
        QTest::newRow("cut after its header") << encoded(small).left(200);
        QTest::newRow("empty") << QByteArray();
    }

    void onlyJpegsOfAtMostFourKAreSummarized()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(jpegSummary(bytes), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(JpegSummaryTest)
#include "tst_jpeg_summary.moc"
