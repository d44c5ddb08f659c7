#include "engine/stream_core.h"

#include "base/clock.h"
#include "engine/gl/picture_buffers.h"
#include "engine/gl/plane_textures.h"
#include "engine/scene.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorv::engine {

const double latencySteps[7] = {2, 4, 8, 12, 16, 33, 100};
const double gapSteps[7] = {12, 21, 38, 54, 71, 104, 250};
const double unevenSteps[7] = {2, 4, 8, 12, 17, 25, 34};

void moveAverage(double& average, double value)
{
    average = average == 0 ? value : average + (value - average) * 0.1;
}

void countInto(Histogram& histogram, double valueMs, const double (&steps)[7])
{
    int bucket = 7;
    for (int i = 0; i < 7; ++i) {
        if (valueMs <= steps[i]) {
            bucket = i;
            break;
        }
    }
    ++histogram[bucket];
}

namespace {

constexpr std::int64_t mostStillBytes = 8388608;

std::int64_t largestPacket(std::int32_t kind)
{
    return kind == 3 ? mostPackedBytes : mostStillBytes;
}

// The coded pictures a stream keeps waiting for its decode thread. An H.264 stream whose queue
// overflows throws away everything until its next key picture, seconds later (or only on
// request, which a JetKVM never answers), so its queue holds what comes in two seconds at 30 a
// second: on a busy machine a decode thread waits behind others now and then for a quarter of a
// second or more, and then decodes what came meanwhile at once. At most mostQueuedBytes of them,
// so that a stream fed faster than it decodes grows no memory past that.
std::size_t queueLimit(std::int32_t kind)
{
    return kind == 0 ? 64 : kind == 3 ? 4 : 1;
}

constexpr std::int64_t mostQueuedBytes = 32 * 1024 * 1024;

std::size_t spareLimit(std::int32_t kind)
{
    return kind == 0 ? 9 : 2;
}

// Every picture a painted window takes is named by a number no other picture has, so that a
// tile's node that shows a picture of a stream made again under the same number is not taken
// for one that shows the new stream's.
std::atomic<std::uint64_t> lastPictureNumber{0};

std::uint64_t nextPictureNumber()
{
    return ++lastPictureNumber;
}

// Adds a rectangle of a scaled screen picture to those changed since it was last taken; past
// `mostChanged` of them they fold into the one that bounds them all, as the stream's own list
// does.
void noteScaledChange(std::vector<QRect>& changed, const QRect& rect)
{
    changed.push_back(rect);
    if (changed.size() <= mostChanged)
        return;
    QRect bounds;
    for (const QRect& r : changed)
        bounds = bounds.united(r);
    changed.assign(1, bounds);
}

double msBetween(std::int64_t fromUs, std::int64_t toUs)
{
    return static_cast<double>(toUs - fromUs) / 1000.0;
}

std::uint32_t word(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8);
}

// One row of RGB pixels as RGBX, or as BGRX (the pixels of a window that paints them itself)
// when `swapped`; answers where the next row's pixels begin. Where the compiler can, four
// pixels at a time through one byte shuffle (chosen at load time for processors that have it),
// while sixteen bytes can be read within the row.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
__attribute__((target_clones("ssse3", "default")))
#endif
const std::uint8_t* widenRow(const std::uint8_t* in, std::uint8_t* out, int pixels, bool swapped)
{
    int x = 0;
    const int r = swapped ? 2 : 0, b = swapped ? 0 : 2;
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    const Bytes16 straight = {0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0};
    const Bytes16 turned = {2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0};
    const Bytes16 order = swapped ? turned : straight;
    const Bytes16 opaque = {0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff};
    for (; x + 6 <= pixels; x += 4, in += 12, out += 16) {
        Bytes16 four;
        std::memcpy(&four, in, 16);
        four = __builtin_shuffle(four, order) | opaque;
        std::memcpy(out, &four, 16);
    }
#endif
    for (; x < pixels; ++x, in += 3, out += 4) {
        out[r] = in[0];
        out[1] = in[1];
        out[b] = in[2];
        out[3] = 0xff;
    }
    return in;
}

} // namespace

StreamCore::StreamCore(GpuCore& gpu, const SceneHooks& hooks, std::int32_t kind)
    : gpu(gpu), hooks(hooks), kind(kind), waitingKey(kind == 0 || kind == 3),
      buffers(kind == 0 && !gpu.painted() ? std::make_shared<gl::PictureBuffers>(gpu) : nullptr),
      planes(std::make_unique<gl::PlaneTextures>(gpu))
{
    seenChanges = gpu.decodingChanges();
    seenGeneration = gpu.generation();
    gpu.addCardHolder(this);
}

StreamCore::~StreamCore()
{
    gpu.removeCardHolder(this);
    gpu.turns().close(turnEntry);
    gpu.pool().forget(this);
}

bool StreamCore::keyPicture(const Packet& packet) const
{
    if (kind == 1 || kind == 2)
        return true;
    if (kind == 0)
        return packet.keyFrame;
    const std::uint8_t* b = packet.data;
    if (packet.size <= 19 || std::memcmp(b, "ZRSC", 4) != 0)
        return false;
    const std::uint32_t width = word(b + 4), height = word(b + 6);
    return width >= 1 && width <= 4096 && height >= 1 && height <= 2304 && word(b + 8) == 1 && word(b + 12) == 0 &&
           word(b + 14) == 0 && word(b + 16) == width && word(b + 18) == height;
}

void StreamCore::recycle(PacketBytes&& buffer)
{
    if (spare.size() < spareLimit(kind) && buffer.capacity() > 0)
        spare.push_back(std::move(buffer));
}

std::uint64_t StreamCore::discardQueue()
{
    std::uint64_t count = 0;
    for (Entry& entry : queue) {
        if (!entry.redecode)
            ++count;
        recycle(std::move(entry.bytes));
    }
    queue.clear();
    noteBusyLocked();
    return count;
}

void StreamCore::copyInto(PacketBytes& bytes, const Packet& packet)
{
    const auto size = static_cast<std::size_t>(packet.size);
    const std::size_t need = size + packetRoom;
    // A spare buffer that holds the packet, else the newest one, grown with room to spare so
    // that the next larger picture finds it big enough; its old bytes are not carried over.
    auto fit = std::find_if(spare.begin(), spare.end(), [need](const PacketBytes& b) { return b.capacity() >= need; });
    if (fit == spare.end() && !spare.empty())
        fit = spare.end() - 1;
    if (fit != spare.end()) {
        bytes = std::move(*fit);
        spare.erase(fit);
    }
    if (bytes.capacity() < need) {
        bytes.clear();
        bytes.reserve(need + need / 4);
    }
    bytes.resize(need);
    std::memcpy(bytes.data(), packet.data, size);
    std::memset(bytes.data() + size, 0, packetRoom);
}

void StreamCore::hand(const Packet& packet)
{
    if (stopped.load())
        return;
    std::uint64_t dropped = 0, refused = 0, repeated = 0;
    bool wish = false, queued = false;
    if (packet.size <= 0 || packet.data == nullptr || packet.size > largestPacket(kind)) {
        refused = 1;
    } else {
        const bool key = keyPicture(packet);
        std::lock_guard guard(queueLock);
        if ((kind == 1 || kind == 2) && queue.empty() && !stillDecoding && !acceptSameStill &&
            lastStillSize == packet.size && std::memcmp(lastStill.data(), packet.data, static_cast<std::size_t>(packet.size)) == 0) {
            repeated = 1;
        } else if (waitingKey && !key) {
            dropped = 1;
            wish = true;
        } else {
            bool take = true;
            std::int64_t queuedBytes = 0;
            for (const Entry& entry : queue)
                queuedBytes += entry.size;
            if (queue.size() >= queueLimit(kind) || (kind == 0 && queuedBytes + packet.size > mostQueuedBytes)) {
                dropped += discardQueue();
                if (!key) {
                    waitingKey = true;
                    dropped += 1;
                    wish = true;
                    take = false;
                }
            }
            if (take) {
                waitingKey = false;
                Entry entry;
                if (kind == 3 && packet.keeper) {
                    entry.keeper = packet.keeper;
                    entry.borrowed = packet.data;
                } else {
                    copyInto(entry.bytes, packet);
                }
                entry.size = packet.size;
                entry.arrivedUs = packet.arrivedUs;
                entry.key = key;
                queue.push_back(std::move(entry));
                noteBusyLocked();
                queued = true;
            }
        }
    }
    {
        std::lock_guard guard(statsLock);
        statistics.handed += 1;
        statistics.dropped += dropped;
        statistics.refused += refused;
        statistics.repeated += repeated;
        if (packet.arrivedUs != 0) {
            if (lastArrivalUs != 0) {
                countInto(statistics.arrivalGaps, msBetween(lastArrivalUs, packet.arrivedUs), gapSteps);
                // A picture after more than twice the stream's own pace ends a pause.
                const std::int64_t gap = packet.arrivedUs - lastArrivalUs;
                if (queued && paceUs > 0 && gap > 2 * paceUs && drawnOnce.load())
                    promptNow.store(true);
                if (gap > 0)
                    paceUs = paceUs == 0 || gap < paceUs / 2 ? gap : paceUs + (gap - paceUs) / 10;
                notePeriod(gap);
            }
            lastArrivalUs = packet.arrivedUs;
            lastArrivedUs.store(packet.arrivedUs);
        }
    }
    if (wish)
        keyWanted.store(true);
    if (queued)
        gpu.turns().offer(turnEntry, 1);
}

void StreamCore::setInTiles(bool shown)
{
    if (inTilesNow.exchange(shown) != shown && shown && drawnOnce.load())
        promptNow.store(true);
}

void StreamCore::setPriority(Size, std::int32_t value)
{
    priority.store(value);
}

void StreamCore::setTakingTurns(bool on)
{
    if (gpu.turns().setRegistered(turnEntry, on))
        takingTurns.store(on);
}

StreamStats StreamCore::stats()
{
    std::lock_guard guard(statsLock);
    return statistics;
}

void StreamCore::notePeriod(std::int64_t gapUs)
{
    // Pictures at the same moment say nothing of the pace. A speed-up is taken at once, so
    // that a stream that wakes from a pause is not held to its old pace; otherwise the
    // period moves by a tenth of the difference, riding over jitter.
    if (gapUs <= 0)
        return;
    gapUs = std::min<std::int64_t>(gapUs, 1'000'000);
    const std::int64_t period = periodUs.load();
    periodUs.store(period == 0 || gapUs < period / 2 ? gapUs : period + (gapUs - period) / 10);
}

std::int64_t StreamCore::periodAt(std::int64_t nowUs) const
{
    const std::int64_t period = periodUs.load();
    if (period <= 0)
        return 0;
    // A stream that has gone quiet no longer sets the pace.
    return std::max(period, nowUs - lastArrivedUs.load());
}

void StreamCore::settle()
{
    std::lock_guard guard(queueLock);
    taken = false;
    noteBusyLocked();
}

void StreamCore::askRedraw()
{
    if (!stopped.load() && priority.load() >= 1 && hooks.updateNow)
        hooks.updateNow();
    else if (hooks.update)
        hooks.update();
}

void StreamCore::wakeAgain()
{
    bool remain = false;
    {
        std::lock_guard guard(queueLock);
        remain = !queue.empty();
    }
    if (remain && !stopped.load())
        gpu.turns().offer(turnEntry, 0);
}

void StreamCore::run()
{
    if (redrawWanted.exchange(false) && !stopped.load())
        askRedraw();
    if (kind == 3 && rescaleWanted.exchange(false) && !stopped.load())
        rescalePacked();
    std::unique_lock decoding(decodeLock, std::try_to_lock);
    if (!decoding.owns_lock()) {
        // A still's new size is looked at again should the lock's holder have passed it.
        if (kind != 3 && rescaleWanted.load() && !stopped.load())
            gpu.pool().later(this, base::microsecondsNow() + 1000);
        return;
    }
    if (!stopped.load())
        decodeOnce();
    // A still is converted again for a new size once a newer still waiting is decoded.
    if (kind != 3 && rescaleWanted.exchange(false) && !stopped.load())
        convertStillAgain();
    settle();
    decoding.unlock();
    if (takingTurns.load())
        gpu.turns().release(turnEntry);
    wakeAgain();
}

bool StreamCore::wantsCard() const
{
    if (kind != 0 || cardFailed || gpu.lost())
        return false;
    const std::int32_t choice = gpu.decoding();
    return choice == 1 || (choice != 2 && priority.load() > 0);
}

void StreamCore::chooseDecoder()
{
    // The card is asked for only while it has room for the stream (as for the check between key
    // pictures): a software decoder made because none could be had is kept, its pools with it,
    // rather than made anew at every key picture.
    const bool onCard = decoder && decoder->kind() == 1;
    const bool want = wantsCard() && (onCard || gpu.mayUseCard());
    if (decoder && onCard == want)
        return;
    decoder.reset();
    bands.clear();
    if (want) {
        auto card = makeCardDecoder(gpu);
        if (card.ok()) {
            decoder = std::move(card).value();
            return;
        }
    }
    auto software = makeDecoder(kind, buffers, gpu.painted() ? &bands : nullptr);
    if (software.ok())
        decoder = std::move(software).value();
}

void StreamCore::decodeOnce()
{
    Entry entry;
    {
        std::lock_guard guard(queueLock);
        if (queue.empty())
            return;
        entry = std::move(queue.front());
        queue.pop_front();
        taken = true;
        if ((kind == 1 || kind == 2) && !entry.redecode)
            stillDecoding = true;
    }
    if (kind == 3) {
        applyPacked(entry);
        std::lock_guard guard(queueLock);
        recycle(std::move(entry.bytes));
        return;
    }
    if (entry.redecode) {
        bool skip = lastStillSize == 0;
        if (!skip && !entry.evenIfPending) {
            std::lock_guard guard(frameLock);
            skip = pending != nullptr || packedReady;
        }
        if (skip)
            return;
        // Only this decode thread, holding the decode lock, changes the kept still.
        entry.bytes = lastStill;
        entry.size = lastStillSize;
        entry.key = true;
    }
    Times times;
    times.arrivedUs = entry.arrivedUs;
    times.decodeStartUs = base::microsecondsNow();

    const std::uint64_t changesNow = gpu.decodingChanges();
    const std::uint64_t generationNow = gpu.generation();
    if ((changesNow != seenChanges || generationNow != seenGeneration) && !gpu.lost()) {
        if (gpu.decoding() == 1 || generationNow != seenGeneration)
            cardFailed = false;
        seenChanges = changesNow;
        seenGeneration = generationNow;
    }
    if (entry.key) {
        chooseDecoder();
    } else if (decoder) {
        const bool onCard = decoder->kind() == 1;
        const bool would = wantsCard() && (onCard || gpu.mayUseCard());
        if (would != onCard && !gpu.lost())
            keyWanted.store(true);
    }

    const std::int64_t length = static_cast<std::int64_t>(entry.bytes.size());
    const bool counted = takingTurns.load();
    if (counted)
        gpu.turns().decodeBegins();
    std::optional<base::Result<DecodedPicture>> answer;
    if (gpu.painted())
        bands.aim({displayWidth.load(), displayHeight.load()});
    if (decoder)
        answer = decoder->decode(entry.bytes.data(), length, entry.size, static_cast<std::uint64_t>(entry.arrivedUs));
    if (answer && !answer->ok() && answer->error().code != "refused_by_the_gate" && decoder->kind() == 1 &&
        entry.key && !gpu.lost()) {
        cardFailed = true;
        chooseDecoder();
        answer.reset();
        if (decoder)
            answer = decoder->decode(entry.bytes.data(), length, entry.size, static_cast<std::uint64_t>(entry.arrivedUs));
    }
    if (counted)
        gpu.turns().decodeEnds();

    const bool gotFrame = answer && answer->ok() && answer->value().frame;
    {
        std::lock_guard guard(queueLock);
        if ((kind == 1 || kind == 2) && !entry.redecode) {
            if (gotFrame) {
                lastStill.swap(entry.bytes);
                lastStillSize = entry.size;
                acceptSameStill = false;
            }
            stillDecoding = false;
        }
        recycle(std::move(entry.bytes));
    }
    if (!answer || !answer->ok()) {
        dropDecoder(!gpu.lost());
        return;
    }
    if (gotFrame)
        keepFrame(std::move(answer->value().frame), times, entry.redecode && entry.evenIfPending, decoder->kind());
}

void StreamCore::keepFrame(FramePtr frame, const Times& decoded, bool evenIfPending, std::int32_t decoderKind)
{
    Times times = decoded;
    const int width = frame->width, height = frame->height;
    std::uint64_t replaced = 0;
    if (gpu.painted()) {
        const QImage converted = scaler.convert(*frame, displayWidth.load(), displayHeight.load(), &bands);
        times.readyUs = base::microsecondsNow();
        if (converted.isNull()) {
            std::lock_guard guard(statsLock);
            statistics.refused += 1;
            return;
        }
        std::lock_guard guard(frameLock);
        // A waiting picture without a frame of its own is the shown still converted again.
        if (!paintedPending.isNull() && paintedFrame && !evenIfPending)
            replaced = 1;
        paintedPending = converted;
        paintedFrame = std::move(frame);
        pendingTimes = times;
        noteReadyLocked();
    } else {
        times.readyUs = base::microsecondsNow();
        std::lock_guard guard(frameLock);
        if (pending && !evenIfPending)
            replaced = 1;
        pending = std::move(frame);
        pendingTimes = times;
        noteReadyLocked();
    }
    {
        std::lock_guard guard(statsLock);
        statistics.decoding = decoderKind;
        statistics.width = width;
        statistics.height = height;
        statistics.decoded += 1;
        statistics.replaced += replaced;
        moveAverage(statistics.decodeMs, msBetween(times.decodeStartUs, times.readyUs));
    }
    settle();
    askRedraw();
}

void StreamCore::dropDecoder(bool deviceFine)
{
    decoder.reset();
    bands.clear();
    std::uint64_t discarded = 0;
    if (kind == 0) {
        std::lock_guard guard(queueLock);
        discarded = discardQueue();
        waitingKey = true;
    }
    {
        std::lock_guard guard(statsLock);
        statistics.dropped += discarded;
        statistics.refused += 1;
    }
    keyWanted.store(true);
    settle();
    if (deviceFine && hooks.fault)
        hooks.fault(Fault::decoderFailed);
}

void StreamCore::packedFailed(bool unreadable)
{
    std::uint64_t discarded = 0;
    {
        std::lock_guard guard(queueLock);
        discarded = discardQueue();
        waitingKey = true;
    }
    {
        std::lock_guard guard(statsLock);
        statistics.refused += unreadable ? 1 : 0;
        statistics.dropped += (unreadable ? 0 : 1) + discarded;
    }
    keyWanted.store(true);
}

void StreamCore::applyPacked(const Entry& entry)
{
    const std::int64_t startUs = base::microsecondsNow();
    const auto packed = readPacked(entry.borrowed ? entry.borrowed : entry.bytes.data(), static_cast<std::size_t>(entry.size));
    if (!packed) {
        packedFailed(true);
        return;
    }
    {
        std::lock_guard guard(packedLock);
        if (ownPixels.empty() || ownWidth != packed->width || ownHeight != packed->height) {
            if (!packed->whole()) {
                packedFailed(false);
                return;
            }
            ownPixels.resize(static_cast<std::size_t>(packed->width) * static_cast<std::size_t>(packed->height) * 4);
            ownWidth = packed->width;
            ownHeight = packed->height;
            changed.clear();
            wholeChanged = true;
        }
        const std::uint8_t* in = packed->pixels;
        const std::size_t stride = static_cast<std::size_t>(ownWidth) * 4;
        for (const PackedPicture::Rect& r : packed->rects) {
            std::uint8_t* out = ownPixels.data() + static_cast<std::size_t>(r.y) * stride + static_cast<std::size_t>(r.x) * 4;
            for (int y = 0; y < r.height; ++y, out += stride)
                in = widenRow(in, out, r.width, gpu.painted());
            if (!wholeChanged)
                noteChanged(changed, r);
        }
        if (gpu.painted())
            scalePackedLocked(&packed->rects);
        gpu.holdPackedApply();
    }
    const std::int64_t nowUs = base::microsecondsNow();
    std::uint64_t replaced = 0;
    {
        std::lock_guard guard(frameLock);
        replaced = packedReady ? 1 : 0;
        packedReady = true;
        packedTimes = {entry.arrivedUs, startUs, nowUs};
        noteReadyLocked();
    }
    {
        std::lock_guard guard(statsLock);
        statistics.decoded += 1;
        statistics.replaced += replaced;
        statistics.decoding = 2;
        statistics.width = packed->width;
        statistics.height = packed->height;
        moveAverage(statistics.decodeMs, msBetween(startUs, nowUs));
    }
    settle();
    askRedraw();
}

void StreamCore::scalePackedLocked(const std::vector<PackedPicture::Rect>* rects)
{
    const QSize own(ownWidth, ownHeight);
    const QSize shown = fittedSize(ownWidth, ownHeight, displayWidth.load(), displayHeight.load());
    if (shown.isEmpty() || shown == own) {
        // Shown at its own size: the window takes the picture itself.
        scaledPixels = QImage();
        scaledChanged.clear();
        return;
    }
    const QImage source(ownPixels.data(), ownWidth, ownHeight, static_cast<qsizetype>(ownWidth) * 4, QImage::Format_RGB32);
    if (scaledPixels.size() != shown || rects == nullptr || wholeChanged) {
        if (scaledPixels.size() != shown)
            scaledPixels = alignedImage(shown.width(), shown.height());
        scaleArea(source, scaledPixels, scaledPixels.rect());
        scaledWhole = true;
        scaledChanged.clear();
        return;
    }
    for (const PackedPicture::Rect& r : *rects) {
        const QRect reach = scaledReach(QRect(r.x, r.y, r.width, r.height), own, shown);
        scaleArea(source, scaledPixels, reach);
        if (!scaledWhole && !reach.isEmpty())
            noteScaledChange(scaledChanged, reach);
    }
}

void StreamCore::rescalePacked()
{
    {
        std::lock_guard picture(packedLock);
        if (ownPixels.empty())
            return;
        const QSize shown = fittedSize(ownWidth, ownHeight, displayWidth.load(), displayHeight.load());
        if (shown == scaledPixels.size() || (scaledPixels.isNull() && shown == QSize(ownWidth, ownHeight)))
            return;
        scalePackedLocked(nullptr);
        // Taken at its own size from now on, the picture is new to the window as a whole.
        wholeChanged = wholeChanged || scaledPixels.isNull();
    }
    {
        std::lock_guard guard(frameLock);
        packedReady = true;
        noteReadyLocked();
    }
    askRedraw();
}

void StreamCore::convertStillAgain()
{
    // The frame stays while this thread holds the decode lock: only a newer picture, which
    // this lock's holder makes, takes its place (a take moves a waiting picture's frame to the
    // picture shown, leaving it as it is).
    const AVFrame* frame = nullptr;
    QSize now;
    {
        std::lock_guard guard(frameLock);
        frame = paintedFrame ? paintedFrame.get() : paintedShownFrame.get();
        now = (paintedFrame ? paintedPending : paintedShown).size();
    }
    if (frame == nullptr)
        return;
    const std::int32_t width = displayWidth.load(), height = displayHeight.load();
    const QSize wanted = fittedSize(frame->width, frame->height, width, height);
    if (now == (wanted.isEmpty() ? QSize(frame->width, frame->height) : wanted))
        return;
    const QImage converted = scaler.convert(*frame, width, height);
    if (converted.isNull())
        return;
    {
        // Without a frame of its own beside it, the waiting picture is the shown one's.
        std::lock_guard guard(frameLock);
        paintedPending = converted;
        pendingTimes = {};
        noteReadyLocked();
    }
    askRedraw();
}

void StreamCore::dropCardDecoder()
{
    bool deleted = false;
    {
        std::lock_guard guard(decodeLock);
        // A decoder that writes into buffers of the device goes with it as well: the
        // pictures it refers to lie there.
        if (decoder && (decoder->kind() == 1 || buffers)) {
            decoder.reset();
            deleted = true;
        }
    }
    if (!deleted)
        return;
    std::uint64_t discarded = 0;
    {
        std::lock_guard guard(queueLock);
        discarded = discardQueue();
        waitingKey = true;
    }
    {
        std::lock_guard guard(statsLock);
        statistics.dropped += discarded;
    }
    keyWanted.store(true);
}

void StreamCore::stop()
{
    stopped.store(true);
    std::lock_guard guard(queueLock);
    discardQueue();
}

void StreamCore::setDisplaySize(std::int32_t width, std::int32_t height)
{
    // A painted window's pictures are converted at the size shown, whatever their kind.
    if (kind != 1 && kind != 2 && !gpu.painted())
        return;
    const bool moved = displayWidth.exchange(width) != width;
    const bool grown = displayHeight.exchange(height) != height;
    // A screen picture is scaled again at once, a still converted again; a video's next
    // picture comes at the new size.
    if (kind != 0 && gpu.painted() && (moved || grown)) {
        rescaleWanted.store(true);
        gpu.pool().later(this, base::microsecondsNow());
    }
}

bool StreamCore::hasNewFrame()
{
    std::lock_guard guard(frameLock);
    return pending != nullptr || packedReady || !paintedPending.isNull();
}

bool StreamCore::takePainted(std::uint64_t& shown, const PaintVisit& visit)
{
    const std::int64_t takenUs = base::microsecondsNow();
    Times times;
    bool fresh = false;
    PaintedPicture painted;
    if (kind == 3) {
        {
            std::lock_guard guard(frameLock);
            fresh = packedReady;
            packedReady = false;
            times = packedTimes;
            noteReadyLocked();
        }
        if (!fresh && (paintedNumber == 0 || shown == paintedNumber))
            return false;
        std::lock_guard picture(packedLock);
        if (ownPixels.empty())
            return false;
        const bool scaled = !scaledPixels.isNull();
        if (fresh) {
            // What changed since the last picture taken is this picture's change.
            takenBefore = paintedNumber;
            paintedNumber = nextPictureNumber();
            if (scaled) {
                takenChanged = std::move(scaledChanged);
                takenWhole = scaledWhole;
            } else {
                takenChanged.assign(changed.size(), QRect());
                for (std::size_t i = 0; i < changed.size(); ++i)
                    takenChanged[i] = QRect(changed[i].x, changed[i].y, changed[i].width, changed[i].height);
                takenWhole = wholeChanged;
            }
            changed.clear();
            wholeChanged = false;
            scaledChanged.clear();
            scaledWhole = false;
        }
        if (paintedNumber == 0 || shown == paintedNumber)
            return false;
        painted.lasting = false;
        // Read where it lies, never shared: the decode thread writes on in it.
        if (scaled) {
            painted.image = QImage(scaledPixels.constBits(), scaledPixels.width(), scaledPixels.height(),
                                   scaledPixels.bytesPerLine(), QImage::Format_RGB32);
        } else {
            painted.image = QImage(ownPixels.data(), ownWidth, ownHeight, static_cast<qsizetype>(ownWidth) * 4,
                                   QImage::Format_RGB32);
        }
        // A node that showed the picture before this one takes its change; any other the whole.
        const bool follows = shown != 0 && shown == takenBefore;
        if (follows)
            painted.changed = takenChanged;
        painted.whole = !follows || takenWhole;
        shown = paintedNumber;
        visit(painted);
    } else {
        {
            std::lock_guard guard(frameLock);
            if (!paintedPending.isNull()) {
                fresh = true;
                paintedShown = std::move(paintedPending);
                paintedPending = QImage();
                if (paintedFrame)
                    paintedShownFrame = std::move(paintedFrame);
                paintedNumber = nextPictureNumber();
                times = pendingTimes;
                noteReadyLocked();
            }
            if (paintedShown.isNull() || shown == paintedNumber)
                return false;
            // Shared, not copied: the node keeps it as it stands.
            painted.image = paintedShown;
            shown = paintedNumber;
        }
        painted.changed.push_back(painted.image.rect());
        visit(painted);
    }
    if (fresh) {
        FrameView drawnView;
        drawnView.kind = 5;
        nowDrawn(drawnView, times, takenUs, 0);
    }
    return true;
}

QImage StreamCore::paintedCopy()
{
    if (kind == 3) {
        std::lock_guard picture(packedLock);
        if (ownPixels.empty() || paintedNumber == 0)
            return {};
        return QImage(ownPixels.data(), ownWidth, ownHeight, static_cast<qsizetype>(ownWidth) * 4, QImage::Format_RGB32)
            .convertToFormat(QImage::Format_ARGB32);
    }
    std::lock_guard guard(frameLock);
    if (!paintedShownFrame)
        return {};
    PictureScaler own;
    return own.convert(*paintedShownFrame, 0, 0).convertToFormat(QImage::Format_ARGB32);
}

bool StreamCore::pickFrame(std::int64_t deadlineUs)
{
    if (kind == 3)
        return pickPacked(deadlineUs);
    FramePtr frame;
    Times times;
    {
        std::lock_guard guard(frameLock);
        if (!pending)
            return false;
        // The budget is for uploads: a frame in a buffer of the device is drawn from there,
        // and the thread's clock is not asked (a call into the kernel per stream and frame).
        if (view.kind != 0 && !(buffers && buffers->holds(*pending)) && base::threadMicroseconds() > deadlineUs)
            return true;
        frame = std::move(pending);
        times = pendingTimes;
        noteReadyLocked();
    }
    // Every frame here is a software one: no graphics card decodes on this platform, so no
    // frame lives in a texture of the card's decoder. One the decoder wrote into a buffer of
    // the device is read from there; any other is copied into the plane textures.
    const std::int64_t uploadStartUs = base::microsecondsNow();
    std::uint64_t bytes = 0;
    if (buffers && buffers->tend()) {
        FrameView inBuffer;
        if (planes->viewInBuffer(*frame, *buffers, inBuffer)) {
            leaveDrawnFrame();
            drawnFrame = std::move(frame);
            nowDrawn(inBuffer, times, uploadStartUs, 0);
            return false;
        }
    }
    auto uploaded = planes->upload(*frame, bytes);
    if (uploaded.ok()) {
        leaveDrawnFrame();
        nowDrawn(uploaded.value(), times, uploadStartUs, bytes);
        return false;
    }
    {
        std::lock_guard guard(statsLock);
        statistics.refused += 1;
    }
    if ((kind == 1 || kind == 2) && !gpu.lost()) {
        std::lock_guard guard(queueLock);
        acceptSameStill = true;
    }
    return false;
}

void StreamCore::nowDrawn(const FrameView& drawnView, const Times& times, std::int64_t uploadStartUs, std::uint64_t bytes)
{
    view = drawnView;
    drawnTimes = times;
    drawnUs = uploadStartUs;
    drawnNotShown.store(true);
    drawnOnce.store(true);
    promptNow.store(false);
    std::lock_guard guard(statsLock);
    statistics.uploadedBytes += bytes;
    moveAverage(statistics.uploadMs, msBetween(uploadStartUs, base::microsecondsNow()));
}

void StreamCore::leaveDrawnFrame()
{
    if (!drawnFrame)
        return;
    buffers->retire(*drawnFrame);
    drawnFrame.reset();
}

void StreamCore::frameEnded()
{
    if (buffers)
        buffers->fenceRetired();
}

bool StreamCore::pickPacked(std::int64_t deadlineUs)
{
    Times times;
    {
        std::lock_guard guard(frameLock);
        if (!packedReady)
            return false;
        if (view.kind != 0 && base::threadMicroseconds() > deadlineUs)
            return true;
        packedReady = false;
        times = packedTimes;
        noteReadyLocked();
    }
    auto putBack = [&] {
        std::lock_guard guard(frameLock);
        if (!packedReady) {
            packedReady = true;
            packedTimes = times;
            noteReadyLocked();
        }
    };
    std::unique_lock picture(packedLock, std::try_to_lock);
    if (!picture.owns_lock()) {
        putBack();
        return false;
    }
    const std::int64_t uploadStartUs = base::microsecondsNow();
    std::uint64_t bytes = 0;
    base::Result<FrameView> uploaded = base::Error("device_lost", "There is no graphics device to draw with.");
    if (!ownPixels.empty())
        uploaded = planes->uploadRgb(ownPixels.data(), ownWidth, ownHeight, changed, wholeChanged, bytes);
    changed.clear();
    // A failed upload leaves the textures unknown: the retry sends the whole picture.
    wholeChanged = !uploaded.ok();
    picture.unlock();
    if (uploaded.ok()) {
        retryDelayUs = 0;
        redrawWanted.store(false);
        nowDrawn(uploaded.value(), times, uploadStartUs, bytes);
        return false;
    }
    putBack();
    retryDelayUs = retryDelayUs == 0 ? 50000 : std::min<std::int64_t>(retryDelayUs * 2, 1000000);
    redrawWanted.store(true);
    gpu.pool().later(this, base::microsecondsNow() + retryDelayUs);
    std::lock_guard guard(statsLock);
    statistics.refused += 1;
    return false;
}

void StreamCore::shown(std::int64_t nowUs)
{
    if (!drawnNotShown.exchange(false))
        return;
    std::lock_guard guard(statsLock);
    statistics.shown += 1;
    if (lastShownUs != 0) {
        const double gap = msBetween(lastShownUs, nowUs);
        countInto(statistics.shownGaps, gap, gapSteps);
        statistics.shownGapMaxMs = std::max(statistics.shownGapMaxMs, gap);
    }
    lastShownUs = nowUs;
    if (drawnTimes.arrivedUs == 0) {
        previousArrivedToShownMs = -1;
        return;
    }
    const double arrivedToShown = msBetween(drawnTimes.arrivedUs, nowUs);
    moveAverage(statistics.arrivedToShownMs, arrivedToShown);
    statistics.arrivedToShownMaxMs = std::max(statistics.arrivedToShownMaxMs, arrivedToShown);
    countInto(statistics.arrivedToShown, arrivedToShown, latencySteps);
    if (previousArrivedToShownMs >= 0)
        countInto(statistics.uneven, std::fabs(arrivedToShown - previousArrivedToShownMs), unevenSteps);
    previousArrivedToShownMs = arrivedToShown;
    if (drawnTimes.decodeStartUs != 0 && drawnTimes.readyUs != 0 && drawnUs != 0) {
        moveAverage(statistics.waitedMs, msBetween(drawnTimes.arrivedUs, drawnTimes.decodeStartUs));
        moveAverage(statistics.readyToDrawnMs, msBetween(drawnTimes.readyUs, drawnUs));
        countInto(statistics.readyToDrawn, msBetween(drawnTimes.readyUs, drawnUs), latencySteps);
        moveAverage(statistics.drawnToShownMs, msBetween(drawnUs, nowUs));
        countInto(statistics.drawnToShown, msBetween(drawnUs, nowUs), latencySteps);
    }
}

void StreamCore::notShown()
{
    std::lock_guard guard(statsLock);
    lastShownUs = 0;
    previousArrivedToShownMs = -1;
}

void StreamCore::deviceLost()
{
    {
        std::lock_guard guard(statsLock);
        lastShownUs = 0;
        previousArrivedToShownMs = -1;
    }
    if (kind == 0) {
        keyWanted.store(true);
    } else if (kind == 3) {
        {
            std::lock_guard guard(frameLock);
            packedReady = true;
            packedTimes = {};
            noteReadyLocked();
        }
        {
            std::lock_guard guard(packedLock);
            wholeChanged = true;
        }
        if (hooks.update)
            hooks.update();
    } else {
        bool queued = false;
        {
            std::lock_guard guard(queueLock);
            if (queue.empty()) {
                Entry entry;
                entry.redecode = true;
                queue.push_back(std::move(entry));
                noteBusyLocked();
                queued = true;
            }
        }
        if (queued)
            gpu.pool().wake(this, urgent());
    }
    view = FrameView{};
    drawnNotShown.store(false);
    // The textures and buffers go with the old device; deleted here while a context of its
    // share group is current, else left to die with it.
    const bool bound = gpu.bindDevice();
    if (buffers) {
        drawnFrame.reset();
        {
            // A waiting picture in a buffer of the old device is not drawn; a key picture
            // comes instead.
            std::lock_guard guard(frameLock);
            pending.reset();
            noteReadyLocked();
        }
        buffers->deviceLost(bound);
    }
    if (bound)
        planes->release();
    else
        planes->forget();
}

} // namespace zorv::engine
