// Proxmox VE guests against the fake Proxmox host of tests/peers/proxmox with 2000 virtual
// machines: the listing of all of them for the add box (time, and the memory the process holds
// after it), the first status of 200 guests of one host (time; its CPU counted whole, the
// program's every thread and the host's, with the GUI thread's share apart; the connections the
// host served; and the CPU a round of looks takes per guest per second at the default look
// pace), and a power press to its task's end.
// Then several users' tokens on one host (connections made, the slowest answer and the
// event-loop thread's CPU for 1, 3 and 10 of them, and for one with 2100 to 8400 requests at
// once), a busy token's answers beside five tokens that look now and then (and beside them
// let go), the looks of a wall in the cases the pool's rule must hold at once (200 guests at the
// look pace on a host that cannot keep up, a saturated host, tokens beside hung guests, a cold
// start beside them, reads and presses of one token or two, ten tokens, presses beside slow looks:
// looks not sent, the longest a guest went without an answer, medians, connections), and the
// whole TLS handshakes a minute that a wall of 200 guests costs.
// Beside them the guests' road to their host against Qt's network stack, which carried it
// before its heads were wiped: the very requests the drivers sent, replayed through one wiped
// asker a guest and through one device asker a guest (all of them on the one network manager
// of the host, as the drivers' were), for the first status of 200 guests and for an idle wall of
// 16 stopped guests (the process's CPU counted whole, the connections and the CPU of the host).
// A row whose replay goes otherwise than the drivers' requests went says which road, which
// guest's request, and what came of it.
#include "support/process_use.h"
#include "support/qt_bench.h"

#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/actions/action.h"
#include "core/net/device_asker.h"
#include "core/net/network_share.h"
#include "core/net/wiped_asker.h"
#include "tests/build_paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace zorv::core;

namespace {

const QString tokenId = QStringLiteral("wall@pve!zorv");
const QString secretText = QStringLiteral("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a");

// The fake host of 2000 virtual machines on a certificate made for it, started once.
struct Host {
    QTemporaryDir folder;
    QProcess process;
    QUrl url;
    QByteArray pin;

    bool start()
    {
        const QString pem = folder.filePath(QStringLiteral("host.pem"));
        const QString key = folder.filePath(QStringLiteral("host.key"));
        if (QProcess::execute(QStringLiteral("openssl"),
                              {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem, "-days", "2",
                               "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1"})
            != 0)
            return false;
        const QList<QSslCertificate> made = QSslCertificate::fromPath(pem);
        if (made.isEmpty())
            return false;
        pin = made.first().digest(QCryptographicHash::Sha256);
        // Debian's own interpreter, which has the fakes' packages.
        process.setProgram(QStringLiteral("/usr/bin/python3"));
        process.setArguments({zorv::test::sourcePath(u"/tests/peers/proxmox/proxmox_peer.py"), "--cert", pem,
                              "--key", key, "--guests", "1996", "--users", "10"});
        process.start();
        if (!process.waitForReadyRead(20000))
            return false;
        const int port = process.readLine().trimmed().toInt();
        url = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
        return port > 0;
    }
    ~Host()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

std::unique_ptr<Host> made;

Host& host()
{
    if (!made) {
        made = std::make_unique<Host>();
        if (!made->start())
            qFatal("the fake Proxmox host did not come up");
    }
    return *made;
}

ProxmoxPace paces()
{
    ProxmoxPace made;
    made.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
    made.guestPlaces = std::make_shared<proxmox::GuestPlaces>();
    return made;
}

std::unique_ptr<ProxmoxDevice> device(const ProxmoxPace& with, const QString& node, qint64 vmid)
{
    QString secret = secretText;
    const ProxmoxDevice::Guest guest{host().url, node, vmid, tokenId, true, host().pin, QString(), std::nullopt};
    return std::make_unique<ProxmoxDevice>(guest, secret, with);
}

// Runs the event loop, sleeping between events, until done or the time is over.
template <typename Done>
bool waitFor(Done done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    wake.start(50);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// GET /fake/<what> of the host: its JSON object (empty when it did not answer).
QJsonObject fakeAsk(const QString& what)
{
    DeviceAsker asker({host().url, true, host().pin}, DeviceAsker::Paces{4500, 30000, 8000}, QByteArray("none"));
    DeviceAsker::Ask ask;
    ask.path = QStringLiteral("/fake/") + what;
    ask.limit = 256 << 20;
    QJsonObject answer;
    bool came = false;
    asker.send(ask, {}, [&](zorv::base::Result<DeviceAsker::Reply> reply) {
        if (reply)
            answer = QJsonDocument::fromJson(reply->body).object();
        came = true;
    });
    waitFor([&] { return came; }, 60000);
    return answer;
}

// One API request of a guest's, as the host saw it.
struct Sent {
    QByteArray verb;
    QString path;
    QUrlQuery query;
    bool token = false;
};

// What the guests of `vmids` sent from the host's log entry `from` on: each guest's own
// requests (their targets name it) in order, after them the host-wide ones (the probes
// without the token, the token's check) handed out one each in turn, first to the first.
std::vector<std::vector<Sent>> sentByGuest(qsizetype from, const std::vector<qint64>& vmids)
{
    const QJsonArray seen = fakeAsk(QStringLiteral("seen")).value(u"requests").toArray();
    std::vector<std::vector<Sent>> own(vmids.size());
    std::vector<Sent> shared;
    for (qsizetype i = from; i < seen.size(); ++i) {
        const QJsonObject entry = seen.at(i).toObject();
        const QString request = entry.value(u"request").toString();
        const qsizetype space = request.indexOf(u' ');
        const QUrl target(request.mid(space + 1));
        Sent sent{request.left(space).toLatin1(), target.path(), QUrlQuery(target), entry.value(u"token").toString() != u"none"};
        bool placed = false;
        for (std::size_t g = 0; g < vmids.size() && !placed; ++g) {
            if (sent.path.contains(QStringLiteral("/qemu/%1/").arg(vmids[g]))) {
                own[g].push_back(sent);
                placed = true;
            }
        }
        if (!placed)
            shared.push_back(sent);
    }
    std::vector<std::vector<Sent>> all(vmids.size());
    for (std::size_t i = 0; i < shared.size(); ++i)
        all[i % vmids.size()].push_back(shared[i]);
    for (std::size_t g = 0; g < vmids.size(); ++g)
        all[g].insert(all[g].end(), own[g].begin(), own[g].end());
    return all;
}

qsizetype seenSoFar()
{
    return fakeAsk(QStringLiteral("seen")).value(u"requests").toArray().size();
}

// The guests' requests through one road or the other, one asker a guest as the drivers keep:
// the wiped road's askers share their host's pool of six connections; the device askers share
// the GUI thread's network managers (NetworkShare), whose one manager for the host opens Qt's
// six connections a host, as the drivers' requests went before they were wiped.
class Replay {
public:
    enum class Road { Wiped, DeviceAsker };

    Replay(Road road, std::size_t guests)
    {
        const DeviceAsker::Where where{host().url, true, host().pin};
        const ProxmoxPace pace;
        // As a guest's road hands its paces over.
        const DeviceAsker::Paces paces{pace.connect, pace.transfer, pace.wait};
        const DeviceAsker::Way way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")};
        for (std::size_t i = 0; i < guests; ++i) {
            if (road == Road::Wiped)
                wiped.push_back(std::make_unique<WipedAsker>(where, paces, way, 6));
            else
                asked.push_back(std::make_unique<DeviceAsker>(where, paces, way));
        }
    }

    // Sends guest's requests one after another; done(all answered as the drivers' were) after the last.
    void run(std::size_t guest, const std::vector<Sent>& steps, std::function<void(bool)> done)
    {
        step(guest, std::make_shared<std::vector<Sent>>(steps), 0, true, std::move(done));
    }

    // How the first request not answered as the drivers' was went, and how many went so;
    // empty while none did.
    std::string failure() const
    {
        if (failures == 0)
            return {};
        return first + " (" + std::to_string(failures) + " of the replay's requests went otherwise than the drivers')";
    }

private:
    void step(std::size_t guest, std::shared_ptr<std::vector<Sent>> steps, std::size_t at, bool ok,
              std::function<void(bool)> done)
    {
        if (at == steps->size()) {
            done(ok);
            return;
        }
        const Sent& sent = steps->at(at);
        DeviceAsker::Ask ask;
        ask.verb = sent.verb;
        ask.path = sent.path;
        ask.query = sent.query;
        ask.limit = 2097152;
        ask.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
        const QByteArray credential = sent.token ? ("PVEAPIToken=" + tokenId + u'=' + secretText).toLatin1() : QByteArray();
        // The probes without the token are answered 401, the rest 200.
        auto next = [this, guest, steps, at, ok, done, token = sent.token](const zorv::base::Result<DeviceAsker::Reply>& reply) {
            const bool asTheDrivers = reply.ok() && reply->status == (token ? 200 : 401);
            if (!asTheDrivers)
                noteFailure(guest, *steps, at, reply);
            step(guest, steps, at + 1, ok && asTheDrivers, done);
        };
        if (!wiped.empty())
            wiped[guest]->send(ask, credential, [next](zorv::base::Result<DeviceAsker::Reply> reply, bool) { next(reply); });
        else
            asked[guest]->send(ask, credential, [next](zorv::base::Result<DeviceAsker::Reply> reply) { next(reply); });
    }

    void noteFailure(std::size_t guest, const std::vector<Sent>& steps, std::size_t at,
                     const zorv::base::Result<DeviceAsker::Reply>& reply)
    {
        if (failures++ > 0)
            return;
        const Sent& sent = steps[at];
        const std::string got = reply.ok()
            ? "answered " + std::to_string(reply->status) + " " + reply->reason.toStdString()
            : "failed with \"" + reply.error().code + "\" (" + reply.error().messageText().toStdString() + ")";
        first = std::string(wiped.empty() ? "the device askers' road" : "the wiped road") + ": guest "
            + std::to_string(guest) + "'s request " + std::to_string(at + 1) + " of " + std::to_string(steps.size())
            + ", " + sent.verb.toStdString() + " " + sent.path.toStdString() + (sent.token ? " with" : " without")
            + " the token, " + got + " where the drivers' was answered " + (sent.token ? "200" : "401") + " "
            + std::to_string(qint64(sinceStart.elapsed())) + " ms into the replay";
    }

    std::vector<std::unique_ptr<WipedAsker>> wiped;
    std::vector<std::unique_ptr<DeviceAsker>> asked;
    QElapsedTimer sinceStart = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    int failures = 0;
    std::string first;
};

const char* roadName(Replay::Road road)
{
    return road == Replay::Road::Wiped ? "wiped" : "device_asker";
}

// The row's failure: which road's replay went otherwise than the drivers', and how.
std::string notAsTheDrivers(const std::string& device, const std::string& wiped)
{
    return "a replayed request was not answered as the drivers' was: " + device
        + (device.empty() || wiped.empty() ? "" : "; ") + wiped;
}

int connectionsMade()
{
    return fakeAsk(QStringLiteral("connections")).value(u"made").toInt();
}

// Those of them that resumed an earlier TLS session.
int connectionsResumed()
{
    return fakeAsk(QStringLiteral("connections")).value(u"resumed").toInt();
}

// The most connections the host had open at once since it was last asked.
int connectionsAtOnce()
{
    return fakeAsk(QStringLiteral("connections")).value(u"most_open").toInt();
}

// The first status of 200 guests as the drivers asked it, through either road: milliseconds
// until every guest's last request was answered, and the host's connections made for it.
struct FirstStatus {
    double ms = 0;
    int connections = 0;
    int atOnce = 0;
    int managers = 0; // the network managers the device askers' requests went on
    bool ok = false;
    std::string failure;
};

FirstStatus firstStatusThrough(Replay::Road road, const std::vector<std::vector<Sent>>& sent)
{
    const int connectionsBefore = connectionsMade();
    (void)connectionsAtOnce();
    Replay replay(road, sent.size());
    std::size_t finished = 0;
    bool ok = true;
    QElapsedTimer took;
    took.start();
    for (std::size_t g = 0; g < sent.size(); ++g)
        replay.run(g, sent[g], [&](bool good) {
            ok = ok && good;
            ++finished;
        });
    FirstStatus status;
    if (!waitFor([&] { return finished == sent.size(); }, 120000)) {
        status.failure = std::string(roadName(road)) + ": " + std::to_string(sent.size() - finished)
            + " guests' replays did not end within 120 s";
        return status;
    }
    status.ms = double(took.nsecsElapsed()) / 1e6;
    status.ok = ok;
    status.failure = replay.failure();
    status.managers = NetworkShare::managersOfThisThread();
    status.atOnce = connectionsAtOnce();
    status.connections = connectionsMade() - connectionsBefore;
    return status;
}

std::vector<std::vector<Sent>> recordedFirstStatus;
std::vector<std::vector<Sent>> recordedLooks;

// What the first status of 200 guests sent, recorded once from the drivers themselves, and
// what a later look of the first 16 of them sent.
bool record()
{
    if (!recordedFirstStatus.empty())
        return true;
    constexpr int count = 200;
    const ProxmoxPace with = paces();
    std::vector<std::unique_ptr<ProxmoxDevice>> guests;
    std::vector<qint64> vmids;
    for (int i = 0; i < count; ++i) {
        vmids.push_back(1000 + i);
        guests.push_back(device(with, i % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), vmids.back()));
    }
    int looked = 0;
    for (const auto& guest : guests)
        QObject::connect(guest.get(), &OwnDevice::looked, guest.get(), [&looked] { ++looked; });
    qsizetype from = seenSoFar();
    for (const auto& guest : guests)
        guest->look();
    if (!waitFor([&] { return looked >= count; }, 120000))
        return false;
    recordedFirstStatus = sentByGuest(from, vmids);
    looked = 0;
    from = seenSoFar();
    for (int i = 0; i < 16; ++i)
        guests[i]->look();
    if (!waitFor([&] { return looked >= 16; }, 60000))
        return false;
    recordedLooks = sentByGuest(from, std::vector<qint64>(vmids.begin(), vmids.begin() + 16));
    return true;
}

// The first status of 200 guests through Qt's network stack and through the wiped road, by
// turns, the very requests the drivers sent: the wiped road's time over the other's.
void BM_FirstStatusRoadsSideBySide(benchmark::State& state)
{
    if (!record()) {
        state.SkipWithError("the drivers' first status did not come");
        return;
    }
    std::vector<double> ratios;
    FirstStatus device;
    FirstStatus wiped;
    for (auto _ : state) {
        device = firstStatusThrough(Replay::Road::DeviceAsker, recordedFirstStatus);
        wiped = firstStatusThrough(Replay::Road::Wiped, recordedFirstStatus);
        if (!device.ok || !wiped.ok) {
            state.SkipWithError(notAsTheDrivers(device.failure, wiped.failure).c_str());
            return;
        }
        ratios.push_back(wiped.ms / device.ms);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["device_asker_ms"] = device.ms;
    state.counters["wiped_ms"] = wiped.ms;
    state.counters["device_asker_connections"] = device.connections;
    state.counters["wiped_connections"] = wiped.connections;
    state.counters["device_asker_network_managers"] = device.managers;
    state.counters["device_asker_connections_at_once"] = device.atOnce;
    state.counters["wiped_connections_at_once"] = wiped.atOnce;
    state.counters["wiped_vs_device_asker_first_status"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_FirstStatusRoadsSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An idle wall of 16 stopped guests asked every 7.5 s, through either road, over
// ZORV_BENCH_SECONDS (30 unless told) after a first round: the process's CPU counted whole
// (threads that ended within included), the host's connections a minute and the host's CPU.
struct IdleWall {
    double cpuMsPerSecond = 0;
    double connectionsPerMinute = 0;
    double hostMsPerSecond = 0;
    int requests = 0;
    bool ok = true;
    std::string failure;
};

int idleSeconds()
{
    const int told = qEnvironmentVariableIntValue("ZORV_BENCH_SECONDS");
    return told > 0 ? told : 30;
}

IdleWall idleWallThrough(Replay::Road road, const std::vector<std::vector<Sent>>& looks)
{
    constexpr int lookEvery = 7500;
    const int seconds = idleSeconds();
    Replay replay(road, looks.size());
    IdleWall wall;
    const auto look = [&](std::size_t g) {
        replay.run(g, looks[g], [&wall](bool good) { wall.ok = wall.ok && good; });
        wall.requests += int(looks[g].size());
    };
    std::vector<std::unique_ptr<QTimer>> pace;
    for (std::size_t g = 0; g < looks.size(); ++g) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(lookEvery);
        QObject::connect(timer.get(), &QTimer::timeout, [&look, g] { look(g); });
        // The guests' looks spread over the pace, as the wall's planner spreads them.
        QTimer::singleShot(int(g * lookEvery / looks.size()), timer.get(), [t = timer.get(), &look, g] {
            t->start();
            look(g);
        });
        pace.push_back(std::move(timer));
    }
    waitFor([] { return false; }, lookEvery);
    wall.requests = 0;
    const qint64 cpuBefore = zorv::bench::ownCpuMicros();
    const double hostBefore = zorv::bench::processCpuMs(made->process.processId());
    const int connectionsBefore = connectionsMade();
    QElapsedTimer took;
    took.start();
    waitFor([] { return false; }, seconds * 1000);
    const double elapsed = double(took.nsecsElapsed()) / 1e9;
    const qint64 cpu = zorv::bench::ownCpuMicros() - cpuBefore;
    const double host = zorv::bench::processCpuMs(made->process.processId()) - hostBefore;
    pace.clear();
    const int connections = connectionsMade() - connectionsBefore;
    wall.cpuMsPerSecond = double(cpu) / 1000 / elapsed;
    wall.hostMsPerSecond = host / elapsed;
    wall.connectionsPerMinute = connections * 60.0 / elapsed;
    // The last looks end before the askers go.
    waitFor([] { return false; }, 1000);
    wall.failure = replay.failure();
    return wall;
}

void BM_IdleWallRoadsSideBySide(benchmark::State& state)
{
    if (!record()) {
        state.SkipWithError("the drivers' looks did not come");
        return;
    }
    IdleWall device;
    IdleWall wiped;
    for (auto _ : state) {
        device = idleWallThrough(Replay::Road::DeviceAsker, recordedLooks);
        wiped = idleWallThrough(Replay::Road::Wiped, recordedLooks);
    }
    if (!device.ok || !wiped.ok) {
        state.SkipWithError(notAsTheDrivers(device.failure, wiped.failure).c_str());
    }
    for (const auto& [road, wall] : {std::pair{Replay::Road::DeviceAsker, device}, std::pair{Replay::Road::Wiped, wiped}}) {
        const std::string name = roadName(road);
        state.counters[name + "_cpu_ms_per_s"] = wall.cpuMsPerSecond;
        state.counters[name + "_connections_per_min"] = wall.connectionsPerMinute;
        state.counters[name + "_host_ms_per_s"] = wall.hostMsPerSecond;
    }
    state.counters["requests_per_s"] = wiped.requests / double(idleSeconds());
    state.counters["wiped_vs_device_asker_idle_cpu"] = wiped.cpuMsPerSecond / device.cpuMsPerSecond;
    state.counters["wiped_vs_device_asker_connections"] =
        device.connectionsPerMinute > 0 ? wiped.connectionsPerMinute / device.connectionsPerMinute : 0;
}
BENCHMARK(BM_IdleWallRoadsSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The whole listing of the host's 2000 guests, as the add box asks it.
void BM_ListingOf2000Guests(benchmark::State& state)
{
    const ProxmoxPace with = paces();
    const auto lister = device(with, QString(), 0);
    int guests = 0;
    for (auto _ : state) {
        bool came = false;
        lister->listing([&](zorv::base::Result<proxmox::Listing> listing) {
            guests = listing ? int(listing->guests.size()) : -1;
            came = true;
        });
        if (!waitFor([&] { return came; }, 60000) || guests != 2000) {
            state.SkipWithError("the listing did not come whole");
            return;
        }
    }
    state.counters["guests"] = guests;
    state.counters["resident_mib"] = double(zorv::bench::residentKiB()) / 1024;
}
BENCHMARK(BM_ListingOf2000Guests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Guests 1000 and on of the host, on its two nodes by turns, and their looks counted in `looked`.
std::vector<std::unique_ptr<ProxmoxDevice>> wallOf(const ProxmoxPace& with, int count, int& looked)
{
    std::vector<std::unique_ptr<ProxmoxDevice>> guests;
    for (int i = 0; i < count; ++i) {
        guests.push_back(device(with, i % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), 1000 + i));
        QObject::connect(guests.back().get(), &OwnDevice::looked, guests.back().get(), [&looked] { ++looked; });
    }
    return guests;
}

// Every guest looks once; whether all of them were done within two minutes.
bool lookOnce(const std::vector<std::unique_ptr<ProxmoxDevice>>& guests, int& looked)
{
    looked = 0;
    for (const auto& guest : guests)
        guest->look();
    return waitFor([&] { return looked >= int(guests.size()); }, 120000);
}

// The first status of 200 guests of one host and token: every card from "connecting" to its
// guest's state; then the CPU one round of looks costs, per guest and per second of the look pace.
void BM_FirstStatusOf200Guests(benchmark::State& state)
{
    constexpr int count = 200;
    double cpuPerGuestSecond = 0;
    std::vector<double> ownMs, hostMs, guiMs, connections;
    for (auto _ : state) {
        const ProxmoxPace with = paces();
        int looked = 0;
        const auto guests = wallOf(with, count, looked);
        state.PauseTiming();
        const int connectionsBefore = connectionsMade();
        state.ResumeTiming();
        const qint64 ownBefore = zorv::bench::ownCpuMicros();
        const qint64 guiBefore = zorv::bench::threadCpuMicros();
        const double hostBefore = zorv::bench::processCpuMs(host().process.processId());
        if (!lookOnce(guests, looked)) {
            state.SkipWithError("not every guest was looked at");
            return;
        }
        state.PauseTiming();
        ownMs.push_back(double(zorv::bench::ownCpuMicros() - ownBefore) / 1000);
        guiMs.push_back(double(zorv::bench::threadCpuMicros() - guiBefore) / 1000);
        hostMs.push_back(zorv::bench::processCpuMs(host().process.processId()) - hostBefore);
        connections.push_back(connectionsMade() - connectionsBefore);
        const qint64 before = zorv::bench::ownCpuMicros();
        (void)lookOnce(guests, looked);
        cpuPerGuestSecond = double(zorv::bench::ownCpuMicros() - before) / count / (with.lookEvery / 1000.0);
        for (const auto& guest : guests) {
            if (guest->status().state != QLatin1String("no_signal"))
                state.SkipWithError("a guest showed another state than its own");
        }
        state.ResumeTiming();
    }
    state.counters["cpu_us_per_guest_per_s"] = cpuPerGuestSecond;
    // The first status's CPU counted whole: the program's (every thread, those that ended
    // within included) and the host's, and apart the GUI thread's share of the program's.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["program_cpu_ms"] = median(ownMs);
    state.counters["gui_thread_cpu_ms"] = median(guiMs);
    state.counters["host_cpu_ms"] = median(hostMs);
    state.counters["connections"] = median(connections);
}
BENCHMARK(BM_FirstStatusOf200Guests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Several users' tokens on one host: requests at once (the second argument: 2100, and more
// for one user) of 30 guests (a wiped asker each, the pool of six the drivers keep), guest g
// asking with the token of user g % users, for 1, 3 and 10 users. The host's connections made
// for them, the slowest answer (every request went at the start, so the time until the last
// came), and the CPU the event-loop thread spent from the first send to the last answer (the
// pool's choosing of the next request among those waiting is all on it); a request not
// answered 200 skips the row.
void BM_CredentialsOnOneHost(benchmark::State& state)
{
    const int users = int(state.range(0));
    constexpr int guests = 30;
    const int requests = int(state.range(1));
    const DeviceAsker::Where where{host().url, true, host().pin};
    const ProxmoxPace pace;
    const DeviceAsker::Paces paces{pace.connect, pace.transfer, pace.wait};
    const DeviceAsker::Way way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")};
    std::vector<double> slowest, made, loopCpu;
    for (auto _ : state) {
        std::vector<std::unique_ptr<WipedAsker>> askers;
        for (int g = 0; g < guests; ++g)
            askers.push_back(std::make_unique<WipedAsker>(where, paces, way, 6));
        const int before = connectionsMade();
        int answered = 0;
        int failed = 0;
        std::string failure;
        QElapsedTimer took;
        took.start();
        const qint64 cpuBefore = zorv::bench::threadCpuMicros();
        qint64 cpuAfter = cpuBefore;
        for (int i = 0; i < requests; ++i) {
            const int g = i % guests;
            const int user = g % users;
            const QString id = user == 0 ? tokenId : tokenId + QStringLiteral("-%1").arg(user + 1);
            DeviceAsker::Ask ask;
            ask.path = QStringLiteral("/api2/json/nodes/pve1/qemu/%1/status/current").arg(1000 + 2 * g);
            ask.limit = 65536;
            ask.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
            askers[size_t(g)]->send(ask, ("PVEAPIToken=" + id + u'=' + secretText).toLatin1(),
                                    [&](zorv::base::Result<DeviceAsker::Reply> reply, bool) {
                                        if (++answered == requests)
                                            cpuAfter = zorv::bench::threadCpuMicros();
                                        if (!reply.ok() || reply->status != 200) {
                                            if (failed++ == 0)
                                                failure = reply.ok() ? std::to_string(reply->status) : reply.error().code;
                                        }
                                    });
        }
        if (!waitFor([&] { return answered == requests; }, 120000) || failed > 0) {
            state.SkipWithError(("not every request was answered 200: " + std::to_string(failed) + " not, the first "
                                 + failure).c_str());
            return;
        }
        slowest.push_back(double(took.nsecsElapsed()) / 1e6);
        loopCpu.push_back(double(cpuAfter - cpuBefore) / 1000);
        made.push_back(connectionsMade() - before);
    }
    state.counters["connections"] = made.empty() ? 0 : *std::max_element(made.begin(), made.end());
    state.counters["slowest_answer_ms"] = slowest.empty() ? 0 : *std::max_element(slowest.begin(), slowest.end());
    std::sort(loopCpu.begin(), loopCpu.end());
    state.counters["event_loop_cpu_ms"] = loopCpu.empty() ? 0 : loopCpu[loopCpu.size() / 2];
}
BENCHMARK(BM_CredentialsOnOneHost)
    ->Args({1, 2100})
    ->Args({3, 2100})
    ->Args({10, 2100})
    ->Args({1, 4200})
    ->Args({1, 8400})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// POST /fake/<what> of the host with that JSON object; whether it answered 200.
bool fakeTell(const QString& what, const QJsonObject& body)
{
    DeviceAsker asker({host().url, true, host().pin}, DeviceAsker::Paces{4500, 30000, 8000}, QByteArray("none"));
    DeviceAsker::Ask ask;
    ask.verb = "POST";
    ask.path = QStringLiteral("/fake/") + what;
    ask.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    ask.type = "application/json";
    ask.limit = 65536;
    bool came = false;
    bool good = false;
    asker.send(ask, {}, [&](zorv::base::Result<DeviceAsker::Reply> reply) {
        good = reply && reply->status == 200;
        came = true;
    });
    waitFor([&] { return came; }, 60000);
    return good;
}

// A token of 40 guests looking every 2 s beside five tokens of one guest each looking every
// 10 s, on one host that answers each guest's status 150 ms after it read the request (a wiped
// asker a guest, the pool of six the drivers keep), for 30 s; the first argument: 0 the busy
// token alone, 1 the five beside it throughout, 2 the five let go (their askers gone) at 10 s.
// A look is skipped while the guest's last is under way (its card's status goes stale). The busy
// token's median answer and its skipped looks from 10 s on, its slowest 10 s window's median,
// and the five's median answer.
void BM_BusyTokenBesideRareOnes(benchmark::State& state)
{
    const int mode = int(state.range(0));
    constexpr int busyGuests = 40;
    constexpr int rareTokens = 5;
    constexpr qint64 seconds = 30;
    const DeviceAsker::Where where{host().url, true, host().pin};
    const ProxmoxPace pace;
    const DeviceAsker::Paces paces{pace.connect, pace.transfer, pace.wait};
    const DeviceAsker::Way way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")};
    struct Guest {
        std::unique_ptr<WipedAsker> asker;
        QByteArray credential;
        qint64 vmid = 0;
        int every = 0;
        bool busy = false;
        bool underWay = false;
        qint64 nextAt = 0;
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    QJsonObject late;
    for (int g = 0; g < busyGuests + rareTokens; ++g)
        late.insert(QString::number(g < busyGuests ? 1000 + 2 * g : 1200 + 2 * g), 150);
    if (!fakeTell(QStringLiteral("slow"), {{"guests_ms", late}})) {
        state.SkipWithError("the host was not told to answer late");
        return;
    }
    double busyMedian = 0, slowestWindow = 0, rareMedian = 0, skippedLooks = 0;
    for (auto _ : state) {
        std::vector<Guest> guests(busyGuests + (mode == 0 ? 0 : rareTokens));
        for (int g = 0; g < int(guests.size()); ++g) {
            Guest& guest = guests[size_t(g)];
            guest.busy = g < busyGuests;
            guest.vmid = guest.busy ? 1000 + 2 * g : 1200 + 2 * g;
            guest.every = guest.busy ? 2000 : 10000;
            guest.nextAt = guest.busy ? qint64(g) * guest.every / busyGuests : qint64(g - busyGuests) * 2000;
            const QString id = guest.busy ? tokenId : tokenId + QStringLiteral("-%1").arg(g - busyGuests + 2);
            guest.credential = ("PVEAPIToken=" + id + u'=' + secretText).toLatin1();
            guest.asker = std::make_unique<WipedAsker>(where, paces, way, 6);
        }
        std::vector<std::vector<double>> busyTook(seconds / 10);
        std::vector<double> rareTook;
        int skipped = 0;
        int failed = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer tick;
        tick.start(20);
        while (clock.elapsed() < seconds * 1000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const qint64 now = clock.elapsed();
            for (Guest& guest : guests) {
                if (!guest.asker || now < guest.nextAt)
                    continue;
                if (mode == 2 && !guest.busy && now >= 10000) {
                    guest.asker.reset();
                    continue;
                }
                guest.nextAt += guest.every;
                if (guest.underWay) {
                    skipped += guest.busy && now >= 10000;
                    continue;
                }
                guest.underWay = true;
                DeviceAsker::Ask ask;
                ask.path = QStringLiteral("/api2/json/nodes/pve1/qemu/%1/status/current").arg(guest.vmid);
                ask.limit = 65536;
                ask.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
                guest.asker->send(ask, guest.credential,
                                  [&, which = &guest, sentAt = now](zorv::base::Result<DeviceAsker::Reply> reply, bool) {
                                      which->underWay = false;
                                      failed += !reply.ok() || reply->status != 200;
                                      const qint64 at = clock.elapsed();
                                      const double took = double(at - sentAt);
                                      if (!which->busy)
                                          rareTook.push_back(took);
                                      else if (at / 10000 < qint64(busyTook.size()))
                                          busyTook[size_t(at / 10000)].push_back(took);
                                  });
            }
        }
        if (failed > 0) {
            state.SkipWithError((std::to_string(failed) + " looks not answered 200").c_str());
            break;
        }
        std::vector<double> steady;
        for (size_t window = 1; window < busyTook.size(); ++window) {
            steady.insert(steady.end(), busyTook[window].begin(), busyTook[window].end());
            slowestWindow = std::max(slowestWindow, median(busyTook[window]));
        }
        busyMedian = median(steady);
        rareMedian = median(rareTook);
        skippedLooks = skipped;
    }
    fakeTell(QStringLiteral("slow"), {{"guests_ms", QJsonObject()}});
    state.counters["busy_median_ms"] = busyMedian;
    state.counters["busy_slowest_window_median_ms"] = slowestWindow;
    state.counters["busy_skipped_looks"] = skippedLooks;
    state.counters["rare_median_ms"] = rareMedian;
}
BENCHMARK(BM_BusyTokenBesideRareOnes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The host's guests as a wall looks at them, in the cases the pool's rule must hold at once: a
// plan of tokens and their guests, each guest looking at its status every so often (a look is
// skipped while its last is under way, as a card's is), some reading their settings or pressing
// reset at paces of their own, on a host that answers chosen guests some milliseconds late or
// never. What came of it: the looks told "not sent", the longest a guest the host answers went
// without an answer, its looks' median and the slowest 10-s window's, the presses' slowest, and
// the host's connections made.
struct Pace {
    QByteArray verb = "GET";
    QString what = QStringLiteral("status/current");
    qint64 every = 5000;
};
struct Flock {
    int token = 0;  // 0: the host's first token, n: "ID-(n+1)"
    int guests = 1;
    int firstVmid = 1000; // even vmids from here on, all on pve1
    std::vector<Pace> paces{Pace{}};
    int hostMs = 0;       // the host answers each of their requests this late
    bool hung = false;    // or never
};
struct Table {
    int notSent = 0;
    int pressesNotSent = 0;
    int failed = 0; // of the guests the host answers, other than "not sent"
    double longestWithout = 0;
    double median = 0;
    double slowestWindow = 0;
    double slowestPress = 0;
    int connections = 0;
    std::vector<double> flockMedians;
    std::vector<double> flockSlowestWindows;
};

Table looksOnOneHost(const std::vector<Flock>& flocks, qint64 seconds)
{
    const DeviceAsker::Where where{host().url, true, host().pin};
    const ProxmoxPace pace;
    const DeviceAsker::Paces paces{pace.connect, pace.transfer, pace.wait};
    const DeviceAsker::Way way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")};
    QJsonObject late;
    QJsonArray held;
    struct Guest {
        std::unique_ptr<WipedAsker> asker;
        QByteArray credential;
        size_t flock = 0;
        qint64 vmid = 0;
        std::vector<qint64> nextAt;
        std::vector<bool> underWay;
        qint64 lastAnswer = 0;
        double longestWithout = 0;
    };
    std::vector<Guest> guests;
    for (size_t f = 0; f < flocks.size(); ++f) {
        const Flock& flock = flocks[f];
        for (int g = 0; g < flock.guests; ++g) {
            Guest guest;
            guest.flock = f;
            guest.vmid = flock.firstVmid + 2 * g;
            const QString id = flock.token == 0 ? tokenId : tokenId + QStringLiteral("-%1").arg(flock.token + 1);
            guest.credential = ("PVEAPIToken=" + id + u'=' + secretText).toLatin1();
            guest.asker = std::make_unique<WipedAsker>(where, paces, way, 6);
            for (const Pace& one : flock.paces) {
                // Spread over the pace, as the wall's planner spreads them.
                guest.nextAt.push_back(one.every * g / std::max(1, flock.guests));
                guest.underWay.push_back(false);
            }
            if (flock.hung)
                held.append(guest.vmid);
            else if (flock.hostMs > 0)
                late.insert(QString::number(guest.vmid), flock.hostMs);
            guests.push_back(std::move(guest));
        }
    }
    Table table;
    if (!fakeTell(QStringLiteral("slow"), {{"guests_ms", late}}) || !fakeTell(QStringLiteral("hold"), {{"vmids", held}}))
        return table;
    const int before = connectionsMade();
    std::vector<std::vector<std::vector<double>>> took(flocks.size(), std::vector<std::vector<double>>(size_t(seconds / 10)));
    std::vector<double> all, presses;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(10);
    while (clock.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 now = clock.elapsed();
        for (Guest& guest : guests) {
            const Flock& flock = flocks[guest.flock];
            for (size_t p = 0; p < flock.paces.size(); ++p) {
                if (now < guest.nextAt[p])
                    continue;
                guest.nextAt[p] += flock.paces[p].every;
                if (guest.underWay[p])
                    continue;
                guest.underWay[p] = true;
                const Pace& one = flock.paces[p];
                DeviceAsker::Ask ask;
                ask.verb = one.verb;
                ask.path = QStringLiteral("/api2/json/nodes/pve1/qemu/%1/").arg(guest.vmid) + one.what;
                ask.limit = 65536;
                ask.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
                if (one.verb != "GET")
                    ask.type = "application/x-www-form-urlencoded";
                guest.asker->send(ask, guest.credential,
                                  [&, which = &guest, p, sentAt = now, write = one.verb != "GET",
                                   look = p == 0](zorv::base::Result<DeviceAsker::Reply> reply, bool) {
                                      which->underWay[p] = false;
                                      const qint64 at = clock.elapsed();
                                      const bool notSent = !reply.ok() && reply.error().is("devozid:not_sent");
                                      if (write) {
                                          table.pressesNotSent += notSent;
                                          presses.push_back(double(at - sentAt));
                                          return;
                                      }
                                      if (flocks[which->flock].hung)
                                          return;
                                      table.notSent += notSent;
                                      table.failed += !reply.ok() && !notSent;
                                      if (!reply.ok())
                                          return;
                                      which->longestWithout = std::max(which->longestWithout, double(at - which->lastAnswer));
                                      which->lastAnswer = at;
                                      if (!look)
                                          return;
                                      all.push_back(double(at - sentAt));
                                      if (at / 10000 < qint64(took[which->flock].size()))
                                          took[which->flock][size_t(at / 10000)].push_back(double(at - sentAt));
                                  });
            }
        }
    }
    const qint64 end = clock.elapsed();
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    for (const Guest& guest : guests) {
        const auto& own = flocks[guest.flock].paces;
        const bool reads = std::any_of(own.begin(), own.end(), [](const Pace& one) { return one.verb == "GET"; });
        if (!flocks[guest.flock].hung && reads)
            table.longestWithout = std::max({table.longestWithout, guest.longestWithout, double(end - guest.lastAnswer)});
    }
    table.median = median(all);
    for (size_t f = 0; f < flocks.size(); ++f) {
        std::vector<double> flockAll;
        double slowest = 0;
        for (const auto& window : took[f]) {
            flockAll.insert(flockAll.end(), window.begin(), window.end());
            slowest = std::max(slowest, median(window));
        }
        table.flockMedians.push_back(median(flockAll));
        table.flockSlowestWindows.push_back(slowest);
        if (!flocks[f].hung)
            table.slowestWindow = std::max(table.slowestWindow, slowest);
    }
    table.slowestPress = presses.empty() ? 0 : *std::max_element(presses.begin(), presses.end());
    guests.clear();
    waitFor([] { return false; }, 300);
    table.connections = connectionsMade() - before;
    fakeTell(QStringLiteral("slow"), {{"guests_ms", QJsonObject()}});
    fakeTell(QStringLiteral("hold"), {{"vmids", QJsonArray()}});
    return table;
}

void countTable(benchmark::State& state, const Table& table)
{
    state.counters["not_sent"] = table.notSent;
    state.counters["failed"] = table.failed;
    state.counters["longest_without_answer_ms"] = table.longestWithout;
    state.counters["median_ms"] = table.median;
    state.counters["slowest_window_median_ms"] = table.slowestWindow;
    state.counters["connections"] = table.connections;
}

// 200 guests of one token at the driver's own look pace, the host answering each in 200 ms
// (more than its six connections carry), 40 s.
void BM_PaceOf200Guests(benchmark::State& state)
{
    Table table;
    for (auto _ : state)
        table = looksOnOneHost({Flock{0, 200, 1000, {Pace{}}, 200}}, 40);
    countTable(state, table);
}
BENCHMARK(BM_PaceOf200Guests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One token of 60 guests looking every second, the host answering 40 a second, 30 s.
void BM_SaturatedHost(benchmark::State& state)
{
    Table table;
    for (auto _ : state)
        table = looksOnOneHost({Flock{0, 60, 1000, {Pace{"GET", QStringLiteral("status/current"), 1000}}, 150}}, 30);
    countTable(state, table);
}
BENCHMARK(BM_SaturatedHost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Two tokens of 30 guests looking every 2 s beside a token of 10 guests the host never
// answers, 30 s.
void BM_TwoTokensBesideHungOnes(benchmark::State& state)
{
    const Pace every2{"GET", QStringLiteral("status/current"), 2000};
    Table table;
    for (auto _ : state)
        table = looksOnOneHost({Flock{0, 30, 1000, {every2}, 20}, Flock{1, 30, 1100, {every2}, 20},
                                Flock{2, 10, 1200, {every2}, 0, true}},
                               30);
    countTable(state, table);
}
BENCHMARK(BM_TwoTokensBesideHungOnes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A cold start: a good guest, ten guests of another token the host never answers, three of a
// third token the host answers in 50 ms, all looking every second from the first; the good
// guest's and the third token's slowest 10-s window, the first included, 30 s.
void BM_ColdStartBesideHungOnes(benchmark::State& state)
{
    const Pace every1{"GET", QStringLiteral("status/current"), 1000};
    Table table;
    for (auto _ : state)
        table = looksOnOneHost({Flock{0, 1, 1000, {every1}, 0}, Flock{1, 10, 1100, {every1}, 0, true},
                                Flock{2, 3, 1200, {every1}, 50}},
                               30);
    countTable(state, table);
    state.counters["good_slowest_window_ms"] = table.flockSlowestWindows.at(0);
    state.counters["third_slowest_window_ms"] = table.flockSlowestWindows.at(2);
}
BENCHMARK(BM_ColdStartBesideHungOnes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Six guests each looking at its status every 60 ms, its settings every 180 ms and pressing
// reset every 900 ms, 5 s (about 630 requests), of one token or three guests each of two: the
// connections for one token and for two, then with the reads alone.
void BM_ReadsAndPressesOfTokens(benchmark::State& state)
{
    const int tokens = int(state.range(0));
    const bool presses = state.range(1) != 0;
    std::vector<Pace> paces{Pace{"GET", QStringLiteral("status/current"), 60}, Pace{"GET", QStringLiteral("config"), 180}};
    if (presses)
        paces.push_back(Pace{"POST", QStringLiteral("status/reset"), 900});
    Table table;
    for (auto _ : state) {
        std::vector<Flock> flocks;
        for (int t = 0; t < tokens; ++t)
            flocks.push_back(Flock{t, 6 / tokens, 1000 + 100 * t, paces, 0});
        table = looksOnOneHost(flocks, 5);
    }
    countTable(state, table);
    state.counters["presses_not_sent"] = table.pressesNotSent;
}
BENCHMARK(BM_ReadsAndPressesOfTokens)->Args({1, 1})->Args({2, 1})->Args({1, 0})->Args({2, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Ten tokens of three guests looking every second, the host answering each in 200 ms, 70 s
// (about 2,100 looks), beside one token of 30: the connections made and the slowest token's
// median.
void BM_TenTokensLooking(benchmark::State& state)
{
    const int tokens = int(state.range(0));
    const Pace every1{"GET", QStringLiteral("status/current"), 1000};
    Table table;
    for (auto _ : state) {
        std::vector<Flock> flocks;
        for (int t = 0; t < tokens; ++t)
            flocks.push_back(Flock{t, 30 / tokens, 1000 + 100 * t, {every1}, 200});
        table = looksOnOneHost(flocks, 70);
    }
    countTable(state, table);
    state.counters["slowest_token_median_ms"] = *std::max_element(table.flockMedians.begin(), table.flockMedians.end());
}
BENCHMARK(BM_TenTokensLooking)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A busy token's reset presses, one every 2 s, while its 40 guests' looks every second are
// slow (the host answering each in 1.5 s, its presses at once), 30 s.
void BM_PressesBesideSlowLooks(benchmark::State& state)
{
    Table table;
    for (auto _ : state)
        table = looksOnOneHost({Flock{0, 40, 1000, {Pace{"GET", QStringLiteral("status/current"), 1000}}, 1500},
                                Flock{0, 1, 1200, {Pace{"POST", QStringLiteral("status/reset"), 2000}}, 0}},
                               30);
    countTable(state, table);
    state.counters["presses_not_sent"] = table.pressesNotSent;
    state.counters["slowest_press_ms"] = table.slowestPress;
}
BENCHMARK(BM_PressesBesideSlowLooks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A wall of 200 guests of one host looked at every look pace, over ZORV_BENCH_SECONDS (180
// unless told, three times the TLS sessions' bound): the whole TLS handshakes the host served a
// minute (its connections that did not resume a session), which the bound on a kept
// connection's age costs, beside its connections a minute.
void BM_WallOf200GuestsHandshakes(benchmark::State& state)
{
    constexpr int count = 200;
    const int told = qEnvironmentVariableIntValue("ZORV_BENCH_SECONDS");
    const int seconds = told > 0 ? told : 180;
    double wholePerMinute = 0;
    double perMinute = 0;
    for (auto _ : state) {
        const ProxmoxPace with = paces();
        int looked = 0;
        const auto guests = wallOf(with, count, looked);
        if (!lookOnce(guests, looked)) {
            state.SkipWithError("not every guest was looked at");
            return;
        }
        const int madeBefore = connectionsMade();
        const int resumedBefore = connectionsResumed();
        std::vector<std::unique_ptr<QTimer>> pace;
        for (int g = 0; g < count; ++g) {
            auto timer = std::make_unique<QTimer>();
            timer->setInterval(with.lookEvery);
            ProxmoxDevice* const guest = guests[size_t(g)].get();
            QObject::connect(timer.get(), &QTimer::timeout, guest, [guest] { guest->look(); });
            // Spread over the pace, as the wall's planner spreads them.
            QTimer::singleShot(g * with.lookEvery / count, timer.get(), [t = timer.get(), guest] {
                t->start();
                guest->look();
            });
            pace.push_back(std::move(timer));
        }
        QElapsedTimer took;
        took.start();
        waitFor([] { return false; }, seconds * 1000);
        const double minutes = double(took.nsecsElapsed()) / 60e9;
        pace.clear();
        const int made = connectionsMade() - madeBefore;
        const int resumed = connectionsResumed() - resumedBefore;
        wholePerMinute = (made - resumed) / minutes;
        perMinute = made / minutes;
        waitFor([] { return false; }, 1000);
    }
    state.counters["whole_handshakes_per_min"] = wholePerMinute;
    state.counters["connections_per_min"] = perMinute;
}
BENCHMARK(BM_WallOf200GuestsHandshakes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A press to its task's end: a start, then a stop, of one guest, each until Proxmox's task has
// ended and the guest shows the new state.
void BM_PressToTaskEnd(benchmark::State& state)
{
    const ProxmoxPace with = paces();
    const auto guest = device(with, QStringLiteral("pve1"), 101);
    std::vector<double> micros;
    bool on = true;
    for (auto _ : state) {
        Action action;
        action.kind = on ? QStringLiteral("power_on") : QStringLiteral("atx_power_long");
        on = !on;
        bool done = false;
        bool ok = false;
        QElapsedTimer took;
        took.start();
        guest->act(action, [&](zorv::base::Result<Done> outcome) {
            ok = outcome.ok();
            done = true;
        });
        if (!waitFor([&] { return done; }, 90000) || !ok) {
            state.SkipWithError("the press did not end well");
            return;
        }
        micros.push_back(double(took.nsecsElapsed()) / 1000);
    }
    zorv::bench::countSpread(state, micros);
}
BENCHMARK(BM_PressToTaskEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

} // namespace

int main(int argc, char** argv)
{
    const int result = zorv::bench::runBenchmarks(argc, argv);
    made.reset();
    return result;
}
