#pragma once

#include "engine/scene.h"

namespace zorv::engine {
class GpuCore;
}

namespace zorv::engine::gl {

// A picture in graphics memory (a texture behind a framebuffer) that a scene draws into and
// that is read back. Every operation takes the device lock, on the thread whose context is
// the device's (framebuffers belong to the context that made them).
class MemoryCanvas : public Canvas, public DeviceDependent {
public:
    MemoryCanvas(GpuCore& gpu, std::int32_t width, std::int32_t height);
    ~MemoryCanvas() override;

    // Device lock held.
    base::Result<void> makeTexture();
    Target target() override;
    // Rows top to bottom, 4 bytes a pixel blue, green, red, alpha.
    base::Result<QByteArray> readBack() override;
    void deviceLost() override;
    void deviceMade() override;

private:
    void release();

    GpuCore& gpu;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t texture = 0;
    std::uint32_t framebuffer = 0;
};

} // namespace zorv::engine::gl
