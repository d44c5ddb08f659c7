// bench-links: ui
// A 4 GiB image uploaded to the fake kvmd through the media box's whole road (chosen, opened
// by the read-ahead reader, judged, asked about, listed again, handed to this PC's wall and its
// PiKVM driver, which streams it with SHA-256 on the way and checks it after), against curl
// streaming the same file to the same fake over loopback, in one run; and how much the program
// grows meanwhile, sampled every 20 ms (the read-ahead holds 4 MiB, the connection a few more).
// The image is a sparse file, so that reading it costs neither side a disk; the fake keeps no
// digest of its own, so that receiving costs both the same.
// Reported: the mean times of the three pairs, their ratio (box_over_curl), and the lowest and
// highest ratio of one pair.
#include "support/held_secrets.h"
#include "support/qt_bench.h"
#include "support/kvmd_control.h"
#include "support/process_use.h"

#include "core/localwall/kvm_password.h"
#include "core/localwall/local_wall.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/driver_paces.h"
#include "core/wall/wall_records.h"
#include "ui/media/media_view.h"
#include "tests/build_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace zorv;
using zorv::bench::Growth;

constexpr qint64 imageSize = qint64(4) << 30;
const QString peers = zorv::test::sourcePath(u"/tests/peers/");

// Runs the event loop until the condition holds or the time is up; whether it held.
bool runUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The fake kvmd, the sparse image, and this PC's wall with the fake as its one KVM.
struct World {
    QTemporaryDir folder;
    QString image;
    QProcess peer;
    QUrl url;
    QNetworkAccessManager control;
    QByteArray token;
    bench::HeldSecrets secrets;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<core::LocalWall> wall;
    core::OwnKvm record;
    bool ready = false;

    World()
    {
        image = folder.filePath(QStringLiteral("image.iso"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(imageSize))
            return;
        file.close();
        const int port = bench::startFakePeer(peer, peers + QStringLiteral("kvmd/kvmd_peer.py"));
        if (port <= 0)
            return;
        url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const QByteArray login = post(QStringLiteral("/api/auth/login"), "user=admin&passwd=test",
                                      "application/x-www-form-urlencoded");
        token = QJsonDocument::fromJson(login).object().value("result").toObject().value("token").toString().toLatin1();
        post(QStringLiteral("/fake/msd"), R"({"set":{"hash":false}})", "application/json");

        const QString path = folder.filePath(QStringLiteral("settings.json"));
        record.id = QStringLiteral("0000000a");
        record.name = QStringLiteral("Desk");
        record.kind = QStringLiteral("kvmd");
        record.address = url.toString();
        record.user = QStringLiteral("admin");
        {
            core::Settings file(path);
            core::SettingsValues values = file.values();
            values.kvms = {record};
            if (!file.save(values).ok())
                return;
        }
        secrets.entries.insert(core::secretNameOf(record.id), core::passwordBinding(record).value() + "test");
        settings = std::make_unique<core::Settings>(path);
        wall = std::make_unique<core::LocalWall>(*settings, secrets, core::DriverPaces{});
        ready = !token.isEmpty() && runUntil([this] { return offered(); }, 60000);
    }
    ~World()
    {
        wall.reset();
        peer.kill();
        peer.waitForFinished(5000);
    }

    bool offered()
    {
        bool answered = false;
        bool media = false;
        wall->askStatus([&](base::Result<QHash<QString, core::Status>> got) {
            answered = true;
            media = got.ok() && got.value().value(record.id).media_offered;
        });
        runUntil([&] { return answered; }, 10000);
        return media;
    }

    QByteArray post(const QString& path, const QByteArray& body, const QByteArray& type)
    {
        return zorv::bench::postToKvmd(control, url, token, path, body, type);
    }
    void removeImage() { post(QStringLiteral("/api/msd/remove?image=image.iso"), {}, "text/plain"); }
};

World& world()
{
    static World own;
    return own;
}

bool curlUpload(World& here)
{
    QUrl write = here.url;
    write.setPath(QStringLiteral("/api/msd/write"));
    write.setQuery(QStringLiteral("image=image.iso&remove_incomplete=1"));
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                QStringLiteral("%{http_code}"), QStringLiteral("-b"),
                QStringLiteral("auth_token=") + QString::fromLatin1(here.token), QStringLiteral("-H"),
                QStringLiteral("Content-Type: application/octet-stream"), QStringLiteral("-X"), QStringLiteral("POST"),
                QStringLiteral("-T"), here.image, write.toString()});
    return curl.waitForFinished(900000) && curl.readAllStandardOutput() == "200";
}

// The box opened, the image chosen and asked about; then, timed, from the yes until the box
// says it is done, as the user waits. Answers the milliseconds, or -1.
qint64 boxUpload(World& here, qint64& grew)
{
    ui::MediaView box;
    box.chooseFile = [&] { return base::Result<QString>(here.image); };
    box.open(*here.wall, here.record.id, here.record.name, QStringLiteral("pc/") + here.record.id, nullptr, {});
    const bool asked = runUntil([&] { return box.now() != u"Looking..." && box.canUpload(); }, 60000)
        && (box.upload(), runUntil([&] { return !box.question().isEmpty() || box.saidBad(); }, 60000))
        && !box.question().isEmpty();
    if (!asked) {
        qWarning("%s", qPrintable(box.said()));
        return -1;
    }
    Growth growth;
    QElapsedTimer clock;
    clock.start();
    box.answer(true);
    const bool carried = runUntil([&] { return !box.busy(); }, 900000);
    const qint64 ms = clock.elapsed();
    grew = std::max(grew, growth.most);
    if (!carried || box.saidBad()) {
        qWarning("%s", qPrintable(box.said()));
        return -1;
    }
    return ms;
}

// Each iteration uploads with curl, then through the box, one right after the other, so that
// both meet the same machine: the pair's ratio is the figure.
void BM_BoxAgainstCurl(benchmark::State& state)
{
    World& here = world();
    if (!here.ready) {
        state.SkipWithError("no fake kvmd, or no wall over it");
        return;
    }
    qint64 grew = 0;
    double curlSeconds = 0;
    double boxSeconds = 0;
    double bestRatio = 1e9;
    double worstRatio = 0;
    for (auto _ : state) {
        here.removeImage();
        QElapsedTimer clock;
        clock.start();
        if (!curlUpload(here)) {
            state.SkipWithError("curl's upload failed");
            return;
        }
        const qint64 curlMs = clock.elapsed();
        here.removeImage();
        const qint64 boxMs = boxUpload(here, grew);
        if (boxMs < 0) {
            state.SkipWithError("the box's upload failed");
            return;
        }
        state.SetIterationTime(double(boxMs) / 1000);
        curlSeconds += double(curlMs) / 1000;
        boxSeconds += double(boxMs) / 1000;
        bestRatio = std::min(bestRatio, double(boxMs) / double(curlMs));
        worstRatio = std::max(worstRatio, double(boxMs) / double(curlMs));
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
    state.counters["curl_s"] = curlSeconds / double(state.iterations());
    state.counters["box_s"] = boxSeconds / double(state.iterations());
    state.counters["box_over_curl"] = boxSeconds / curlSeconds;
    state.counters["pair_ratio_low"] = bestRatio;
    state.counters["pair_ratio_high"] = worstRatio;
    state.counters["grew_MiB"] = double(grew) / 1024;
}

BENCHMARK(BM_BoxAgainstCurl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
