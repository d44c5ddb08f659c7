#pragma once

#include "engine/decode_pool.h"
#include "engine/decode_turns.h"
#include "engine/decoder.h"
#include "engine/gpu.h"
#include "platform/render_nodes.h"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <mutex>
#include <thread>

namespace zorv::engine {

// The graphics card a choice picks among the machine's render nodes: the most powerful is a
// card of its own (off the processor's PCI bus), the power-saving one the processor's own, the
// system's the one the firmware showed the start on; the first node where none fits. Nothing
// without nodes.
std::optional<platform::RenderNode> cardOf(AdapterChoice choice, const QList<platform::RenderNode>& nodes);
// How a card is named in the Video section: its maker, its driver and its place, so that two
// cards of one maker are told apart.
std::string cardName(const platform::RenderNode& card);
// The name of the card a choice picks among these nodes; empty without nodes.
std::string adapterDescription(AdapterChoice choice, const QList<platform::RenderNode>& nodes);
// Whether a screen hangs on the card a choice picks among these nodes; without nodes, whether
// the system shows any screen.
bool adapterHasMonitor(AdapterChoice choice, const QList<platform::RenderNode>& nodes);
// Makes the card a choice picks the one this process draws and decodes on: OpenGL opens one
// card for the whole process, when the graphics driver first loads, so this is called before
// anything of OpenGL is made. Mesa's drivers are named the card (DRI_PRIME), NVIDIA's driver
// its offload; the system's own choice, a card that is the system's default anyway, and a
// DRI_PRIME the user set change nothing. Answers the card taken, or nothing.
std::optional<platform::RenderNode> takeCardAtStart(AdapterChoice choice, const QList<platform::RenderNode>& nodes);

namespace gl {
class GlDevice;
}
class DeviceDependent;

// A stream that may hold a card decoder; the Gpu takes it away when the device is lost.
class CardDecoderHolder {
public:
    virtual ~CardDecoderHolder() = default;
    virtual void dropCardDecoder() = 0;
};

// The one Gpu of this engine. Its device is an OpenGL context of its own, shared with the
// contexts Qt Quick makes; the engine's drawing runs on whatever thread has a context of that
// share group current (a window's render thread), else on this context's own surface.
class GpuCore : public Gpu {
public:
    // GUI thread: makes the Gpu and its device.
    static base::Result<std::unique_ptr<Gpu>> make(const GpuOptions& options);
    // The same with a clock for the decode threads' timed runs (tests).
    static base::Result<std::unique_ptr<Gpu>> make(const GpuOptions& options, DecodePool::Clock clock);
    ~GpuCore() override;

    std::string adapterName() const override;
    bool cardDecodes() const override { return cardDecoding.load(); }
    void setDecoding(std::int32_t value) override;
    std::int32_t decoding() const override { return decodingChoice.load(); }
    QOpenGLContext* device() const override;
    QSurface* context() const override;
    std::unique_ptr<Scene> makeScene(const SceneHooks& hooks) override;
    base::Result<std::unique_ptr<Surface>> makeSurface(std::uintptr_t window) override;
    base::Result<std::unique_ptr<Canvas>> makeCanvas(std::int32_t width, std::int32_t height) override;
    VideoMemory videoMemory() const override;
    void markLost() override { lostFlag.store(true); }
    void failTextures(std::int32_t count) override { texturesToFail.store(count); }
    void delayPacked(std::int32_t ms) override;
    std::uint64_t generation() const override { return deviceGeneration.load(); }
    TurnStats stats() override { return turnsOf.takeStats(); }
    std::vector<std::string> debugMessages() override;

    // Render thread, no lock held: makes the device again when it was lost; false when there
    // is no device to draw with.
    bool recover();
    // Makes the device usable on the calling thread (device lock held); false without one.
    bool bindDevice();

    void addDeviceDependent(DeviceDependent* dependent);
    void removeDeviceDependent(DeviceDependent* dependent);
    void addSceneHooks(const SceneHooks* hooks);
    void removeSceneHooks(const SceneHooks* hooks);
    void addCardHolder(CardDecoderHolder* holder);
    void removeCardHolder(CardDecoderHolder* holder);

    bool mayUseCard() const;
    bool takeCardSlot();
    void giveCardSlot() { cardSlots.fetch_sub(1); }
    // The hardware decoding device: none here, where no graphics card decodes video.
    BufferPtr cardDevice() const { return {}; }
    // Takes one texture failure when some are owed; true: fail this making.
    bool takeTextureFailure();

    // Texture names to delete where a context of the device is current; bind deletes them.
    void bury(std::vector<std::uint32_t> textures);
    // The same for buffers and the fences (GLsync) of draws that read them.
    void buryBuffers(std::vector<std::uint32_t> buffers, std::vector<void*> fences);

    // An error of a graphics step and its OpenGL error code.
    static base::Error deviceError(const std::string& step, unsigned code);

    DecodePool& pool() { return decodePool; }
    DecodeTurns& turns() { return turnsOf; }
    std::recursive_mutex& deviceLock() { return lockOfDevice; }
    bool lost() const { return lostFlag.load(); }
    std::uint64_t decodingChanges() const { return changes.load(); }
    // On a decode thread: holds the apply of a packed picture for the delay tests asked, or until
    // they ask another; how many applies are held now.
    void holdPackedApply();
    std::int32_t packedHeld();
    bool tearing() const { return false; }
    // Whether the windows paint the pictures themselves (GpuOptions::painted).
    bool painted() const override { return options.painted; }

private:
    GpuCore(const GpuOptions& options, DecodePool::Clock clock);
    base::Result<void> createDevice();
    void releaseDevice();

    GpuOptions options;
    DecodePool decodePool;
    DecodeTurns turnsOf;
    mutable std::recursive_mutex lockOfDevice;
    std::unique_ptr<gl::GlDevice> glDevice;
    std::string description;
    std::atomic<bool> cardDecoding{false};
    std::vector<DeviceDependent*> dependents;
    std::vector<const SceneHooks*> hooks;
    std::mutex streamsLock;
    std::vector<CardDecoderHolder*> cardHolders;
    std::atomic<bool> lostFlag{false};
    std::atomic<std::uint64_t> deviceGeneration{0};
    std::atomic<std::int32_t> cardSlots{0};
    std::atomic<std::int32_t> decodingChoice{0};
    std::atomic<std::uint64_t> changes{0};
    std::atomic<std::int32_t> texturesToFail{0};
    std::mutex packedDelayLock;
    std::condition_variable packedDelayAsked;
    std::int32_t packedDelayMs = 0;
    std::uint64_t packedDelayAsks = 0;
    std::int32_t packedHolds = 0;
    std::mutex buriedLock;
    std::vector<std::uint32_t> buried;
    std::vector<std::uint32_t> buriedBuffers;
    std::vector<void*> buriedFences;
    // Loads FFmpeg beside the first window, before the first picture asks for it; last, so
    // that it is joined first.
    std::jthread ffmpegLoad;
};

} // namespace zorv::engine
