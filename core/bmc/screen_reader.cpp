#include "core/bmc/screen_reader.h"

#include "core/bmc/aspeed/decoder.h"
#include "core/rfb/pack_picture.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zorv::core {

using bmc::aspeed::Decoder;
using bmc::aspeed::Picture;
using bmc::aspeed::Rect;

namespace {

constexpr std::int64_t packedStillMost = 8388608;

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

int bandCount(int height)
{
    return (height + 7) / 8;
}

// The width of a still: the first of 480, 640 and 960 that is at least the asked width, but
// no wider than the picture; the picture's own width when more is asked; narrower when the
// packed still would pass 8 MiB.
int stillWidth(int asked, int width, int height)
{
    int n = width;
    for (int step : {480, 640, 960}) {
        if (step >= asked) {
            n = std::min(step, width);
            break;
        }
    }
    while (n >= 2 && std::int64_t(n) * std::max(1, (height * n + width / 2) / width) * 3 + 20 > packedStillMost)
        --n;
    return n;
}

} // namespace

ScreenReader::ScreenReader(QObject* receiver, std::function<void()> ready, int sizeChangesAllowed)
    : sizeChangesAllowed(sizeChangesAllowed), receiver(receiver), ready(std::move(ready))
{
}

ScreenReader::~ScreenReader() = default;

void ScreenReader::push(std::uint64_t session, Frame frame)
{
    std::lock_guard hold(queueLock);
    if (stopping || session <= droppedUpTo)
        return;
    Item item;
    item.session = session;
    item.frame = std::move(frame);
    queue.push_back(std::move(item));
    startWork();
}

void ScreenReader::askSnapshot(std::uint64_t session, int width, std::uint64_t id)
{
    std::lock_guard hold(queueLock);
    if (stopping || session <= droppedUpTo)
        return;
    Item item;
    item.session = session;
    item.isFrame = false;
    item.width = width;
    item.id = id;
    queue.push_back(std::move(item));
    startWork();
}

void ScreenReader::startWork()
{
    if (running || stopping || queue.empty())
        return;
    running = true;
    std::shared_ptr<ScreenReader> self = shared_from_this();
    QThreadPool::globalInstance()->start([self] { self->run(); }, 0);
}

void ScreenReader::run()
{
    for (;;) {
        std::unique_ptr<Decoder> freed;
        std::unique_lock hold(queueLock);
        if (stopping) {
            freed = std::move(decoder);
            decoderSession = 0;
            running = false;
            return;
        }
        if (queue.empty()) {
            if (decoderSession <= droppedUpTo) {
                freed = std::move(decoder);
                decoderSession = 0;
            }
            running = false;
            return;
        }
        Item item = std::move(queue.front());
        queue.pop_front();
        if (item.isFrame && item.session != decoderSession) {
            freed = std::move(decoder);
            decoder = std::make_unique<Decoder>();
            decoderSession = item.session;
            sizeChanges.clear();
            sizeStorm = false;
        }
        hold.unlock();
        freed.reset();
        if (item.isFrame)
            decode(item.session, item.frame);
        else
            snapshot(item.session, item.width, item.id);
    }
}

void ScreenReader::decode(std::uint64_t session, Frame& frame)
{
    if (sizeStorm)
        return;
    const bool sizeChanged = decoder->changesSetUp(frame.head);
    if (sizeChanged) {
        const std::int64_t now = steadyMs();
        std::erase_if(sizeChanges, [now](std::int64_t at) { return now - at >= 1000; });
        sizeChanges.push_back(now);
        if (int(sizeChanges.size()) > sizeChangesAllowed) {
            sizeStorm = true;
            merge(session,
                Outcome{base::Error("garbled", "The screen changes its size more often than a server's does"), true},
                nullptr, false);
            return;
        }
    }
    const bool wasEmpty = decoder->picture().width == 0;
    Outcome outcome{decoder->decode(frame.head, frame.data.data(), frame.data.size()), false};
    frame.data = {};
    merge(session, std::move(outcome), decoder.get(), sizeChanged || wasEmpty);
}

void ScreenReader::merge(std::uint64_t session, Outcome outcome, const Decoder* decoded, bool force)
{
    std::vector<std::uint8_t> copy;
    bool copyWhole = false;
    bool markWhole = false;
    if (decoded) {
        const Picture& picture = decoded->picture();
        bool sizeOrSessionChanged = false;
        {
            std::lock_guard hold(resultsLock);
            if (!receiver || session <= resultsDroppedUpTo)
                return;
            sizeOrSessionChanged =
                resultsSession != session || picture.width != shownWidth || picture.height != shownHeight;
            copyWhole = resultsSession != session || keptHandedAway || picture.width != kept.width ||
                        picture.height != kept.height;
        }
        markWhole = sizeOrSessionChanged || force;
        if (!markWhole) {
            std::int64_t changedArea = 0;
            for (const Rect& r : decoded->changed())
                changedArea += std::int64_t(std::max(0, r.width)) * std::max(0, r.height);
            const std::int64_t area = std::int64_t(picture.width) * picture.height;
            markWhole = area != 0 && changedArea * 2 >= area;
        }
        if (copyWhole || markWhole) {
            copyWhole = true;
            copy = picture.pixels;
        }
    }

    std::lock_guard hold(resultsLock);
    if (!receiver || session <= resultsDroppedUpTo)
        return;
    resetFor(session);
    if (decoded) {
        const Picture& picture = decoded->picture();
        bool fresh = false;
        if (copyWhole || keptHandedAway || kept.width != picture.width || kept.height != picture.height) {
            kept.pixels = copyWhole ? std::move(copy) : picture.pixels;
            kept.width = picture.width;
            kept.height = picture.height;
            keptHandedAway = false;
            fresh = true;
        }
        if (!markWhole && picture.width == shownWidth && picture.height == shownHeight) {
            const std::size_t count = std::size_t(bandCount(picture.height));
            if (bands.size() != count)
                bands.assign(count, Band{picture.width, 0});
            const std::size_t bytes = std::size_t(picture.width) * picture.height * 3;
            const bool sound = picture.pixels.size() == bytes && kept.pixels.size() == bytes;
            for (const Rect& r : decoded->changed()) {
                if (!sound || r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 || r.x + r.width > picture.width ||
                    r.y + r.height > picture.height)
                    continue;
                if (!fresh) {
                    for (int row = r.y; row < r.y + r.height; ++row) {
                        const std::size_t at = (std::size_t(row) * picture.width + r.x) * 3;
                        std::memcpy(kept.pixels.data() + at, picture.pixels.data() + at, std::size_t(r.width) * 3);
                    }
                }
                for (int band = r.y / 8; band <= (r.y + r.height - 1) / 8; ++band) {
                    Band& b = bands[std::size_t(band)];
                    b.minX = std::min(b.minX, r.x);
                    b.maxX = std::max(b.maxX, r.x + r.width);
                }
            }
        } else {
            bands.assign(std::size_t(bandCount(picture.height)), Band{0, picture.width});
        }
    }
    outcomes.push_back(std::move(outcome));
    post();
}

void ScreenReader::resetFor(std::uint64_t session)
{
    if (resultsSession == session)
        return;
    resultsSession = session;
    kept = Picture{};
    keptHandedAway = false;
    shownWidth = 0;
    shownHeight = 0;
    bands.clear();
    outcomes.clear();
    stills.clear();
}

void ScreenReader::post()
{
    if (posted || !receiver)
        return;
    posted = true;
    QMetaObject::invokeMethod(receiver, ready, Qt::QueuedConnection);
}

void ScreenReader::snapshot(std::uint64_t session, int width, std::uint64_t id)
{
    QByteArray packed;
    if (decoder && session == decoderSession && !sizeStorm) {
        const Picture& picture = decoder->picture();
        if (picture.width >= 1 && picture.width <= packedMaxWidth && picture.height >= 1 &&
            picture.height <= packedMaxHeight &&
            picture.pixels.size() == std::size_t(picture.width) * picture.height * 3) {
            const int n = stillWidth(width, picture.width, picture.height);
            if (n == picture.width) {
                const Rect whole{0, 0, picture.width, picture.height};
                packed = packPicture(picture.width, picture.height, picture.pixels, std::span(&whole, 1));
            } else {
                const Picture small = shrinkPicture(picture.width, picture.height, picture.pixels, n);
                const Rect whole{0, 0, small.width, small.height};
                packed = packPicture(small.width, small.height, small.pixels, std::span(&whole, 1));
            }
        }
    }
    std::lock_guard hold(resultsLock);
    if (!receiver || session <= resultsDroppedUpTo)
        return;
    resetFor(session);
    stills.push_back(Still{id, std::move(packed)});
    post();
}

ScreenReader::Taken ScreenReader::take(std::uint64_t session, Picture& shown)
{
    Taken taken;
    std::lock_guard hold(resultsLock);
    posted = false;
    if (session != resultsSession)
        return taken;
    taken.outcomes = std::move(outcomes);
    outcomes.clear();
    taken.stills = std::move(stills);
    stills.clear();
    if (kept.width == 0 || kept.pixels.empty() || keptHandedAway)
        return taken;
    const bool allWhole = std::all_of(bands.begin(), bands.end(), [&](const Band& b) {
        return b.minX == 0 && b.maxX == kept.width;
    });
    if (allWhole || shown.width != kept.width || shown.height != kept.height) {
        taken.changed.push_back(Rect{0, 0, kept.width, kept.height});
        std::swap(shown, kept);
        keptHandedAway = true;
        shownWidth = shown.width;
        shownHeight = shown.height;
        bands.assign(std::size_t(bandCount(shown.height)), Band{shown.width, 0});
        return taken;
    }
    for (std::size_t i = 0; i < bands.size(); ++i) {
        Band& band = bands[i];
        if (band.minX < band.maxX) {
            const int top = int(i) * 8;
            const int rows = std::min(8, kept.height - top);
            for (int row = top; row < top + rows; ++row) {
                const std::size_t at = (std::size_t(row) * kept.width + band.minX) * 3;
                std::memcpy(shown.pixels.data() + at, kept.pixels.data() + at, std::size_t(band.maxX - band.minX) * 3);
            }
            const Rect rect{band.minX, top, band.maxX - band.minX, rows};
            if (!taken.changed.empty()) {
                Rect& last = taken.changed.back();
                if (last.x == rect.x && last.width == rect.width && last.y + last.height == top) {
                    last.height += rows;
                    band = Band{kept.width, 0};
                    continue;
                }
            }
            taken.changed.push_back(rect);
        }
        band = Band{kept.width, 0};
    }
    return taken;
}

void ScreenReader::drop(std::uint64_t session)
{
    {
        std::lock_guard hold(resultsLock);
        resultsDroppedUpTo = std::max(resultsDroppedUpTo, session);
        if (resultsSession <= resultsDroppedUpTo)
            resetFor(0);
    }
    std::unique_ptr<Decoder> freed;
    {
        std::lock_guard hold(queueLock);
        droppedUpTo = std::max(droppedUpTo, session);
        std::erase_if(queue, [this](const Item& item) { return item.session <= droppedUpTo; });
        if (decoder && decoderSession <= droppedUpTo) {
            if (running) {
                decoder->givingUp = true;
            } else {
                freed = std::move(decoder);
                decoderSession = 0;
            }
        }
    }
}

void ScreenReader::stop()
{
    {
        std::lock_guard hold(resultsLock);
        receiver = nullptr;
        ready = nullptr;
        resetFor(0);
    }
    std::unique_ptr<Decoder> freed;
    std::deque<Item> dropped;
    {
        std::lock_guard hold(queueLock);
        stopping = true;
        dropped.swap(queue);
        if (decoder) {
            if (running) {
                decoder->givingUp = true;
            } else {
                freed = std::move(decoder);
                decoderSession = 0;
            }
        }
    }
}

} // namespace zorv::core
