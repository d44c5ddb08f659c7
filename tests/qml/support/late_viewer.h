#pragma once

// A JetKVM viewer that comes in the middle of a span between key pictures: a JetKVM does not
// answer a request for a key picture, so a second window beside the first, or a console shown
// again after it was hidden, has to show a picture at once from what came since the last key
// picture, and then every live picture, with nothing dropped.
#include "qml/support/spaced_devices.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <chrono>

namespace zorv::test {

// Waits until the console's picture has shown a decoded picture, and at least `count` by its
// counts (brought up to date once a second); the time it took, or -1.
inline qint64 msUntilShown(ConsoleWindow& console, double count, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limitMs) {
        if (console.picture->shown() && (count == 0 || PictureCounts::of(*console.picture).shown >= count))
            return waited.elapsed();
        QTest::qWait(5);
    }
    return -1;
}

// How far behind the fake JetKVM a picture is, in ms, by the stamp it sent it with (the
// monotonic clock's microseconds in an SEI message behind its marker); -1 without one.
inline double behindMs(const QByteArray& annexB)
{
    static const QByteArray marker("7a6f7276jetkvmlv");
    const qsizetype at = annexB.indexOf(marker);
    if (at < 0)
        return -1;
    qint64 sent = 0;
    for (qsizetype i = at + marker.size(); i < annexB.size() && annexB[i] >= '0' && annexB[i] <= '9'; ++i)
        sent = sent * 10 + (annexB[i] - '0');
    using namespace std::chrono;
    const qint64 now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    return (now - sent) / 1000.0;
}

// Pictures a live hands within this much of their sending are live: a few pictures' time.
constexpr double liveWithinMs = 150;

// The columns of the rows lateViewerShowsAtOnce reads: the clip comes round to its first key
// picture every `seconds`, a key picture every `keyEvery` pictures (0: the first alone); a
// viewer comes about two seconds in, long before the next key picture, beside the first window
// or after it was hidden.
inline void lateViewerColumns()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("keyEvery");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("beside");
}

// A test's body over such rows: the late viewer shows a picture within a few pictures' time,
// catches up to the live pictures, then shows every one of them.
inline void lateViewerShowsAtOnce()
{
    QFETCH(QString, size);
    QFETCH(int, keyEvery);
    QFETCH(int, seconds);
    QFETCH(bool, beside);
    JetKvmRig fake;
    QVERIFY2(fake.start() && fake.fresh(), qPrintable(fake.trouble()));
    QVERIFY(fake.set({{"media", QJsonObject{{"video", spacedClip(size, keyEvery, seconds)}}}}));
    auto device = fake.device();
    const std::unique_ptr<core::OwnLive> shared = device->makeLive();
    auto first = std::make_unique<ConsoleWindow>(*shared);
    first->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first->window));
    // A second and a half of pictures after the first: well inside the first span.
    QVERIFY2(msUntilShown(*first, 45, 40000) >= 0,
             qPrintable(PictureCounts::of(*first->picture).text()));
    if (!beside) {
        // Hidden: every handle let go, the connection stays.
        first.reset();
        QTest::qWait(300);
    }
    QElapsedTimer joined;
    joined.start();
    ConsoleWindow late(*shared);
    late.window.setPosition(40, 40);
    late.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&late.window));
    // Shown within a few pictures' time, not at the next key picture seconds later.
    const qint64 took = msUntilShown(late, 0, 2500);
    QVERIFY2(took >= 0 && took < 500,
             qPrintable(QStringLiteral("after %1 ms: ").arg(joined.elapsed())
                        + PictureCounts::of(*late.picture).text()));
    // Then it catches up: the pictures it is handed come within a few pictures' time of
    // their sending, as the stamps the fake put in them tell.
    core::Live* handed = late.picture->currentLive();
    QVERIFY(handed);
    double lastBehind = -1;
    int unstamped = 0;
    QObject::connect(handed, &core::Live::pictureCame, &late.window, [&](const core::Live::Picture& picture) {
        lastBehind = behindMs(picture.data);
        unstamped += lastBehind < 0 ? 1 : 0;
    });
    QElapsedTimer catching;
    catching.start();
    QVERIFY2(QTest::qWaitFor([&] { return lastBehind >= 0 && lastBehind < liveWithinMs; }, 6000),
             qPrintable(QStringLiteral("%1 ms behind after %2 ms").arg(lastBehind).arg(catching.elapsed())));
    // And past the first time its live line says the stream's rate: a window that draws with
    // OpenGL on a software rasteriser takes over 100 ms for the frame that first draws the
    // line's new glyphs, and the pictures that come meanwhile make way for newer ones.
    QVERIFY(late.console);
    const QRegularExpression saysRate(QStringLiteral("^Live \u00B7 H\\.264 .* \u00B7 [0-9]+\\.[0-9]/s"));
    QVERIFY2(QTest::qWaitFor([&] { return saysRate.match(late.console->property("liveLine").toString()).hasMatch(); },
                             6000),
             qPrintable(late.console->property("liveLine").toString()));
    PictureCounts before = nextCounts(*late.picture);
    const FramesDrawn::Sample framesBefore = late.frames.sample();
    double mostBehind = 0;
    QObject::connect(handed, &core::Live::pictureCame, &late.window,
                     [&](const core::Live::Picture&) { mostBehind = std::max(mostBehind, lastBehind); });
    QTest::qWait(1200);
    PictureCounts counted = nextCounts(*late.picture).since(before);
    counted.drawnSince(late.frames, framesBefore);
    const QString wrong = everyPictureShown(counted, 1200);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // And stays live.
    QVERIFY2(mostBehind < liveWithinMs, qPrintable(QStringLiteral("%1 ms behind").arg(mostBehind)));
    QCOMPARE(unstamped, 0);
    const PictureCounts all = PictureCounts::of(*late.picture);
    QVERIFY2(all.dropped == 0, qPrintable(QStringLiteral("shown after %1 ms; since: ").arg(took) + all.text()));
    if (first) {
        const PictureCounts firstCounts = PictureCounts::of(*first->picture);
        QVERIFY2(firstCounts.dropped == 0, qPrintable(firstCounts.text()));
    }
}

} // namespace zorv::test
