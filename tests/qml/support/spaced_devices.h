#pragma once

#include "core/support/jetkvm_rig.h"
#include "core/support/kvmd_live_rig.h"
#include "qml/support/console_window.h"
#include "qml/support/every_picture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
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

// A fake JetKVM started afresh that sends a 320 × 240 clip with key pictures `keyEvery` apart,
// one picture in `lose` losing its first packet on the way.
inline bool sendLossyClip(JetKvmRig& fake, int keyEvery, int seconds, int lose)
{
    if (!fake.start() || !fake.fresh())
        return false;
    QJsonObject clip = spacedClip(QStringLiteral("320x240"), keyEvery, seconds);
    clip["lose"] = lose;
    return fake.set({{"media", QJsonObject{{"video", clip}}}});
}

// Shows the console's window and waits for its first picture on the screen.
inline bool showsAPicture(ConsoleWindow& console)
{
    console.window.show();
    return QTest::qWaitForWindowExposed(&console.window)
           && QTest::qWaitFor([&] { return console.picture->shown(); }, 40000);
}

// The pictures a fake JetKVM sends to the console shown large while it loses packets on the
// way: every picture that came is received, whole or broken, and every one not shown is counted
// as dropped, whether it came broken or not at all, however long the stream stays broken.
inline void jetKvmCountsLostPictures()
{
    QFETCH(int, keyEvery);
    QFETCH(int, seconds);
    QFETCH(int, lose);
    QFETCH(int, watchMs);
    JetKvmRig fake;
    QVERIFY2(sendLossyClip(fake, keyEvery, seconds, lose), qPrintable(fake.trouble()));
    auto device = fake.device();
    const std::unique_ptr<core::OwnLive> shared = device->makeLive();
    ConsoleWindow console(*shared);
    QVERIFY2(showsAPicture(console), qPrintable(PictureCounts::of(*console.picture).text()));
    nextCounts(*console.picture);
    const PictureCounts before = nextCounts(*console.picture);
    QEventLoop playing;
    QTimer::singleShot(watchMs, &playing, &QEventLoop::quit);
    playing.exec();
    const PictureCounts c = nextCounts(*console.picture).since(before);
    // The counts span whole seconds of the stream, at least those watched: of 30 a second, one
    // in `lose` loses a packet (a small picture lies in one), and the others come, broken or not.
    const double sent = 30.0 * watchMs / 1000;
    QVERIFY2(c.received >= 0.8 * sent && c.received <= 1.1 * (sent + 30), qPrintable(c.text()));
    QVERIFY2(c.broken > 0 && c.broken <= c.dropped, qPrintable(c.text()));
    const double whole = c.received - c.broken;
    QVERIFY2(whole + c.dropped >= 0.9 * sent && whole + c.dropped <= 1.1 * (sent + 30), qPrintable(c.text()));
    QVERIFY2(c.shown + 2 + c.replaced >= whole, qPrintable(c.text()));
    // With a key picture every second, about half of every second's pictures can be shown.
    if (keyEvery == 30)
        QVERIFY2(whole >= 0.8 * c.dropped && whole <= 1.25 * c.dropped + 2, qPrintable(c.text()));
}

// A stream that stays damaged: one picture in 7 loses a packet, key pictures 5 s apart, so
// that after each key picture a few pictures show and then none can be, while the JetKVM goes
// on sending 30 a second. Each time the picture on the screen has stood a while the console says
// it is not live, how old it is, and that the pictures coming are damaged, dimmed; its details
// count what came, whole or not, and say it came just now. Once a key picture came whole, and
// until it is on the screen (a frame or a few later, longer where the window is drawn slowly),
// the pictures coming are no longer damaged: the console says then that newer pictures came,
// not shown yet, still not live, dimmed, and that is right only if a newer picture is shown
// within a second.
inline void jetKvmDamagedStreamIsNotLive()
{
    JetKvmRig fake;
    QVERIFY2(sendLossyClip(fake, 150, 5, 7), qPrintable(fake.trouble()));
    auto device = fake.device();
    const std::unique_ptr<core::OwnLive> shared = device->makeLive();
    ConsoleWindow console(*shared);
    QVERIFY2(showsAPicture(console), qPrintable(PictureCounts::of(*console.picture).text()));
    QVERIFY(console.console);
    QQuickItem* screen = console.part("enlargedScreen");
    QVERIFY(screen);
    const QRegularExpression old(QStringLiteral("^Not live \u00B7 H\\.264 320 \u00D7 240 \u00B7 the picture shown is ([0-9]+) s old"));
    const QRegularExpression received(QStringLiteral("Received: ([0-9]+\\.[0-9]) frames/s"));
    const QRegularExpression age(QStringLiteral("Last frame received ([0-9]+) ms ago"));
    double shownBefore = -1;
    QElapsedTimer standing;
    int stood = 0, saidOld = 0, onTheWay = 0;
    QStringList wrong;
    // What the console said while a newer picture was on its way to the screen, and since when.
    QString pending;
    QElapsedTimer pendingSince;
    const QString notFollowed = QStringLiteral("no newer picture shown within a second of: ");
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < 11000) {
        QTest::qWait(250);
        const double shown = console.picture->diagnostics().value("shown").toDouble();
        if (shown != shownBefore) {
            shownBefore = shown;
            standing.start();
            pending.clear();
            continue;
        }
        if (!pending.isEmpty() && pendingSince.elapsed() > 1000)
            wrong.append(notFollowed + std::exchange(pending, {}));
        if (standing.elapsed() < 1500)
            continue;
        ++stood;
        const QString line = console.console->property("liveLine").toString();
        const QString details = console.console->property("videoDescription").toString();
        const QRegularExpressionMatch said = old.match(line);
        const QRegularExpressionMatch came = received.match(details);
        const QRegularExpressionMatch last = age.match(details);
        // (The first second's rate counts from before the first picture came.)
        const bool counted = watched.elapsed() < 3000 || (came.hasMatch() && came.captured(1).toDouble() >= 15);
        const bool notLive = said.hasMatch() && said.captured(1).toLongLong() + 1 >= standing.elapsed() / 1000
                             && screen->property("old").toBool() && screen->property("title").toString() == u"Not live"
                             && counted && last.hasMatch() && last.captured(1).toInt() < 1200;
        const QString says = screen->property("text").toString();
        const bool damaged = says.contains(u"damaged") && details.contains(u"The pictures coming are damaged");
        const bool newerComing = says.contains(u"newer pictures came")
                                 && details.contains(u"newer pictures came, and none of them could be shown yet");
        const QString sample = QStringLiteral("\"%1\" after %2 ms standing, dimmed %3, \"%4\", details: %5")
                                   .arg(line)
                                   .arg(standing.elapsed())
                                   .arg(screen->property("old").toBool())
                                   .arg(says, details);
        if (notLive && damaged) {
            ++saidOld;
        } else if (notLive && newerComing) {
            ++onTheWay;
            if (pending.isEmpty()) {
                pending = sample;
                pendingSince.start();
            }
        } else {
            wrong.append(sample);
        }
    }
    if (!pending.isEmpty()) {
        const bool came = QTest::qWaitFor(
            [&] { return console.picture->diagnostics().value("shown").toDouble() != shownBefore; }, 1000);
        if (!came)
            wrong.append(notFollowed + pending);
    }
    QVERIFY2(stood >= 4, qPrintable(PictureCounts::of(*console.picture).text()));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // A key picture came twice at most while the screen was watched, and its way to the screen
    // is short beside the damaged stream's seconds.
    QVERIFY2(onTheWay <= 4 && saidOld >= 4, qPrintable(QStringLiteral("%1 of %2 on the way").arg(onTheWay).arg(stood)));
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
