// Proxmox VE guests against the fake Proxmox host of tests/peers/proxmox with 2000 virtual
// machines: the listing of all of them for the add box (time, and the memory the process holds
// after it), the first status of 200 guests of one host (time, and the CPU a round of looks
// takes per guest per second at the default look pace), and a power press to its task's end.
#include "support/process_use.h"
#include "support/qt_bench.h"

#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/actions/action.h"
#include "tests/build_paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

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
                              "--key", key, "--guests", "1996"});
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

// The first status of 200 guests of one host and token: every card from "connecting" to its
// guest's state; then the CPU one round of looks costs, per guest and per second of the look pace.
void BM_FirstStatusOf200Guests(benchmark::State& state)
{
    constexpr int count = 200;
    double cpuPerGuestSecond = 0;
    for (auto _ : state) {
        const ProxmoxPace with = paces();
        std::vector<std::unique_ptr<ProxmoxDevice>> guests;
        for (int i = 0; i < count; ++i)
            guests.push_back(device(with, i % 2 == 0 ? QStringLiteral("pve1") : QStringLiteral("pve2"), 1000 + i));
        int looked = 0;
        for (const auto& guest : guests) {
            QObject::connect(guest.get(), &OwnDevice::looked, guest.get(), [&looked] { ++looked; });
            guest->look();
        }
        if (!waitFor([&] { return looked >= count; }, 120000)) {
            state.SkipWithError("not every guest was looked at");
            return;
        }
        state.PauseTiming();
        looked = 0;
        const qint64 before = zorv::bench::ownCpuMicros();
        for (const auto& guest : guests)
            guest->look();
        waitFor([&] { return looked >= count; }, 120000);
        cpuPerGuestSecond = double(zorv::bench::ownCpuMicros() - before) / count / (with.lookEvery / 1000.0);
        for (const auto& guest : guests) {
            if (guest->status().state != QLatin1String("no_signal"))
                state.SkipWithError("a guest showed another state than its own");
        }
        state.ResumeTiming();
    }
    state.counters["cpu_us_per_guest_per_s"] = cpuPerGuestSecond;
}
BENCHMARK(BM_FirstStatusOf200Guests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
