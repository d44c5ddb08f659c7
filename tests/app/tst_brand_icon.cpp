#include "ui/shell/brand_icon.h"

#include <QColor>
#include <QGuiApplication>
#include <QTest>

using zorv::ui::brandIcon;

class BrandIconTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tinySizesGiveOnePixel_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("negative") << -5;
    }

    void tinySizesGiveOnePixel()
    {
        QFETCH(int, size);
        const QImage image = brandIcon(size, 0);
        QCOMPARE(image.size(), QSize(1, 1));
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    }

    void theMarkIsDrawn()
    {
        const QImage image = brandIcon(64, 0);
        QCOMPARE(image.size(), QSize(64, 64));
        int drawn = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(drawn > 64 * 64 / 8, qPrintable(QString::number(drawn)));
    }

    void theBadgeSitsInTheLowerRightCorner_data()
    {
        QTest::addColumn<int>("badge");
        QTest::addColumn<QColor>("dot");
        QTest::newRow("red") << 2 << QColor(0xef, 0x44, 0x44);
        QTest::newRow("amber") << 1 << QColor(0xf5, 0x9e, 0x0b);
        QTest::newRow("any other") << 7 << QColor(0xf5, 0x9e, 0x0b);
    }

    void theBadgeSitsInTheLowerRightCorner()
    {
        QFETCH(int, badge);
        QFETCH(QColor, dot);
        const QImage image = brandIcon(160, badge);
        QCOMPARE(QColor(image.pixel(115, 115)), dot);
        // The ring reaches the right and bottom edges.
        QCOMPARE(QColor(image.pixel(156, 115)), QColor(0x13, 0x18, 0x22));
        QCOMPARE(QColor(image.pixel(115, 156)), QColor(0x13, 0x18, 0x22));
        QVERIFY(qAlpha(image.pixel(159, 115)) > 0);
    }
};

QTEST_MAIN(BrandIconTest)
#include "tst_brand_icon.moc"
