#pragma once

#include "base/result.h"
#include "core/rfb/jpeg_pixels.h"
#include "rfb_session.h"
#include "support/xvnc_peer.h"

#include <QTest>

#include <memory>
#include <vector>

// A busy desktop kept asking as fast as the reader lets: a flat animation (glxgears) or a
// noisy one on a 1080p Xvnc that the test program starts once. The session stays open, the
// reader's pace at most delays the next request, and the updates keep coming (counted, not
// timed). A program takes one encoding the client offers, on both desktops.
namespace busy_desktop {

struct Encoding {
    const char* name;
    std::vector<std::int32_t> offered;
    bool jpeg;
};

inline void addRows(const Encoding& encoding)
{
    QTest::addColumn<bool>("noisy");
    QTest::addColumn<std::vector<std::int32_t>>("encodings");
    QTest::addColumn<bool>("jpeg");
    for (const bool noisy : {true, false})
        QTest::addRow("%s, %s", noisy ? "noisy" : "flat", encoding.name) << noisy << encoding.offered << encoding.jpeg;
}

inline void startDesktop(zorv::test::XvncPeer& xvnc)
{
    QVERIFY2(xvnc.start(1920, 1080, 24), qPrintable(xvnc.trouble()));
}

// The row's desktop on the program's Xvnc, asked for until 150 more updates with pixels came.
inline void staysOpen(zorv::test::XvncPeer& xvnc)
{
    QFETCH(bool, noisy);
    QFETCH(std::vector<std::int32_t>, encodings);
    QFETCH(bool, jpeg);
    zorv::test::XvncAnimation animation(xvnc.display(), noisy ? zorv::test::XvncAnimation::Noisy
                                                              : zorv::test::XvncAnimation::Flat);
    zorv::rfb::Options options;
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

} // namespace busy_desktop
