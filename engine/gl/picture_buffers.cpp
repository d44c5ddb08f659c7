#include "engine/gl/picture_buffers.h"

#include "engine/gl/gl_device.h"
#include "engine/gpu_core.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <algorithm>

namespace zorv::engine::gl {
namespace {

constexpr GLbitfield mapPersistent = 0x0040;  // GL_MAP_PERSISTENT_BIT
constexpr GLbitfield mapCoherent = 0x0080;    // GL_MAP_COHERENT_BIT
constexpr GLbitfield clientStorage = 0x0200;  // GL_CLIENT_STORAGE_BIT
constexpr GLenum offsetAlignment = 0x919F;    // GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT

using BufferStorage = void(QOPENGLF_APIENTRYP)(GLenum, GLsizeiptr, const void*, GLbitfield);

BufferStorage bufferStorage()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<BufferStorage>(context->getProcAddress("glBufferStorage")) : nullptr;
}

// Buffers the decoder reads back (the pictures it refers to) as well as writes, mapped
// once for good and seen by the device without flushing.
constexpr GLbitfield storageFlags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | mapPersistent | mapCoherent;

// Whether the current context reads planes from buffers: texture buffers with ranges, the
// programs' language at 1.40, and buffers mapped for good.
bool deviceCan()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr || context->isOpenGLES())
        return false;
    const auto [major, minor] = context->format().version();
    const bool ranges = major > 4 || (major == 4 && minor >= 3) || context->hasExtension("GL_ARB_texture_buffer_range");
    const bool storage = major > 4 || (major == 4 && minor >= 4) || context->hasExtension("GL_ARB_buffer_storage");
    if (!ranges || !storage || bufferStorage() == nullptr)
        return false;
    GLint alignment = 0;
    context->extraFunctions()->glGetIntegerv(offsetAlignment, &alignment);
    return alignment >= 1 && static_cast<std::size_t>(alignment) <= PictureBuffers::planeAlign &&
           PictureBuffers::planeAlign % static_cast<std::size_t>(alignment) == 0;
}

} // namespace

PictureBuffers::PictureBuffers(GpuCore& gpu) : gpu(gpu) {}

PictureBuffers::~PictureBuffers()
{
    // Nothing is out: every buffer FFmpeg held keeps this alive.
    std::vector<std::uint32_t> names;
    std::vector<void*> fences;
    for (const auto& slot : slots) {
        if (slot->stale)
            continue;
        names.push_back(slot->name);
        if (slot->fence != nullptr)
            fences.push_back(slot->fence);
    }
    if (!names.empty())
        gpu.buryBuffers(std::move(names), std::move(fences));
}

AVBufferRef* PictureBuffers::take(std::size_t bytes)
{
    std::lock_guard guard(lock);
    pictureBytes = bytes;
    for (auto& slot : slots) {
        if (slot->out || slot->stale || slot->retired || slot->fence != nullptr || slot->mapped == nullptr ||
            slot->size != bytes)
            continue;
        AVBufferRef* ref = av_buffer_create(slot->mapped, bytes, &PictureBuffers::giveBack, slot.get(), 0);
        if (ref == nullptr)
            return nullptr;
        slot->out = true;
        slot->keep = shared_from_this();
        ++takenCount;
        return ref;
    }
    if (capable != 0 && slots.size() < most)
        wishedBytes = bytes;
    return nullptr;
}

void PictureBuffers::giveBack(void* opaque, std::uint8_t*)
{
    auto* slot = static_cast<Slot*>(opaque);
    // The pool lives at least until this call is over.
    const std::shared_ptr<PictureBuffers> pool = std::move(slot->keep);
    pool->returned(slot);
}

void PictureBuffers::returned(Slot* slot)
{
    std::lock_guard guard(lock);
    slot->out = false;
}

void PictureBuffers::drop(std::vector<std::unique_ptr<Slot>>::iterator at, bool bound)
{
    Slot& slot = **at;
    QOpenGLExtraFunctions* f = bound ? functions() : nullptr;
    if (f != nullptr && !slot.stale) {
        if (slot.fence != nullptr)
            f->glDeleteSync(static_cast<GLsync>(slot.fence));
        f->glDeleteBuffers(1, &slot.name);
    }
    slots.erase(at);
}

bool PictureBuffers::tend()
{
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return false;
    std::size_t wanted = 0;
    {
        std::lock_guard guard(lock);
        if (capable < 0)
            capable = deviceCan() ? 1 : 0;
        if (capable == 0)
            return false;
        // Buffers retired with no frame's end since (drawing into targets of its own):
        // fenced now.
        fenceRetiredLocked();
        for (auto at = slots.begin(); at != slots.end();) {
            Slot& slot = **at;
            if (slot.out || slot.retired) {
                ++at;
                continue;
            }
            if (slot.fence != nullptr) {
                const GLenum state = f->glClientWaitSync(static_cast<GLsync>(slot.fence), 0, 0);
                if (state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED || state == GL_WAIT_FAILED) {
                    f->glDeleteSync(static_cast<GLsync>(slot.fence));
                    slot.fence = nullptr;
                }
            }
            // A buffer of another size than the pictures now is of no more use.
            if (slot.stale || (slot.size != pictureBytes && slot.fence == nullptr)) {
                drop(at, true);
                continue;
            }
            ++at;
        }
        if (wishedBytes != 0 && slots.size() < most)
            wanted = wishedBytes;
        wishedBytes = 0;
    }
    if (wanted == 0)
        return true;
    // Made outside the lock: the decoder goes on meanwhile with memory of its own.
    takeError();
    GLuint name = 0;
    f->glGenBuffers(1, &name);
    f->glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    bufferStorage()(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(wanted), nullptr, storageFlags | clientStorage);
    void* mapped = f->glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(wanted), storageFlags);
    f->glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (const unsigned error = takeError(); error != 0 || mapped == nullptr) {
        f->glDeleteBuffers(1, &name);
        if (isLostError(error))
            gpu.markLost();
        return true;
    }
    auto slot = std::make_unique<Slot>();
    slot->name = name;
    slot->mapped = static_cast<std::uint8_t*>(mapped);
    slot->size = wanted;
    std::lock_guard guard(lock);
    slots.push_back(std::move(slot));
    ++madeCount;
    return true;
}

bool PictureBuffers::locate(const AVFrame& frame, std::uint32_t& name, std::size_t offsets[3]) const
{
    if (frame.buf[0] == nullptr || frame.buf[1] != nullptr)
        return false;
    std::lock_guard guard(lock);
    for (const auto& slot : slots) {
        if (slot->stale || slot->mapped != frame.buf[0]->data)
            continue;
        for (int i = 0; i < 3; ++i) {
            if (frame.data[i] < slot->mapped || frame.data[i] >= slot->mapped + slot->size)
                return false;
            offsets[i] = static_cast<std::size_t>(frame.data[i] - slot->mapped);
        }
        name = slot->name;
        return true;
    }
    return false;
}

bool PictureBuffers::holds(const AVFrame& frame) const
{
    if (frame.buf[0] == nullptr || frame.buf[1] != nullptr)
        return false;
    std::lock_guard guard(lock);
    return std::any_of(slots.begin(), slots.end(),
                       [&](const auto& slot) { return !slot->stale && slot->mapped == frame.buf[0]->data; });
}

void PictureBuffers::retire(const AVFrame& frame)
{
    if (frame.buf[0] == nullptr)
        return;
    std::lock_guard guard(lock);
    for (auto& slot : slots) {
        if (slot->stale || slot->mapped != frame.buf[0]->data)
            continue;
        slot->retired = true;
        return;
    }
}

void PictureBuffers::fenceRetired()
{
    std::lock_guard guard(lock);
    fenceRetiredLocked();
}

void PictureBuffers::fenceRetiredLocked()
{
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return;
    for (auto& slot : slots) {
        if (!slot->retired)
            continue;
        if (slot->fence != nullptr)
            f->glDeleteSync(static_cast<GLsync>(slot->fence));
        slot->fence = f->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        slot->retired = false;
    }
}

void PictureBuffers::deviceLost(bool bound)
{
    std::lock_guard guard(lock);
    capable = -1;
    wishedBytes = 0;
    for (auto at = slots.begin(); at != slots.end();) {
        if ((*at)->out) {
            // FFmpeg still holds it: its memory stays as it is, never taken again, and its
            // name is forgotten with the device once it comes back.
            (*at)->stale = true;
            (*at)->retired = false;
            (*at)->fence = nullptr;
            ++at;
            continue;
        }
        (*at)->stale = (*at)->stale || !bound;
        drop(at, bound);
    }
}

std::uint64_t PictureBuffers::made() const
{
    std::lock_guard guard(lock);
    return madeCount;
}

std::uint64_t PictureBuffers::taken() const
{
    std::lock_guard guard(lock);
    return takenCount;
}

} // namespace zorv::engine::gl
