#include "core/rfb/rfb_reader.h"

#include "base/error.h"
#include "base/result.h"
#include "base/wiped_text.h"
#include "core/rfb/pack_picture.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rfb_clocks.h"
#include "core/rfb/vnc_answer.h"

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <cstring>

namespace zorv::core {

namespace {

void copyRect(const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& into, int width,
              const bmc::aspeed::Rect& r)
{
    const std::size_t stride = std::size_t(width) * 3;
    for (int row = r.y; row < r.y + r.height; ++row) {
        const std::size_t at = std::size_t(row) * stride + std::size_t(r.x) * 3;
        std::memcpy(into.data() + at, from.data() + at, std::size_t(r.width) * 3);
    }
}

// A rectangle's rows, packed one after another, put into a picture.
void putRect(const std::vector<std::uint8_t>& rows, bmc::aspeed::Picture& into, const bmc::aspeed::Rect& r)
{
    const std::size_t stride = std::size_t(into.width) * 3, rowBytes = std::size_t(r.width) * 3;
    for (int row = 0; row < r.height; ++row)
        std::memcpy(into.pixels.data() + std::size_t(r.y + row) * stride + std::size_t(r.x) * 3,
                    rows.data() + std::size_t(row) * rowBytes, rowBytes);
}

} // namespace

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
    if (printable.size() > 80)
        printable.truncate(printable.at(79).isHighSurrogate() ? 79 : 80);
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
    queued += bytes.size();
    const std::int64_t backlog = wholeUpdatesBacklog.load(std::memory_order_relaxed);
    if (backlog >= 0 && queued.load() > backlog)
        backlogMet.store(true, std::memory_order_relaxed);
    jobs.push_back(Job{bytes, false, 0, 0});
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
    if (deferred)
        post();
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
    std::optional<base::Error> failure = client->feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                      std::size_t(bytes.size()), fedAt);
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
    if (failure)
        failed = true;

    // The screen as it is handed over: whole, or shrunk once here to what a packed picture
    // holds, its changed rectangles with it, so that nobody on the GUI thread shrinks it again.
    const int shownWidth = w >= 1 ? packedFitWidth(w, h, w) : 0;
    const bool shrunk = shownWidth != w;
    const int shownHeight = shrunk ? shrunkHeight(w, h, shownWidth) : h;
    const auto& pixels = client->pixels();
    std::vector<bmc::aspeed::Rect> shownRects;
    if (shrunk) {
        for (const auto& r : changes.rects)
            shownRects.push_back(shrunkRect(w, h, shownWidth, r));
    } else {
        shownRects = std::move(changes.rects);
    }
    const auto shownPicture = [&] {
        if (!shrunk)
            return bmc::aspeed::Picture{w, h, pixels};
        return shrinkPicture(w, h, pixels, shownWidth);
    };

    bool whole = false, refresh = false;
    {
        std::lock_guard lock(handBackLock);
        if (!receiver)
            return;
        std::int64_t area = 0;
        for (const auto& r : shownRects)
            area += std::int64_t(r.width) * r.height;
        const std::int64_t shownArea = std::int64_t(shownWidth) * shownHeight;
        const bool big = changes.resized || (shownArea > 0 && area * 2 >= shownArea);
        if (w >= 1 && (changes.resized || !shownRects.empty())) {
            refresh = stagingStale || staging.width != shownWidth || staging.height != shownHeight || big;
            whole = handedWidth != shownWidth || handedHeight != shownHeight || big;
        }
    }
    bmc::aspeed::Picture fresh;
    std::vector<std::vector<std::uint8_t>> patches;
    if (refresh) {
        fresh = shownPicture();
    } else if (shrunk) {
        for (const auto& r : shownRects) {
            patches.emplace_back(std::size_t(r.width) * r.height * 3);
            shrinkRegion(w, h, pixels, shownWidth, r, patches.back().data(), std::size_t(r.width) * 3);
        }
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
    const bool anything = changes.resized || !shownRects.empty();
    if (refresh) {
        staging = std::move(fresh);
        stagingStale = false;
    } else if (w > 0 && anything) {
        if (stagingStale || staging.width != shownWidth || staging.height != shownHeight) {
            // Taken since it was looked at: the whole picture again, here under the lock.
            staging = shownPicture();
            stagingStale = false;
        } else if (shrunk) {
            for (std::size_t i = 0; i < shownRects.size(); ++i)
                putRect(patches[i], staging, shownRects[i]);
        } else {
            for (const auto& r : shownRects)
                copyRect(pixels, staging.pixels, w, r);
        }
    }
    if (whole) {
        wholePending = true;
        pending.clear();
    } else if (!wholePending) {
        pending.insert(pending.end(), shownRects.begin(), shownRects.end());
        if (pending.size() > 4096) {
            wholePending = true;
            pending.clear();
        }
    }
    if (quiet)
        deferred = true;
    else
        post();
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
    std::lock_guard lock(handBackLock);
    posted = false;
    eager = false;
    const std::int64_t backlog = wholeUpdatesBacklog.load(std::memory_order_relaxed);
    if (backlog >= 0 && queued.load() <= backlog / 2)
        backlogMet.store(false, std::memory_order_relaxed);
    // Everything kept goes; the screen's state stays for the next take.
    Taken taken;
    std::swap(taken, kept);
    kept.ready = taken.ready;
    kept.width = taken.width;
    kept.height = taken.height;
    kept.desktopName = taken.desktopName;
    kept.updates = taken.updates;
    kept.updatesWithPixels = taken.updatesWithPixels;
    kept.partialSince = taken.partialSince;
    kept.minorVersion = taken.minorVersion;
    if (!stagingStale && !staging.pixels.empty() && (wholePending || !pending.empty())) {
        if (wholePending || picture.width != staging.width || picture.height != staging.height) {
            taken.changed.push_back({0, 0, staging.width, staging.height});
            std::swap(picture, staging);
            stagingStale = true;
            wholePending = false;
            pending.clear();
            handedWidth = picture.width;
            handedHeight = picture.height;
        } else {
            for (const auto& r : pending)
                copyRect(staging.pixels, picture.pixels, staging.width, r);
            taken.changed.swap(pending);
        }
    }
    return taken;
}

} // namespace zorv::core
