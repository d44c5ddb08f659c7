// The scaling of a screen picture on the decode thread, pixel for pixel against the plain
// linear blend it stands for, in the widest steps this processor takes and in the narrower ones.
#include "engine/painted_picture.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using namespace zorv;

Q_DECLARE_METATYPE(zorv::engine::ScaleSteps)

namespace {

// Every pixel of a picture different, its fourth byte too (it is not looked at).
QImage noise(QSize size, std::uint32_t seed)
{
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = state;
        }
    }
    return image;
}

// The pixel of `in` scaled to `to` at (x, y), written out plainly: each axis reads the two
// source pixels around the pixel's centre with the second's share rounded to 1/256, the rows
// blended across first, channel by channel, each blend's sum dropped to whole units.
std::uint32_t reference(const QImage& in, QSize to, int x, int y)
{
    const auto tap = [](int from, int size, int i, int& low, int& high, int& weight) {
        const double at = std::clamp((i + 0.5) * (double(from) / size) - 0.5, 0.0, double(from - 1));
        low = int(at);
        high = std::min(low + 1, from - 1);
        weight = int(std::lround((at - low) * 256));
    };
    int x0, x1, wx, y0, y1, wy;
    tap(in.width(), to.width(), x, x0, x1, wx);
    tap(in.height(), to.height(), y, y0, y1, wy);
    const auto channel = [](std::uint32_t p, int c) { return int(p >> (8 * c) & 0xff); };
    const auto at = [&](int px, int py) { return reinterpret_cast<const std::uint32_t*>(in.constScanLine(py))[px]; };
    std::uint32_t out = 0xff000000u;
    for (int c = 0; c < 3; ++c) {
        const int upper = (channel(at(x0, y0), c) * (256 - wx) + channel(at(x1, y0), c) * wx) >> 8;
        const int lower = (channel(at(x0, y1), c) * (256 - wx) + channel(at(x1, y1), c) * wx) >> 8;
        out |= std::uint32_t((upper * (256 - wy) + lower * wy) >> 8) << (8 * c);
    }
    return out;
}

} // namespace

class TestScaledPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every pixel of the area written is the reference's, whatever the sizes and wherever the
    // area lies (its edges, widths that are no multiple of the four pixels written at once),
    // and nothing outside the area is touched.
    void scaledAreaIsTheLinearBlend_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<engine::ScaleSteps>("steps");
        struct Case {
            QByteArray name;
            QSize from, to;
            QRect area;
        };
        std::vector<Case> cases = {
            {"1080p at fit, whole", QSize(1920, 1080), QSize(1786, 1005), QRect(0, 0, 1786, 1005)},
            {"1080p at fit, a change's reach", QSize(1920, 1080), QSize(1786, 1005), QRect(649, 277, 87, 55)},
            {"the right and lower edges", QSize(1920, 1080), QSize(1786, 1005), QRect(1779, 998, 7, 7)},
            // The same size shown from another source size, after the taps of the first were kept.
            {"another screen to the same size", QSize(1800, 1000), QSize(1786, 1005), QRect(0, 0, 1786, 1005)},
            {"a card, shrunk a lot", QSize(1280, 720), QSize(301, 169), QRect(0, 0, 301, 169)},
            {"larger", QSize(640, 480), QSize(1000, 750), QRect(0, 0, 1000, 750)},
            {"larger, edges", QSize(640, 480), QSize(1001, 751), QRect(994, 744, 7, 7)},
            {"same width, fewer rows", QSize(800, 600), QSize(800, 533), QRect(3, 5, 797, 528)},
            {"one pixel wide", QSize(1, 50), QSize(3, 77), QRect(0, 0, 3, 77)},
            {"two pixels wide", QSize(2, 2), QSize(9, 9), QRect(0, 0, 9, 9)},
            {"one row", QSize(333, 1), QSize(101, 5), QRect(0, 0, 101, 5)},
        };
        // Widths on either side of the four and eight pixels written at once.
        for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17})
            cases.push_back({"an area " + QByteArray::number(w) + " wide", QSize(97, 61), QSize(71, 45), QRect(13, 7, w, 9)});
        for (const Case& c : cases) {
            QTest::addRow("%s, widest steps", c.name.constData()) << c.from << c.to << c.area << engine::ScaleSteps::widest;
            QTest::addRow("%s, narrow steps", c.name.constData()) << c.from << c.to << c.area << engine::ScaleSteps::narrow;
        }
    }
    void scaledAreaIsTheLinearBlend()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(QRect, area);
        QFETCH(engine::ScaleSteps, steps);
        const QImage in = noise(from, std::uint32_t(from.width() * 31 + to.width()));
        QImage out = engine::alignedImage(to.width(), to.height());
        out.fill(0xff345678u);
        engine::scaleArea(in, out, area, steps);
        int wrong = 0;
        QString first;
        for (int y = 0; y < to.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(out.constScanLine(y));
            for (int x = 0; x < to.width(); ++x) {
                const std::uint32_t wanted = area.contains(x, y) ? reference(in, to, x, y) : 0xff345678u;
                if (row[x] != wanted && wrong++ == 0)
                    first = QStringLiteral("(%1, %2): %3, not %4").arg(x).arg(y).arg(row[x], 8, 16).arg(wanted, 8, 16);
            }
        }
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels wrong, the first at %2").arg(wrong).arg(first)));
    }

    // A thread that scales pictures of a few sizes by turns keeps the last sizes' taps: a
    // picture whose width's taps are kept but whose height's are not is still scaled across by
    // its own, although the height's take the place the width's were kept in.
    void eachAxisKeepsItsTapsWhileTheOtherIsMade()
    {
        const QImage first = noise({64, 48}, 1), second = noise({30, 20}, 2), third = noise({64, 90}, 3);
        QImage out = engine::alignedImage(40, 40), scrap = engine::alignedImage(20, 10);
        std::thread([&] {
            engine::scaleArea(first, out, out.rect());
            engine::scaleArea(second, scrap, scrap.rect());
            engine::scaleArea(third, out, out.rect());
        }).join();
        int wrong = 0;
        for (int y = 0; y < 40; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(out.constScanLine(y));
            for (int x = 0; x < 40; ++x)
                wrong += row[x] != reference(third, {40, 40}, x, y) ? 1 : 0;
        }
        QCOMPARE(wrong, 0);
    }
};

QTEST_APPLESS_MAIN(TestScaledPicture)
#include "tst_scaled_picture.moc"
