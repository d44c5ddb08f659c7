#include "ui/live/picture_geometry.h"

#include <QTest>

using namespace zorv::ui;

class TestPictureGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void zooms_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<double>("scale");
        QTest::newRow("fit") << "fit" << 0.0;
        QTest::newRow("Fit") << "Fit" << 0.0;
        QTest::newRow("not a choice") << "60" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("50") << "50" << 0.5;
        QTest::newRow("140") << "140" << 1.4;
        QTest::newRow("200") << "200" << 2.0;
    }
    void zooms()
    {
        QFETCH(QString, choice);
        QFETCH(double, scale);
        QCOMPARE(zoomOf(choice), scale);
    }

    void places_data()
    {
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QPointF>("scrolled");
        QTest::addColumn<QRectF>("place");
        QTest::newRow("fitted") << QSizeF(1000, 1000) << QSize(1920, 1080) << 0.0 << 1.0 << QPointF()
                                << QRectF(0, 218.75, 1000, 562.5);
        QTest::newRow("scale 1 at ratio 2") << QSizeF(1000, 1000) << QSize(1920, 1080) << 1.0 << 2.0 << QPointF()
                                            << QRectF(20, 230, 960, 540);
        QTest::newRow("1.5 rounds up") << QSizeF(100, 100) << QSize(3, 3) << 0.5 << 1.0 << QPointF() << QRectF(49, 49, 2, 2);
        QTest::newRow("never below one pixel") << QSizeF(100, 100) << QSize(1, 1) << 0.1 << 1.0 << QPointF()
                                               << QRectF(49.5, 49.5, 1, 1);
        QTest::newRow("scrolled past the far edge") << QSizeF(1000, 1000) << QSize(1500, 100) << 2.0 << 1.0
                                                    << QPointF(5000, 0) << QRectF(-2000, 400, 3000, 200);
        QTest::newRow("scrolled before the start") << QSizeF(1000, 1000) << QSize(1500, 100) << 2.0 << 1.0
                                                   << QPointF(-10, 0) << QRectF(0, 400, 3000, 200);
        QTest::newRow("view of width 0") << QSizeF(0, 100) << QSize(10, 10) << 0.0 << 1.0 << QPointF() << QRectF();
        QTest::newRow("picture of height 0") << QSizeF(100, 100) << QSize(10, 0) << 0.0 << 1.0 << QPointF() << QRectF();
        QTest::newRow("ratio 0 at a scale") << QSizeF(100, 100) << QSize(10, 10) << 1.0 << 0.0 << QPointF() << QRectF();
    }
    void places()
    {
        QFETCH(QSizeF, view);
        QFETCH(QSize, picture);
        QFETCH(double, scale);
        QFETCH(double, ratio);
        QFETCH(QPointF, scrolled);
        QFETCH(QRectF, place);
        QCOMPARE(fitPicture(view, picture, scale, ratio, scrolled), place);
    }

    void points()
    {
        QCOMPARE(pointInPicture(5, 5, QRectF()), std::make_pair(-1.0, -1.0));
        const QRectF picture(10, 20, 100, 50);
        QCOMPARE(pointInPicture(10, 20, picture), std::make_pair(0.0, 0.0));
        QCOMPARE(pointInPicture(110, 70, picture), std::make_pair(1.0, 1.0));
        QCOMPARE(pointInPicture(0, 95, picture), std::make_pair(-0.1, 1.5));
    }
};

QTEST_GUILESS_MAIN(TestPictureGeometry)
#include "tst_picture_geometry.moc"
