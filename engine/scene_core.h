#pragma once

#include "engine/scene.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zorv::engine {

class GpuCore;
class StreamCore;
namespace gl {
class TileDrawer;
}

// The one kind of scene: its streams by number, its tiles, and the programs that draw them.
// Everything but making a stream and retiring one runs under the device lock.
class SceneCore : public Scene, public DeviceDependent {
public:
    // GUI thread.
    SceneCore(GpuCore& gpu, const SceneHooks& hooks);
    // Waits until no dropped stream is being retired any more.
    ~SceneCore() override;

    Stream* makeStream(std::uint32_t number, std::int32_t kind) override;
    void dropStream(std::uint32_t number) override;
    void setTiles(const TilePlace* tiles, std::size_t count) override;
    bool renderInto(const Target& target) override;
    void prepare() override;
    bool uploadWaits() override;
    void render(std::int32_t width, std::int32_t height) override;
    void setNow(std::int64_t nowUs) override;
    base::Result<CopiedPicture> screenshot(std::uint32_t number) override;
    PictureRhythm rhythm(std::int64_t nowUs) override;
    bool paint(std::uint32_t number, std::uint64_t& shown, const PaintVisit& visit) override;

    void deviceLost() override;
    void deviceMade() override;

private:
    struct Retiring {
        std::mutex lock;
        std::condition_variable idle;
        int count = 0;
    };
    void retire(std::unique_ptr<StreamCore> stream);
    bool drawReady();
    // The stream a tile draws, or null when it has none or no size.
    StreamCore* streamOf(const TilePlace& tile) const;
    // Makes every tile's newest frame drawable, asking for another frame where one still waits.
    void pickFrames();
    // Draws the tiles; their frames are picked first unless `prepare` picked them already.
    void drawTiles(std::int32_t width, std::int32_t height);
    void forgetDrawn(StreamCore* stream);
    // The streams' list for `rhythm`, kept apart from the device lock, which a frame holds
    // while it draws: a stream is taken out before it is retired.
    void listForRhythm(StreamCore* added, StreamCore* removed);

    GpuCore& gpu;
    SceneHooks hooks;
    std::map<std::uint32_t, std::unique_ptr<StreamCore>> streams;
    std::vector<TilePlace> tiles;
    std::vector<StreamCore*> drawn;
    std::atomic<bool> dirty{true};
    std::uint32_t lastFramebuffer = 0;
    std::int32_t lastWidth = 0;
    std::int32_t lastHeight = 0;
    std::unique_ptr<gl::TileDrawer> drawer;
    bool objectsMade = false;
    bool picked = false; // `prepare` picked the frames the next `render` draws
    std::shared_ptr<Retiring> retiring;
    std::mutex rhythmLock;
    std::vector<StreamCore*> rhythmStreams;
};

} // namespace zorv::engine
