// bench-links: ui engine
// bench-needs: display
// One live JetKVM shown large at fit in a 1920x1080 window: the fake JetKVM (tests/peers/jetkvm, its WebRTC side a
// werift answerer) sends a 1920x1080 H.264 clip at 30 pictures a second on loopback, through
// JetKvmDevice's live to the enlarged console of a QML window, with a key picture every second
// in one row and every 2 s in the other (a device's encoder keeps its own spacing). Over
// ZORV_BENCH_SECONDS (20 by default) of the stream:
//   key_spacing_s    the seconds between two key pictures of the row's stream
//   cpu_ms_per_s     the program's own CPU time per second of the run (every thread of the
//                    process but the software rasteriser's "llvmpipe-N", told apart by the
//                    threads' names): the WebRTC line, depacketising, decoding and drawing,
//                    with the GUI, render and decode threads' shares
//   cpu_ms_per_video_s  the same per second of video: per 30 pictures decoded
//   ffmpeg_ms_per_s  `ffmpeg -threads 1` decoding the very clip the fake sent (to null
//                    output), per second of video
//   own_vs_ffmpeg    cpu_ms_per_video_s against ffmpeg_ms_per_s
//   ffmpeg_paced_ms_per_s, own_vs_ffmpeg_paced, decode_vs_ffmpeg_paced  the same against
//                    ffmpeg reading the clip at 30 pictures a second (-re), as the program
//                    meets it: a decoder woken for each picture finds its caches cold, which
//                    one decoding the whole clip in a burst does not
//   raster_ms_per_s  the rasteriser's CPU time per second, which a graphics card would take
//   x_server_ms_per_s  the CPU time per second of the X server the window draws into
//   whole_ms_per_s   the window counted whole: the program's own threads, the rasteriser's and
//                    the X server's, per second of the run
//   ffmpeg_bgra_ms_per_s, whole_vs_ffmpeg_bgra  `ffmpeg -threads 1 -pix_fmt bgra` (decoding and
//                    converting every picture to the screen's pixels) per second of video, and
//                    the window counted whole per second of video against it
//   label            how the window drew (ZORV_RENDERER=software: Qt Quick's software renderer;
//                    else OpenGL) and the OpenGL renderer's name
//   received_fps, decoded_fps, shown_fps, dropped  the pictures per second that came, were
//                    decoded and were shown, and the pictures dropped on the way; fewer
//                    than 30 decoded a second means pictures were lost between the two
//   frames_per_s     the frames the window drew a second: one a picture shown, more when
//                    something else in the window asks for frames too
//   faults_per_s, decode_faults_per_s  the minor page faults a second of the whole process and of
//                    its decode threads: each a page of memory met fresh (a picture written
//                    into a new mapping faults in every page of it)
//   uploaded_mb_per_s  the picture bytes the render thread copied into textures a second; 0
//                    when every picture is drawn from the buffer the decoder wrote it into
//   load_1min        the machine's load average as the run ended
#include "base/error.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "qml/support/console_window.h"
#include "support/jetkvm_rig.h"
#include "support/qt_bench.h"
#include "support/video_wall.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>

namespace {

using namespace zorv;

// The fake's own clip length, looped: a whole span between key pictures at either spacing.
constexpr int clipSeconds = 2;
constexpr int rate = 30;

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

void liveJetKvmAtFit(benchmark::State& state)
{
    const int keySpacing = int(state.range(0));
    test::registerConsoleTypes();
    QTemporaryDir files;
    test::JetKvmRig fake;
    if (!files.isValid() || !fake.start() || !fake.fresh())
        return state.SkipWithError("no fake JetKVM");
    const QString clip = files.filePath(QStringLiteral("clip.h264"));
    fake.set({{"media", QJsonObject{{"video", QJsonObject{{"size", "1920x1080"},
                                                          {"rate", rate},
                                                          {"seconds", clipSeconds},
                                                          {"keyEvery", rate * keySpacing},
                                                          {"keep", clip}}}}}});
    auto device = fake.device();
    const std::unique_ptr<core::OwnLive> shared = device->makeLive();
    test::ConsoleWindow console(*shared);
    // As large as the program's window on this screen: the picture is converted at the size the
    // console shows it, which sets what its conversion costs and how large each picture is.
    console.window.resize(1920, 1080);
    console.window.show();
    if (!QTest::qWaitForWindowExposed(&console.window) ||
        !QTest::qWaitFor([&] { return console.picture->shown(); }, 60000))
        return state.SkipWithError("the JetKVM's picture did not show");
    if (QFileInfo(clip).size() == 0)
        return state.SkipWithError("the fake kept no clip");

    const auto count = [&](const char* name) { return console.picture->diagnostics().value(name).toDouble(); };
    std::atomic<int> frames{0};
    QObject::connect(&console.window, &QQuickWindow::afterFrameEnd, &console.window, [&] { ++frames; },
                     Qt::DirectConnection);
    bench::ThreadCpu used;
    double seconds = 1, received = 0, decoded = 0, shown = 0, dropped = 0, uploaded = 0, drawn = 0;
    for (auto _ : state) {
        QTest::qWait(2000); // past the first key picture and the window's settling
        // The picture's counts are brought up to date once a second: the run starts and ends
        // as they are.
        const auto nextCount = [&] {
            QEventLoop counted;
            const auto told = QObject::connect(console.picture.get(), &ui::LivePicture::diagnosticsChanged, &counted,
                                               &QEventLoop::quit);
            QTimer::singleShot(3000, &counted, &QEventLoop::quit);
            counted.exec();
            QObject::disconnect(told);
        };
        nextCount();
        const bench::ThreadCpu before = bench::threadCpu();
        const double receivedBefore = count("receivedPictures"), decodedBefore = count("decoded"),
                     shownBefore = count("shown"), droppedBefore = count("dropped"),
                     uploadedBefore = count("uploadedBytes");
        const int framesBefore = frames;
        QElapsedTimer played;
        played.start();
        // A plain event loop, as the program's own.
        QEventLoop playing;
        QTimer::singleShot(bench::benchSeconds() * 1000 - 500, &playing, &QEventLoop::quit);
        playing.exec();
        nextCount();
        const bench::ThreadCpu after = bench::threadCpu();
        drawn = frames - framesBefore;
        seconds = double(played.elapsed()) / 1000.0;
        used = after.since(before);
        received = count("receivedPictures") - receivedBefore;
        decoded = count("decoded") - decodedBefore;
        shown = count("shown") - shownBefore;
        dropped = count("dropped") - droppedBefore;
        uploaded = count("uploadedBytes") - uploadedBefore;
    }
    const double width = count("width"), height = count("height");
    const bool software = console.picture->diagnostics().value("decoding").toString() == QStringLiteral("software");
    // The live ends, so that the yardstick has the machine to itself.
    shared->end(base::Error("closed", "The benchmark ended the live."));
    QTest::qWait(500);

    // The yardstick, in the same run: the very clip the fake sent, ten times over in one file
    // so that ffmpeg's start weighs little.
    constexpr int rounds = 10;
    QFile whole(clip), longer(files.filePath(QStringLiteral("rounds.h264")));
    if (!whole.open(QIODevice::ReadOnly) || !longer.open(QIODevice::WriteOnly))
        return state.SkipWithError("the clip could not be copied");
    const QByteArray bytes = whole.readAll();
    for (int i = 0; i < rounds; ++i)
        longer.write(bytes);
    longer.close();
    const double ffmpegCpu = bench::ffmpegYardstick(longer.fileName(), 1) / (rounds * clipSeconds);
    const double pacedCpu = bench::ffmpegPacedYardstick(longer.fileName(), 1, rate) / (rounds * clipSeconds);
    const double bgraCpu = bench::ffmpegYardstick(longer.fileName(), 1, QStringLiteral("bgra")) / (rounds * clipSeconds);
    const double wholePerVideoSecond = decoded > 0 ? used.whole() / (decoded / rate) : 0;
    const double ownPerVideoSecond = decoded > 0 ? used.own / (decoded / rate) : 0;
    state.counters["cpu_ms_per_s"] = used.own * 1000.0 / seconds;
    state.counters["cpu_ms_per_video_s"] = ownPerVideoSecond * 1000.0;
    state.counters["gui_ms_per_s"] = used.gui * 1000.0 / seconds;
    state.counters["render_ms_per_s"] = used.render * 1000.0 / seconds;
    state.counters["decode_ms_per_s"] = used.decode * 1000.0 / seconds;
    state.counters["raster_ms_per_s"] = used.rasteriser * 1000.0 / seconds;
    state.counters["x_server_ms_per_s"] = used.xServer * 1000.0 / seconds;
    state.counters["whole_ms_per_s"] = used.whole() * 1000.0 / seconds;
    state.counters["ffmpeg_bgra_ms_per_s"] = bgraCpu * 1000.0;
    state.counters["whole_vs_ffmpeg_bgra"] = bgraCpu > 0 ? wholePerVideoSecond / bgraCpu : 0;
    state.counters["ffmpeg_ms_per_s"] = ffmpegCpu * 1000.0;
    state.counters["own_vs_ffmpeg"] = ffmpegCpu > 0 ? ownPerVideoSecond / ffmpegCpu : 0;
    state.counters["ffmpeg_paced_ms_per_s"] = pacedCpu * 1000.0;
    state.counters["own_vs_ffmpeg_paced"] = pacedCpu > 0 ? ownPerVideoSecond / pacedCpu : 0;
    state.counters["decode_vs_ffmpeg_paced"] = pacedCpu > 0 && decoded > 0 ? used.decode / (decoded / rate) / pacedCpu : 0;
    state.counters["received_fps"] = received / seconds;
    state.counters["decoded_fps"] = decoded / seconds;
    state.counters["key_spacing_s"] = keySpacing;
    state.counters["shown_fps"] = shown / seconds;
    state.counters["dropped"] = dropped;
    state.counters["frames_per_s"] = drawn / seconds;
    state.counters["faults_per_s"] = used.faults / seconds;
    state.counters["decode_faults_per_s"] = used.decodeFaults / seconds;
    state.counters["uploaded_mb_per_s"] = uploaded / seconds / 1e6;
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["software_decoding"] = software ? 1 : 0;
    state.counters["load_1min"] = loadAverage();
    state.SetLabel(bench::drawingLabel(console.gpu->adapterName()));
}

} // namespace

BENCHMARK(liveJetKvmAtFit)->ArgName("key_spacing_s")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
