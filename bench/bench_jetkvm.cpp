// A JetKVM through JetKvmDevice against the fake JetKVM (tests/peers/jetkvm, its WebRTC side a
// werift answerer) on loopback:
//   FirstPicture     from a live view asked of a JetKVM nobody watches (a new device: sign-in,
//                    signalling, the fake starting its WebRTC answerer, ICE and DTLS, the
//                    first key frame) to its first H.264 picture handed to the view; median
//                    and 99th percentile
//   KeyToHidReport   from a key press handed to the live view that holds control to the fake
//                    receiving its "hidrpc" message (stamped by the fake on the same clock);
//                    median and 99th percentile
//   DriverUpload     a 1 GiB image uploaded through uploadMedia (read ahead, hashed, the
//                    storage listed before and after, the probe of which JetKVM answers, the
//                    body streamed on the probe's connection), its WebRTC connection open
//                    already as the media box's listing leaves it
//   CurlUpload       curl posting the same file to the same fake, on an upload the fake opened
//                    for it; the fake hashes what it takes in both
// Compare the "best" rows of the uploads:
//   bench_jetkvm --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/store/read_ahead.h"
#include "core/wall/live.h"
#include "core/wall/media_records.h"
#include "support/image_file.h"
#include "support/jetkvm_rig.h"
#include "support/qt_bench.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

using zorv::core::JetKvmDevice;
using zorv::core::Live;
using zorv::core::OwnLive;
using zorv::core::ReadAhead;
using zorv::test::JetKvmRig;

constexpr qint64 imageSize = qint64(1) << 30;

qint64 epochUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct World {
    QTemporaryDir storage;
    QTemporaryDir files;
    JetKvmRig rig;
    QString image;
    bool ready = false;
    int uploads = 0;

    World()
    {
        ready = storage.isValid() && files.isValid()
            && rig.start({}, {QStringLiteral("--storage"), storage.path()}) && rig.fresh();
    }

    // A 1 GiB file of changing bytes, made on first use.
    bool madeImage()
    {
        if (!image.isEmpty())
            return true;
        const QString path = files.filePath(QStringLiteral("image.img"));
        if (!zorv::bench::writeImageFile(path, imageSize))
            return false;
        image = path;
        return true;
    }

    // Empties the fake's storage folder between uploads.
    void emptyStorage()
    {
        for (const QString& name : QDir(storage.path()).entryList(QDir::Files))
            QFile::remove(storage.filePath(name));
    }

    QString nextName() { return QStringLiteral("image-%1.img").arg(++uploads); }
};

World& world()
{
    static World own;
    return own;
}

// The first picture handed to a new live view.
void BM_FirstPicture(benchmark::State& state)
{
    World& here = world();
    if (!here.ready)
        return state.SkipWithError("no fake JetKVM");
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        here.rig.fresh(); // the fake's session of the run before ends
        auto device = here.rig.device();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<OwnLive> live = device->makeLive();
        const std::unique_ptr<Live> handle = live->openHandle({640, 30});
        bool came = false;
        QObject::connect(handle.get(), &Live::pictureCame, [&] {
            if (!came)
                micros.push_back(double(clock.nsecsElapsed()) / 1000);
            came = true;
        });
        if (!QTest::qWaitFor([&] { return came; }, 30000))
            return state.SkipWithError("no picture came");
        state.PauseTiming();
        handle->close();
        state.ResumeTiming();
    }
    zorv::bench::countSpread(state, micros);
}

// Key presses from the live view that holds control to the fake's "hidrpc" channel.
void BM_KeyToHidReport(benchmark::State& state)
{
    World& here = world();
    if (!here.ready)
        return state.SkipWithError("no fake JetKVM");
    here.rig.fresh();
    auto device = here.rig.device();
    const std::unique_ptr<OwnLive> live = device->makeLive();
    const std::unique_ptr<Live> handle = live->openHandle({640, 30});
    bool control = false;
    QObject::connect(handle.get(), &Live::controlChanged, [&](bool on, const QString&, const QString&) { control = on; });
    handle->askControl(true);
    if (!QTest::qWaitFor([&] { return control; }, 45000))
        return state.SkipWithError("no control");
    QTest::qWait(500);
    std::vector<qint64> pressed;
    for (auto _ : state) {
        pressed.push_back(epochUs());
        handle->key(4, true);
        state.PauseTiming();
        QTest::qWait(15);
        handle->key(4, false);
        QTest::qWait(15);
        state.ResumeTiming();
    }
    // The fake's stamps of the single-key presses of usage 4, in order.
    std::vector<qint64> received;
    const QJsonArray heard = here.rig.read(QStringLiteral("/fake/signalling")).value("heard").toArray();
    for (const QJsonValue& word : heard) {
        if (word.toObject().value("hid").toString() == QLatin1String("050401"))
            received.push_back(word.toObject().value("at").toInteger());
    }
    if (received.size() != pressed.size())
        return state.SkipWithError("the fake did not receive every press");
    std::vector<double> micros;
    for (size_t i = 0; i < pressed.size(); ++i)
        micros.push_back(double(received[i] - pressed[i]));
    zorv::bench::countSpread(state, micros);
    handle->close();
}

void BM_DriverUpload(benchmark::State& state)
{
    World& here = world();
    if (!here.ready || !here.madeImage())
        return state.SkipWithError("no fake JetKVM or image");
    here.rig.fresh();
    here.rig.set({{"media", QJsonObject{{"space", QJsonObject{{"bytesUsed", 0}, {"bytesFree", 64 * imageSize}}}}}});
    auto device = here.rig.device();
    // As from the media box: its listing opened the connection before the upload is asked.
    if (!zorv::test::answerTo<zorv::core::MediaList>([&](auto answer) { device->askMedia(answer); }).ok())
        return state.SkipWithError("no listing of the fake's storage");
    for (auto _ : state) {
        QEventLoop loop;
        std::unique_ptr<ReadAhead> reader;
        ReadAhead::open(ReadAhead::unchangedFileAt(here.image), device.get(),
                        [&](zorv::base::Result<std::unique_ptr<ReadAhead>> got) {
                            if (got.ok())
                                reader = std::move(got.value());
                            loop.quit();
                        },
                        4194304);
        loop.exec();
        bool good = false;
        device->uploadMedia(here.nextName(), std::move(reader), [&](zorv::base::Result<zorv::core::MediaUploaded> got) {
            good = got.ok();
            if (!got.ok())
                qWarning("%s", qPrintable(got.error().messageText()));
            loop.quit();
        });
        loop.exec();
        state.PauseTiming();
        here.emptyStorage();
        state.ResumeTiming();
        if (!good)
            return state.SkipWithError("an upload failed");
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
}

void BM_CurlUpload(benchmark::State& state)
{
    World& here = world();
    if (!here.ready || !here.madeImage())
        return state.SkipWithError("no fake JetKVM or image");
    here.rig.fresh();
    const QString jar = here.files.filePath(QStringLiteral("cookies"));
    QProcess signIn;
    signIn.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                          QStringLiteral("-c"), jar, QStringLiteral("-d"),
                                          QStringLiteral(R"({"password":"test"})"),
                                          here.rig.address().toString() + QStringLiteral("/auth/login-local")});
    if (!signIn.waitForFinished(20000))
        return state.SkipWithError("curl did not sign in");
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = QJsonDocument::fromJson(here.rig.post(QStringLiteral("/fake/upload"),
                                                                 QJsonDocument(QJsonObject{{"filename", here.nextName()},
                                                                                           {"size", imageSize}})
                                                                     .toJson()))
                               .object()
                               .value("id")
                               .toString();
        state.ResumeTiming();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), QStringLiteral("-b"), jar,
                    QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                    QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"), here.image,
                    here.rig.address().toString() + QStringLiteral("/storage/upload?uploadId=") + id});
        const bool good = curl.waitForFinished(600000) && curl.readAllStandardOutput() == "200";
        state.PauseTiming();
        here.emptyStorage();
        state.ResumeTiming();
        if (!good)
            return state.SkipWithError("an upload failed");
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
}

using zorv::bench::best;

BENCHMARK(BM_FirstPicture)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyToHidReport)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CurlUpload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_DriverUpload)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("best", best);

} // namespace

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
