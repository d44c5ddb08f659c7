#pragma once

#include "core/support/jetkvm_rig.h"
#include "core/support/kvmd_live_rig.h"
#include "qml/support/console_window.h"
#include "qml/support/every_picture.h"

#include <QTest>

namespace zorv::test {

// A test's body over the rows of spacingRows: a fake JetKVM sends the row's clip to the
// console shown large, and every picture it sends is shown.
inline void jetKvmShowsEveryPicture()
{
    QFETCH(QString, size);
    QFETCH(int, keyEvery);
    QFETCH(int, seconds);
    QFETCH(int, watchMs);
    JetKvmRig fake;
    QVERIFY2(fake.start() && fake.fresh(), qPrintable(fake.trouble()));
    QVERIFY(fake.set({{"media", QJsonObject{{"video", spacedClip(size, keyEvery, seconds)}}}}));
    auto device = fake.device();
    const std::unique_ptr<core::OwnLive> shared = device->makeLive();
    ConsoleWindow console(*shared);
    PictureCounts counted;
    QString trouble;
    QVERIFY2(watchEveryPicture(console, watchMs, counted, trouble), qPrintable(trouble));
    const QString wrong = everyPictureShown(counted, watchMs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(counted.width, size.section(u'x', 0, 0).toDouble());
}

// The rows of a stream that loses packets on the way: one picture in `lose` loses its first
// packet (a whole picture where it fits one packet), with key pictures `keyEvery` apart, watched
// for `watchMs`.
inline void lossRows()
{
    QTest::addColumn<int>("keyEvery");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("lose");
    QTest::addColumn<int>("watchMs");
    QTest::newRow("a key picture every second, one picture in 30 lost") << 30 << 2 << 30 << 3000;
    // Broken again long before the next key picture, which may itself be lost.
    QTest::newRow("every 5 s, one in 7 lost") << 150 << 5 << 7 << 6000;
}

// The pictures a fake JetKVM sends to the console shown large while it loses packets on the
// way: those that came whole are received, every other is counted as dropped, whether it came
// broken or not at all, however long the stream stays broken.
inline void jetKvmCountsLostPictures()
{
    QFETCH(int, keyEvery);
    QFETCH(int, seconds);
    QFETCH(int, lose);
    QFETCH(int, watchMs);
    JetKvmRig fake;
    QVERIFY2(fake.start() && fake.fresh(), qPrintable(fake.trouble()));
    QJsonObject clip = spacedClip(QStringLiteral("320x240"), keyEvery, seconds);
    clip["lose"] = lose;
    QVERIFY(fake.set({{"media", QJsonObject{{"video", clip}}}}));
    auto device = fake.device();
    const std::unique_ptr<core::OwnLive> shared = device->makeLive();
    ConsoleWindow console(*shared);
    console.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console.window));
    QVERIFY2(QTest::qWaitFor([&] { return console.picture->shown(); }, 40000),
             qPrintable(PictureCounts::of(*console.picture).text()));
    nextCounts(*console.picture);
    const PictureCounts before = nextCounts(*console.picture);
    QEventLoop playing;
    QTimer::singleShot(watchMs, &playing, &QEventLoop::quit);
    playing.exec();
    const PictureCounts c = nextCounts(*console.picture).since(before);
    // The counts span whole seconds of the stream, at least those watched.
    const double sent = 30.0 * watchMs / 1000;
    QVERIFY2(c.received + c.dropped >= 0.9 * sent && c.received + c.dropped <= 1.1 * (sent + 30), qPrintable(c.text()));
    QVERIFY2(c.shown + 2 + c.replaced >= c.received, qPrintable(c.text()));
    // With a key picture every second, about half of every second's pictures come.
    if (keyEvery == 30)
        QVERIFY2(c.received >= 0.8 * c.dropped && c.received <= 1.25 * c.dropped + 2, qPrintable(c.text()));
}

// The same through a fake PiKVM's Janus service; with `askKey` the console asks for a key
// picture half-way, which the sender makes its next picture, and still every picture is shown.
inline void piKvmShowsEveryPicture(bool askKey)
{
    QFETCH(QString, size);
    QFETCH(int, keyEvery);
    QFETCH(int, seconds);
    QFETCH(int, watchMs);
    KvmdLiveRig rig;
    QVERIFY2(rig.start(quickLivePaces(), {{"video", spacedClip(size, keyEvery, seconds)}}), qPrintable(rig.trouble()));
    ConsoleWindow console(rig.live());
    PictureCounts counted;
    QString trouble;
    int asked = 0;
    const auto askHalfWay = [&] {
        asked = rig.janusSeen().value(QStringLiteral("plis")).toInt();
        console.controlLive->askKeyFrame();
    };
    QVERIFY2(watchEveryPicture(console, watchMs, counted, trouble, askKey ? std::function<void()>(askHalfWay) : nullptr),
             qPrintable(trouble));
    const QString wrong = everyPictureShown(counted, watchMs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(counted.width, size.section(u'x', 0, 0).toDouble());
    if (askKey)
        QVERIFY(rig.janusSeen().value(QStringLiteral("plis")).toInt() > asked);
}

} // namespace zorv::test
