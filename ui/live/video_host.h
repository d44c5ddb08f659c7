#pragma once

#include "engine/scene.h"
#include "ui/live/video_host_pace.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QQuickWindow;

namespace zorv::engine {
class Gpu;
}

namespace zorv::ui {

class VideoTile;

// One per wall window: owns the window's engine scene, collects the window's tiles at every
// frame in device pixels, has the scene draw them inside Qt Quick's render pass before Qt
// Quick records its own items, and copies one stream's drawn picture on request. The engine
// draws with Qt Quick's own OpenGL context, which shares its objects with the Gpu's device.
// The frames that new pictures ask for are paced to the pictures (see FramePace). Where the
// window draws in software (the Gpu's windows are painted), the host draws nothing itself: each
// tile paints its stream's picture as a node of the scene, and a frame asks the tiles for new
// nodes, so that the window repaints only what the pictures changed; there every stream's
// pictures are paced, and no more than one frame a refresh of the screen is asked for.
class VideoHost : public QObject {
    Q_OBJECT
public:
    // Steady microseconds.
    using Clock = std::function<std::int64_t()>;

    // GUI thread, before the window is first shown. The clock paces the frames; empty: the
    // steady clock.
    VideoHost(engine::Gpu& gpu, QQuickWindow* window, Clock clock = {});
    ~VideoHost() override;

    // The host of a window, or null.
    static VideoHost* of(QObject* window);
    engine::Scene* scene() const { return ownScene.get(); }
    // Whether the tiles paint their pictures themselves.
    bool painted() const { return paintedTiles; }
    void addTile(VideoTile* tile);
    void removeTile(VideoTile* tile);
    // The drawn picture of one stream, at its own size, given to `done` on the GUI thread; a
    // null image when there is none. It is copied in a frame whose tiles were taken after the
    // ask, so that a stream just put on a tile is drawn before it is copied.
    void grab(int stream, std::function<void(QImage)> done);

    // Looks at the pace at once, as its timer would, and answers whether a frame is still owed
    // (asked for and not drawn yet). A test that moves the host's clock calls it until it
    // answers false: the host has then done at that time all it would do.
    bool settle();

    // The tile list of one synchronisation, in device pixels (tests read it too).
    static std::vector<engine::TilePlace> placesOf(const std::vector<VideoTile*>& tiles, qreal ratio);
    // Whether a painted window's frame asked for too soon after the last one is held back, to
    // be asked for again once a refresh of the screen has gone by.
    bool holdsAFrame() const { return heldFrame != nullptr && heldFrame->isActive(); }

protected:
    // A painted window's frames begin no sooner than a refresh of the screen apart.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Hooks {
        std::mutex lock;
        bool gone = false;
    };
    struct Grab {
        int stream = 0;
        std::function<void(QImage)> done;
        bool tilesTaken = false; // a frame took the tiles after the ask
    };

    void synchronize();
    void prepare();
    void draw();
    void frameEnded();
    void postUpdate(bool renderJob);
    void updateWindow();
    // Asks for a frame: in a painted window, with a new node from every tile that shows a stream.
    void askFrame();
    // The window's screen's refresh period in microseconds (60 hertz where it tells none).
    std::int64_t refreshUs() const;
    // Asks for the frame the pictures wish for when its time has come, else waits for it.
    void pace();
    void adoptTiles();

    QPointer<QQuickWindow> window;
    const bool paintedTiles;
    std::unique_ptr<engine::Scene> ownScene;
    std::vector<VideoTile*> tiles;
    std::atomic<bool> updatePosted{false};
    std::atomic<bool> drawing{false}; // a frame drew the scene and has not ended yet
    std::atomic<bool> renderJobWanted{false};
    std::atomic<bool> plainWanted{false};
    std::atomic<bool> tilesAsked{false}; // a painted window's tiles were asked for new nodes
    Clock clock;
    FramePace framePace;
    QTimer* paceTimer;
    QTimer* heldFrame = nullptr;     // a painted window's frame held back
    std::int64_t frameBeganUs = -1;  // when a painted window's last frame began
    std::shared_ptr<Hooks> hooks;
    QList<QMetaObject::Connection> connections;
    QSize deviceSize;
    std::mutex grabLock;
    std::optional<Grab> pendingGrab;
};

} // namespace zorv::ui

Q_DECLARE_METATYPE(zorv::ui::VideoHost*)
