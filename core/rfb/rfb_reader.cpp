#include "core/rfb/rfb_reader.h"

#include "base/error.h"
#include "base/result.h"
#include "base/wiped_text.h"
#include "core/rfb/pack_picture.h"
#include "core/rfb/packed_picture_read.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rfb_clocks.h"
#include "core/rfb/vnc_answer.h"

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <cstring>

namespace zorv::core {

QString cleanDesktopName(const std::string& name)
{
    QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    QString printable;
    printable.reserve(text.size());
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t code = it->unicode();
        const bool pair = it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate();
        if (pair)
            code = QChar::surrogateToUcs4(*it, *(it + 1));
        if (QChar::isPrint(code)) {
            printable.append(*it);
            if (pair)
                printable.append(*(it + 1));
        } else {
            printable.append(QLatin1Char(' '));
        }
        if (pair)
            ++it;
    }
    printable = printable.simplified();
    if (printable.size() > 80) {
        printable.truncate(printable.at(79).isHighSurrogate() ? 79 : 80);
        // A cut between two words leaves the space before the second.
        while (printable.endsWith(QLatin1Char(' ')))
            printable.chop(1);
    }
    return printable;
}

std::shared_ptr<RfbReader> RfbReader::make(QObject* receiver, std::function<void()> callback,
                                           rfb::Options options, base::WipedText password)
{
    return std::shared_ptr<RfbReader>(new RfbReader(receiver, std::move(callback), std::move(options), std::move(password)));
}

RfbReader::RfbReader(QObject* receiver_, std::function<void()> callback_, rfb::Options options,
                     base::WipedText password_)
    : receiver(receiver_), callback(std::move(callback_))
{
    options = rfb::withClocks(std::move(options), &stopFlag);
    now = options.now;
    client = std::make_unique<rfb::Client>(std::move(options));
    if (!password_.isEmpty())
        password = std::make_unique<base::WipedText>(std::move(password_));
}

RfbReader::~RfbReader() = default;

void RfbReader::feed(const QByteArray& bytes)
{
    std::lock_guard lock(feedLock);
    if (bytes.isEmpty() || halted)
        return;
    queue(bytes);
    schedule();
}

void RfbReader::queue(const QByteArray& bytes)
{
    queued += bytes.size();
    const std::int64_t backlog = wholeUpdatesBacklog.load(std::memory_order_relaxed);
    if (backlog >= 0 && queued.load() > backlog)
        backlogMet.store(true, std::memory_order_relaxed);
    jobs.push_back(Job{bytes, false, 0, 0});
}

void RfbReader::feedHere(const QByteArray& bytes)
{
    {
        std::lock_guard lock(feedLock);
        if (bytes.isEmpty() || halted)
            return;
        if (running || !jobs.empty()) {
            // A few bytes in a large piece wait in a piece of their own size: the queue is
            // bounded by the bytes, not by the room they lie in.
            const bool roomy = bytes.capacity() > 65536 && bytes.size() < bytes.capacity() / 4;
            queue(roomy ? QByteArray(bytes.constData(), bytes.size()) : bytes);
            return;
        }
        // Nothing else under way: the job is this thread's, and what is fed meanwhile waits.
        running = true;
        queued += bytes.size();
    }
    byteJob(bytes);
    queued -= bytes.size();
    std::lock_guard lock(feedLock);
    running = false;
    schedule();
}

bool RfbReader::holdsWork()
{
    {
        std::lock_guard lock(feedLock);
        if (running || !jobs.empty())
            return true;
    }
    std::lock_guard lock(handBackLock);
    return posted || deferred;
}

void RfbReader::handOverWholeUpdates(std::int64_t backlog)
{
    std::lock_guard lock(feedLock);
    wholeUpdatesBacklog.store(std::max<std::int64_t>(backlog, 0), std::memory_order_relaxed);
}

void RfbReader::handOverNow()
{
    std::lock_guard lock(handBackLock);
    eager = true;
    if (deferred) {
        // The pixels of the update so far go too, read between the client's byte jobs.
        std::lock_guard pixelsHeld(pixelsLock);
        packUnpacked();
        post();
    }
}

void RfbReader::askPicture(int askedWidth, std::int64_t id)
{
    std::lock_guard lock(feedLock);
    if (halted)
        return;
    jobs.push_back(Job{{}, true, askedWidth, id});
    schedule();
}

void RfbReader::stop()
{
    stopFlag.store(true, std::memory_order_relaxed);
    {
        std::lock_guard lock(feedLock);
        halted = true;
        for (const Job& job : jobs)
            queued -= job.bytes.size();
        jobs.clear();
    }
    std::lock_guard lock(handBackLock);
    receiver = nullptr;
}

void RfbReader::schedule()
{
    if (running || halted || jobs.empty())
        return;
    running = true;
    auto self = shared_from_this();
    QThreadPool::globalInstance()->start([self] { self->runJobs(); }, 0);
}

void RfbReader::runJobs()
{
    for (;;) {
        Job job;
        {
            std::lock_guard lock(feedLock);
            if (halted || jobs.empty()) {
                running = false;
                return;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        if (job.picture)
            pictureJob(job.width, job.id);
        else
            byteJob(job.bytes);
        queued -= job.bytes.size();
    }
}

void RfbReader::byteJob(const QByteArray& bytes)
{
    if (failed)
        return;
    for (const std::uint64_t sent = requestsAsked.load(std::memory_order_relaxed); requestsTold < sent; ++requestsTold)
        client->asked();
    const std::int64_t fedAt = now();
    std::optional<base::Error> failure;
    {
        std::lock_guard pixelsHeld(pixelsLock);
        failure = client->feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), fedAt);
    }
    bool used = false;
    if (!failure) {
        if (auto challenge = client->challenge()) {
            std::unique_ptr<base::WipedText> held = std::move(password);
            if (!held) {
                failure = base::Error("no_password", "the server asks for a password, and none is saved for it");
            } else {
                auto answer = rfb::vncPasswordAnswer(*held, *challenge);
                held.reset();
                if (!answer.ok()) {
                    failure = base::Error("dropped", "the answer to the server's password could not be made: " + answer.error().message);
                } else {
                    used = true;
                    std::lock_guard pixelsHeld(pixelsLock); // what follows the challenge is read on
                    failure = client->answerChallenge(answer.value().data(), 16, rfb::steadyMs());
                    answer.value().fill(0);
                }
            }
        }
    }
    if (password && (failure || client->phase() == 9))
        password.reset();
    QByteArray out = client->takeOutput();
    rfb::Client::Changes changes = client->takeChanges();
    const int w = client->width(), h = client->height();
    if (failure) {
        failed = true;
        failedSeen.store(true, std::memory_order_release);
    }

    // The screen as it is handed over: whole, or shrunk once here to what a packed picture
    // holds, its changed rectangles with it, so that nobody on the GUI thread shrinks it again.
    const int shownWidth = w >= 1 ? packedFitWidth(w, h, w) : 0;
    const bool shrunk = shownWidth != w;
    std::vector<bmc::aspeed::Rect> shownRects;
    if (shrunk) {
        for (const auto& r : changes.rects)
            shownRects.push_back(shrunkRect(w, h, shownWidth, r));
    } else {
        shownRects = std::move(changes.rects);
    }
    std::lock_guard lock(handBackLock);
    if (!receiver)
        return;
    // Pixels of an update still half read wait for the rest of it, unless the receiver must
    // hear of anything else now.
    const std::optional<std::int64_t> partial = client->partialSince();
    const std::int64_t wait = client->budgetWait();
    const bool quiet = wholeUpdatesBacklog.load(std::memory_order_relaxed) >= 0 && !eager
        && !backlogMet.load(std::memory_order_relaxed) && out.isEmpty() && !used && !failure && kept.ready
        && !changes.resized && wait <= 0 && client->updates() == kept.updates && partial
        && fedAt - *partial < progressAfter;
    kept.outgoing.append(out);
    kept.passwordUsed = kept.passwordUsed || used;
    if (failure)
        kept.error = std::move(failure);
    if (!kept.ready && client->phase() == 9) {
        kept.ready = true;
        kept.desktopName = cleanDesktopName(client->name());
        kept.minorVersion = client->version();
    }
    kept.width = w;
    kept.height = h;
    kept.updates = client->updates();
    kept.updatesWithPixels = client->updatesWithPixels();
    kept.partialSince = client->partialSince();
    kept.wait = wait;
    // What changed waits to be packed with the rest of the update where it stays quiet.
    if (w >= 1 && (changes.resized || !shownRects.empty())) {
        if (changes.resized || unpackedWidth != w || unpackedHeight != h) {
            unpacked.clear();
            unpackedWhole = true;
        }
        unpackedWidth = w;
        unpackedHeight = h;
        if (!unpackedWhole)
            unpacked.insert(unpacked.end(), shownRects.begin(), shownRects.end());
    }
    if (!quiet)
        packUnpacked();
    if (quiet)
        deferred = true;
    else
        post();
}

// The changed rectangles of the client's picture packed (shrunk to the shown size where the
// screen is wider than a packed picture holds), or the whole of it, in a buffer of a packed
// picture made before where nobody holds that any more.
void RfbReader::packUnpacked()
{
    const int w = unpackedWidth, h = unpackedHeight;
    if ((unpacked.empty() && !unpackedWhole) || w < 1 || client->width() != w || client->height() != h)
        return;
    const int shownWidth = packedFitWidth(w, h, w);
    const int shownHeight = shownWidth != w ? shrunkHeight(w, h, shownWidth) : h;
    std::int64_t area = 0;
    for (const auto& r : unpacked)
        area += std::int64_t(r.width) * r.height;
    const std::int64_t shownArea = std::int64_t(shownWidth) * shownHeight;
    // A change of half the picture or more goes whole, and so do changes not taken yet that
    // would outweigh the whole picture.
    const bool whole = unpackedWhole || area * 2 >= shownArea || handedWidth != shownWidth
        || handedHeight != shownHeight || unpacked.size() > std::size_t(packedMaxRects)
        || kept.packed.size() >= mostPacked || keptPackedBytes + area * 3 > shownArea * 3;
    QByteArray packed = packChange(w, h, shownWidth, shownHeight, unpacked, whole);
    if (packed.isEmpty())
        return;
    if (whole) {
        handedWidth = shownWidth;
        handedHeight = shownHeight;
        kept.packed.clear();
        kept.changed.assign(1, bmc::aspeed::Rect{0, 0, shownWidth, shownHeight});
        keptPackedBytes = 0;
    } else {
        kept.changed.insert(kept.changed.end(), unpacked.begin(), unpacked.end());
    }
    keptPackedBytes += packed.size();
    kept.packed.push_back(std::move(packed));
    unpacked.clear();
    unpackedWhole = false;
}

QByteArray RfbReader::packChange(int w, int h, int shownWidth, int shownHeight,
                                 const std::vector<bmc::aspeed::Rect>& rects, bool whole)
{
    const bmc::aspeed::Rect all{0, 0, shownWidth, shownHeight};
    const std::span<const bmc::aspeed::Rect> packedRects = whole ? std::span(&all, 1) : std::span(rects);
    std::int64_t size = packedHeadBytes + 8 * std::int64_t(packedRects.size());
    for (const auto& r : packedRects)
        size += std::int64_t(r.width) * r.height * 3;
    QByteArray reuse;
    for (auto it = madeBefore.begin(); it != madeBefore.end(); ++it) {
        if (it->isDetached() && it->capacity() >= size) {
            reuse = std::move(*it);
            madeBefore.erase(it);
            break;
        }
    }
    const auto& pixels = client->pixels();
    QByteArray packed;
    if (shownWidth == w) {
        packed = packPicture(w, h, pixels, packedRects, std::move(reuse));
    } else if (shrinkFits(w, h, pixels, shownWidth)) {
        // The table first, then each rectangle shrunk into its place.
        packed = packedTable(shownWidth, shownHeight, packedRects, std::move(reuse));
        std::uint8_t* at = reinterpret_cast<std::uint8_t*>(packed.data()) + packedHeadBytes + 8 * packedRects.size();
        for (const auto& r : packed.isEmpty() ? std::span<const bmc::aspeed::Rect>() : packedRects) {
            shrinkRegion(w, h, pixels, shownWidth, r, at, std::size_t(r.width) * 3);
            at += std::size_t(r.width) * r.height * 3;
        }
    }
    if (!packed.isEmpty()) {
        madeBefore.push_back(packed);
        while (madeBefore.size() > mostMadeBefore)
            madeBefore.pop_front();
    }
    return packed;
}

void RfbReader::pictureJob(int asked, std::int64_t id)
{
    const int w = client->width(), h = client->height();
    QByteArray packed;
    const auto& pixels = client->pixels();
    if (w >= 1 && h >= 1 && pixels.size() == std::size_t(w) * h * 3) {
        int n = w;
        if (asked <= 960) {
            n = 960;
            for (int width : {480, 640, 960})
                if (width >= asked) {
                    n = width;
                    break;
                }
            n = std::min(n, w);
        }
        // A screen larger than a packed picture holds is shown shrunk to fit it.
        n = packedFitWidth(w, h, n);
        if (n == w) {
            const bmc::aspeed::Rect all{0, 0, w, h};
            packed = packPicture(w, h, pixels, std::span(&all, 1));
        } else {
            packed = packWholePicture(shrinkPicture(w, h, pixels, n));
        }
    }
    std::lock_guard lock(handBackLock);
    if (!receiver)
        return;
    kept.pictures.emplace_back(id, std::move(packed));
    post();
}

void RfbReader::post()
{
    if (posted || !receiver)
        return;
    posted = true;
    deferred = false;
    QMetaObject::invokeMethod(receiver, callback, Qt::QueuedConnection);
}

RfbReader::Taken RfbReader::take(bmc::aspeed::Picture& picture)
{
    Taken taken = take();
    for (const QByteArray& packed : taken.packed)
        paintPackedPicture(packed, picture);
    return taken;
}

RfbReader::Taken RfbReader::take()
{
    std::lock_guard lock(handBackLock);
    posted = false;
    eager = false;
    const std::int64_t backlog = wholeUpdatesBacklog.load(std::memory_order_relaxed);
    if (backlog >= 0 && queued.load() <= backlog / 2)
        backlogMet.store(false, std::memory_order_relaxed);
    // Everything kept goes; the screen's state stays for the next take.
    Taken taken;
    std::swap(taken, kept);
    keptPackedBytes = 0;
    kept.ready = taken.ready;
    kept.width = taken.width;
    kept.height = taken.height;
    kept.desktopName = taken.desktopName;
    kept.updates = taken.updates;
    kept.updatesWithPixels = taken.updatesWithPixels;
    kept.partialSince = taken.partialSince;
    kept.minorVersion = taken.minorVersion;
    return taken;
}

bool RfbReader::copyPicture(bmc::aspeed::Picture& into)
{
    std::lock_guard pixelsHeld(pixelsLock);
    const int w = client->width(), h = client->height();
    const auto& pixels = client->pixels();
    if (w < 1 || h < 1 || pixels.size() != std::size_t(w) * h * 3)
        return false;
    const int shownWidth = packedFitWidth(w, h, w);
    if (shownWidth == w) {
        into.width = w;
        into.height = h;
        into.pixels.assign(pixels.begin(), pixels.end());
    } else {
        into = shrinkPicture(w, h, pixels, shownWidth);
    }
    return !into.pixels.empty();
}

} // namespace zorv::core
