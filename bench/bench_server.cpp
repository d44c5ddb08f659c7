// The Zorv server client against the fake Zorv server of tests/peers on loopback:
//   liveLineLatency  from the fake's stamp on a picture frame of its live line (30 pictures a
//                    second, 320x240 H.264) to that picture's pictureCame on the idle GUI
//                    thread, median and 99th percentile over 300 pictures; both stamps are the
//                    monotonic clock the steady clock reads
//   wallOf200        a wall of 200 machines followed by a wall feed that shows every one of
//                    them, pictures asked at the wall's interval (1 s): pictures a second for
//                    10 s and this program's CPU time per picture
//   uploadAgainstCurl a 1 GiB image uploaded to one machine's media through uploadMedia (opened
//                    by the read-ahead reader as the media box opens it, streamed over the
//                    upload's own connection), against curl sending the very request the fake
//                    recorded from the client (URL, headers, session cookie) with the same file;
//                    in pairs whose order alternates. The image is a sparse file, so that
//                    reading it costs neither side a disk; it is read once before the pairs,
//                    so that neither side pays for filling the page cache. The fake hashes
//                    every upload alike. Reported: the mean seconds of each, their ratio
//                    (client_over_curl), the lowest and highest ratio of one pair, how much
//                    this program grew (sampled every 20 ms), the CPU of each side and of the
//                    fake (in cores, from /proc: near 1 the fake's one Python thread is what
//                    bounds both), and the load average the run met. The client streams the
//                    body through HttpPostLine in 256 KiB pieces, on a connection of its own
#include "core/server/server_client.h"
#include "core/wall/wall_feed.h"
#include "core/store/read_ahead.h"
#include "support/qt_bench.h"
#include "support/process_use.h"
#include "tests/build_paths.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

using zorv::core::Live;
using zorv::core::ServerClient;

namespace {

template <class Done>
void runUntil(Done done, int mostMs = 60000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(mostMs, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage use{};
    getrusage(who, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The fake started with these arguments and a client signed in to it; false when either failed.
bool signedIn(QProcess& fake, ServerClient& client, const QStringList& arguments)
{
    fake.setProgram(QStringLiteral("/usr/bin/python3"));
    fake.setArguments(QStringList{zorv::test::sourcePath(u"/tests/peers/zorv_server/zorv_server.py")} + arguments);
    fake.start();
    while (!fake.canReadLine() && fake.waitForReadyRead(20000)) {
    }
    const int port = fake.readLine().trimmed().toInt();
    if (port <= 0 || !client.setAddress(QStringLiteral("http://127.0.0.1:%1").arg(port)).ok())
        return false;
    std::optional<bool> good;
    QString password = QStringLiteral("test");
    client.signIn({}, zorv::base::WipedText(password), {}, false,
                  [&](zorv::base::Result<zorv::core::Account> account) { good = account.ok(); });
    runUntil([&] { return good.has_value(); });
    return good.value_or(false);
}

void tell(const QUrl& root, const QString& path, const QJsonObject& told)
{
    QNetworkAccessManager network;
    QNetworkRequest request(root.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.post(request, QJsonDocument(told).toJson(QJsonDocument::Compact));
    runUntil([&] { return reply->isFinished(); });
    delete reply;
}

void liveLineLatency(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess fake;
        ServerClient client;
        if (!signedIn(fake, client, {})) {
            state.SkipWithError("the fake Zorv server did not come up");
            return;
        }
        tell(client.address(), QStringLiteral("/fake/live"), {{"fps", 30}, {"codec", "h264"}});
        std::unique_ptr<Live> live;
        client.openLive(QStringLiteral("m1"), {320, 30},
                        [&](zorv::base::Result<std::unique_ptr<Live>> made) {
                            if (made.ok())
                                live = std::move(*made);
                        });
        runUntil([&] { return live != nullptr; });
        if (!live) {
            state.SkipWithError("no live");
            return;
        }
        std::vector<double> micros;
        QObject::connect(live.get(), &Live::pictureCame, live.get(), [&](const Live::Picture& picture) {
            micros.push_back(double(steadyMicros() - picture.stampUs));
        });
        runUntil([&] { return micros.size() >= 330; });
        if (micros.size() < 330) {
            state.SkipWithError("too few pictures came");
            return;
        }
        micros.erase(micros.begin(), micros.begin() + 30); // the line's first second
        zorv::bench::countSpread(state, micros);
        live->close();
        fake.kill();
        fake.waitForFinished();
    }
}
BENCHMARK(liveLineLatency)->Iterations(1)->Unit(benchmark::kSecond);

void wallOf200(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess fake;
        ServerClient client;
        if (!signedIn(fake, client, {QStringLiteral("--machines"), QStringLiteral("200")})) {
            state.SkipWithError("the fake Zorv server did not come up");
            return;
        }
        zorv::core::WallFeed feed(client, 4000);
        int pictures = 0;
        QObject::connect(&feed, &zorv::core::WallFeed::pictureCame, &feed, [&] { ++pictures; });
        feed.start();
        runUntil([&] { return feed.machines().size() == 200; });
        QHash<QString, int> shown;
        for (const zorv::core::Machine& machine : feed.machines())
            shown.insert(machine.id, 320);
        feed.setShown(shown);
        runUntil([] { return false; }, 3000); // every machine's first picture
        const int before = pictures;
        const double cpuBefore = cpuSeconds();
        runUntil([] { return false; }, 10000);
        const int counted = pictures - before;
        state.counters["pictures_per_s"] = counted / 10.0;
        state.counters["cpu_us_per_picture"] = counted ? (cpuSeconds() - cpuBefore) * 1e6 / counted : 0;
        feed.stop();
        fake.kill();
        fake.waitForFinished();
    }
}
BENCHMARK(wallOf200)->Iterations(1)->Unit(benchmark::kSecond);

constexpr qint64 uploadSize = qint64(1) << 30;

QByteArray fetched(const QUrl& root, const QString& path)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(root.resolved(QUrl(path))));
    runUntil([&] { return reply->isFinished(); });
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

// The last upload the fake received whole, or -1 when it received none.
qint64 receivedWhole(const QUrl& root, const QString& name)
{
    const QJsonObject uploads =
        QJsonDocument::fromJson(fetched(root, QStringLiteral("/fake/media/m1"))).object().value("uploads").toObject();
    return uploads.contains(name) ? qint64(uploads.value(name).toObject().value("received").toDouble()) : -1;
}

// One side's upload: its seconds, and the CPU seconds of its own and of the fake meanwhile.
struct Carried {
    double seconds = -1;
    double ownCpu = 0;
    double fakeCpu = 0;
};

// The image through the client, opened as the media box opens it; grew: the largest growth.
Carried clientUpload(ServerClient& client, qint64 fake, const QString& image, const QString& listed, qint64& grew)
{
    Carried carried;
    const double cpuBefore = cpuSeconds();
    const double fakeBefore = zorv::bench::processCpuMs(fake) / 1000;
    zorv::bench::Growth growth;
    QElapsedTimer clock;
    clock.start();
    std::optional<bool> good;
    zorv::core::ReadAhead::open(
        zorv::core::ReadAhead::unchangedFileAt(image), &client,
        [&](zorv::base::Result<std::unique_ptr<zorv::core::ReadAhead>> opened) {
            if (!opened.ok()) {
                good = false;
                return;
            }
            client.uploadMedia(QStringLiteral("m1"), QStringLiteral("image.iso"), QStringLiteral("Machine 1"), listed,
                               std::move(opened.value()), [&](zorv::base::Result<zorv::core::MediaUploaded> got) {
                                   if (!got.ok())
                                       qWarning("%s", got.error().message.c_str());
                                   good = got.ok();
                               });
        },
        4194304);
    runUntil([&] { return good.has_value(); }, 900000);
    if (good.value_or(false))
        carried.seconds = double(clock.nsecsElapsed()) / 1e9;
    carried.ownCpu = cpuSeconds() - cpuBefore;
    carried.fakeCpu = zorv::bench::processCpuMs(fake) / 1000 - fakeBefore;
    grew = std::max(grew, growth.most);
    return carried;
}

// The client's upload request as the fake recorded it, as curl's arguments (without the file).
QStringList curlArgumentsOf(const QUrl& root)
{
    const QJsonArray seen =
        QJsonDocument::fromJson(fetched(root, QStringLiteral("/fake/seen"))).object().value("requests").toArray();
    for (auto at = seen.end(); at != seen.begin();) {
        const QJsonObject request = (--at)->toObject();
        if (request.value("verb").toString() != u"POST" || !request.value("path").toString().endsWith(u"/media/upload"))
            continue;
        // Qt sends no "Expect: 100-continue"; curl would, and wait for the fake's go-ahead.
        QStringList arguments{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                              QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-X"),
                              QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Expect:"),
                              QStringLiteral("-b"), QStringLiteral("zorv_session=") + request.value("cookie").toString()};
        const QJsonObject headers = request.value("headers").toObject();
        for (auto header = headers.begin(); header != headers.end(); ++header) {
            const QString name = header.key().toLower();
            if (name != u"host" && name != u"content-length")
                arguments << QStringLiteral("-H") << header.key() + QStringLiteral(": ") + header.value().toString();
        }
        QString raw = request.value("raw").toString();
        if (!raw.contains(u'?') && !request.value("query").toString().isEmpty())
            raw += u'?' + request.value("query").toString();
        QUrl url = root;
        url.setPath({});
        return arguments << QStringLiteral("--url") << url.toString(QUrl::StripTrailingSlash) + raw;
    }
    return {};
}

Carried curlUpload(const QStringList& arguments, qint64 fake, const QString& image)
{
    Carried carried;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double fakeBefore = zorv::bench::processCpuMs(fake) / 1000;
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList(arguments) << QStringLiteral("-T") << image);
    if (curl.waitForFinished(900000) && curl.readAllStandardOutput() == "200")
        carried.seconds = double(clock.nsecsElapsed()) / 1e9;
    else
        qWarning("curl: %s", curl.readAllStandardError().constData());
    carried.ownCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    carried.fakeCpu = zorv::bench::processCpuMs(fake) / 1000 - fakeBefore;
    return carried;
}

double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0).toDouble() : 0;
}

void uploadAgainstCurl(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString image = folder.filePath(QStringLiteral("image.iso"));
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(uploadSize)) {
            state.SkipWithError("no sparse image");
            return;
        }
    }
    {
        // Read once before the pairs: the first read of a hole fills the page cache with zeros,
        // which would fall to whichever side went first.
        QFile file(image);
        QByteArray piece(4194304, Qt::Uninitialized);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no sparse image");
            return;
        }
        while (file.read(piece.data(), piece.size()) > 0) {
        }
    }
    QProcess fake;
    ServerClient client;
    if (!signedIn(fake, client, {})) {
        state.SkipWithError("the fake Zorv server did not come up");
        return;
    }
    const QUrl root = client.address();
    const qint64 fakePid = fake.processId();
    std::optional<zorv::base::Result<zorv::core::MediaList>> listing;
    client.askMedia(QStringLiteral("m1"), [&](zorv::base::Result<zorv::core::MediaList> got) { listing = std::move(got); });
    runUntil([&] { return listing.has_value(); });
    if (!listing || !listing->ok()) {
        state.SkipWithError("no media listing");
        return;
    }
    const QString listed = listing->value().listed;
    const double loadBefore = loadAverage();
    QStringList curlArguments;
    Carried clientSum;
    Carried curlSum;
    double lowRatio = 1e9;
    double highRatio = 0;
    qint64 grew = 0;
    int pair = 0;
    for (auto _ : state) {
        Carried ours;
        Carried theirs;
        // Every other pair lets curl go first; the first pair cannot, curl sends what the client sent.
        for (const bool clientsTurn : {pair % 2 == 0, pair % 2 != 0}) {
            tell(root, QStringLiteral("/fake/media"), {{"id", "m1"}, {"set", QJsonObject{{"images", QJsonArray()}}}});
            if (clientsTurn) {
                ours = clientUpload(client, fakePid, image, listed, grew);
                if (curlArguments.isEmpty())
                    curlArguments = curlArgumentsOf(root);
            } else {
                theirs = curlUpload(curlArguments, fakePid, image);
            }
            const double seconds = clientsTurn ? ours.seconds : theirs.seconds;
            if (seconds <= 0 || receivedWhole(root, QStringLiteral("image.iso")) != uploadSize) {
                state.SkipWithError(clientsTurn ? "the client's upload failed" : "curl's upload failed");
                return;
            }
        }
        state.SetIterationTime(ours.seconds);
        for (auto [sum, one] : {std::pair{&clientSum, &ours}, std::pair{&curlSum, &theirs}}) {
            sum->seconds += one->seconds;
            sum->ownCpu += one->ownCpu;
            sum->fakeCpu += one->fakeCpu;
        }
        lowRatio = std::min(lowRatio, ours.seconds / theirs.seconds);
        highRatio = std::max(highRatio, ours.seconds / theirs.seconds);
        ++pair;
    }
    const double pairs = double(state.iterations());
    state.SetBytesProcessed(state.iterations() * uploadSize);
    state.counters["client_s"] = clientSum.seconds / pairs;
    state.counters["curl_s"] = curlSum.seconds / pairs;
    state.counters["client_over_curl"] = clientSum.seconds / curlSum.seconds;
    state.counters["pair_ratio_low"] = lowRatio;
    state.counters["pair_ratio_high"] = highRatio;
    state.counters["grew_MiB"] = double(grew) / 1024;
    state.counters["client_cores"] = clientSum.ownCpu / clientSum.seconds;
    state.counters["curl_cores"] = curlSum.ownCpu / curlSum.seconds;
    state.counters["fake_cores_client"] = clientSum.fakeCpu / clientSum.seconds;
    state.counters["fake_cores_curl"] = curlSum.fakeCpu / curlSum.seconds;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
    fake.kill();
    fake.waitForFinished();
}
BENCHMARK(uploadAgainstCurl)->Iterations(4)->Unit(benchmark::kSecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return zorv::bench::runBenchmarks(argc, argv);
}
