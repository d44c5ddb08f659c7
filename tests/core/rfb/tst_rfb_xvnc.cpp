// test-links: x11
#include "core/rfb/jpeg_pixels.h"
#include "core/rfb/pack_picture.h"
#include "core/rfb/packed_picture_read.h"
#include "base/result.h"
#include "rfb_session.h"
#include "support/xvnc_peer.h"

#include <QTest>

#include <cstdlib>

using zorv::bmc::aspeed::Picture;
using zorv::rfb::Options;
using zorv::test::XvncPeer;

namespace {

// A desktop-like picture: flat panels with edges (solid and palette tiles), a soft gradient
// (Tight's gradient filter, JPEG) and a noisy photo-like area (raw tiles).
void desktop(int x, int y, std::uint8_t* rgb)
{
    if (y < 120) {
        const bool edge = (x / 37 + y / 23) % 5 == 0;
        rgb[0] = edge ? 250 : 40;
        rgb[1] = edge ? 250 : std::uint8_t(60 + (x / 90) * 20);
        rgb[2] = edge ? 250 : 140;
    } else if (x < 300) {
        rgb[0] = std::uint8_t(x * 255 / 300);
        rgb[1] = std::uint8_t((y - 120) % 256);
        rgb[2] = std::uint8_t((x + y) / 4);
    } else {
        std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
        h = (h ^ (h >> 13)) * 1274126177u;
        rgb[0] = std::uint8_t(h);
        rgb[1] = std::uint8_t(h >> 8);
        rgb[2] = std::uint8_t(h >> 16);
    }
}

// The mean and largest difference of one channel value between two pictures of one size.
std::pair<double, int> difference(const Picture& a, const Picture& b)
{
    double sum = 0;
    int most = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        sum += d;
        most = std::max(most, d);
    }
    return {a.pixels.empty() ? 0 : sum / double(a.pixels.size()), most};
}

Options optionsFor(std::vector<std::int32_t> encodings, int plainOnly, bool jpeg)
{
    Options options;
    options.encodings = std::move(encodings);
    options.plainOnly = plainOnly;
    options.securityTypes = {1, 2};
    if (jpeg) {
        auto pixels = std::make_shared<zorv::core::JpegPixels>();
        options.jpeg = [pixels](std::span<const std::uint8_t> bytes, int w, int h, std::uint8_t* into, std::size_t pitch) {
            return pixels->decodeInto(bytes, w, h, into, pitch);
        };
    }
    return options;
}

const std::vector<std::int32_t> everything{7, 16, 5, 1, 0, -223, -24};

} // namespace

class RfbXvncTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheScreen_data()
    {
        QTest::addColumn<std::vector<std::int32_t>>("encodings");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("plainOnly");
        QTest::addColumn<bool>("jpeg");
        QTest::newRow("raw") << std::vector<std::int32_t>{0} << 24 << 0 << false;
        QTest::newRow("copyrect") << std::vector<std::int32_t>{1} << 24 << 0 << false;
        QTest::newRow("hextile") << std::vector<std::int32_t>{5, 1} << 24 << 0 << false;
        QTest::newRow("zrle") << std::vector<std::int32_t>{16, 1} << 24 << 0 << false;
        QTest::newRow("tight") << std::vector<std::int32_t>{7, 1} << 24 << 0 << false;
        QTest::newRow("tight with jpeg") << everything << 24 << 0 << true;
        QTest::newRow("raw at 16 bits") << std::vector<std::int32_t>{0, 1} << 16 << 1 << false;
        QTest::newRow("every encoding asked at 16 bits") << everything << 16 << 1 << false;
    }
    void showsTheScreen()
    {
        QFETCH(std::vector<std::int32_t>, encodings);
        QFETCH(int, depth);
        QFETCH(int, plainOnly);
        QFETCH(bool, jpeg);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(800, 600, depth), qPrintable(xvnc.trouble()));
        xvnc.draw(0, 0, 800, 600, desktop);

        RfbSession session(xvnc.port(), optionsFor(encodings, plainOnly, jpeg), {},
                           QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels >= 1, 20000);
        QVERIFY2(!session.error, session.error ? session.error->message.c_str() : "");
        QCOMPARE(session.picture.width, 800);

        // A window moved and a new drawing on top: copies and changes arrive as an update.
        xvnc.copyArea(320, 130, 200, 150, 40, 200);
        xvnc.draw(500, 400, 120, 90, [](int x, int y, std::uint8_t* rgb) {
            rgb[0] = std::uint8_t(x * 3);
            rgb[1] = 200;
            rgb[2] = std::uint8_t(y);
        });
        const Picture expected = xvnc.grab();
        const std::uint64_t before = session.updatesWithPixels;
        session.ask(true);
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels > before, 20000);
        QVERIFY2(!session.error, session.error ? session.error->message.c_str() : "");
        // The server may split its answer over more than one update.
        for (int more = 0; more < 5 && session.picture != expected; ++more) {
            const std::uint64_t seen = session.updates;
            session.ask(true);
            QTRY_VERIFY_WITH_TIMEOUT(session.updates > seen, 20000);
        }
        const auto [mean, most] = difference(session.picture, expected);
        if (jpeg) {
            qInfo("Tight JPEG against the grab: mean difference %.2f, largest %d", mean, most);
            QVERIFY(mean < 6.0);
        } else {
            QCOMPARE(most, 0);
        }
    }

    void smallScreensWithEdgeTiles_data() { showsTheScreen_data(); }
    void smallScreensWithEdgeTiles()
    {
        // 97 x 61: every encoding's last tiles and rows are partial.
        QFETCH(std::vector<std::int32_t>, encodings);
        QFETCH(int, depth);
        QFETCH(int, plainOnly);
        QFETCH(bool, jpeg);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(97, 61, depth), qPrintable(xvnc.trouble()));
        xvnc.draw(0, 0, 97, 61, [](int x, int y, std::uint8_t* rgb) { desktop(x * 7, y * 3, rgb); });
        const Picture expected = xvnc.grab();
        RfbSession session(xvnc.port(), optionsFor(encodings, plainOnly, jpeg), {},
                           QStringLiteral("small-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels >= 1, 20000);
        QVERIFY2(!session.error, session.error ? session.error->message.c_str() : "");
        const auto [mean, most] = difference(session.picture, expected);
        QVERIFY(jpeg ? mean < 8.0 : most == 0);
    }

    void signsInWithThePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::newRow("right") << "s3cret pw" << QString();
        QTest::newRow("wrong") << "not it" << "auth";
        QTest::newRow("none saved") << QString() << "no_password";
        // Only the first eight bytes of a password count.
        QTest::newRow("longer with the same first eight") << "s3cret pwXYZ" << QString();
    }
    void signsInWithThePassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, code);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24, QStringLiteral("s3cret pw")), qPrintable(xvnc.trouble()));
        RfbSession session(xvnc.port(), optionsFor(everything, 0, false), password,
                           QStringLiteral("vncauth-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels >= 1, 20000);
        if (code.isEmpty()) {
            QVERIFY(!session.error);
            QVERIFY(session.passwordUsed);
            QVERIFY(session.name.contains(xvnc.display()) || !session.name.isEmpty());
        } else {
            QCOMPARE(QString::fromStdString(session.error->code), code);
            QVERIFY(!session.error->message.empty());
        }
    }

    // Screens wider or taller than a packed picture come shrunk to the largest size it holds,
    // and only what changed is shrunk again: the picture handed over is the whole screen's
    // shrinking, pixel for pixel. A screen that fits comes whole.
    void wideScreensFillThePackedPicture_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("shownWidth");
        QTest::addColumn<int>("shownHeight");
        QTest::newRow("5120 x 1440") << 5120 << 1440 << 4096 << 1152;
        QTest::newRow("3840 x 2160") << 3840 << 2160 << 3840 << 2160;
    }
    void wideScreensFillThePackedPicture()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, shownWidth);
        QFETCH(int, shownHeight);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(width, height, 24), qPrintable(xvnc.trouble()));
        xvnc.draw(0, 0, width, height, [](int x, int y, std::uint8_t* rgb) { desktop(x % 1500, y % 900, rgb); });
        RfbSession session(xvnc.port(), optionsFor(everything, 0, false));
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels >= 1, 30000);
        QVERIFY(!session.error);
        QCOMPARE(session.width, width);
        QCOMPARE(session.picture.width, shownWidth);
        QCOMPARE(session.picture.height, shownHeight);

        // A small change far from the corner.
        xvnc.draw(width - 700, 300, 333, 111, [](int x, int y, std::uint8_t* rgb) {
            rgb[0] = std::uint8_t(x * 7);
            rgb[1] = std::uint8_t(y * 3);
            rgb[2] = std::uint8_t(x ^ y);
        });
        const Picture grabbed = xvnc.grab();
        const Picture expected = shownWidth == width
            ? grabbed : zorv::core::shrinkPicture(width, height, grabbed.pixels, shownWidth);
        for (int more = 0; more < 5 && session.picture != expected; ++more) {
            const std::uint64_t seen = session.updates;
            session.ask(true);
            QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updates > seen, 20000);
        }
        QVERIFY(!session.error);
        QVERIFY(session.picture == expected);

        // A card's still as wide as the picture allows.
        session.askPicture(5000, 3);
        QTRY_COMPARE_WITH_TIMEOUT(session.pictures.size(), std::size_t(1), 20000);
        Picture still;
        QVERIFY(!zorv::core::paintPackedPicture(session.pictures[0].second, still, true));
        QCOMPARE(still.width, shownWidth);
        QCOMPARE(still.height, shownHeight);
    }

    void largerScreensAreShownShrunkToFit()
    {
        // 3840 x 2400 is more than a packed picture holds: its pictures come shrunk to fit.
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(3840, 2400, 24), qPrintable(xvnc.trouble()));
        xvnc.draw(0, 0, 3840, 2400, [](int x, int y, std::uint8_t* rgb) {
            rgb[0] = x < 1920 ? 255 : 0;
            rgb[1] = y < 1200 ? 255 : 0;
            rgb[2] = 80;
        });
        RfbSession session(xvnc.port(), optionsFor(everything, 0, false));
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels >= 1, 30000);
        QVERIFY(!session.error);
        QCOMPARE(session.width, 3840);
        session.askPicture(5000, 7);
        QTRY_COMPARE_WITH_TIMEOUT(session.pictures.size(), std::size_t(1), 20000);
        QCOMPARE(session.pictures[0].first, std::int64_t(7));
        Picture shown;
        QVERIFY(!zorv::core::paintPackedPicture(session.pictures[0].second, shown, true));
        QVERIFY(shown.width <= 4096 && shown.height <= 2304);
        QVERIFY(shown.width >= 1000);
        QCOMPARE((shown.width * 2400 + 1920) / 3840, shown.height);
        // Top left is red and green, bottom right blue alone.
        QCOMPARE(int(shown.pixels[0]), 255);
        QCOMPARE(int(shown.pixels[1]), 255);
        QCOMPARE(int(shown.pixels[shown.pixels.size() - 3]), 0);
        QCOMPARE(int(shown.pixels[shown.pixels.size() - 1]), 80);
    }
};

QTEST_GUILESS_MAIN(RfbXvncTest)
#include "tst_rfb_xvnc.moc"
