// How long a PiKVM's native picture takes through the whole driver: the fake kvmd's Janus
// service hands a werift sender's H.264 (320x240, 30 pictures a second) over loopback to a
// KvmdDevice, its KvmdLive and one viewer. Each picture carries the sender's monotonic clock
// at sending (an SEI message); the latency is the viewer's pictureCame time less that one.
// Reports the median and the 99th percentile over 600 pictures (20 seconds), and the same of
// the driver's own share: from the last packet's arrival at the receiver to pictureCame.
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_live.h"
#include "support/qt_bench.h"
#include "tests/build_paths.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using zorv::core::Live;

constexpr int pictures = 600;

// The sender's stamp: the digits that follow its 16-byte marker in the picture's SEI message.
qint64 stampOf(const QByteArray& annexB)
{
    static const QByteArray marker("7a6f7276kvmdlive");
    const qsizetype at = annexB.indexOf(marker);
    if (at < 0)
        return -1;
    qint64 value = 0;
    for (qsizetype i = at + marker.size(); i < annexB.size() && annexB[i] >= '0' && annexB[i] <= '9'; ++i)
        value = value * 10 + (annexB[i] - '0');
    return value;
}

qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void nativeLatency(benchmark::State& state)
{
    QProcess fake;
    const int port = zorv::bench::startFakePeer(fake, zorv::test::sourcePath(u"/tests/peers/kvmd/kvmd_peer.py"));
    if (port <= 0) {
        state.SkipWithError("the fake kvmd did not start");
        return;
    }
    zorv::core::KvmdDevice::WayIn way;
    way.address = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    way.user = QStringLiteral("admin");
    auto device = std::make_unique<zorv::core::KvmdDevice>(way, QStringLiteral("test"), zorv::core::KvmdPace{});
    auto live = std::make_unique<zorv::core::KvmdLive>(device.get(), zorv::core::KvmdLive::Paces{});

    std::vector<double> latencies;
    std::vector<double> shares;
    for (auto _ : state) {
        // The event loop waits as the program's does: pictures wake it.
        QEventLoop loop;
        QTimer::singleShot(90000, &loop, &QEventLoop::quit);
        std::unique_ptr<Live> viewer = live->openHandle({1920, 30});
        QObject::connect(viewer.get(), &Live::pictureCame, [&](const Live::Picture& picture) {
            const qint64 came = nowUs();
            const qint64 sent = picture.h264 ? stampOf(picture.data) : -1;
            if (sent > 0 && int(latencies.size()) < pictures) {
                latencies.push_back(double(came - sent));
                shares.push_back(double(came - picture.arrivedUs));
            }
            if (int(latencies.size()) >= pictures)
                loop.quit();
        });
        loop.exec();
    }
    live.reset();
    device.reset();
    fake.kill();
    fake.waitForFinished();
    if (int(latencies.size()) < pictures) {
        state.SkipWithError("native pictures did not come");
        return;
    }
    zorv::bench::countSpread(state, std::move(latencies));
    zorv::bench::countSpread(state, std::move(shares), "driver_");
}

} // namespace

BENCHMARK(nativeLatency)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
