#pragma once

#include "qml/support/console_window.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QVariantList>

#include <cmath>
#include <functional>

namespace zorv::test {

// The H.264 a fake device sends in the tests of key-picture spacing: its size, 30 pictures a
// second, a key picture every `keyEvery` pictures (0: the first one alone), as a clip of
// `seconds` looped (each round starts at a key picture).
inline QJsonObject spacedClip(const QString& size, int keyEvery, int seconds)
{
    return {{"size", size}, {"rate", 30}, {"seconds", seconds}, {"keyEvery", keyEvery}};
}

// The spacings a device may keep, as rows of its size: "keyEvery" pictures between key
// pictures (0: the first alone), the "seconds" of the clip looped, and how long the stream is
// watched ("watchMs"): a whole span between two key pictures, so that every place in it passes,
// or with the first key picture alone, less than the clip before it comes round again.
inline void spacingRows(const QString& size)
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("keyEvery");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("watchMs");
    const QByteArray at = size.toLatin1();
    QTest::newRow(QByteArray(at + ", a key picture every second").constData()) << size << 30 << 2 << 1500;
    QTest::newRow(QByteArray(at + ", every 2 s").constData()) << size << 60 << 2 << 2200;
    QTest::newRow(QByteArray(at + ", every 5 s").constData()) << size << 150 << 5 << 5200;
    QTest::newRow(QByteArray(at + ", the first alone").constData()) << size << 0 << 7 << 3000;
}

// The rows of a stream with the first key picture alone in which one more is asked for, at
// 320 × 240 and at 1920 × 1080.
inline void onRequestRows()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("keyEvery");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("watchMs");
    for (const char* size : {"320x240", "1920x1080"})
        QTest::newRow(QByteArray(size).append(", the first alone and one asked for").constData())
            << QString::fromLatin1(size) << 0 << 7 << 3000;
}

// What a live picture counted over a stretch of its stream: the pictures that came, were
// shown, dropped or replaced before they were drawn, and the gaps between two pictures, as
// they arrived and as they were shown, longer than a picture's time and a few milliseconds
// (the steps of the picture's gap histograms above 71 ms: at 30 a second, a picture late by
// more than a picture).
struct PictureCounts {
    double received = 0;  // whole or not
    double broken = 0;    // of those received, the pictures that came broken
    double shown = 0;
    double dropped = 0;
    double replaced = 0;
    double lateArrivals = 0;
    double lateShown = 0;
    double bunched = 0;  // pictures that came within 12 ms of the one before
    double width = 0;
    QString decoding;
    // The frames the window drew over the stretch, those of them that came late (more than
    // 71 ms after the one before), and the pictures' time those were held back beyond their own
    // picture, where the caller counted them; -1: not counted.
    double frames = -1;
    double lateFrames = 0;
    double heldPictures = 0;

    static double over71(const QVariant& buckets)
    {
        const QVariantList list = buckets.toList();
        double sum = 0;
        for (int i = 5; i < list.size(); ++i)
            sum += list[i].toDouble();
        return sum;
    }

    static PictureCounts of(const ui::LivePicture& picture)
    {
        const QVariantMap d = picture.diagnostics();
        PictureCounts c;
        c.received = d.value("receivedPictures").toDouble();
        c.broken = d.value("receivedBroken").toDouble();
        c.shown = d.value("shown").toDouble();
        c.dropped = d.value("dropped").toDouble();
        c.replaced = d.value("replaced").toDouble();
        c.lateArrivals = over71(d.value("arrivalGaps"));
        c.lateShown = over71(d.value("shownGaps"));
        c.bunched = d.value("arrivalGaps").toList().value(0).toDouble();
        c.width = d.value("width").toDouble();
        c.decoding = d.value("decoding").toString();
        return c;
    }

    PictureCounts since(const PictureCounts& before) const
    {
        PictureCounts c = *this;
        c.received -= before.received;
        c.broken -= before.broken;
        c.shown -= before.shown;
        c.dropped -= before.dropped;
        c.replaced -= before.replaced;
        c.lateArrivals -= before.lateArrivals;
        c.lateShown -= before.lateShown;
        c.bunched -= before.bunched;
        return c;
    }

    QString text() const
    {
        const QString drawn = frames < 0 ? QString()
                                         : QStringLiteral(", the window drew %1 frames, %2 late by %3 pictures")
                                               .arg(frames)
                                               .arg(lateFrames)
                                               .arg(heldPictures);
        return QStringLiteral("%1 came (%9 within 12 ms of the one before, %10 broken), %2 shown, %3 dropped, %4 replaced, %5 "
                              "shown late of %6 come late (%7 wide, %8)%11")
            .arg(received)
            .arg(shown)
            .arg(dropped)
            .arg(replaced)
            .arg(lateShown)
            .arg(lateArrivals)
            .arg(width)
            .arg(decoding)
            .arg(bunched)
            .arg(broken)
            .arg(drawn);
    }

    // The frames the window drew since the sample before.
    void drawnSince(const FramesDrawn& now, const FramesDrawn::Sample& before)
    {
        frames = double(now.drawn.load() - before.drawn);
        lateFrames = double(now.late.load() - before.late);
        heldPictures = double(now.heldPictures.load() - before.heldPictures);
    }
};

// The picture's counts once they are brought up to date again (once a second).
inline PictureCounts nextCounts(ui::LivePicture& picture)
{
    QEventLoop counted;
    const auto told = QObject::connect(&picture, &ui::LivePicture::diagnosticsChanged, &counted, &QEventLoop::quit);
    QTimer::singleShot(3000, &counted, &QEventLoop::quit);
    counted.exec();
    QObject::disconnect(told);
    return PictureCounts::of(picture);
}

// Shows the console's machine large until its picture has shown a while, then counts `ms` of its stream
// in a plain event loop (as the program's own), calling `midway` half-way through. False with
// the reason when no picture showed.
inline bool watchEveryPicture(ConsoleWindow& console, int ms, PictureCounts& counted, QString& trouble,
                              const std::function<void()>& midway = {})
{
    console.window.show();
    if (!QTest::qWaitForWindowExposed(&console.window)) {
        trouble = QStringLiteral("the window was not shown");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // H.264 past its stream's first second, in which a window draws its first frames (a PiKVM
    // shows its JPEG pictures until its H.264 comes).
    const auto flowing = [&] {
        return console.picture->diagnostics().value("codec").toString() == QLatin1String("h264") &&
               PictureCounts::of(*console.picture).shown >= 20;
    };
    while (!flowing() && waited.elapsed() < 40000)
        QTest::qWait(50);
    if (!flowing()) {
        trouble = QStringLiteral("no H.264 picture showed: ") + PictureCounts::of(*console.picture).text();
        return false;
    }
    // And past the first time the console's live line says the stream's rate: a window that
    // draws with OpenGL on a software rasteriser takes over 100 ms for the frame that first
    // draws the line's new glyphs.
    nextCounts(*console.picture);
    const PictureCounts before = nextCounts(*console.picture);
    const FramesDrawn::Sample framesBefore = console.frames.sample();
    const int stream = console.picture->streamToDraw();
    QEventLoop playing;
    if (midway)
        QTimer::singleShot(ms / 2, &playing, midway);
    QTimer::singleShot(ms, &playing, &QEventLoop::quit);
    playing.exec();
    counted = nextCounts(*console.picture).since(before);
    counted.drawnSince(console.frames, framesBefore);
    if (console.picture->streamToDraw() != stream) {
        trouble = QStringLiteral("the picture's stream was made anew meanwhile");
        return false;
    }
    return true;
}

// Every picture that came in the stretch counted was shown (the last two may still be on their
// way to the window), none was dropped on the way, none replaced by the next before it was
// drawn but where the two came within 12 ms (quicker than the window draws frames), none was
// shown later than a picture after the one before it unless it came that late, and the
// pictures came at about their rate over `ms`. The window may be held back once in a stretch
// (a window drawing with OpenGL on a software rasteriser takes over 100 ms for a frame whose
// live line shows a glyph it has not drawn before, and a machine running other tests beside
// holds its threads back now and then): a held frame and one picture in a hundred more may be
// replaced or late for that. Where the window's frames were counted, a machine so busy that the
// window drew fewer frames than pictures came, or held its frames back, leaves the pictures
// beyond its frames and those whose time passed while a frame was held no frame of their own:
// that many more may make way for newer ones, and as many pictures may be shown late as its
// frames came late and as such pictures made way (each leaves the next shown a frame later).
// Pictures lost on the way are none, and a stretch lost is dozens.
inline QString everyPictureShown(const PictureCounts& c, int ms)
{
    const double due = 30.0 * ms / 1000.0;
    const double held = std::ceil(c.received / 100);
    const double heldFrame = 5;  // pictures replaced while the window is held back once
    const double unmet = c.frames < 0 ? 0 : std::max(0.0, c.received - c.frames) + c.heldPictures;
    if (c.dropped != 0 || c.replaced > c.bunched + heldFrame + held + unmet || c.shown + 2 + c.replaced < c.received ||
        c.received < 0.85 * (due - 30) || c.lateShown > c.lateArrivals + 1 + held + c.lateFrames + unmet)
        return c.text() + QStringLiteral(" in %1 ms").arg(ms);
    return {};
}

} // namespace zorv::test
