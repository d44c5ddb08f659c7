#include "engine/gl/memory_canvas.h"

#include "engine/gl/gl_device.h"
#include "engine/gpu_core.h"

#include <QOpenGLExtraFunctions>

#include <cstring>

namespace zorv::engine::gl {

MemoryCanvas::MemoryCanvas(GpuCore& gpu, std::int32_t width, std::int32_t height)
    : gpu(gpu), width(width), height(height)
{
    gpu.addDeviceDependent(this);
}

MemoryCanvas::~MemoryCanvas()
{
    gpu.removeDeviceDependent(this);
    std::lock_guard guard(gpu.deviceLock());
    if (gpu.bindDevice())
        release();
}

void MemoryCanvas::release()
{
    QOpenGLExtraFunctions* f = functions();
    if (f != nullptr) {
        if (framebuffer != 0)
            f->glDeleteFramebuffers(1, &framebuffer);
        if (texture != 0)
            f->glDeleteTextures(1, &texture);
    }
    framebuffer = 0;
    texture = 0;
}

base::Result<void> MemoryCanvas::makeTexture()
{
    std::lock_guard guard(gpu.deviceLock());
    if (!gpu.bindDevice())
        return base::Error("device_lost", "There is no graphics device to draw with.");
    QOpenGLExtraFunctions* f = functions();
    takeError();
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    if (const unsigned error = takeError(); error != 0) {
        release();
        return GpuCore::deviceError("Making a picture to draw into", error);
    }
    GLint before = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    f->glGenFramebuffers(1, &framebuffer);
    f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = f->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(before));
    const unsigned error = takeError();
    if (status != GL_FRAMEBUFFER_COMPLETE || error != 0) {
        release();
        return GpuCore::deviceError("Making a picture drawable", error != 0 ? error : status);
    }
    return {};
}

Target MemoryCanvas::target()
{
    std::lock_guard guard(gpu.deviceLock());
    if (framebuffer == 0)
        return Target{0, 0, 0, gpu.generation(), false};
    return Target{framebuffer, width, height, gpu.generation(), true};
}

base::Result<QByteArray> MemoryCanvas::readBack()
{
    std::lock_guard guard(gpu.deviceLock());
    if (framebuffer == 0 || !gpu.bindDevice())
        return base::Error("device_lost", "There is no graphics device to read a picture from.");
    QOpenGLExtraFunctions* f = functions();
    QByteArray rows(static_cast<qsizetype>(width) * 4 * height, Qt::Uninitialized);
    takeError();
    GLint before = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    QByteArray bottomUp(rows.size(), Qt::Uninitialized);
    f->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(before));
    if (const unsigned error = takeError(); error != 0) {
        if (isLostError(error))
            gpu.markLost();
        return GpuCore::deviceError("Reading a picture back", error);
    }
    // OpenGL's rows run bottom to top and its pixels red first: turned to top-down BGRA.
    const qsizetype line = static_cast<qsizetype>(width) * 4;
    for (std::int32_t y = 0; y < height; ++y) {
        const char* in = bottomUp.constData() + (height - 1 - y) * line;
        char* out = rows.data() + y * line;
        for (std::int32_t x = 0; x < width; ++x) {
            out[4 * x + 0] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x + 0];
            out[4 * x + 3] = in[4 * x + 3];
        }
    }
    return rows;
}

void MemoryCanvas::deviceLost()
{
    if (gpu.bindDevice())
        release();
    framebuffer = 0;
    texture = 0;
}

void MemoryCanvas::deviceMade()
{
    if (!makeTexture().ok())
        release();
}

} // namespace zorv::engine::gl
