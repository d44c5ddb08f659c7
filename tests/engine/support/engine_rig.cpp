#include "support/engine_rig.h"

#include "base/clock.h"
#include "engine/gpu_core.h"

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QTest>

namespace zorv::test {

void shareContexts()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

EngineRig::EngineRig(engine::GpuOptions options)
{
    auto made = engine::GpuCore::make(options);
    if (!made.ok())
        qFatal("no graphics device: %s", made.error().message.c_str());
    gpu = std::move(made).value();
    engine::SceneHooks hooks;
    hooks.update = [this] { ++updates; };
    hooks.updateNow = [this] { ++urgentUpdates; };
    hooks.fault = [this](engine::Fault fault) {
        std::lock_guard guard(faultLock);
        faults.append(static_cast<int>(fault));
    };
    scene = gpu->makeScene(hooks);
}

EngineRig::~EngineRig()
{
    scene.reset();
    gpu.reset();
}

engine::GpuCore& EngineRig::core() const
{
    return static_cast<engine::GpuCore&>(*gpu);
}

void EngineRig::hand(engine::Stream* stream, const QByteArray& bytes, bool key)
{
    engine::Packet packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    packet.size = bytes.size();
    packet.arrivedUs = base::microsecondsNow();
    packet.keyFrame = key;
    stream->hand(packet);
}

bool EngineRig::decoded(engine::Stream* stream, std::uint64_t count)
{
    return QTest::qWaitFor([&] { return stream->stats().decoded >= count; }, 20000);
}

QByteArray EngineRig::draw(const QList<engine::TilePlace>& tiles, int width, int height)
{
    auto canvas = gpu->makeCanvas(width, height);
    if (!canvas.ok())
        return {};
    scene->setTiles(tiles.constData(), static_cast<std::size_t>(tiles.size()));
    scene->renderInto(canvas.value()->target());
    scene->setNow(base::microsecondsNow());
    auto rows = canvas.value()->readBack();
    return rows.ok() ? rows.value() : QByteArray();
}

std::array<int, 3> EngineRig::rgb(const QByteArray& rows, int width, int x, int y)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(rows.constData()) + (static_cast<qsizetype>(y) * width + x) * 4;
    return {p[2], p[1], p[0]};
}

bool EngineRig::near(std::array<int, 3> got, std::array<int, 3> wanted, int tolerance)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(got[i] - wanted[i]) > tolerance)
            return false;
    }
    return true;
}

} // namespace zorv::test
