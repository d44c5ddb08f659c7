#pragma once

#include "engine/scene.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zorv::engine {
class GpuCore;
}

namespace zorv::engine::gl {

// A window surface: here an off-screen chain of two framebuffers standing for a window's
// buffers (the program shows its windows through Qt Quick; nothing calls this yet). `target`
// is the back buffer, `present` swaps the two, and `waitReady` waits for a buffer to be free.
class WindowSurface : public Surface, public DeviceDependent {
public:
    WindowSurface(GpuCore& gpu, std::uintptr_t window);
    ~WindowSurface() override;

    // Device lock held.
    base::Result<void> makeChain();

    void setSize(std::int32_t width, std::int32_t height) override;
    void waitReady(std::int32_t ms) override;
    Target target() override;
    base::Result<void> present(std::int32_t mode) override;
    std::uint64_t occludedPresents() const override { return occluded.load(); }
    void deviceLost() override;
    void deviceMade() override;

private:
    // A buffer is free again once presented; a wait holds its own share so that a chain made
    // again meanwhile does not pull it away.
    struct Room {
        std::mutex lock;
        std::condition_variable freed;
        bool free = true;
    };
    base::Result<void> makeBuffers(std::int32_t width, std::int32_t height);
    void release();

    GpuCore& gpu;
    std::uintptr_t window;
    std::uint32_t framebuffers[2] = {};
    std::uint32_t textures[2] = {};
    int back = 0;
    bool chained = false;
    std::shared_ptr<Room> room;
    bool ready = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t wantedWidth = 0;
    std::int32_t wantedHeight = 0;
    std::atomic<std::uint64_t> occluded{0};
};

} // namespace zorv::engine::gl
