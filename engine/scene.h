#pragma once

#include "base/result.h"
#include "engine/painted_picture.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace zorv::engine {

class Stream;
enum class Fault : std::int32_t;

// Where one tile of a stream goes, in device pixels of the target, origin at its top left.
// A clip width or height below 1 means no clipping.
struct TilePlace {
    std::int32_t stream = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
};

// What renderInto draws into: a framebuffer of the device, its size and the device
// generation it was made under. An empty target has framebuffer 0 and size 0 × 0.
struct Target {
    std::uint32_t framebuffer = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t generation = 0;
    bool valid = false;
};

// A copy of a displayed picture: rows top to bottom, 4 bytes a pixel blue, green, red,
// alpha (Qt's ARGB32 on a little-endian machine).
struct CopiedPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    QByteArray bytes;
};

// The pictures of a scene's shown streams as its window paces its frames by them.
struct PictureRhythm {
    std::int64_t periodUs = 0; // the shortest picture period among them; 0: not known
    std::int32_t decoding = 0; // how many have pictures queued or being decoded
    std::int32_t waiting = 0;  // how many have a decoded picture waiting to be drawn
    // How many of those waiting are the first picture of their stream since it came into the
    // tiles again, or since it went quiet: its tiles show an old picture meanwhile.
    std::int32_t prompt = 0;
};

// How a scene asks its window for frames; called from decode threads and render threads.
struct SceneHooks {
    std::function<void()> update;
    std::function<void(Fault)> fault;
    std::function<void()> updateNow; // a new frame for an urgent stream
};

// Objects the graphics device tells when it is lost and made again (device lock held).
class DeviceDependent {
public:
    virtual ~DeviceDependent() = default;
    virtual void deviceLost() = 0;
    virtual void deviceMade() = 0;
};

// Everything one window draws with the engine: its streams by number and its tiles.
class Scene {
public:
    virtual ~Scene() = default;
    // GUI thread. The scene owns the stream; the pointer lives until the number is dropped
    // or made again, or the scene ends.
    virtual Stream* makeStream(std::uint32_t number, std::int32_t kind) = 0;
    virtual void dropStream(std::uint32_t number) = 0;
    // Render thread, GUI thread blocked.
    virtual void setTiles(const TilePlace* tiles, std::size_t count) = 0;
    // Render thread: draws into a target of its own; false when nothing was drawn.
    virtual bool renderInto(const Target& target) = 0;
    // Render thread, before the window's render pass begins: uploads or binds the tiles'
    // newest frames, which `render` then draws. A driver that flushes the frame begun for
    // every texture written into it (the software rasteriser does) writes them before the
    // frame holds anything. `render` picks the frames itself when this was not called.
    virtual void prepare() {}
    // Render thread: whether a tile's frame waits to be written into a texture, the work
    // `prepare` is for (a frame the decoder wrote into a buffer of the device is drawn from there).
    virtual bool uploadWaits() { return false; }
    // Render thread, inside the window's render pass: draws into the bound framebuffer.
    virtual void render(std::int32_t width, std::int32_t height) = 0;
    // Render thread, after the frame.
    virtual void setNow(std::int64_t nowUs) = 0;
    virtual base::Result<CopiedPicture> screenshot(std::uint32_t number) = 0;
    // A window that paints its pictures itself (GpuOptions::painted), as it lays out a tile of
    // the stream: hands `visit` the stream's newest picture when one came since the last call,
    // else the picture last handed to any tile when the tile's node has not shown it (a node
    // new to the stream, a second tile of it, one hidden meanwhile), and answers whether it did.
    // `shown` names the picture the node shows (0: none yet) and is set to the one handed. A new
    // picture counts as shown at the next setNow, once however many tiles show it.
    virtual bool paint(std::uint32_t number, std::uint64_t& shown, const PaintVisit& visit)
    {
        (void)number;
        (void)shown;
        (void)visit;
        return false;
    }
    // Any thread, never waiting for a frame: the rhythm at nowUs (steady microseconds) of the
    // streams the last tiles show.
    virtual PictureRhythm rhythm(std::int64_t nowUs) = 0;
};

// A window surface: an off-screen framebuffer of two buffers standing for a window's chain.
class Surface {
public:
    virtual ~Surface() = default;
    virtual void setSize(std::int32_t width, std::int32_t height) = 0;
    virtual void waitReady(std::int32_t ms) = 0;
    virtual Target target() = 0;
    virtual base::Result<void> present(std::int32_t mode) = 0;
    virtual std::uint64_t occludedPresents() const = 0;
};

// A picture in graphics memory that a scene draws into and that is read back.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual Target target() = 0;
    virtual base::Result<QByteArray> readBack() = 0;
};

} // namespace zorv::engine
