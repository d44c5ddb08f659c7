// The Zorv server client against the fake Zorv server of tests/peers on loopback:
//   liveLineLatency  from the fake's stamp on a picture frame of its live line (30 pictures a
//                    second, 320x240 H.264) to that picture's pictureCame on the idle GUI
//                    thread, median and 99th percentile over 300 pictures; both stamps are the
//                    monotonic clock the steady clock reads
//   wallOf200        a wall of 200 machines followed by a wall feed that shows every one of
//                    them, pictures asked at the wall's interval (1 s): pictures a second for
//                    10 s and this program's CPU time per picture
#include "core/server/server_client.h"
#include "core/wall/wall_feed.h"
#include "support/qt_bench.h"

#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The fake started with these arguments and a client signed in to it; false when either failed.
bool signedIn(QProcess& fake, ServerClient& client, const QStringList& arguments)
{
    fake.setProgram(QStringLiteral("/usr/bin/python3"));
    fake.setArguments(QStringList{QStringLiteral(ZORV_SOURCE_DIR "/tests/peers/zorv_server/zorv_server.py")} + arguments);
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

} // namespace

int main(int argc, char** argv)
{
    return zorv::bench::runBenchmarks(argc, argv);
}
