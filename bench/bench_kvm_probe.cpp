// The add box's probe as an adding asks it (the typed address's way, and its other way with the
// JetKVM question alone, both at once): the time from the ask until both answers are in, for the
// fakes of each family typed as their users type them, and the connections a VNC server takes
// from one such probe, with its greeting on time or late (the server counts each one that never
// signs in against this PC and shuts it out after five).
//
// With ZORV_BENCH_DROPPING naming an address whose SYNs are dropped (inside a network namespace
// made for it, never a real host), the time to both answers there for each way of typing: the
// connect limit is what tells such an address, whatever the way.
//
// The fakes are tests/peers' own, or those of the folder ZORV_BENCH_PEERS names (so that an
// older build is measured against the same fakes).
#include "support/qt_bench.h"

#include "core/localwall/address_ways.h"
#include "core/rules/kvm_address.h"
#include "core/wall/kvm_probe.h"
#include "tests/build_paths.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace zorv::core;

namespace {

QString peers()
{
    const QByteArray given = qgetenv("ZORV_BENCH_PEERS");
    return given.isEmpty() ? zorv::test::sourcePath(u"/tests/peers") : QString::fromLocal8Bit(given);
}

// The fakes' certificates, made once as the tests make theirs.
QString certificate(const QString& name)
{
    static QTemporaryDir folder;
    static const bool made = [] {
        QProcess maker;
        maker.start(QStringLiteral("bash"), {peers() + QStringLiteral("/make_certs.sh"), folder.path()});
        return maker.waitForFinished(60000) && maker.exitCode() == 0;
    }();
    return made ? folder.path() + u'/' + name : QString();
}

// Starts a fake with its arguments; its port, or 0.
int startPeer(QProcess& process, const QString& script, const QStringList& arguments)
{
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    process.setArguments(QStringList{peers() + u'/' + script} + arguments);
    process.start();
    QDeadlineTimer started(20000);
    while (!process.canReadLine() && process.waitForReadyRead(int(started.remainingTime()))) {
    }
    return process.readLine().trimmed().toInt();
}

// Asks as an adding does, with the look the build has (older builds have none to choose).
template <typename Probe>
void askAs(Probe& probe, const QUrl& address, KvmProbe::Answer answer, bool schemeTyped, bool flag)
{
    if constexpr (requires { typename Probe::Look; }) {
        const auto look = schemeTyped ? Probe::Look::WhereNothingAnswers : Probe::Look::First;
        if (flag)
            probe.askWithFlag(address, std::move(answer), look);
        else
            probe.ask(address, std::move(answer), look);
    } else {
        if (flag)
            probe.askWithFlag(address, std::move(answer));
        else
            probe.ask(address, std::move(answer));
    }
}

// One adding's probes of the typed text, to both answers; the family of the way chosen (-1 for
// a refusal).
int probeAsAnAdding(KvmProbe& probe, const QString& typed)
{
    const zorv::base::Result<QUrl> read = parseAddress(typed);
    if (!read)
        return -1;
    AddressWays ways = waysOf(typed, read.value(), &KvmProbe::otherScheme);
    int awaited = ways.other ? 2 : 1;
    QEventLoop loop;
    askAs(probe, ways.address, [&](KvmProbe::Found found) {
        ways.found = found;
        if (--awaited == 0)
            loop.quit();
    }, ways.schemeTyped, false);
    if (ways.other) {
        askAs(probe, *ways.other, [&](KvmProbe::Found found) {
            ways.otherFound = found;
            if (--awaited == 0)
                loop.quit();
        }, ways.schemeTyped, true);
    }
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const auto chosen = chooseWay(ways, std::nullopt);
    return chosen ? chosen.value().second.family : -1;
}

struct Device {
    const char* script;
    QStringList arguments;
    const char* typed; // with %1 for the port
    int family;
};

const std::vector<Device>& devices()
{
    static const std::vector<Device> all{
        {"kvmd/kvmd_peer.py", {}, "http://127.0.0.1:%1", 0},
        {"jetkvm/jetkvm_peer.py", {}, "http://127.0.0.1:%1", 1},
        {"bmc/redfish_peer.py", {}, "http://127.0.0.1:%1", 2},
        {"probe_peer.py",
            {"--family", "jetkvm", "--cert", certificate("self-plain.pem"), "--key", certificate("self-plain.key")},
            "https://127.0.0.1:%1", 1},
        {"https_peer.py", {}, "https://127.0.0.1:%1", 4},
        {"jetkvm/jetkvm_peer.py", {}, "127.0.0.1:%1", 1},
    };
    return all;
}

const char* const deviceNames[] = {"PiKVM typed http://", "JetKVM typed http://", "Redfish typed http://",
    "HTTPS without ALPN typed https://", "plain HTTP typed https://", "JetKVM typed without a scheme"};

void probeToAnswers(benchmark::State& state)
{
    const Device& device = devices()[std::size_t(state.range(0))];
    state.SetLabel(deviceNames[state.range(0)]);
    QProcess fake;
    const int port = startPeer(fake, QString::fromLatin1(device.script), device.arguments);
    if (port <= 0) {
        state.SkipWithError("the fake did not start");
        return;
    }
    const QString typed = QString::fromLatin1(device.typed).arg(port);
    KvmProbe probe(4500, 8000, 36500, 0);
    std::vector<double> micros;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int family = probeAsAnAdding(probe, typed);
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
        if (family != device.family) {
            state.SkipWithError("another family was found");
            break;
        }
    }
    if (!micros.empty())
        zorv::bench::countSpread(state, micros);
    fake.kill();
    fake.waitForFinished();
}

// range(0): the greeting's delay in ms; range(1): 0 typed https://, 1 typed http://, 2 no scheme;
// range(2): 1 behind TLS.
void connectionsToAVncServer(benchmark::State& state)
{
    const int late = int(state.range(0));
    const char* const forms[] = {"https://127.0.0.1:%1", "http://127.0.0.1:%1", "127.0.0.1:%1"};
    const bool tls = state.range(2) != 0;
    state.SetLabel(QStringLiteral("%1, greeting %2 ms late%3")
                       .arg(QString::fromLatin1(forms[state.range(1)]).arg(u"port"))
                       .arg(late)
                       .arg(tls ? QStringLiteral(", behind TLS") : QString())
                       .toStdString());
    QStringList arguments{"--family", "rfb", "--say-connections", "--greet-after", QString::number(late)};
    if (tls)
        arguments << "--cert" << certificate("self-plain.pem") << "--key" << certificate("self-plain.key");
    QProcess fake;
    const int port = startPeer(fake, QStringLiteral("probe_peer.py"), arguments);
    if (port <= 0) {
        state.SkipWithError("the fake did not start");
        return;
    }
    KvmProbe probe(4500, 8000, 36500, 0);
    std::vector<double> counts;
    for (auto _ : state) {
        probeAsAnAdding(probe, QString::fromLatin1(forms[state.range(1)]).arg(port));
        zorv::bench::waitFor(1000); // the late connections of the network stack, if any
        int connections = 0;
        while (fake.canReadLine() || fake.waitForReadyRead(100)) {
            while (fake.canReadLine()) {
                if (fake.readLine().trimmed() == "connection")
                    ++connections;
            }
        }
        counts.push_back(connections);
    }
    state.counters["connections"] = zorv::bench::best(counts);
    double most = 0;
    for (const double c : counts)
        most = std::max(most, c);
    state.counters["connections_most"] = most;
    fake.kill();
    fake.waitForFinished();
}

// range(0): 0 typed without a scheme, 1 typed http://, 2 typed https://.
void probeAtADroppingAddress(benchmark::State& state)
{
    const QString host = QString::fromLocal8Bit(qgetenv("ZORV_BENCH_DROPPING"));
    const char* const forms[] = {"%1", "http://%1", "https://%1"};
    const QString typed = QString::fromLatin1(forms[state.range(0)]).arg(host);
    state.SetLabel(typed.toStdString());
    if (host.isEmpty()) {
        state.SkipWithError("ZORV_BENCH_DROPPING names no dropping address");
        return;
    }
    KvmProbe probe(4500, 8000, 36500, 0);
    std::vector<double> micros;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        probeAsAnAdding(probe, typed);
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    zorv::bench::countSpread(state, micros);
}

} // namespace

BENCHMARK(probeAtADroppingAddress)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(probeToAnswers)->DenseRange(0, 5)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(connectionsToAVncServer)
    ->ArgsProduct({{0, 200, 400}, {0, 1, 2}, {0}})
    ->ArgsProduct({{0, 200, 400}, {0, 2}, {1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
