#include "ui/live/video_host.h"

#include "base/clock.h"
#include "engine/gpu.h"
#include "ui/live/video_tile.h"

#include <QQuickWindow>
#include <QRunnable>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace zorv::ui {
namespace {

constexpr const char* hostProperty = "zorvVideoHost";

// Rounded half away from zero and held in the int32 range.
std::int32_t rounded(qreal value)
{
    const double r = std::round(static_cast<double>(value));
    return static_cast<std::int32_t>(std::clamp(r, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

struct DeviceRect {
    std::int32_t x, y, width, height;
};

DeviceRect deviceRectOf(const QQuickItem& item, qreal ratio)
{
    const QRectF scene = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    const std::int32_t x = rounded(scene.left() * ratio);
    const std::int32_t y = rounded(scene.top() * ratio);
    return {x, y, rounded(scene.right() * ratio) - x, rounded(scene.bottom() * ratio) - y};
}

// The scene's copy of one stream's shown picture; a null image when there is none.
QImage copiedPicture(engine::Scene& scene, int stream)
{
    auto copy = scene.screenshot(static_cast<std::uint32_t>(stream));
    if (!copy.ok())
        return {};
    return QImage(reinterpret_cast<const uchar*>(copy->bytes.constData()), copy->width, copy->height, copy->width * 4,
                  QImage::Format_ARGB32)
        .copy();
}

// Asks the window for a frame from its render thread, unless the host has gone meanwhile.
class UpdateJob : public QRunnable {
public:
    UpdateJob(QQuickWindow* window, std::function<bool()> gone) : window(window), gone(std::move(gone)) {}
    void run() override
    {
        if (!gone())
            window->update();
    }

private:
    QQuickWindow* window;
    std::function<bool()> gone;
};

} // namespace

VideoHost::VideoHost(engine::Gpu& gpu, QQuickWindow* quickWindow, Clock givenClock)
    : window(quickWindow), paintedTiles(gpu.painted()),
      clock(givenClock ? std::move(givenClock) : Clock(&base::microsecondsNow)),
      paceTimer(new QTimer(this)), hooks(std::make_shared<Hooks>())
{
    paceTimer->setSingleShot(true);
    paceTimer->setTimerType(Qt::PreciseTimer);
    connect(paceTimer, &QTimer::timeout, this, &VideoHost::pace);
    // Qt Quick draws with OpenGL (chosen at start) in contexts that share their objects with
    // the Gpu's device, so the engine draws with Qt Quick's own context on its render thread.
    qRegisterMetaType<VideoHost*>();
    window->setProperty(hostProperty, QVariant::fromValue(this));
    adoptTiles();
    engine::SceneHooks sceneHooks;
    // A painted window's pictures are paced whatever their streams: it draws on the GUI thread,
    // which nothing else holds to the screen's refresh, and each picture asking for a frame of
    // its own would draw the window many times a period.
    sceneHooks.update = [this] { postUpdate(paintedTiles); };
    sceneHooks.fault = [this](engine::Fault) { postUpdate(false); };
    sceneHooks.updateNow = [this] { postUpdate(true); };
    ownScene = gpu.makeScene(sceneHooks);
    auto held = hooks;
    connections.append(connect(window, &QQuickWindow::beforeSynchronizing, window, [this, held] {
        std::lock_guard guard(held->lock);
        if (!held->gone)
            synchronize();
    }, Qt::DirectConnection));
    if (paintedTiles) {
        // The window's own frames (an animation's, a change of its items) are held to the
        // screen's refresh too: Qt's software render loop draws a frame 5 ms after it is asked
        // for, whenever that is.
        heldFrame = new QTimer(this);
        heldFrame->setSingleShot(true);
        heldFrame->setTimerType(Qt::PreciseTimer);
        connect(heldFrame, &QTimer::timeout, this, [this] {
            if (window)
                window->requestUpdate();
        });
        window->installEventFilter(this);
        connections.append(connect(window, &QQuickWindow::afterFrameEnd, window, [this, held] {
            std::lock_guard guard(held->lock);
            if (!held->gone)
                frameEnded();
        }, Qt::DirectConnection));
        return;
    }
    // The frames are uploaded before the pass begins: inside it the software rasteriser would
    // first draw the pass's clear, waking all its threads, to write a texture the frame reads.
    connections.append(connect(window, &QQuickWindow::beforeRendering, window, [this, held] {
        std::lock_guard guard(held->lock);
        if (!held->gone)
            prepare();
    }, Qt::DirectConnection));
    connections.append(connect(window, &QQuickWindow::beforeRenderPassRecording, window, [this, held] {
        std::lock_guard guard(held->lock);
        if (!held->gone)
            draw();
    }, Qt::DirectConnection));
    connections.append(connect(window, &QQuickWindow::afterFrameEnd, window, [this, held] {
        std::lock_guard guard(held->lock);
        if (!held->gone)
            frameEnded();
    }, Qt::DirectConnection));
}

VideoHost::~VideoHost()
{
    {
        std::lock_guard guard(hooks->lock);
        hooks->gone = true;
    }
    paceTimer->stop();
    if (window && heldFrame != nullptr)
        window->removeEventFilter(this);
    for (const QMetaObject::Connection& connection : connections)
        disconnect(connection);
    ownScene.reset();
    for (VideoTile* tile : tiles)
        tile->setHost(nullptr);
    tiles.clear();
    if (window)
        window->setProperty(hostProperty, QVariant());
    std::lock_guard guard(grabLock);
    pendingGrab.reset();
}

bool VideoHost::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest || watched != window.data() || heldFrame == nullptr)
        return QObject::eventFilter(watched, event);
    const std::int64_t now = clock();
    const std::int64_t refresh = refreshUs();
    if (frameBeganUs >= 0 && now - frameBeganUs < refresh) {
        // Too soon after the last frame: asked for again once a refresh has gone by.
        if (!heldFrame->isActive())
            heldFrame->start(static_cast<int>((refresh - (now - frameBeganUs) + 999) / 1000));
        return true;
    }
    // This frame draws whatever a held one was asked for.
    heldFrame->stop();
    frameBeganUs = now;
    return QObject::eventFilter(watched, event);
}

VideoHost* VideoHost::of(QObject* window)
{
    if (window == nullptr)
        return nullptr;
    const QVariant held = window->property(hostProperty);
    return held.metaType() == QMetaType::fromType<VideoHost*>() ? held.value<VideoHost*>() : nullptr;
}

void VideoHost::addTile(VideoTile* tile)
{
    if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end())
        tiles.push_back(tile);
}

void VideoHost::removeTile(VideoTile* tile)
{
    std::erase(tiles, tile);
}

void VideoHost::adoptTiles()
{
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (auto* tile = qobject_cast<VideoTile*>(item))
            tile->setHost(this);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    if (window && window->contentItem())
        walk(window->contentItem());
}

std::vector<engine::TilePlace> VideoHost::placesOf(const std::vector<VideoTile*>& tiles, qreal ratio)
{
    std::vector<engine::TilePlace> places;
    places.reserve(tiles.size());
    for (VideoTile* tile : tiles) {
        if (tile->stream() == 0 || !tile->isVisible() || !(tile->width() > 0) || !(tile->height() > 0))
            continue;
        const DeviceRect r = deviceRectOf(*tile, ratio);
        engine::TilePlace place{tile->stream(), r.x, r.y, r.width, r.height, 0, 0, 0, 0};
        QQuickItem* clip = tile->clipTo();
        if (clip != nullptr && clip->width() > 0 && clip->height() > 0) {
            const DeviceRect c = deviceRectOf(*clip, ratio);
            place.clipX = c.x;
            place.clipY = c.y;
            place.clipWidth = c.width;
            place.clipHeight = c.height;
        }
        places.push_back(place);
    }
    return places;
}

void VideoHost::synchronize()
{
    if (!window)
        return;
    const qreal ratio = window->effectiveDevicePixelRatio();
    deviceSize = QSize(rounded(window->width() * ratio), rounded(window->height() * ratio));
    const std::vector<engine::TilePlace> places = placesOf(tiles, ratio);
    ownScene->setTiles(places.data(), places.size());
    if (paintedTiles) {
        // The tiles asked for a frame take their pictures as the synchronisation goes on; a
        // frame the window draws for its other items takes none.
        drawing.store(true);
        if (tilesAsked.exchange(false))
            framePace.drawn(clock());
        return;
    }
    std::lock_guard guard(grabLock);
    if (pendingGrab)
        pendingGrab->tilesTaken = true;
}

void VideoHost::prepare()
{
    // Opening Qt's external commands costs the frame state set again; a frame with nothing to
    // write into a texture leaves its picking to the pass.
    if (!window || !ownScene->uploadWaits())
        return;
    window->beginExternalCommands();
    ownScene->prepare();
    window->endExternalCommands();
}

void VideoHost::draw()
{
    if (!window)
        return;
    drawing.store(true);
    framePace.drawn(clock());
    window->beginExternalCommands();
    ownScene->render(deviceSize.width(), deviceSize.height());
    std::optional<Grab> grabbing;
    {
        std::lock_guard guard(grabLock);
        if (pendingGrab && pendingGrab->tilesTaken)
            grabbing.swap(pendingGrab);
    }
    if (grabbing) {
        const QImage image = copiedPicture(*ownScene, grabbing->stream);
        QMetaObject::invokeMethod(this, [done = std::move(grabbing->done), image] { done(image); }, Qt::QueuedConnection);
    }
    window->endExternalCommands();
}

void VideoHost::frameEnded()
{
    ownScene->setNow(base::microsecondsNow());
    drawing.store(false);
}

void VideoHost::postUpdate(bool renderJob)
{
    (renderJob ? renderJobWanted : plainWanted).store(true);
    if (!updatePosted.exchange(true))
        QMetaObject::invokeMethod(this, &VideoHost::updateWindow, Qt::QueuedConnection);
}

void VideoHost::updateWindow()
{
    updatePosted.store(false);
    const bool plain = plainWanted.exchange(false);
    const bool job = renderJobWanted.exchange(false);
    if (!window)
        return;
    if (plain) {
        // Faults and streams that are not urgent ask for a frame at once; it serves the
        // pictures' wish too.
        askFrame();
        framePace.asked(clock());
    }
    if (job) {
        framePace.wish(clock());
        pace();
    }
}

void VideoHost::pace()
{
    if (!window)
        return;
    const std::int64_t now = clock();
    if (paintedTiles)
        framePace.holdTo(refreshUs());
    const std::optional<std::int64_t> due = framePace.due(now, ownScene->rhythm(now));
    if (!due) {
        paceTimer->stop();
        return;
    }
    if (*due > now) {
        paceTimer->start(static_cast<int>(std::min<std::int64_t>((*due - now + 999) / 1000, 1000)));
        return;
    }
    framePace.asked(now);
    // Looked at again when the lapse is over, in case the frame is lost on its way.
    paceTimer->start(static_cast<int>(FramePace::askLapseUs / 1000));
    if (paintedTiles) {
        // The window draws on this thread: the frame is asked for here.
        askFrame();
        return;
    }
    std::shared_ptr<Hooks> held = hooks;
    QQuickWindow* target = window;
    window->scheduleRenderJob(new UpdateJob(target, [held] {
        std::lock_guard guard(held->lock);
        return held->gone;
    }), QQuickWindow::NoStage);
}

bool VideoHost::settle()
{
    if (updatePosted.load() || drawing.load())
        return true;
    if (holdsAFrame() && clock() - frameBeganUs >= refreshUs()) {
        heldFrame->stop();
        if (window)
            window->requestUpdate();
        return true;
    }
    pace();
    // A frame held back for the screen's refresh is all there is to do until the clock moves.
    return framePace.owed() && !holdsAFrame();
}

void VideoHost::askFrame()
{
    if (!window)
        return;
    if (paintedTiles) {
        tilesAsked.store(true);
        for (VideoTile* tile : tiles) {
            if (tile->stream() != 0)
                tile->update();
        }
    }
    window->update();
}

std::int64_t VideoHost::refreshUs() const
{
    const QScreen* screen = window ? window->screen() : nullptr;
    const qreal hertz = screen != nullptr ? screen->refreshRate() : 0;
    return static_cast<std::int64_t>(1e6 / (hertz >= 1 ? hertz : 60));
}

void VideoHost::grab(int stream, std::function<void(QImage)> done)
{
    if (!window || !window->isVisible() || stream == 0) {
        done(QImage());
        return;
    }
    if (paintedTiles) {
        // The picture is at hand: it is copied now and handed over after this call.
        const QImage image = copiedPicture(*ownScene, stream);
        QMetaObject::invokeMethod(this, [done = std::move(done), image] { done(image); }, Qt::QueuedConnection);
        return;
    }
    std::optional<Grab> replaced;
    {
        std::lock_guard guard(grabLock);
        replaced.swap(pendingGrab);
        pendingGrab = Grab{stream, std::move(done)};
    }
    if (replaced)
        replaced->done(QImage());
    window->update();
}

} // namespace zorv::ui
