// Request rate of a DeviceAsker against a plain QNetworkAccessManager, one request after
// the other, on the same local peer (tests/peers/https_peer.py), over HTTP and over HTTPS
// with a pinned self-signed certificate. Compare the "best" rows of a run with repetitions:
//   bench_device_asker --benchmark_repetitions=8 --benchmark_report_aggregates_only=true
//
// BM_PiKvmWall: a wall of 16 PiKVM cards, each asking what a card asks (a snapshot a second,
// and every 4 s its five looks at once), of one fake kvmd at 16 loopback addresses, in the clear
// and over HTTPS with the device's certificate pinned, by the asker (as the PiKVM driver makes
// it) and by the network stack (one manager, keeping its six connections a host). Its figures,
// over a window from 15 s after the cards came (ZORV_WALL_S seconds, 60 unless told: a window
// that holds the TLS sessions' bound): the TCP connections a minute that carried a request,
// this program's CPU (all its threads, and the GUI thread's share), the bench's own share (its
// timers with nothing asked, which the program's figure includes) and the fake device's CPU,
// each in ms a second.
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

using zorv::core::DeviceAsker;

const QString peers = zorv::test::sourcePath(u"/tests/peers/");

struct Peer {
    QProcess process;
    QUrl url;

    bool start(const QString& scheme, const QStringList& arguments)
    {
        const int port = zorv::bench::startFakePeer(process, peers + QStringLiteral("https_peer.py"), arguments);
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

// --- the wall -------------------------------------------------------------------------------

constexpr int wallCards = 16;
const char* const looks[] = {"/api/streamer", "/api/info", "/api/hid", "/api/atx", "/api/switch"};

double processSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The fake kvmd as 16 devices, in the clear or with the self-signed certificate.
struct FakeWall {
    QProcess process;
    int port = 0;

    bool start(bool secure)
    {
        QStringList arguments{QStringLiteral("--hosts"), QString::number(wallCards)};
        if (secure) {
            const QString self = world().certificates.path() + QStringLiteral("/self");
            arguments << QStringLiteral("--cert") << self + u".pem" << QStringLiteral("--key") << self + u".key";
        }
        port = zorv::bench::startFakePeer(process, peers + QStringLiteral("kvmd/kvmd_peer.py"), arguments);
        return port > 0;
    }
    QUrl card(bool secure, int i) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.%2:%3").arg(secure ? u"https"_qs : u"http"_qs).arg(i + 1).arg(port));
    }
    // The connections that carried a request to any of its devices so far; -1 when it did not say.
    int connections(QNetworkAccessManager& manager, bool secure)
    {
        QNetworkRequest request(QUrl(card(secure, 0).toString() + u"/fake/seen"));
        QNetworkReply* reply = manager.get(request);
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int count = QJsonDocument::fromJson(reply->readAll()).object().value(u"connections").toInt(-1);
        delete reply;
        return count;
    }
    ~FakeWall()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// One way of asking a card's device: sends a GET of that path with the card's token, and
// calls back when it was answered (true: 200).
using Asking = std::function<void(int card, const QString& path, std::function<void(bool)> done)>;

// What the cards ask, on their own timers, while the wall stands: a card does not ask a thing
// again while it waits for its last answer to it.
struct Cards {
    std::vector<std::unique_ptr<QTimer>> timers;
    std::vector<std::vector<bool>> waiting; // per card: snapshot, then each look
    int asked = 0;
    int failed = 0;
    bool sending = true;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    explicit Cards(const Asking& ask)
    {
        waiting.assign(wallCards, std::vector<bool>(1 + std::size(looks), false));
        for (int card = 0; card < wallCards; ++card) {
            const auto one = [this, ask, card](int which, const QString& path) {
                if (!sending || waiting[card][which])
                    return;
                waiting[card][which] = true;
                ++asked;
                ask(card, path, [this, card, which, alive = alive](bool good) {
                    if (!*alive)
                        return;
                    waiting[card][which] = false;
                    failed += good ? 0 : 1;
                });
            };
            auto snapshot = std::make_unique<QTimer>();
            snapshot->setInterval(1000);
            QObject::connect(snapshot.get(), &QTimer::timeout, [one] { one(0, QStringLiteral("/api/streamer/snapshot")); });
            auto looking = std::make_unique<QTimer>();
            looking->setInterval(4000);
            QObject::connect(looking.get(), &QTimer::timeout, [one] {
                for (size_t i = 0; i < std::size(looks); ++i)
                    one(int(i) + 1, QString::fromLatin1(looks[i]));
            });
            // The cards spread over the second and the looks over their 4 s, as a wall's do.
            QTimer* const s = snapshot.get();
            QTimer* const l = looking.get();
            QTimer::singleShot(card * 1000 / wallCards, s, [s] { s->start(); });
            QTimer::singleShot(card * 4000 / wallCards + 500, l, [l] { l->start(); });
            timers.push_back(std::move(snapshot));
            timers.push_back(std::move(looking));
        }
    }
    ~Cards() { *alive = false; }
};

double wallSeconds()
{
    const int told = qEnvironmentVariableIntValue("ZORV_WALL_S");
    return told > 0 ? told : 60;
}

void wallOf(benchmark::State& state, bool secure, bool byAsker)
{
    if (!world().ready) {
        state.SkipWithError("no certificates");
        return;
    }
    FakeWall fake;
    if (!fake.start(secure)) {
        state.SkipWithError("the fake kvmd did not start");
        return;
    }
    QNetworkAccessManager own; // the bench's own questions to the fake
    std::vector<std::unique_ptr<DeviceAsker>> askers;
    std::vector<QByteArray> tokens(wallCards);
    QNetworkAccessManager manager; // the network stack's road
    for (int card = 0; card < wallCards; ++card) {
        auto asker = std::make_unique<DeviceAsker>(DeviceAsker::Where{fake.card(secure, card), secure,
                                                                      secure ? world().pin : QByteArray()},
                                                   DeviceAsker::Paces{4000, 8000, 8000}, QByteArray("auth_token"));
        // As the PiKVM driver makes it.
        asker->takesLongHeads = true;
        DeviceAsker::Ask login;
        login.verb = "POST";
        login.path = QStringLiteral("/api/auth/login");
        login.type = "application/x-www-form-urlencoded";
        login.body = "user=admin&passwd=test";
        login.limit = 65536;
        QEventLoop loop;
        asker->send(login, {}, [&](zorv::base::Result<DeviceAsker::Reply> result) {
            if (result.ok()) {
                for (const QNetworkCookie& cookie : result->cookies) {
                    if (cookie.name() == "auth_token")
                        tokens[card] = cookie.value();
                }
            }
            loop.quit();
        });
        loop.exec();
        if (tokens[card].isEmpty()) {
            state.SkipWithError("a card could not sign in");
            return;
        }
        askers.push_back(std::move(asker));
    }
    const Asking asking = byAsker
        ? Asking([&](int card, const QString& path, std::function<void(bool)> done) {
              DeviceAsker::Ask ask;
              ask.path = path;
              ask.limit = 4 << 20;
              askers[card]->send(ask, tokens[card], [done](zorv::base::Result<DeviceAsker::Reply> result) {
                  done(result.ok() && result->status == 200);
              });
          })
        : Asking([&](int card, const QString& path, std::function<void(bool)> done) {
              QUrl url = fake.card(secure, card);
              url.setPath(path);
              QNetworkRequest request(url);
              request.setRawHeader("Cookie", "auth_token=" + tokens[card]);
              request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
              QNetworkReply* reply = manager.get(request);
              QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
              QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] {
                  done(reply->error() == QNetworkReply::NoError);
                  reply->deleteLater();
              });
          });

    for (auto _ : state) {
        // The bench's own share: the cards' timers with nothing asked.
        double ownMsPerS = 0;
        {
            Cards idle(asking);
            idle.sending = false;
            const double from = processSeconds();
            zorv::bench::waitFor(3000);
            ownMsPerS = (processSeconds() - from) * 1000 / 3;
        }
        Cards cards(asking);
        zorv::bench::waitFor(15000); // the cards' first rounds, every look among them
        const int connectionsFrom = fake.connections(own, secure);
        const int askedFrom = cards.asked;
        const double programFrom = processSeconds();
        const double guiFrom = threadSeconds();
        const double deviceFrom = zorv::bench::processCpuSeconds(fake.process.processId());
        const double seconds = wallSeconds();
        zorv::bench::waitFor(int(seconds * 1000));
        const double program = processSeconds() - programFrom;
        const double gui = threadSeconds() - guiFrom;
        const double device = zorv::bench::processCpuSeconds(fake.process.processId()) - deviceFrom;
        const int asked = cards.asked - askedFrom;
        cards.sending = false;
        const int connectionsTo = fake.connections(own, secure);
        state.counters["connections_per_min"] = (connectionsTo - connectionsFrom) * 60 / seconds;
        state.counters["program_ms_per_s"] = program * 1000 / seconds;
        state.counters["gui_ms_per_s"] = gui * 1000 / seconds;
        state.counters["bench_own_ms_per_s"] = ownMsPerS;
        state.counters["device_ms_per_s"] = device * 1000 / seconds;
        state.counters["asked_per_s"] = asked / seconds;
        state.counters["failed"] = cards.failed;
        // What is still under way ends before the askers go.
        zorv::bench::waitFor(1000);
    }
}

void BM_PiKvmWall(benchmark::State& state) { wallOf(state, state.range(0) != 0, state.range(1) != 0); }

void BM_AskerHttp(benchmark::State& state) { byAsker(state, false); }
void BM_PlainManagerHttp(benchmark::State& state) { byPlainManager(state, false); }
void BM_AskerHttpsPinned(benchmark::State& state) { byAsker(state, true); }
void BM_PlainManagerHttps(benchmark::State& state) { byPlainManager(state, true); }

using zorv::bench::best;

BENCHMARK(BM_PlainManagerHttp)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_AskerHttp)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_PlainManagerHttps)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(BM_AskerHttpsPinned)->MinTime(1.0)->UseRealTime()->ComputeStatistics("best", best);
// Arguments: over HTTPS, by the asker (else by the network stack).
BENCHMARK(BM_PiKvmWall)
    ->ArgNames({"https", "asker"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
