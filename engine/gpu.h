#pragma once

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QOpenGLContext;
class QSurface;

namespace zorv::engine {

class Scene;
class Surface;
class Canvas;
struct SceneHooks;
struct TurnStats;

// The graphics-card preference, with its settings word.
enum class AdapterChoice : std::int32_t {
    mostPowerful = 0, // "most-powerful"
    powerSaving = 1,  // "power-saving"
    system = 2,       // "windows": the system's default
};

// What a scene's fault hook is told.
enum class Fault : std::int32_t {
    decoderFailed = 0, // a stream's decoder failed
    lost = 1,          // the graphics device was found lost; everything on it is about to go
    made = 2,          // a new device was made and everything made again on it
};

struct GpuOptions {
    bool useWarp = false;      // draw with a software rasteriser
    bool debugLayer = false;   // a debug context whose messages debugMessages answers
    std::int32_t adapterNumber = -1;
    AdapterChoice choice = AdapterChoice::mostPowerful;
    std::int32_t cardLimit = 16;    // most streams decoded on the graphics card at once
    std::int32_t decoding = 0;      // 0 automatic, 1 on, 2 off
    std::int32_t decodeThreads = 0; // 0 or less: chosen from the processor
    std::int32_t turnLimit = 2;
    // The windows paint the pictures themselves (Qt Quick's software renderer): each stream's
    // newest picture is converted on its decode thread to the window's pixels at the size its
    // tile shows it, and the window takes it (Scene::paint) instead of the scene drawing it.
    bool painted = false;
};

struct VideoMemory {
    std::uint64_t used = 0;
    std::uint64_t budget = 0;
};

struct FfmpegVersions {
    std::string version;
    std::string licence;
    std::string configuration;
};

// One window's video engine: its graphics device (an OpenGL context), its decode threads and
// the bookkeeping that lets everything on the device be dropped and made again.
class Gpu {
public:
    virtual ~Gpu() = default;
    // Any thread.
    virtual std::string adapterName() const = 0;
    virtual bool cardDecodes() const = 0;
    // Whether the windows paint the pictures themselves (GpuOptions::painted).
    virtual bool painted() const { return false; }
    // GUI thread: 0 automatic, 1 on, 2 off.
    virtual void setDecoding(std::int32_t value) = 0;
    virtual std::int32_t decoding() const = 0;
    // The OpenGL context that is the device, and the surface it is made current on outside a
    // window; Qt Quick is handed the context.
    virtual QOpenGLContext* device() const = 0;
    virtual QSurface* context() const = 0;
    // GUI thread; the Gpu outlives what it makes.
    virtual std::unique_ptr<Scene> makeScene(const SceneHooks& hooks) = 0;
    virtual base::Result<std::unique_ptr<Surface>> makeSurface(std::uintptr_t window) = 0;
    // Render thread (or the thread whose context is the device).
    virtual base::Result<std::unique_ptr<Canvas>> makeCanvas(std::int32_t width, std::int32_t height) = 0;
    virtual VideoMemory videoMemory() const = 0;
    virtual void markLost() = 0;
    // For tests: the next `count` texture makings fail; packed pictures apply `ms` slower, and a
    // delay asked anew ends the holds under way.
    virtual void failTextures(std::int32_t count) = 0;
    virtual void delayPacked(std::int32_t ms) = 0;
    virtual std::uint64_t generation() const = 0;
    virtual TurnStats stats() = 0;
    virtual std::vector<std::string> debugMessages() = 0;
};

// The number of decode threads: `asked` when it is 1 or more, else the hardware threads less
// 2 held between 2 and 12.
int decodeThreadCount(int asked, int hardwareThreads);

// The description of the adapter a choice picks; empty when there is none.
std::string adapterDescription(AdapterChoice choice);
// Whether that adapter drives a screen.
bool adapterHasMonitor(AdapterChoice choice);
FfmpegVersions ffmpegVersions();

} // namespace zorv::engine
