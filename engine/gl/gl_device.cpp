#include "engine/gl/gl_device.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QThread>

#include <algorithm>
#include <cctype>

namespace zorv::engine::gl {
namespace {

constexpr unsigned contextLost = 0x0507; // GL_CONTEXT_LOST

} // namespace

base::Result<std::unique_ptr<GlDevice>> GlDevice::make(bool debug)
{
    std::unique_ptr<GlDevice> device(new GlDevice);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    if (debug)
        format.setOption(QSurfaceFormat::DebugContext);
    device->offscreen = std::make_unique<QOffscreenSurface>();
    device->offscreen->setFormat(format);
    device->offscreen->create();
    device->own = std::make_unique<QOpenGLContext>();
    device->own->setFormat(format);
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext())
        device->own->setShareContext(shared);
    if (!device->own->create() || !device->offscreen->isValid())
        return base::Error("no_adapter", "This PC has no graphics adapter that draws.");
    QOpenGLContext* before = QOpenGLContext::currentContext();
    QSurface* beforeSurface = before ? before->surface() : nullptr;
    if (!device->own->makeCurrent(device->offscreen.get()))
        return base::Error("graphics", "Making the OpenGL device failed (0x00000000).");
    const auto* text = reinterpret_cast<const char*>(device->own->functions()->glGetString(0x1F01)); // GL_RENDERER
    device->rendererText = text ? text : "";
    if (before)
        before->makeCurrent(beforeSurface);
    else
        device->own->doneCurrent();
    return device;
}

GlDevice::~GlDevice()
{
    if (own && QOpenGLContext::currentContext() == own.get())
        own->doneCurrent();
}

bool GlDevice::bind()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current != nullptr && (current == own.get() || QOpenGLContext::areSharing(current, own.get())))
        return current->isValid();
    if (!own || !own->isValid() || own->thread() != QThread::currentThread())
        return false;
    return own->makeCurrent(offscreen.get());
}

bool GlDevice::valid() const
{
    return own && own->isValid();
}

std::string GlDevice::renderer() const
{
    return rendererText;
}

std::vector<std::string> GlDevice::takeDebugMessages()
{
    std::vector<std::string> messages;
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr || !(own->format().options() & QSurfaceFormat::DebugContext) ||
        !own->hasExtension("GL_KHR_debug"))
        return messages;
    for (;;) {
        GLenum source = 0, type = 0, severity = 0;
        GLuint id = 0;
        GLsizei length = 0;
        char text[1024];
        if (f->glGetDebugMessageLog(1, sizeof text, &source, &type, &id, &severity, &length, text) == 0)
            break;
        if (severity == 0x9146 || severity == 0x9147 || severity == 0x9148) // high, medium, low
            messages.emplace_back(text, static_cast<std::size_t>(std::max(length - 1, 0)));
    }
    return messages;
}

std::pair<std::uint64_t, std::uint64_t> GlDevice::memory()
{
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr || !QOpenGLContext::currentContext()->hasExtension("GL_NVX_gpu_memory_info"))
        return {0, 0};
    GLint total = 0, available = 0;
    f->glGetIntegerv(0x9048, &total);     // GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, kB
    f->glGetIntegerv(0x9049, &available); // GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, kB
    return {static_cast<std::uint64_t>(total - available) * 1024, static_cast<std::uint64_t>(total) * 1024};
}

QOpenGLExtraFunctions* functions()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    return current ? current->extraFunctions() : nullptr;
}

unsigned takeError()
{
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return contextLost;
    unsigned first = 0;
    for (int i = 0; i < 16; ++i) {
        const GLenum code = f->glGetError();
        if (code == GL_NO_ERROR)
            break;
        if (first == 0)
            first = code;
        if (code == contextLost)
            return code;
    }
    return first;
}

void deleteTextures(const std::vector<std::uint32_t>& names)
{
    if (QOpenGLExtraFunctions* f = functions())
        f->glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

void deleteBuffers(const std::vector<std::uint32_t>& names, const std::vector<void*>& fences)
{
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return;
    for (void* fence : fences)
        f->glDeleteSync(static_cast<GLsync>(fence));
    if (!names.empty())
        f->glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
}

bool isLostError(unsigned code)
{
    return code == contextLost;
}

bool isSoftwareRasteriser(const std::string& renderer)
{
    std::string name = renderer;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer", "basic render driver",
                             "gdi generic"}) {
        if (name.find(word) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace zorv::engine::gl
