#pragma once

#include "engine/gpu.h"
#include "engine/scene.h"
#include "engine/stream.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <memory>
#include <mutex>

namespace zorv::engine {
class GpuCore;
}

namespace zorv::test {

// A Gpu and one scene with hooks that count what the engine asked of them, and a canvas to
// draw the scene into and read it back. Needs an OpenGL display; the application object
// must share OpenGL contexts (see shareContexts).
struct EngineRig {
    explicit EngineRig(engine::GpuOptions options = {});
    ~EngineRig();

    engine::GpuCore& core() const;
    // Hands the stream the bytes as one packet arriving now.
    static void hand(engine::Stream* stream, const QByteArray& bytes, bool key = true);
    // Waits (on the decode threads) until the stream counts at least `decoded` pictures.
    static bool decoded(engine::Stream* stream, std::uint64_t decoded);
    // Draws the tiles into a fresh canvas of this size and answers its BGRA rows.
    QByteArray draw(const QList<engine::TilePlace>& tiles, int width, int height);
    // The pixel at x, y of BGRA rows of a given width, as red, green, blue.
    static std::array<int, 3> rgb(const QByteArray& rows, int width, int x, int y);
    static bool near(std::array<int, 3> got, std::array<int, 3> wanted, int tolerance);

    std::unique_ptr<engine::Gpu> gpu;
    std::unique_ptr<engine::Scene> scene;
    std::atomic<int> updates{0};
    std::atomic<int> urgentUpdates{0};
    std::mutex faultLock;
    QList<int> faults;
};

// Call before the application object is made.
void shareContexts();

} // namespace zorv::test
