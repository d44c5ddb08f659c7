#pragma once

#include "engine/band_halving.h"
#include "engine/decode_pool.h"
#include "engine/decode_turns.h"
#include "engine/decoder.h"
#include "engine/frame_view.h"
#include "engine/gpu_core.h"
#include "engine/packed_picture.h"
#include "engine/painted_picture.h"
#include "engine/stream.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace zorv::engine {

namespace gl {
class PictureBuffers;
class PlaneTextures;
}
struct SceneHooks;

// An allocator whose resize leaves new bytes as they come: a packet's buffer is written whole
// by its copy, so zeroing it first would only double the writing.
template <class T>
struct LeftAsIs : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = LeftAsIs<U>;
    };
    LeftAsIs() = default;
    template <class U>
    LeftAsIs(const LeftAsIs<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using PacketBytes = std::vector<std::uint8_t, LeftAsIs<std::uint8_t>>;

// The one kind of stream: packets queued on the GUI thread, decoded on the decode threads
// (only the newest frame is kept), uploaded on the render thread when the scene draws.
// Locks, each guarding what its name says, never two of them at once except as noted: the
// queue lock; the decode lock (held for a whole run, which takes the others one at a time);
// the frame lock; the statistics lock; the packed-picture lock. The render-side state (the
// view, the textures, the drawn times) is touched only under the device lock.
class StreamCore : public Stream, public DecodePool::Work, public CardDecoderHolder {
public:
    // Device lock held (by the scene).
    StreamCore(GpuCore& gpu, const SceneHooks& hooks, std::int32_t kind);
    ~StreamCore() override;

    // Stream, GUI thread.
    void hand(const Packet& packet) override;
    void setPriority(Size size, std::int32_t priority) override;
    void setTakingTurns(bool on) override;
    bool takeKeyFrameWanted() override { return keyWanted.exchange(false); }
    StreamStats stats() override;

    // Work, decode threads.
    void run() override;
    bool urgent() const override { return !stopped.load() && priority.load() > 0; }

    // CardDecoderHolder: the device takes the card decoder away.
    void dropCardDecoder() override;

    // Scene: `stop` with no lock held, the rest with the device lock held on the render thread.
    void stop();
    void setDisplaySize(std::int32_t width, std::int32_t height);
    // Makes the newest decoded frame drawable unless the render thread has spent past the
    // deadline (its own CPU microseconds); true: a frame still waits for a later frame.
    bool pickFrame(std::int64_t deadlineUs);
    FrameView frameView() const { return view; }
    bool hasNewFrame();
    void shown(std::int64_t nowUs);
    // The window's frame is over (a context of the device current).
    void frameEnded();
    void notShown();
    void deviceLost();
    bool isStopped() const { return stopped.load(); }
    // The buffers an H.264 stream's decoder writes its pictures into (null for other kinds).
    const gl::PictureBuffers* pictureBuffers() const { return buffers.get(); }
    std::int32_t priorityNow() const { return priority.load(); }
    // A window that paints its pictures itself hands a tile's node the stream's picture, under
    // the stream's locks (device lock held): the newest one when one came, else the one kept as
    // last painted when the node has not shown it (`shown` names the picture the node shows, 0
    // none, and is set to the one handed); false when there is nothing new for the node.
    bool takePainted(std::uint64_t& shown, const PaintVisit& visit);
    // The picture last taken at its own size (device lock held); null when none was taken.
    QImage paintedCopy();

    // Any thread, for pacing the window's frames: the time between the stream's pictures as
    // they arrive, at nowUs (never shorter than the time since the last one; 0: not known yet);
    // whether pictures are queued or being decoded; whether a decoded one waits to be drawn.
    std::int64_t periodAt(std::int64_t nowUs) const;
    bool busy() const { return busyNow.load(); }
    bool frameWaiting() const { return readyNow.load(); }
    // Whether the scene's last tiles show the stream (set by the scene).
    void setInTiles(bool shown);
    bool inTiles() const { return inTilesNow.load(); }
    // Whether the next picture drawn is the first since the stream came into the tiles again or
    // since it went quiet, after one was drawn before: its tiles show that old one until the
    // next is drawn, which is not held to the other streams' pace.
    bool prompt() const { return promptNow.load(); }

private:
    struct Entry {
        PacketBytes bytes; // the packet followed by packetRoom zero bytes
        std::shared_ptr<const void> keeper; // or a packed picture's own bytes, at `borrowed`
        const std::uint8_t* borrowed = nullptr;
        std::int64_t size = 0;
        std::int64_t arrivedUs = 0;
        bool key = false;
        bool redecode = false;     // decode the kept still again
        bool evenIfPending = false; // even when a frame already waits
    };
    struct Times {
        std::int64_t arrivedUs = 0;
        std::int64_t decodeStartUs = 0;
        std::int64_t readyUs = 0;
    };

    bool keyPicture(const Packet& packet) const;
    void recycle(PacketBytes&& buffer);
    // Under the queue lock: the packet's bytes into a buffer of the stream's.
    void copyInto(PacketBytes& bytes, const Packet& packet);
    std::uint64_t discardQueue();
    void decodeOnce();
    bool wantsCard() const;
    void chooseDecoder();
    void keepFrame(FramePtr frame, const Times& times, bool evenIfPending, std::int32_t decoderKind);
    void dropDecoder(bool deviceFine);
    void applyPacked(const Entry& entry);
    void packedFailed(bool unreadable);
    bool pickPacked(std::int64_t deadlineUs);
    // The upload worked: the view is drawn from now on, with these times.
    void nowDrawn(const FrameView& drawnView, const Times& times, std::int64_t uploadStartUs, std::uint64_t bytes);
    // The view leaves the frame it read from a buffer: the buffer is free once the draws
    // that read it are done.
    void leaveDrawnFrame();
    void askRedraw();
    void wakeAgain();
    // Under the queue lock: whether pictures are queued or one is being decoded.
    void noteBusyLocked() { busyNow.store(!queue.empty() || taken); }
    // The entry taken for decoding is done with.
    void settle();
    // Hand's arrival gaps move the picture period.
    void notePeriod(std::int64_t gapUs);
    // Under the frame lock: whether a decoded frame or a packed picture waits.
    void noteReadyLocked() { readyNow.store(pending != nullptr || packedReady || !paintedPending.isNull()); }
    // Decode thread, decode lock held: the frame converted for a window that paints it.
    // Packed-picture lock held: a painted window's screen picture scaled to the size shown,
    // where the changed rectangles (all of it: null) reach.
    void scalePackedLocked(const std::vector<PackedPicture::Rect>* rects);
    // Decode thread: the screen picture scaled again for a new size shown.
    void rescalePacked();
    // Decode thread, decode lock held: the still converted again from its frame for a new size
    // shown.
    void convertStillAgain();

    GpuCore& gpu;
    const SceneHooks& hooks;
    const std::int32_t kind;
    DecodeTurns::Entry turnEntry{this};

    std::mutex queueLock;
    std::deque<Entry> queue;
    std::vector<PacketBytes> spare;
    bool waitingKey;
    PacketBytes lastStill; // with its packetRoom zero bytes
    std::int64_t lastStillSize = 0;
    bool stillDecoding = false;
    bool acceptSameStill = false;
    bool taken = false; // an entry is out of the queue and being decoded

    std::atomic<std::int32_t> displayWidth{0};
    std::atomic<std::int32_t> displayHeight{0};

    // Declared before the decoder, which writes into them, and the frames that lie in them.
    std::shared_ptr<gl::PictureBuffers> buffers;
    // A painted window's pictures halved as the decoder writes them; decode lock.
    BandHalving bands;

    std::mutex decodeLock;
    std::unique_ptr<Decoder> decoder;
    bool cardFailed = false;
    std::uint64_t seenChanges = 0;
    std::uint64_t seenGeneration = 0;

    std::mutex frameLock;
    FramePtr pending;
    Times pendingTimes;
    bool packedReady = false;
    Times packedTimes;
    // A painted window's newest converted picture and the frame it came from (for copies at
    // its own size); the picture last taken, as it was painted, and its frame, kept for the tiles
    // that have not shown it yet.
    QImage paintedPending;
    FramePtr paintedFrame;
    QImage paintedShown;
    FramePtr paintedShownFrame;

    std::atomic<bool> keyWanted{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> redrawWanted{false};
    std::atomic<bool> drawnNotShown{false};
    std::atomic<std::int32_t> priority{0};
    std::atomic<bool> takingTurns{false};
    std::atomic<bool> busyNow{false};
    std::atomic<bool> readyNow{false};
    std::atomic<bool> inTilesNow{false};
    std::atomic<bool> promptNow{false};
    std::atomic<bool> drawnOnce{false};
    std::atomic<std::int64_t> periodUs{0};
    std::atomic<std::int64_t> lastArrivedUs{0};

    std::mutex statsLock;
    StreamStats statistics;
    std::int64_t lastArrivalUs = 0;
    // The time between the stream's pictures as they come, however long (the picture period
    // holds no more than a second of it), moved as the period is.
    std::int64_t paceUs = 0;
    std::int64_t lastShownUs = 0;
    double previousArrivedToShownMs = -1;

    // Render thread, device lock.
    FrameView view;
    Times drawnTimes;
    std::int64_t drawnUs = 0;
    std::unique_ptr<gl::PlaneTextures> planes;
    FramePtr drawnFrame; // the frame the view reads from its buffer, kept while it is drawn
    // The picture a painted window took last, named by a number no other picture of any stream
    // has (0: none taken yet).
    std::uint64_t paintedNumber = 0;
    std::int64_t retryDelayUs = 0;
    PictureScaler scaler; // decode lock

    // The screen picture packed pictures paint on, RGBX rows (the form the RGB texture is
    // kept in, so that its upload is a plain copy), and what changed in it since the last
    // upload.
    std::mutex packedLock;
    PacketBytes ownPixels;
    std::int32_t ownWidth = 0;
    std::int32_t ownHeight = 0;
    std::vector<PackedPicture::Rect> changed;
    bool wholeChanged = false;
    // A painted window's screen picture at the size shown, where that is not its own, and what
    // changed in it since it was last taken (in its pixels).
    QImage scaledPixels;
    std::vector<QRect> scaledChanged;
    bool scaledWhole = false;
    // The screen picture last taken (its number is paintedNumber) and what it changed of the one
    // taken before it, for the tiles that showed that one.
    std::uint64_t takenBefore = 0;
    std::vector<QRect> takenChanged;
    bool takenWhole = true;
    std::atomic<bool> rescaleWanted{false};
};

// Statistics helpers: a moving average and the eight-bucket histograms.
void moveAverage(double& average, double value);
void countInto(Histogram& histogram, double valueMs, const double (&steps)[7]);
extern const double latencySteps[7];
extern const double gapSteps[7];
extern const double unevenSteps[7];

} // namespace zorv::engine
