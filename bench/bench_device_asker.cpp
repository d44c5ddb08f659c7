// Request rate of a DeviceAsker against a plain QNetworkAccessManager, one request after
// the other, on the same local peer (tests/peers/https_peer.py), over HTTP and over HTTPS
// with a pinned self-signed certificate. Compare the "best" rows of a run with repetitions:
//   bench_device_asker --benchmark_repetitions=8 --benchmark_report_aggregates_only=true
#include "core/net/device_asker.h"
#include "support/qt_bench.h"
#include "tests/build_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslError>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

using zorv::core::DeviceAsker;

const QString peers = zorv::test::sourcePath(u"/tests/peers/");

struct Peer {
    QProcess process;
    QUrl url;

    bool start(const QString& scheme, const QStringList& arguments)
    {
        process.start(QStringLiteral("/usr/bin/python3"), QStringList{peers + QStringLiteral("https_peer.py")} + arguments);
        if (!process.waitForStarted(20000))
            return false;
        while (!process.canReadLine() && process.waitForReadyRead(20000)) {
        }
        const int port = process.readLine().trimmed().toInt();
        url = QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port));
        return port > 0;
    }
    ~Peer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

struct World {
    QTemporaryDir certificates;
    Peer plain;
    Peer secure;
    QByteArray pin;
    bool ready = false;

    World()
    {
        QProcess maker;
        maker.start(QStringLiteral("bash"), {peers + QStringLiteral("make_certs.sh"), certificates.path()});
        if (!maker.waitForFinished(60000) || maker.exitCode() != 0)
            return;
        const QString self = certificates.path() + QStringLiteral("/self");
        pin = QSslCertificate::fromPath(self + u".pem").value(0).digest(QCryptographicHash::Sha256);
        ready = plain.start(QStringLiteral("http"), {})
            && secure.start(QStringLiteral("https"), {QStringLiteral("--cert"), self + u".pem",
                                                      QStringLiteral("--key"), self + u".key"});
    }
};

World& world()
{
    static World own;
    return own;
}

constexpr char path[] = "/size/256";

void byAsker(benchmark::State& state, bool secure)
{
    World& here = world();
    if (!here.ready) {
        state.SkipWithError("no peer");
        return;
    }
    DeviceAsker asker({secure ? here.secure.url : here.plain.url, secure, secure ? here.pin : QByteArray()},
                      {10000, 20000, 10000}, QByteArray("auth_token"));
    DeviceAsker::Ask ask;
    ask.path = QString::fromLatin1(path);
    ask.limit = 1024;
    QEventLoop loop;
    for (auto _ : state) {
        bool good = false;
        asker.send(ask, "token", [&](zorv::base::Result<DeviceAsker::Reply> result) {
            good = result.ok() && result->status == 200;
            loop.quit();
        });
        loop.exec();
        if (!good) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void byPlainManager(benchmark::State& state, bool secure)
{
    World& here = world();
    if (!here.ready) {
        state.SkipWithError("no peer");
        return;
    }
    QNetworkAccessManager manager;
    QUrl url = secure ? here.secure.url : here.plain.url;
    url.setPath(QString::fromLatin1(path));
    QNetworkRequest request(url);
    request.setRawHeader("Cookie", "auth_token=token");
    QEventLoop loop;
    for (auto _ : state) {
        QNetworkReply* reply = manager.get(request);
        if (secure)
            QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool good = reply->error() == QNetworkReply::NoError && reply->readAll().size() == 256;
        delete reply;
        if (!good) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AskerHttp(benchmark::State& state) { byAsker(state, false); }
void BM_PlainManagerHttp(benchmark::State& state) { byPlainManager(state, false); }
void BM_AskerHttpsPinned(benchmark::State& state) { byAsker(state, true); }
void BM_PlainManagerHttps(benchmark::State& state) { byPlainManager(state, true); }

using zorv::bench::best;

BENCHMARK(BM_PlainManagerHttp)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_AskerHttp)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_PlainManagerHttps)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_AskerHttpsPinned)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);

} // namespace

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
