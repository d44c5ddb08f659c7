// test-links: x11
#include "base/result.h"
#include "core/rfb/jpeg_pixels.h"
#include "rfb_session.h"
#include "support/xvnc_peer.h"

#include <QTest>

using zorv::rfb::Options;
using zorv::test::XvncPeer;

class RfbBusyDesktopsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A busy desktop kept asking as fast as the reader lets: a flat animation (glxgears) and
    // a noisy one, in every encoding a server picks. The session stays open, the reader's
    // pace at most delays the next request, and the updates keep coming (counted, not timed).
    void busyDesktopsStayOpen_data()
    {
        QTest::addColumn<bool>("noisy");
        QTest::addColumn<std::vector<std::int32_t>>("encodings");
        QTest::addColumn<bool>("jpeg");
        for (const bool noisy : {true, false}) {
            const char* kind = noisy ? "noisy" : "flat";
            QTest::addRow("%s, tight with jpeg", kind) << noisy << std::vector<std::int32_t>{7, 1, -223, -24} << true;
            QTest::addRow("%s, tight", kind) << noisy << std::vector<std::int32_t>{7, 1, -223} << false;
            QTest::addRow("%s, zrle", kind) << noisy << std::vector<std::int32_t>{16, 1, -223} << false;
            QTest::addRow("%s, hextile", kind) << noisy << std::vector<std::int32_t>{5, 1, -223} << false;
        }
    }
    void busyDesktopsStayOpen()
    {
        QFETCH(bool, noisy);
        QFETCH(std::vector<std::int32_t>, encodings);
        QFETCH(bool, jpeg);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(1920, 1080, 24), qPrintable(xvnc.trouble()));
        zorv::test::XvncAnimation animation(xvnc.display(), noisy ? zorv::test::XvncAnimation::Noisy
                                                                  : zorv::test::XvncAnimation::Flat);
        Options options;
        options.encodings = encodings;
        if (jpeg) {
            auto pixels = std::make_shared<zorv::core::JpegPixels>();
            options.jpeg = [pixels](std::span<const std::uint8_t> bytes, int w, int h, std::uint8_t* into, std::size_t pitch) {
                return pixels->decodeInto(bytes, w, h, into, pitch);
            };
        }
        options.unaskedUpdates = 2;
        RfbSession session(xvnc.port(), options);
        session.keepAsking();
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels >= 1, 20000);
        const std::uint64_t first = session.updatesWithPixels;
        QTRY_VERIFY_WITH_TIMEOUT(session.error || session.updatesWithPixels >= first + 150, 90000);
        QVERIFY2(!session.error, session.error ? session.error->message.c_str() : "");
        qInfo("%llu updates; the longest pace asked %lld ms", static_cast<unsigned long long>(session.updatesWithPixels),
              static_cast<long long>(session.longestWait));
    }

};

QTEST_GUILESS_MAIN(RfbBusyDesktopsTest)
#include "tst_rfb_busy_desktops.moc"
