#include "engine/gl/window_surface.h"

#include "engine/gl/gl_device.h"
#include "engine/gpu_core.h"

#include <QOpenGLExtraFunctions>

#include <chrono>

namespace zorv::engine::gl {
namespace {

// The size a chain starts with when the window tells none.
constexpr std::int32_t startSide = 64;

} // namespace

WindowSurface::WindowSurface(GpuCore& gpu, std::uintptr_t window) : gpu(gpu), window(window)
{
    gpu.addDeviceDependent(this);
}

WindowSurface::~WindowSurface()
{
    gpu.removeDeviceDependent(this);
    std::lock_guard guard(gpu.deviceLock());
    deviceLost();
}

void WindowSurface::release()
{
    QOpenGLExtraFunctions* f = gpu.bindDevice() ? functions() : nullptr;
    for (int i = 0; i < 2; ++i) {
        if (f != nullptr && framebuffers[i] != 0)
            f->glDeleteFramebuffers(1, &framebuffers[i]);
        if (f != nullptr && textures[i] != 0)
            f->glDeleteTextures(1, &textures[i]);
        framebuffers[i] = textures[i] = 0;
    }
}

base::Result<void> WindowSurface::makeBuffers(std::int32_t w, std::int32_t h)
{
    release();
    QOpenGLExtraFunctions* f = functions();
    takeError();
    GLint before = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    bool complete = true;
    for (int i = 0; i < 2; ++i) {
        f->glGenTextures(1, &textures[i]);
        f->glBindTexture(GL_TEXTURE_2D, textures[i]);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        f->glGenFramebuffers(1, &framebuffers[i]);
        f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        complete = complete && f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(before));
    const unsigned error = takeError();
    if (error != 0 || !complete) {
        release();
        if (isLostError(error))
            gpu.markLost();
        return GpuCore::deviceError("Making a window's buffer drawable", error);
    }
    width = w;
    height = h;
    return {};
}

base::Result<void> WindowSurface::makeChain()
{
    std::lock_guard guard(gpu.deviceLock());
    if (!gpu.bindDevice())
        return base::Error("device_lost", "There is no graphics device to show a picture with.");
    auto made = makeBuffers(wantedWidth >= 1 ? wantedWidth : startSide, wantedHeight >= 1 ? wantedHeight : startSide);
    if (!made.ok())
        return made;
    chained = true;
    back = 0;
    room = std::make_shared<Room>();
    return {};
}

void WindowSurface::setSize(std::int32_t w, std::int32_t h)
{
    std::lock_guard guard(gpu.deviceLock());
    wantedWidth = w;
    wantedHeight = h;
}

void WindowSurface::waitReady(std::int32_t ms)
{
    std::shared_ptr<Room> share;
    {
        std::lock_guard guard(gpu.deviceLock());
        if (ready || !room)
            return;
        share = room;
    }
    bool signalled = false;
    {
        std::unique_lock wait(share->lock);
        signalled = share->freed.wait_for(wait, std::chrono::milliseconds(std::max(ms, 0)), [&] { return share->free; });
    }
    std::lock_guard guard(gpu.deviceLock());
    if (signalled && share == room)
        ready = true;
}

Target WindowSurface::target()
{
    std::lock_guard guard(gpu.deviceLock());
    if (!chained && !gpu.lost() && !makeChain().ok())
        deviceLost();
    if (!chained)
        return Target{};
    if (wantedWidth >= 1 && wantedHeight >= 1 && (wantedWidth != width || wantedHeight != height)) {
        if (!gpu.bindDevice() || !makeBuffers(wantedWidth, wantedHeight).ok()) {
            chained = false;
            return Target{};
        }
    }
    return Target{framebuffers[back], width, height, gpu.generation(), true};
}

base::Result<void> WindowSurface::present(std::int32_t mode)
{
    std::lock_guard guard(gpu.deviceLock());
    if (!chained)
        return base::Error("device_lost", "There is no graphics device to show a picture with.");
    if (!gpu.bindDevice())
        return GpuCore::deviceError("Showing a picture", 0x0507);
    // Mode 1 shows without waiting for the screen; either way the buffers swap at once here.
    QOpenGLExtraFunctions* f = functions();
    f->glFlush();
    if (const unsigned error = takeError(); error != 0) {
        if (isLostError(error))
            gpu.markLost();
        return GpuCore::deviceError("Showing a picture", error);
    }
    back = 1 - back;
    ready = false;
    if (window == 0)
        occluded.fetch_add(1); // no window to be seen in
    {
        std::lock_guard wait(room->lock);
        room->free = true;
    }
    room->freed.notify_all();
    (void)mode;
    return {};
}

void WindowSurface::deviceLost()
{
    release();
    chained = false;
    room.reset();
    ready = false;
}

void WindowSurface::deviceMade()
{
    if (!makeChain().ok())
        deviceLost();
}

} // namespace zorv::engine::gl
