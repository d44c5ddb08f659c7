#include "engine/scene_core.h"

#include "base/clock.h"
#include "engine/gl/gl_device.h"
#include "engine/gl/tile_drawer.h"
#include "engine/gpu_core.h"
#include "engine/stream_core.h"

#include <QOpenGLExtraFunctions>

#include <algorithm>

namespace zorv::engine {

SceneCore::SceneCore(GpuCore& gpu, const SceneHooks& given)
    : gpu(gpu), hooks(given), drawer(std::make_unique<gl::TileDrawer>()), retiring(std::make_shared<Retiring>())
{
    gpu.addDeviceDependent(this);
    gpu.addSceneHooks(&hooks);
    std::lock_guard guard(gpu.deviceLock());
    deviceMade();
}

SceneCore::~SceneCore()
{
    {
        std::unique_lock guard(retiring->lock);
        retiring->idle.wait(guard, [this] { return retiring->count == 0; });
    }
    gpu.removeSceneHooks(&hooks);
    gpu.removeDeviceDependent(this);
    {
        std::lock_guard guard(rhythmLock);
        rhythmStreams.clear();
    }
    std::lock_guard guard(gpu.deviceLock());
    if (gpu.bindDevice())
        drawer->release();
    tiles.clear();
    drawn.clear();
    streams.clear();
}

Stream* SceneCore::makeStream(std::uint32_t number, std::int32_t kind)
{
    std::unique_ptr<StreamCore> old;
    StreamCore* made = nullptr;
    {
        std::lock_guard guard(gpu.deviceLock());
        auto stream = std::make_unique<StreamCore>(gpu, hooks, kind);
        made = stream.get();
        std::unique_ptr<StreamCore>& slot = streams[number];
        old = std::move(slot);
        slot = std::move(stream);
        forgetDrawn(old.get());
        dirty.store(true);
    }
    listForRhythm(made, old.get());
    retire(std::move(old));
    return made;
}

void SceneCore::dropStream(std::uint32_t number)
{
    std::unique_ptr<StreamCore> old;
    {
        std::lock_guard guard(gpu.deviceLock());
        auto found = streams.find(number);
        if (found != streams.end()) {
            old = std::move(found->second);
            streams.erase(found);
            forgetDrawn(old.get());
        }
        dirty.store(true);
    }
    listForRhythm(nullptr, old.get());
    retire(std::move(old));
}

void SceneCore::forgetDrawn(StreamCore* stream)
{
    if (stream != nullptr)
        std::erase(drawn, stream);
}

void SceneCore::listForRhythm(StreamCore* added, StreamCore* removed)
{
    std::lock_guard guard(rhythmLock);
    if (removed != nullptr)
        std::erase(rhythmStreams, removed);
    if (added != nullptr)
        rhythmStreams.push_back(added);
}

PictureRhythm SceneCore::rhythm(std::int64_t nowUs)
{
    PictureRhythm rhythm;
    std::lock_guard guard(rhythmLock);
    for (const StreamCore* stream : rhythmStreams) {
        if (!stream->inTiles())
            continue;
        const std::int64_t period = stream->periodAt(nowUs);
        if (period > 0 && (rhythm.periodUs == 0 || period < rhythm.periodUs))
            rhythm.periodUs = period;
        rhythm.decoding += stream->busy() ? 1 : 0;
        const bool waiting = stream->frameWaiting();
        rhythm.waiting += waiting ? 1 : 0;
        rhythm.prompt += waiting && stream->prompt() ? 1 : 0;
    }
    return rhythm;
}

void SceneCore::retire(std::unique_ptr<StreamCore> stream)
{
    if (!stream)
        return;
    {
        std::lock_guard guard(retiring->lock);
        ++retiring->count;
    }
    stream->stop();
    std::shared_ptr<StreamCore> held(std::move(stream));
    StreamCore* work = held.get();
    std::shared_ptr<Retiring> record = retiring;
    gpu.pool().whenIdle(work, [held, record]() mutable {
        held.reset();
        std::lock_guard guard(record->lock);
        --record->count;
        record->idle.notify_all();
    });
}

void SceneCore::setTiles(const TilePlace* given, std::size_t count)
{
    std::lock_guard guard(gpu.deviceLock());
    tiles.assign(given, given + count);
    dirty.store(true);
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> largest;
    for (const TilePlace& tile : tiles) {
        auto& size = largest[tile.stream];
        size.first = std::max(size.first, tile.width);
        size.second = std::max(size.second, tile.height);
    }
    for (auto& [number, stream] : streams) {
        const auto found = largest.find(static_cast<std::int32_t>(number));
        stream->setInTiles(found != largest.end());
        if (found != largest.end())
            stream->setDisplaySize(found->second.first, found->second.second);
    }
}

bool SceneCore::drawReady()
{
    if (!gpu.bindDevice())
        return false;
    if (!drawer->ready() && objectsMade)
        return false;
    if (!drawer->ready()) {
        objectsMade = true;
        if (!drawer->make())
            return false;
    }
    return true;
}

StreamCore* SceneCore::streamOf(const TilePlace& tile) const
{
    if (tile.width < 1 || tile.height < 1)
        return nullptr;
    const auto found = streams.find(static_cast<std::uint32_t>(tile.stream));
    return found == streams.end() ? nullptr : found->second.get();
}

void SceneCore::pickFrames()
{
    // Every tile's frame is taken before any tile is drawn, so that a frame is handed over
    // without waiting for the tiles before it to be drawn, and so that the uploads of one frame
    // may cost this thread 4 ms, drawing aside: time a loaded machine kept it waiting is no
    // work of the frame's, and an upload put off for it costs a frame more.
    const std::int64_t deadlineUs = base::threadMicroseconds() + 4000;
    for (const TilePlace& tile : tiles) {
        StreamCore* stream = streamOf(tile);
        if (stream == nullptr || !stream->pickFrame(deadlineUs))
            continue;
        dirty.store(true);
        if (stream->isStopped() || stream->priorityNow() <= 0 || !hooks.updateNow) {
            if (hooks.update)
                hooks.update();
        } else {
            hooks.updateNow();
        }
    }
}

void SceneCore::prepare()
{
    if (gpu.lost())
        return;
    std::lock_guard guard(gpu.deviceLock());
    if (!drawReady())
        return;
    pickFrames();
    picked = true;
    if (const unsigned error = gl::takeError(); gl::isLostError(error))
        gpu.markLost();
}

bool SceneCore::uploadWaits()
{
    std::lock_guard guard(gpu.deviceLock());
    for (const TilePlace& tile : tiles) {
        const StreamCore* stream = streamOf(tile);
        if (stream != nullptr && stream->frameWaiting() && stream->pictureBuffers() == nullptr)
            return true;
    }
    return false;
}

void SceneCore::drawTiles(std::int32_t width, std::int32_t height)
{
    if (!picked)
        pickFrames();
    picked = false;
    drawer->begin(width, height);
    drawn.clear();
    for (const TilePlace& tile : tiles) {
        StreamCore* stream = streamOf(tile);
        if (stream == nullptr)
            continue;
        const bool clipped = tile.clipWidth >= 1 && tile.clipHeight >= 1;
        if (clipped)
            drawer->clip(tile.clipX, tile.clipY, tile.clipWidth, tile.clipHeight, height);
        drawer->drawTile(stream->frameView(), static_cast<float>(tile.x), static_cast<float>(tile.y),
                         static_cast<float>(tile.width), static_cast<float>(tile.height), static_cast<float>(width),
                         static_cast<float>(height));
        if (clipped)
            drawer->unclip();
        drawn.push_back(stream);
    }
    drawer->end();
    if (const unsigned error = gl::takeError(); gl::isLostError(error))
        gpu.markLost();
}

void SceneCore::render(std::int32_t width, std::int32_t height)
{
    if (gpu.lost())
        return;
    std::lock_guard guard(gpu.deviceLock());
    if (width < 1 || height < 1 || !drawReady())
        return;
    dirty.store(false);
    drawTiles(width, height);
}

bool SceneCore::renderInto(const Target& target)
{
    if (!gpu.recover())
        return false;
    std::lock_guard guard(gpu.deviceLock());
    if (!target.valid || target.width < 1 || target.height < 1 || !drawReady())
        return false;
    if (target.generation != gpu.generation()) {
        dirty.store(true);
        if (hooks.update)
            hooks.update();
        return false;
    }
    bool changed = dirty.load() || target.framebuffer != lastFramebuffer || target.width != lastWidth ||
                   target.height != lastHeight;
    for (const TilePlace& tile : tiles) {
        if (changed)
            break;
        auto found = streams.find(static_cast<std::uint32_t>(tile.stream));
        changed = found != streams.end() && found->second->hasNewFrame();
    }
    if (!changed)
        return false;
    dirty.store(false);
    lastFramebuffer = target.framebuffer;
    lastWidth = target.width;
    lastHeight = target.height;
    QOpenGLExtraFunctions* f = gl::functions();
    GLint before = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    f->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    f->glViewport(0, 0, target.width, target.height);
    f->glDisable(GL_SCISSOR_TEST);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    drawTiles(target.width, target.height);
    f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(before));
    return true;
}

void SceneCore::setNow(std::int64_t nowUs)
{
    std::lock_guard guard(gpu.deviceLock());
    for (StreamCore* stream : drawn)
        stream->shown(nowUs);
    // Between frames: the buffers the streams left are fenced where that splits no frame. A
    // painted window's streams leave none.
    if (!gpu.painted() && !gpu.lost() && gpu.bindDevice()) {
        for (auto& [number, stream] : streams)
            stream->frameEnded();
    }
    for (auto& [number, stream] : streams) {
        // A painted window keeps the last picture of a tile on screen without taking it again.
        if (std::find(drawn.begin(), drawn.end(), stream.get()) == drawn.end() && !(gpu.painted() && stream->inTiles()))
            stream->notShown();
    }
    drawn.clear();
}

bool SceneCore::paint(std::uint32_t number, std::uint64_t& shown, const PaintVisit& visit)
{
    std::lock_guard guard(gpu.deviceLock());
    auto found = streams.find(number);
    if (found == streams.end() || found->second->isStopped() || !found->second->takePainted(shown, visit))
        return false;
    if (std::find(drawn.begin(), drawn.end(), found->second.get()) == drawn.end())
        drawn.push_back(found->second.get());
    return true;
}

base::Result<CopiedPicture> SceneCore::screenshot(std::uint32_t number)
{
    const base::Error none("no_picture", "There is no displayed picture to copy.");
    std::lock_guard guard(gpu.deviceLock());
    if (gpu.painted()) {
        auto found = streams.find(number);
        const QImage copy = found == streams.end() ? QImage() : found->second->paintedCopy();
        if (copy.isNull())
            return none;
        QByteArray bytes(reinterpret_cast<const char*>(copy.constBits()), copy.sizeInBytes());
        return CopiedPicture{copy.width(), copy.height(), std::move(bytes)};
    }
    if (gpu.lost() || !drawReady())
        return none;
    auto found = streams.find(number);
    if (found == streams.end())
        return none;
    const FrameView view = found->second->frameView();
    if (view.kind == 0 || view.width < 1 || view.width > 4096 || view.height < 1 || view.height > 2304)
        return none;
    auto canvas = gpu.makeCanvas(view.width, view.height);
    if (!canvas.ok())
        return canvas.takeError();
    const Target target = canvas.value()->target();
    QOpenGLExtraFunctions* f = gl::functions();
    GLint before = 0;
    GLint viewport[4] = {};
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    f->glGetIntegerv(GL_VIEWPORT, viewport);
    gl::takeError();
    f->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    drawer->begin(view.width, view.height);
    const float w = static_cast<float>(view.width), h = static_cast<float>(view.height);
    drawer->drawTile(view, 0, 0, w, h, w, h);
    drawer->end();
    const unsigned error = gl::takeError();
    f->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(before));
    f->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (error != 0) {
        if (gl::isLostError(error))
            gpu.markLost();
        return base::Error("screenshot", "The displayed picture could not be copied.");
    }
    auto bytes = canvas.value()->readBack();
    if (!bytes.ok())
        return bytes.takeError();
    return CopiedPicture{view.width, view.height, std::move(bytes).value()};
}

void SceneCore::deviceLost()
{
    if (gpu.bindDevice())
        drawer->release();
    else
        drawer->forget();
    objectsMade = false;
    picked = false;
    lastFramebuffer = 0;
    lastWidth = lastHeight = 0;
    drawn.clear();
    for (auto& [number, stream] : streams)
        stream->deviceLost();
}

void SceneCore::deviceMade()
{
    objectsMade = false;
    if (gpu.bindDevice()) {
        objectsMade = true;
        drawer->make();
    }
    dirty.store(true);
}

} // namespace zorv::engine
