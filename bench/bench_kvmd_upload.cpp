// Upload throughput of a 1 GiB image through KvmdDevice::uploadMedia (read ahead, hashed,
// checked before and listed after, the body streamed over the upload's own connection)
// against curl streaming the same file to the same fake kvmd over loopback, and how much the
// uploading process grows meanwhile (the read-ahead holds at most 4 MiB, the connection at
// most 4 MiB more). The fake keeps no digest of its own here, so that it costs both the
// same. Qt's own QNetworkAccessManager posting the file plainly is measured too, as the
// reference the driver left: its HTTP thread asks the caller's thread for the body 16 KiB at
// a time, one round of two queued calls (and about fourteen system calls) per piece whatever
// device the body comes from, which bounds every upload made through it.
// The driver hashes the image (SHA-256 on a thread of its own beside the reading), which curl
// does not: one core hashes about 1.5 GB/s with the processor's SHA instructions, so about
// 0.7 s per GiB is the driver's floor, as the fake's receiving (about as long) is curl's.
// Compare the "best" rows:
//   bench_kvmd_upload --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/store/read_ahead.h"
#include "core/wall/driver_paces.h"
#include "core/wall/media_records.h"
#include "support/qt_bench.h"
#include "support/kvmd_control.h"
#include "support/image_file.h"
#include "support/process_use.h"
#include "tests/build_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using zorv::core::KvmdDevice;
using zorv::core::ReadAhead;
using zorv::bench::Growth;

constexpr qint64 imageSize = qint64(1) << 30;
const QString peers = zorv::test::sourcePath(u"/tests/peers/");

struct World {
    QTemporaryDir folder;
    QString image;
    QProcess peer;
    QUrl url;
    QNetworkAccessManager control;
    QByteArray token;
    bool ready = false;

    World()
    {
        image = folder.filePath(QStringLiteral("image.img"));
        if (!zorv::bench::writeImageFile(image, imageSize))
            return;
        peer.start(QStringLiteral("/usr/bin/python3"), {peers + QStringLiteral("kvmd/kvmd_peer.py")});
        if (!peer.waitForStarted(20000))
            return;
        while (!peer.canReadLine() && peer.waitForReadyRead(20000)) {
        }
        const int port = peer.readLine().trimmed().toInt();
        url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const QByteArray login = post(QStringLiteral("/api/auth/login"), "user=admin&passwd=test",
                                      "application/x-www-form-urlencoded");
        token = QJsonDocument::fromJson(login).object().value("result").toObject().value("token").toString().toLatin1();
        post(QStringLiteral("/fake/msd"), R"({"set":{"hash":false}})", "application/json");
        ready = port > 0 && !token.isEmpty();
    }
    ~World()
    {
        peer.kill();
        peer.waitForFinished(5000);
    }

    QByteArray post(const QString& path, const QByteArray& body, const QByteArray& type)
    {
        return zorv::bench::postToKvmd(control, url, token, path, body, type);
    }
    void removeImage() { post(QStringLiteral("/api/msd/remove?image=image.img"), {}, "text/plain"); }
};

World& world()
{
    static World own;
    return own;
}

// Times one upload per iteration (`once` answers whether it went through) and removes the
// image from the fake untimed after each.
void timedUploads(benchmark::State& state, const std::function<bool(World&)>& once)
{
    World& here = world();
    if (!here.ready) {
        state.SkipWithError("no fake kvmd");
        return;
    }
    for (auto _ : state) {
        const bool good = once(here);
        state.PauseTiming();
        here.removeImage();
        state.ResumeTiming();
        if (!good) {
            state.SkipWithError("an upload failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
}

QUrl writeUrl(const World& here)
{
    QUrl write = here.url;
    write.setPath(QStringLiteral("/api/msd/write"));
    write.setQuery(QStringLiteral("image=image.img&remove_incomplete=1"));
    return write;
}

void BM_DriverUpload(benchmark::State& state)
{
    zorv::core::KvmdPace paces;
    paces.listingRoundPace = 20;
    std::unique_ptr<KvmdDevice> device;
    qint64 grew = 0;
    timedUploads(state, [&](World& here) {
        if (!device)
            device = std::make_unique<KvmdDevice>(KvmdDevice::WayIn{here.url, QStringLiteral("admin"), false, {}},
                                                  QStringLiteral("test"), paces);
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
        if (!reader)
            return false;
        Growth growth;
        bool good = false;
        device->uploadMedia(QStringLiteral("image.img"), std::move(reader),
                            [&](zorv::base::Result<zorv::core::MediaUploaded> got) {
                                good = got.ok();
                                if (!got.ok())
                                    qWarning("%s", got.error().message.c_str());
                                loop.quit();
                            });
        loop.exec();
        grew = std::max(grew, growth.most);
        return good;
    });
    state.counters["grew_MiB"] = double(grew) / 1024;
}

void BM_CurlUpload(benchmark::State& state)
{
    timedUploads(state, [](World& here) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), QStringLiteral("-b"),
                    QStringLiteral("auth_token=") + QString::fromLatin1(here.token), QStringLiteral("-H"),
                    QStringLiteral("Content-Type: application/octet-stream"), QStringLiteral("-X"),
                    QStringLiteral("POST"), QStringLiteral("-T"), here.image, writeUrl(here).toString()});
        return curl.waitForFinished(600000) && curl.readAllStandardOutput() == "200";
    });
}

// Qt's own network stack posting the file as it is, without read-ahead, hashing or checks:
// the floor of what an upload through QNetworkAccessManager costs here.
void BM_PlainQtUpload(benchmark::State& state)
{
    QNetworkAccessManager manager;
    timedUploads(state, [&](World& here) {
        QNetworkRequest request(writeUrl(here));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        request.setRawHeader("Cookie", "auth_token=" + here.token);
        QFile file(here.image);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QNetworkReply* reply = manager.post(request, &file);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool good = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        delete reply;
        return good;
    });
}

using zorv::bench::best;

BENCHMARK(BM_CurlUpload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_PlainQtUpload)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("best", best);
BENCHMARK(BM_DriverUpload)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("best", best);

} // namespace

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
