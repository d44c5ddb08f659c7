#include "engine/gpu_core.h"

#include "engine/band_halving.h"
#include "engine/ffmpeg_library.h"
#include "engine/freed_memory.h"
#include "engine/gl/gl_device.h"
#include "engine/gl/memory_canvas.h"
#include "engine/gl/window_surface.h"
#include "engine/scene.h"
#include "engine/scene_core.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include <QGuiApplication>
#include <QStringList>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace zorv::engine {
namespace {

// Where the windows paint their pictures themselves there is no graphics card: a wall's cards
// are decoded by the processor alone, on two threads unless a picture has waited a refresh of
// the screen for one (sixteen 720p pictures that come at once take two threads 14 ms; one
// thread alone would leave some cards' pictures for the next frame).
constexpr DecodePool::Gathering paintedGathering{2, 16'000};

} // namespace

int decodeThreadCount(int asked, int hardwareThreads)
{
    if (asked >= 1)
        return asked;
    const int count = hardwareThreads > 2 ? hardwareThreads - 2 : 1;
    return std::clamp(count, 2, 12);
}

namespace {

// A card on the processor's own PCI bus (bus 0) is the processor's graphics.
bool processorsOwn(const platform::RenderNode& card)
{
    return card.slot.size() >= 7 && QStringView(card.slot).sliced(5, 2) == u"00";
}

} // namespace

std::optional<platform::RenderNode> cardOf(AdapterChoice choice, const QList<platform::RenderNode>& nodes)
{
    if (nodes.isEmpty())
        return std::nullopt;
    const auto first = [&nodes](auto fits) -> platform::RenderNode {
        for (const platform::RenderNode& node : nodes)
            if (fits(node))
                return node;
        return nodes.first();
    };
    switch (choice) {
    case AdapterChoice::powerSaving:
        return first([](const platform::RenderNode& node) { return processorsOwn(node); });
    case AdapterChoice::system:
        return first([](const platform::RenderNode& node) { return node.bootDisplay; });
    case AdapterChoice::mostPowerful:
        break;
    }
    return first([](const platform::RenderNode& node) { return !node.slot.isEmpty() && !processorsOwn(node); });
}

std::string cardName(const platform::RenderNode& card)
{
    QString maker;
    switch (card.vendor) {
    case 0x8086: maker = QStringLiteral("Intel graphics"); break;
    case 0x1002: maker = QStringLiteral("AMD graphics"); break;
    case 0x10de: maker = QStringLiteral("NVIDIA graphics"); break;
    case 0x1af4: maker = QStringLiteral("Virtio graphics"); break;
    case 0x15ad: maker = QStringLiteral("VMware graphics"); break;
    case 0x1234: maker = QStringLiteral("QEMU graphics"); break;
    case 0x1a03: maker = QStringLiteral("ASPEED graphics"); break;
    default: maker = QStringLiteral("Graphics card"); break;
    }
    QStringList details;
    if (!card.driver.isEmpty())
        details << card.driver;
    details << (card.slot.isEmpty() ? card.node : card.slot);
    return QString(maker + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + u')').toStdString();
}

std::string adapterDescription(AdapterChoice choice, const QList<platform::RenderNode>& nodes)
{
    const auto card = cardOf(choice, nodes);
    return card ? cardName(*card) : std::string();
}

std::string adapterDescription(AdapterChoice choice)
{
    return adapterDescription(choice, platform::renderNodes());
}

bool adapterHasMonitor(AdapterChoice choice, const QList<platform::RenderNode>& nodes)
{
    const auto card = cardOf(choice, nodes);
    return card ? card->drivesScreen : QGuiApplication::primaryScreen() != nullptr;
}

bool adapterHasMonitor(AdapterChoice choice)
{
    return adapterHasMonitor(choice, platform::renderNodes());
}

std::optional<platform::RenderNode> takeCardAtStart(AdapterChoice choice, const QList<platform::RenderNode>& nodes)
{
    const auto card = cardOf(choice, nodes);
    if (!card || choice == AdapterChoice::system || card->bootDisplay || card->slot.isEmpty()
        || qEnvironmentVariableIsSet("DRI_PRIME"))
        return std::nullopt;
    if (card->driver == QLatin1String("nvidia")) {
        // NVIDIA's own driver: its render offload, as its prime-run does it.
        qputenv("__NV_PRIME_RENDER_OFFLOAD", "1");
        qputenv("__GLX_VENDOR_LIBRARY_NAME", "nvidia");
        return card;
    }
    // Mesa's form of a PCI address: "pci-0000_03_00_0".
    QString tag = QStringLiteral("pci-") + card->slot;
    tag.replace(u':', u'_').replace(u'.', u'_');
    qputenv("DRI_PRIME", tag.toLatin1());
    return card;
}



FfmpegVersions ffmpegVersions()
{
    return {av_version_info(), avutil_license(), avutil_configuration()};
}

GpuCore::GpuCore(const GpuOptions& given, DecodePool::Clock clock)
    : options(given),
      decodePool(decodeThreadCount(given.decodeThreads, static_cast<int>(std::thread::hardware_concurrency())), clock,
                 given.painted ? paintedGathering : DecodePool::Gathering{}),
      turnsOf(decodePool, given.turnLimit, clock)
{
    decodingChoice.store(given.decoding);
    // FFmpeg writes nothing anywhere; the band halving hears its decoders' faults.
    hearDecoderFaults();
    ffmpegLoad = std::jthread([] { loadFfmpeg(); });
}

base::Result<std::unique_ptr<Gpu>> GpuCore::make(const GpuOptions& options)
{
    return make(options, {});
}

base::Result<std::unique_ptr<Gpu>> GpuCore::make(const GpuOptions& options, DecodePool::Clock clock)
{
    keepFreedMemory();
    std::unique_ptr<GpuCore> gpu(new GpuCore(options, std::move(clock)));
    std::lock_guard guard(gpu->lockOfDevice);
    if (auto made = gpu->createDevice(); !made.ok())
        return made.takeError();
    return std::unique_ptr<Gpu>(std::move(gpu));
}

GpuCore::~GpuCore()
{
    {
        std::lock_guard guard(lockOfDevice);
        releaseDevice();
        dependents.clear();
        hooks.clear();
    }
}

base::Result<void> GpuCore::createDevice()
{
    // One default adapter here: a number past it is refused as it would be anywhere.
    if (options.adapterNumber > 0 && !options.useWarp)
        return base::Error("no_adapter", "This PC has no graphics adapter with that number.");
    auto device = gl::GlDevice::make(options.debugLayer);
    if (!device.ok())
        return device.takeError();
    glDevice = std::move(device).value();
    description = glDevice->renderer();
    // No graphics card decodes video here: every stream takes the software road.
    cardDecoding.store(false);
    return {};
}

void GpuCore::releaseDevice()
{
    // Whatever was buried lived on the device that goes now.
    {
        std::lock_guard guard(buriedLock);
        buried.clear();
        buriedBuffers.clear();
        buriedFences.clear();
    }
    glDevice.reset();
}

std::string GpuCore::adapterName() const
{
    std::lock_guard guard(lockOfDevice);
    return description;
}

void GpuCore::delayPacked(std::int32_t ms)
{
    {
        std::lock_guard guard(packedDelayLock);
        packedDelayMs = ms;
        ++packedDelayAsks;
    }
    packedDelayAsked.notify_all();
}

void GpuCore::holdPackedApply()
{
    std::unique_lock guard(packedDelayLock);
    if (packedDelayMs <= 0)
        return;
    const std::uint64_t asks = packedDelayAsks;
    ++packedHolds;
    packedDelayAsked.wait_for(guard, std::chrono::milliseconds(packedDelayMs), [&] { return packedDelayAsks != asks; });
    --packedHolds;
}

std::int32_t GpuCore::packedHeld()
{
    std::lock_guard guard(packedDelayLock);
    return packedHolds;
}

void GpuCore::setDecoding(std::int32_t value)
{
    if (decodingChoice.exchange(value) != value)
        changes.fetch_add(1);
}

QOpenGLContext* GpuCore::device() const
{
    std::lock_guard guard(lockOfDevice);
    return glDevice ? glDevice->context() : nullptr;
}

QSurface* GpuCore::context() const
{
    std::lock_guard guard(lockOfDevice);
    return glDevice ? reinterpret_cast<QSurface*>(glDevice->surface()) : nullptr;
}

bool GpuCore::bindDevice()
{
    if (!glDevice || !glDevice->bind())
        return false;
    std::vector<std::uint32_t> names, buffers;
    std::vector<void*> fences;
    {
        std::lock_guard guard(buriedLock);
        names.swap(buried);
        buffers.swap(buriedBuffers);
        fences.swap(buriedFences);
    }
    if (!names.empty())
        gl::deleteTextures(names);
    if (!buffers.empty() || !fences.empty())
        gl::deleteBuffers(buffers, fences);
    return true;
}

void GpuCore::bury(std::vector<std::uint32_t> textures)
{
    std::lock_guard guard(buriedLock);
    buried.insert(buried.end(), textures.begin(), textures.end());
}

void GpuCore::buryBuffers(std::vector<std::uint32_t> buffers, std::vector<void*> fences)
{
    std::lock_guard guard(buriedLock);
    buriedBuffers.insert(buriedBuffers.end(), buffers.begin(), buffers.end());
    buriedFences.insert(buriedFences.end(), fences.begin(), fences.end());
}

std::unique_ptr<Scene> GpuCore::makeScene(const SceneHooks& sceneHooks)
{
    return std::make_unique<SceneCore>(*this, sceneHooks);
}

base::Result<std::unique_ptr<Surface>> GpuCore::makeSurface(std::uintptr_t window)
{
    auto surface = std::make_unique<gl::WindowSurface>(*this, window);
    std::lock_guard guard(lockOfDevice);
    if (auto made = surface->makeChain(); !made.ok())
        return made.takeError();
    return std::unique_ptr<Surface>(std::move(surface));
}

base::Result<std::unique_ptr<Canvas>> GpuCore::makeCanvas(std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        return base::Error("too_large", "A picture of that size cannot be drawn into.");
    auto canvas = std::make_unique<gl::MemoryCanvas>(*this, width, height);
    std::lock_guard guard(lockOfDevice);
    if (auto made = canvas->makeTexture(); !made.ok())
        return made.takeError();
    return std::unique_ptr<Canvas>(std::move(canvas));
}

VideoMemory GpuCore::videoMemory() const
{
    std::lock_guard guard(lockOfDevice);
    if (!glDevice || !const_cast<GpuCore*>(this)->bindDevice())
        return {};
    const auto [used, budget] = glDevice->memory();
    return {used, budget};
}

std::vector<std::string> GpuCore::debugMessages()
{
    std::lock_guard guard(lockOfDevice);
    if (!bindDevice())
        return {};
    return glDevice->takeDebugMessages();
}

bool GpuCore::recover()
{
    if (!lostFlag.load()) {
        std::lock_guard guard(lockOfDevice);
        if (!glDevice)
            return false;
        if (glDevice->valid())
            return true;
        lostFlag.store(true);
    }
    {
        std::lock_guard guard(streamsLock);
        for (CardDecoderHolder* holder : cardHolders)
            holder->dropCardDecoder();
    }
    std::lock_guard guard(lockOfDevice);
    if (!lostFlag.load())
        return glDevice != nullptr;
    if (glDevice) {
        for (const SceneHooks* h : hooks) {
            if (h->fault)
                h->fault(Fault::lost);
        }
        for (DeviceDependent* dependent : dependents)
            dependent->deviceLost();
        releaseDevice();
    }
    if (!createDevice().ok()) {
        releaseDevice();
        return false;
    }
    for (DeviceDependent* dependent : dependents)
        dependent->deviceMade();
    lostFlag.store(false);
    deviceGeneration.fetch_add(1);
    for (const SceneHooks* h : hooks) {
        if (h->fault)
            h->fault(Fault::made);
    }
    return true;
}

void GpuCore::addDeviceDependent(DeviceDependent* dependent)
{
    std::lock_guard guard(lockOfDevice);
    dependents.push_back(dependent);
}

void GpuCore::removeDeviceDependent(DeviceDependent* dependent)
{
    std::lock_guard guard(lockOfDevice);
    std::erase(dependents, dependent);
}

void GpuCore::addSceneHooks(const SceneHooks* sceneHooks)
{
    std::lock_guard guard(lockOfDevice);
    hooks.push_back(sceneHooks);
}

void GpuCore::removeSceneHooks(const SceneHooks* sceneHooks)
{
    std::lock_guard guard(lockOfDevice);
    std::erase(hooks, sceneHooks);
}

void GpuCore::addCardHolder(CardDecoderHolder* holder)
{
    std::lock_guard guard(streamsLock);
    cardHolders.push_back(holder);
}

void GpuCore::removeCardHolder(CardDecoderHolder* holder)
{
    std::lock_guard guard(streamsLock);
    std::erase(cardHolders, holder);
}

bool GpuCore::mayUseCard() const
{
    if (lostFlag.load() || !cardDecoding.load())
        return false;
    return cardSlots.load() < options.cardLimit;
}

bool GpuCore::takeCardSlot()
{
    std::int32_t now = cardSlots.load();
    while (now < options.cardLimit) {
        if (cardSlots.compare_exchange_weak(now, now + 1))
            return true;
    }
    return false;
}

bool GpuCore::takeTextureFailure()
{
    std::int32_t now = texturesToFail.load();
    while (now > 0) {
        if (texturesToFail.compare_exchange_weak(now, now - 1))
            return true;
    }
    return false;
}

base::Error GpuCore::deviceError(const std::string& step, unsigned code)
{
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", code);
    return base::Error(gl::isLostError(code) ? "device_lost" : "graphics", step + " failed (" + number + ").");
}

} // namespace zorv::engine
