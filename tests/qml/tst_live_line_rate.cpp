// test-needs: display
// A console that joins a JetKVM's running stream catches up from the kept key picture: it
// decodes the pictures since then far quicker than they came, and draws only some of them (the
// newest each frame). Its live line says it catches up, then that it is live: how many pictures a
// second reached the screen, never how many came (second by second, the rate it says is what its
// window drew), and 0 dropped, the pictures it stepped over catching up being none of the live
// stream's; its details say what was received from the device, each picture once, not the
// pictures from before it came handed to it again. Run once on each
// drawing road (ZORV_RENDERER=software for the second).
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "qml/support/spaced_devices.h"
#include "ui/live/window_drawing.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

using namespace zorv;

class LiveLineRateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::registerConsoleTypes(); }

    void theRateIsWhatWasDrawn_data()
    {
        QTest::addColumn<int>("keyEvery");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("beside");
        // (With the first key picture alone a first window that loses its stream's start on a
        // loaded machine would wait for good: the spacings here come round again.)
        QTest::newRow("a key picture every 5 s, a second window beside") << 150 << 5 << true;
        QTest::newRow("a key picture every 5 s, shown again") << 150 << 5 << false;
    }

    void theRateIsWhatWasDrawn()
    {
        QFETCH(int, keyEvery);
        QFETCH(int, seconds);
        QFETCH(bool, beside);
        test::JetKvmRig fake;
        QVERIFY2(fake.start() && fake.fresh(), qPrintable(fake.trouble()));
        QVERIFY(fake.set({{"media", QJsonObject{{"video", test::spacedClip(QStringLiteral("320x240"), keyEvery, seconds)}}}}));
        auto device = fake.device();
        const std::unique_ptr<core::OwnLive> shared = device->makeLive();
        auto first = std::make_unique<test::ConsoleWindow>(*shared);
        first->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first->window));
        // Well into the stream, two thirds of its key spacing or more past its last key picture:
        // the late console has seconds of pictures to catch up on, however late a loaded machine
        // drew the first console's pictures, and opens well before the next key picture.
        const auto sinceKey = [&] { return device->theViewer().sinceKey().size(); };
        const auto timeToJoin = [&] {
            const qsizetype behind = sinceKey();
            return test::PictureCounts::of(*first->picture).shown >= 90 && behind >= keyEvery * 2 / 3
                   && behind <= keyEvery * 5 / 6;
        };
        QElapsedTimer waited;
        waited.start();
        while (!timeToJoin() && waited.elapsed() < 40000)
            QTest::qWait(20);
        QVERIFY2(waited.elapsed() < 40000, qPrintable(test::PictureCounts::of(*first->picture).text()
                                                      + QStringLiteral(", %1 since the key picture").arg(sinceKey())));
        if (!beside) {
            first.reset();
            QTest::qWait(300);
        }
        // The late console's pictures count from its handle's opening, as it is made: on a
        // loaded machine its window may take a second more to show.
        QElapsedTimer made;
        made.start();
        test::ConsoleWindow late(*shared);
        late.window.setPosition(40, 40);
        late.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&late.window));
        QVERIFY(late.console);
        const QRegularExpression rate(QStringLiteral("^Live \u00B7 H\\.264 320 \u00D7 240 \u00B7 ([0-9]+\\.[0-9])/s"));
        const QRegularExpression receivedRate(QStringLiteral("Received: ([0-9]+\\.[0-9]) frames/s"));
        const QRegularExpression dropped(QStringLiteral(" \u00B7 ([0-9]+) dropped$"));
        test::PictureCounts before = test::PictureCounts::of(*late.picture);
        const test::PictureCounts atOpen = before;
        const test::FramesDrawn::Sample framesAtOpen = late.frames.sample();
        QElapsedTimer since, opened;
        since.start();
        opened.start();
        double caughtUp = 0;
        int liveSeconds = 0;
        QString wasLive;
        while (opened.elapsed() < 7000) {
            const test::PictureCounts next = test::nextCounts(*late.picture);
            const qint64 ms = since.restart();
            const test::PictureCounts counted = next.since(before);
            before = next;
            caughtUp = std::max(caughtUp, counted.received - counted.shown);
            const QString line = late.console->property("liveLine").toString();
            const QString details = late.console->property("videoDescription").toString();
            // Each picture that came is received once: not again when the kept run is handed
            // again, nor those from before the console came.
            QVERIFY2(next.received <= 30.0 * made.elapsed() / 1000 + 15,
                     qPrintable(QStringLiteral("%1 after %2 ms").arg(next.text()).arg(made.elapsed())));
            if (!line.startsWith(QStringLiteral("Live \u00B7 H.264"))) {
                // Opening, then catching up, as it says; once live it stays live, unless pictures
                // of the live stream were lost (on a loaded machine, say).
                QVERIFY2(wasLive.isEmpty() || next.dropped > 0, qPrintable(QStringLiteral("\"%1\" after \"%2\"").arg(line, wasLive)));
                continue;
            }
            // Live, on a healthy stream: the pictures the catch-up stepped over (100 or more) are
            // not counted as dropped, and its rate is said. Beside those the program lost, a few
            // live ones may have made way for newer ones on a loaded machine: on the OpenGL road
            // over llvmpipe a frame after the window's words change can take up to 400 ms while
            // llvmpipe compiles its shaders anew, and the 12 pictures that come meanwhile meet
            // one frame. And as many more as a busy machine left without a frame of their own
            // since the console opened: the pictures beyond the frames its window drew, and
            // those whose time passed while a frame was held back.
            // (Its rate is measured over the line's seconds: the first that ends on what it drew
            // ends two of them after the console opened.)
            const bool measured = opened.elapsed() >= 3000;
            wasLive = line;
            const QRegularExpressionMatch said = rate.match(line);
            const QRegularExpressionMatch notShown = dropped.match(line);
            test::PictureCounts sinceOpen = next.since(atOpen);
            sinceOpen.drawnSince(late.frames, framesAtOpen);
            const double unmet = std::max(0.0, sinceOpen.received - sinceOpen.frames) + sinceOpen.heldPictures;
            QVERIFY2((said.hasMatch() || !measured) && notShown.hasMatch()
                         && notShown.captured(1).toDouble() <= next.dropped + 12 + unmet,
                     qPrintable(QStringLiteral("\"%1\" with %2; since the console opened: %3")
                                    .arg(line, next.text(), sinceOpen.text())));
            // What the details say was received is what came from the device, 30 a second.
            const QRegularExpressionMatch received = receivedRate.match(details);
            QVERIFY2(!measured || (received.hasMatch() && received.captured(1).toDouble() <= 40
                                   && received.captured(1).toDouble() >= 20),
                     qPrintable(received.captured(0) + QStringLiteral(" with ") + counted.text()));
            // Counts brought up to date between two of the line's seconds (a first picture, a
            // live that opened) are too short a span to weigh a rate by.
            if (!said.hasMatch() || ms < 900)
                continue;
            ++liveSeconds;
            // The line's rate and the counts are brought up to date together, about a second
            // apart: what it says is what was drawn over that second.
            const double drawn = counted.shown * 1000.0 / std::max<qint64>(ms, 1);
            QVERIFY2(said.captured(1).toDouble() <= drawn * 1.25 + 3,
                     qPrintable(QStringLiteral("\"%1\" after %2 ms of %3").arg(line).arg(ms).arg(counted.text())));
        }
        QVERIFY2(liveSeconds >= 2, qPrintable(wasLive));
        // It did catch up: it stepped over the pictures it owed since the key picture (two thirds
        // of the key spacing or more) rather than drawing each. How many new ones came meanwhile is
        // the machine's speed to say: a quick catch-up leaves a sample of a few pictures.
        const test::PictureCounts whole = test::PictureCounts::of(*late.picture).since(atOpen);
        QVERIFY2(whole.replaced > 30,
                 qPrintable(QStringLiteral("%1 (at most %2 more came than were drawn in a sample)")
                                .arg(whole.text())
                                .arg(caughtUp)));
    }
};

int main(int argc, char** argv)
{
    // The engine draws with Qt Quick's own OpenGL context, shared with its device's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // ZORV_RENDERER=software: the same pictures where the window draws in software.
    ui::useWindowDrawing(ui::chooseWindowDrawing(QString()));
    QGuiApplication app(argc, argv);
    LiveLineRateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_line_rate.moc"
