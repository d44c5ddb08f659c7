#pragma once

#include "base/result.h"

#include <memory>
#include <string>
#include <vector>

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLExtraFunctions;

namespace zorv::engine::gl {

// The OpenGL context that is a Gpu's device, with the off-screen surface it is made current
// on where no context of its share group is current already.
class GlDevice {
public:
    // GUI thread. Shares with Qt's global share context when there is one, so that the
    // contexts Qt Quick makes share textures and programs with it.
    static base::Result<std::unique_ptr<GlDevice>> make(bool debug);
    ~GlDevice();

    // Makes the device usable on this thread: a current context of its share group is used
    // as it is, else its own context is made current. False when neither works.
    bool bind();
    bool valid() const;
    std::string renderer() const;
    QOpenGLContext* context() const { return own.get(); }
    QOffscreenSurface* surface() const { return offscreen.get(); }
    // Stored debug messages of high, medium and low severity; they are then cleared.
    std::vector<std::string> takeDebugMessages();
    // Video memory in use and its budget in bytes, where the driver tells them.
    std::pair<std::uint64_t, std::uint64_t> memory();

private:
    GlDevice() = default;
    std::unique_ptr<QOffscreenSurface> offscreen;
    std::unique_ptr<QOpenGLContext> own;
    std::string rendererText;
};

// Whether an OpenGL renderer's name (GL_RENDERER) is that of a software rasteriser, which draws
// with the processor where there is no graphics card (Mesa's llvmpipe, softpipe and swrast,
// SwiftShader, Windows' basic renderers).
bool isSoftwareRasteriser(const std::string& renderer);
// The functions of the current context; null when none is current.
QOpenGLExtraFunctions* functions();
// The first OpenGL error since the last check, 0 when none; the rest are cleared.
unsigned takeError();
// Deletes textures of the current context.
void deleteTextures(const std::vector<std::uint32_t>& names);
// Deletes buffers and fences (GLsync) of the current context.
void deleteBuffers(const std::vector<std::uint32_t>& names, const std::vector<void*>& fences);
// Whether an OpenGL error means the context is gone.
bool isLostError(unsigned code);

} // namespace zorv::engine::gl
