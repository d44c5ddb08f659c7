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

// A fake JetKVM sends a key picture every second and loses the first packet of the middle
// picture between two: the pictures from there to the next key picture cannot be shown, and
// the console counts every one of them as dropped.
inline void jetKvmCountsLostPictures()
{
    JetKvmRig fake;
    QVERIFY2(fake.start() && fake.fresh(), qPrintable(fake.trouble()));
    QJsonObject clip = spacedClip(QStringLiteral("320x240"), 30, 2);
    clip["lose"] = 30;
    QVERIFY(fake.set({{"media", QJsonObject{{"video", clip}}}}));
    auto device = fake.device();
    const std::unique_ptr<core::OwnLive> shared = device->makeLive();
    ConsoleWindow console(*shared);
    PictureCounts c;
    QString trouble;
    QVERIFY2(watchEveryPicture(console, 3000, c, trouble), qPrintable(trouble));
    // Half of every second's pictures came and half were lost, whichever whole seconds the
    // counts span.
    QVERIFY2(c.received >= 0.8 * c.dropped && c.received <= 1.25 * c.dropped + 2 && c.received + c.dropped >= 0.85 * 60,
             qPrintable(c.text()));
    QCOMPARE(c.replaced, 0.0);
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
