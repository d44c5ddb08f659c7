#include "ui/live/live_picture.h"

#include "base/clock.h"
#include "core/journal/video_diagnostics.h"
#include "core/wall/wall_source.h"
#include "engine/scene.h"
#include "engine/stream.h"

#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace zorv::ui {
namespace {

// After a catch-up the engine may still let a few of its pictures go for newer ones: those
// are not counted as pictures of the live stream not shown.
constexpr int catchUpSettlesMs = 500;
// The same for the engine's first seconds on a stream: its first pictures, decoded while the
// window makes ready to draw them (its first frames are slow), come to the screen in a bunch.
constexpr int firstShownSettlesMs = 2500;
// The longest the engine is waited for to decode what a live caught up on.
constexpr int engineCatchUpMostMs = 5000;
// How often the picture on the screen is looked at between two refreshes.
constexpr int screenWatchMs = 200;

const QList<double> latencySteps{2, 4, 8, 12, 16, 33, 100};
const QList<double> gapSteps{12, 21, 38, 54, 71, 104, 250};
const QList<double> unevenSteps{2, 4, 8, 12, 17, 25, 34};

QVariantList bucketsOf(const engine::Histogram& histogram)
{
    QVariantList list;
    for (std::uint64_t count : histogram)
        list.append(static_cast<qulonglong>(count));
    return list;
}

QVariantList stepsOf(const QList<double>& steps)
{
    QVariantList list;
    for (double step : steps)
        list.append(step);
    return list;
}

// The samples above a step: the buckets after its index.
std::uint64_t above(const engine::Histogram& histogram, int stepIndex)
{
    std::uint64_t sum = 0;
    for (int i = stepIndex + 1; i < 8; ++i)
        sum += histogram[i];
    return sum;
}

} // namespace

bool isFinalLiveCode(const QString& code)
{
    static const QStringList finals{"no_live",   "not_found",  "not_allowed", "forbidden", "live_form", "devozid:tls_damaged",
                                    "signed_out", "unconfirmed", "gone",        "flooding",  "bad_message", "in_use"};
    return finals.contains(code);
}

LivePicture::LivePicture(Services given, Paces givenPaces, QObject* parent)
    : QObject(parent), services(std::move(given)), paces(givenPaces), retryDelay(givenPaces.retryFirst),
      askTimer(new QTimer(this)), checkTimer(new QTimer(this)), releaseTimer(new QTimer(this)), tickTimer(new QTimer(this)),
      screenTimer(new QTimer(this))
{
    askTimer->setObjectName(QStringLiteral("ask"));
    checkTimer->setObjectName(QStringLiteral("check"));
    releaseTimer->setObjectName(QStringLiteral("release"));
    tickTimer->setObjectName(QStringLiteral("tick"));
    screenTimer->setObjectName(QStringLiteral("screen"));
    screenTimer->setInterval(screenWatchMs);
    connect(screenTimer, &QTimer::timeout, this, &LivePicture::watchScreen);
    askTimer->setSingleShot(true);
    checkTimer->setSingleShot(true);
    checkTimer->setInterval(paces.pictureCheck);
    releaseTimer->setSingleShot(true);
    releaseTimer->setInterval(paces.stillGrace);
    tickTimer->setInterval(std::max(paces.tick, 1));
    connect(askTimer, &QTimer::timeout, this, &LivePicture::ask);
    connect(checkTimer, &QTimer::timeout, this, &LivePicture::checkFirstPicture);
    connect(releaseTimer, &QTimer::timeout, this, [this] {
        drop(kept);
        Q_EMIT changed();
    });
    connect(tickTimer, &QTimer::timeout, this, &LivePicture::tick);
}

LivePicture::~LivePicture()
{
    live.reset();
    drop(kept);
    drop(current);
}

std::int32_t LivePicture::streamToDraw() const
{
    if (isShown && current.number != 0)
        return current.number;
    return kept.number;
}

bool LivePicture::alive(const StreamRecord& r) const
{
    return r.stream != nullptr && services.scene && services.scene() == r.scene;
}

void LivePicture::drop(StreamRecord& r)
{
    if (r.stream != nullptr && services.scene && services.scene() == r.scene && r.scene != nullptr)
        r.scene->dropStream(static_cast<std::uint32_t>(r.number));
    r = StreamRecord{};
}

void LivePicture::keepCurrent()
{
    // Only while shown; a kept stream is dropped the moment shown becomes true.
    kept = current;
    current = StreamRecord{};
}

void LivePicture::setAside(bool keepShown)
{
    checkTimer->stop();
    if (isShown && keepShown)
        keepCurrent();
    else
        drop(current);
    isShown = false;
}

void LivePicture::resetStatistics()
{
    hasPicture = lastH264 = lastPacked = false;
    video = {};
    receivedPictures = receivedBytes = windowPictures = windowBytes = newPictures = newBytes = receivedBroken = 0;
    receivedFps = receivedMbps = shownFps = 0;
    rateKnown = shownRateKnown = false;
    shownRateStream = 0;
    shownRateCount = 0;
    wasBehind = false;
    countedArrivalUs = arrivalsLastUs = 0;
    screenStream = 0;
    screenSince.invalidate();
    paceWatch.reset();
    lastReceived.invalidate();
    rateSince.start();
}

qint64 LivePicture::behindMs(std::int32_t stream, std::uint64_t shownCount)
{
    if (stream == 0 || stream != screenStream || shownCount != screenCount || !screenSince.isValid()) {
        screenStream = stream;
        screenCount = shownCount;
        receivedByScreen = receivedPictures;
        screenSince.start();
        return -1;
    }
    // A second with pictures coming and none drawn: a stream's pictures come many times a
    // second, and are drawn within a frame or two of their coming.
    const qint64 standing = screenSince.elapsed();
    // The live says the pictures coming are damaged: the one shown is old from then on.
    if (shownCount > 0 && liveState == QStringLiteral("damaged"))
        return standing;
    if (shownCount == 0 || receivedPictures <= receivedByScreen || standing < std::max(paces.tick, 1))
        return -1;
    return standing;
}

void LivePicture::watchScreen()
{
    checkEngineCaughtUp();
    const StreamRecord& read = current.number != 0 ? current : kept;
    if (!alive(read))
        return;
    countArrivals();
    const engine::StreamStats stats = read.stream->stats();
    const bool stopped = stoppedMs(read.number, stats) >= 0;
    const bool standing = stopped || behindMs(read.number, stats.shown + stats.repeated) >= 0;
    if (standing != (record.value(QStringLiteral("behindMs"), -1).toLongLong() >= 0) ||
        stopped != record.value(QStringLiteral("stopped")).toBool())
        refresh();
}

std::int64_t LivePicture::nowUs() const
{
    return services.nowUs ? services.nowUs() : base::microsecondsNow();
}

bool LivePicture::sendsAtItsRate() const
{
    // WebRTC video comes as its encoder makes it, a picture every interval whatever the screen
    // does; the other roads send what changed, and a still screen sends nothing.
    return live && lastH264 && live->transport() == QStringLiteral("webrtc");
}

qint64 LivePicture::stoppedMs(std::int32_t stream, const engine::StreamStats& stats)
{
    if (!sendsAtItsRate())
        return -1;
    StreamPaceWatch::Engine engine;
    engine.stream = static_cast<std::uint32_t>(std::max(stream, 0));
    engine.handed = stats.handed;
    engine.done = stats.decoded + stats.dropped + stats.refused + stats.repeated;
    engine.shown = stats.shown + stats.repeated;
    return paceWatch.notLiveMs(nowUs(), engine);
}

bool LivePicture::givesLive() const
{
    return !engineBehind
           && (liveState.isEmpty() || liveState == QStringLiteral("live") || liveState == QStringLiteral("damaged"));
}

void LivePicture::checkEngineCaughtUp()
{
    if (!engineBehind)
        return;
    const StreamRecord& read = current.number != 0 ? current : kept;
    bool drained = !alive(read) || engineBehindSince.elapsed() >= engineCatchUpMostMs;
    if (!drained) {
        const engine::StreamStats stats = read.stream->stats();
        const std::uint64_t done = stats.decoded + stats.dropped + stats.refused + stats.repeated;
        drained = stats.handed <= done + 1;
    }
    if (!drained)
        return;
    engineBehind = false;
    liveSince.start();
    settlesMs = catchUpSettlesMs;
    QTimer::singleShot(settlesMs, this, &LivePicture::refresh);
    refresh();
}

void LivePicture::countArrivals()
{
    if (live)
        countArrivals(live->arrivals());
}

void LivePicture::countArrivals(const core::Live::Arrivals& came)
{
    if (!came.known)
        return;
    receivedPictures = newPictures = came.pictures;
    receivedBroken = came.broken;
    receivedBytes = newBytes = came.bytes;
    arrivalsLastUs = std::max<std::int64_t>(arrivalsLastUs, came.lastUs);
    paceWatch.arrived(came.lastUs);
}

void LivePicture::countNotShown(std::int32_t stream, const engine::StreamStats& stats)
{
    const std::uint64_t engine = stats.dropped + stats.replaced + stats.refused;
    std::uint64_t fresh = 0;
    if (stream != notShownStream)
        fresh = stream != 0 ? engine : 0;
    else if (engine > engineNotShownSeen)
        fresh = engine - engineNotShownSeen;
    notShownStream = stream;
    engineNotShownSeen = engine;
    if (givesLive() && (!liveSince.isValid() || liveSince.elapsed() >= settlesMs))
        liveNotShown += fresh;
    // Pictures lost on the way are pictures of the live stream, whatever is shown meanwhile.
    const std::uint64_t lost = droppedBefore + droppedSeen;
    if (lost > lostSeen)
        liveNotShown += lost - lostSeen;
    lostSeen = lost;
}

void LivePicture::letGo(core::Live* old, bool count)
{
    if (count && liveMachine == wantedMachine)
        droppedBefore += std::max<std::uint64_t>(old->droppedPictures(), droppedSeen);
    droppedSeen = 0;
}

void LivePicture::liveRequested(const QString& machine, std::int32_t newWidth, bool enabled)
{
    width = newWidth;
    if (machine != wantedMachine) {
        wantedMachine = machine;
        reached = machine.isEmpty() ? Reached{} : services.reach(machine);
        final = false;
        droppedBefore = droppedSeen = 0;
        liveNotShown = engineNotShownSeen = lostSeen = 0;
        notShownStream = 0;
        endedBecause.clear();
        releaseTimer->stop();
        drop(kept);
        checkTimer->stop();
        drop(current);
        resetStatistics();
        isShown = false;
    }
    if (enabled && !machine.isEmpty()) {
        if (!tickTimer->isActive())
            tickTimer->start();
        if (!screenTimer->isActive())
            screenTimer->start();
    } else {
        tickTimer->stop();
        screenTimer->stop();
    }
    const QString target = enabled ? machine : QString();
    if (target == liveMachine) {
        if (live)
            live->shape({std::max(width, 1), 30});
        for (StreamRecord* r : {&current, &kept}) {
            if (alive(*r))
                r->stream->setPriority({}, 1);
        }
        refresh();
        return;
    }
    core::VideoDiagnostics::record("live_requested", {{"enabled", enabled ? 1 : 0},
                                                      {"has_machine", machine.isEmpty() ? 0 : 1},
                                                      {"has_source", reached.source != nullptr ? 1 : 0}});
    ++request;
    if (live) {
        std::unique_ptr<core::Live> old = std::move(live);
        letGo(old.get(), true);
        Q_EMIT liveChanged();
        old->close();
        old.release()->deleteLater();
    }
    setAside(!wantedMachine.isEmpty());
    refresh();
    liveMachine = target;
    final = false;
    retryDelay = paces.retryFirst;
    askTimer->stop();
    if (!liveMachine.isEmpty())
        askTimer->start(paces.firstAsk);
    refresh();
}

void LivePicture::ask()
{
    if (reached.source == nullptr)
        return;
    const core::Live::Need need{std::max(width, 1), 30};
    QPointer<LivePicture> self(this);
    const std::uint64_t number = request;
    auto answer = [self, number](base::Result<std::unique_ptr<core::Live>> result) {
        if (self)
            self->answered(number, std::move(result));
    };
    if (services.open)
        services.open(reached, need, std::move(answer));
    else
        reached.source->openLive(reached.id, need, std::move(answer));
}

void LivePicture::answered(std::uint64_t number, base::Result<std::unique_ptr<core::Live>> answer)
{
    if (number != request)
        return;
    if (answer.ok()) {
        take(std::move(answer).value());
        return;
    }
    if (isFinalLiveCode(answer.error().codeText())) {
        final = true;
        return;
    }
    askTimer->start(retryDelay);
    retryDelay = std::min(paces.retryMost, 2 * retryDelay);
}

void LivePicture::take(std::unique_ptr<core::Live> taken)
{
    live.reset();
    live = std::move(taken);
    liveState.clear();
    liveSays.clear();
    liveSince.invalidate();
    engineBehind = false;
    resetStatistics();
    liveTakenUs = base::microsecondsNow();
    core::Live* held = live.get();
    connect(held, &core::Live::opened, this, &LivePicture::refresh);
    connect(held, &core::Live::transportChanged, this, &LivePicture::refresh);
    connect(held, &core::Live::videoChanged, this, [this](core::Live::Video v) { video = v; });
    connect(held, &core::Live::pictureCame, this, &LivePicture::pictureCame);
    connect(held, &core::Live::closed, this, &LivePicture::lineEnded);
    connect(held, &core::Live::stateChanged, this, [this](const QString& state, const QString&, const QString& says) {
        // What was not shown until now is counted under the state it happened in.
        refresh();
        const bool wasLive = givesLive();
        const bool caughtUp = liveState == QStringLiteral("catching_up") && state != liveState;
        if (caughtUp)
            catchUpSays = liveSays;
        liveState = state;
        liveSays = says;
        if (caughtUp && givesLive()) {
            // The live handed the last of the pictures it caught up on: the engine may still be
            // decoding them, and what the screen shows is not live until it is through.
            engineBehind = true;
            engineBehindSince.start();
            checkEngineCaughtUp();
        } else if (!wasLive && givesLive()) {
            liveSince.start();
            settlesMs = catchUpSettlesMs;
            QTimer::singleShot(settlesMs, this, &LivePicture::refresh);
        }
        refresh();
    });
    Q_EMIT liveChanged();
    refresh();
}

void LivePicture::pictureCame(const core::Live::Picture& picture)
{
    const bool first = !hasPicture;
    hasPicture = true;
    endedBecause.clear();
    lastH264 = picture.h264;
    lastPacked = picture.packed;
    const core::Live::Arrivals came = live ? live->arrivals() : core::Live::Arrivals{};
    if (came.known) {
        countArrivals(came);
        lastReceived.start();
    } else if (picture.arrivedUs == 0 || picture.arrivedUs > countedArrivalUs) {
        // A picture handed again (a kept run replayed) was counted when it first came.
        countedArrivalUs = std::max(countedArrivalUs, picture.arrivedUs);
        ++receivedPictures;
        receivedBytes += static_cast<std::uint64_t>(picture.data.size());
        if (picture.arrivedUs == 0 || picture.arrivedUs >= liveTakenUs) {
            ++newPictures;
            newBytes += static_cast<std::uint64_t>(picture.data.size());
        }
        lastReceived.start();
    }
    if (current.number == 0 || kindH264 != picture.h264 || kindPacked != picture.packed) {
        setAside(true);
        kindH264 = picture.h264;
        kindPacked = picture.packed;
        current.number = static_cast<std::int32_t>(services.nextStream());
        current.scene = services.scene ? services.scene() : nullptr;
        current.stream = nullptr;
        if (current.scene != nullptr) {
            current.stream = current.scene->makeStream(static_cast<std::uint32_t>(current.number),
                                                       picture.packed ? 3 : picture.h264 ? 0 : 1);
            current.stream->setPriority({}, 1);
        }
        pictureChecks = 0;
        handedToCurrent = 0;
        droppedAtAsk = droppedAtKey = 0;
        lastDecoded = 0;
        decodeFailedTold = false;
        streamSince.start();
    }
    if (alive(current)) {
        engine::Packet packet;
        packet.data = reinterpret_cast<const std::uint8_t*>(picture.data.constData());
        packet.size = picture.data.size();
        packet.arrivedUs = picture.arrivedUs != 0 ? picture.arrivedUs : base::microsecondsNow();
        packet.keyFrame = picture.keyFrame;
        // A packed screen picture is read where it lies: the stream holds a shallow copy of
        // the bytes, which nobody changes, instead of copying them.
        if (picture.packed)
            packet.keeper = std::make_shared<const QByteArray>(picture.data);
        current.stream->hand(packet);
        const std::int64_t handedUs = nowUs();
        paceWatch.handed(static_cast<std::uint32_t>(current.number), ++handedToCurrent,
                         picture.arrivedUs != 0 ? picture.arrivedUs : handedUs, handedUs,
                         live ? live->droppedPictures() : 0);
        // What the stream let go before it took a key picture needs no picture handed again.
        if (picture.keyFrame && picture.h264)
            droppedAtKey = current.stream->stats().dropped;
        if (current.stream->takeKeyFrameWanted() && live)
            askForKey();
    }
    if (!isShown)
        checkFirstPicture();
    if (first)
        refresh();
}

void LivePicture::checkFirstPicture()
{
    if (alive(current) && current.stream->stats().decoded == 0) {
        ++pictureChecks;
        if (pictureChecks <= 200)
            checkTimer->start();
        else if (kindH264 && live)
            live->decodeFailed();
        return;
    }
    isShown = true;
    shownSince.start();
    // The engine's first pictures on a new stream may come in a bunch, newer ones replacing
    // older: not counted as pictures of the live stream not shown.
    liveSince.start();
    settlesMs = firstShownSettlesMs;
    QTimer::singleShot(settlesMs, this, &LivePicture::refresh);
    checkTimer->stop();
    releaseTimer->stop();
    drop(kept);
    Q_EMIT changed();
}

void LivePicture::tick()
{
    if (alive(current) && live && current.stream->takeKeyFrameWanted())
        askForKey();
    refresh();
}

void LivePicture::askForKey()
{
    const std::uint64_t dropped = current.stream->stats().dropped;
    if (dropped > std::max(droppedAtAsk, droppedAtKey))
        live->picturesLetGo();
    else
        live->askKeyFrame();
    droppedAtAsk = dropped;
}

void LivePicture::stillCame()
{
    if (kept.number != 0 && !isShown && !releaseTimer->isActive())
        releaseTimer->start();
}

void LivePicture::again(const QString& machine)
{
    if (machine.isEmpty() || machine != liveMachine || !final || live)
        return;
    final = false;
    retryDelay = paces.retryFirst;
    askTimer->start(0);
}

void LivePicture::lineEnded(const QString& code, const QString& message)
{
    if (!live)
        return;
    std::unique_ptr<core::Live> ended = std::move(live);
    letGo(ended.get(), true);
    liveState.clear();
    liveSays.clear();
    const bool wait = isFinalLiveCode(code) || ended->mayOpenAgain(code);
    endedBecause = message;
    Q_EMIT lineEndedBecause(message);
    Q_EMIT liveChanged();
    ended.release()->deleteLater();
    if (isShown && shownSince.isValid() && shownSince.elapsed() >= paces.retryMost)
        retryDelay = paces.retryFirst;
    const bool wasShown = isShown;
    setAside(true);
    if (wait) {
        final = true;
    } else {
        askTimer->start(retryDelay);
        retryDelay = std::min(paces.retryMost, 2 * retryDelay);
    }
    if (wasShown)
        Q_EMIT changed();
    refresh();
}

void LivePicture::refresh()
{
    QVariantMap next;
    if (!wantedMachine.isEmpty()) {
        countArrivals();
        const qint64 window = std::max(paces.tick, 1);
        bool windowClosed = false;
        qint64 elapsed = 0;
        if (rateSince.isValid() && rateSince.elapsed() >= window) {
            elapsed = rateSince.elapsed();
            receivedFps = static_cast<double>(newPictures - windowPictures) * 1000.0 / static_cast<double>(elapsed);
            receivedMbps = static_cast<double>(newBytes - windowBytes) * 8.0 / (static_cast<double>(elapsed) * 1000.0);
            rateKnown = true;
            windowPictures = newPictures;
            windowBytes = newBytes;
            rateSince.start();
            windowClosed = true;
            paceWatch.rate(receivedFps);
        }
        const StreamRecord& read = current.number != 0 ? current : kept;
        engine::StreamStats stats;
        std::int32_t number = 0;
        if (alive(read)) {
            stats = read.stream->stats();
            number = read.number;
        }
        if (windowClosed) {
            const std::uint64_t count = stats.shown + stats.repeated;
            if (number != 0 && number == shownRateStream && count >= shownRateCount) {
                shownFps = static_cast<double>(count - shownRateCount) * 1000.0 / static_cast<double>(elapsed);
                shownRateKnown = true;
            } else {
                shownFps = 0;
                shownRateKnown = false;
            }
            shownRateStream = number;
            shownRateCount = count;
        }
        const qint64 stopped = stoppedMs(number, stats);
        const qint64 standing = behindMs(number, stats.shown + stats.repeated);
        // The age said is the picture's: one that stands was as old as it is when it came to
        // stand, where the pace watch knows when it came (or was due).
        const qint64 behind = stopped >= 0 ? stopped
                              : standing >= 0 && sendsAtItsRate() ? std::max<qint64>(standing, paceWatch.shownAgeMs(nowUs()))
                                                                  : standing;
        if (wasBehind && behind < 0) {
            // Live again: what reached the screen while it was not measures no rate of the live
            // picture. Its rate is measured afresh from now, and none is said until then.
            windowPictures = newPictures;
            windowBytes = newBytes;
            rateSince.start();
            // Looked at again once the window is whole, whatever the tick's own phase.
            QTimer::singleShot(window + 1, this, &LivePicture::refresh);
            shownRateStream = number;
            shownRateCount = stats.shown + stats.repeated;
            shownFps = 0;
            shownRateKnown = false;
        }
        wasBehind = behind >= 0;
        if (stats.decoded != lastDecoded) {
            lastDecoded = stats.decoded;
            streamSince.start();
        }
        if (!decodeFailedTold && lastH264 && live && live->transport() == QStringLiteral("webrtc") &&
            streamSince.isValid() && streamSince.elapsed() > 5000 && lastReceived.isValid() &&
            lastReceived.elapsed() < 2000) {
            decodeFailedTold = true;
            live->decodeFailed();
            return;
        }
        if (live)
            droppedSeen = std::max<std::uint64_t>(droppedSeen, live->droppedPictures());
        countNotShown(number, stats);
        std::int32_t shownWidth = 0, shownHeight = 0;
        if (stats.width >= 1 && stats.height >= 1) {
            shownWidth = stats.width;
            shownHeight = stats.height;
        } else if (hasPicture && video.h264 == lastH264 && video.packed == lastPacked) {
            shownWidth = video.width;
            shownHeight = video.height;
        }
        const QString codec = !hasPicture ? QStringLiteral("unknown")
                              : lastH264  ? QStringLiteral("h264")
                              : lastPacked ? QStringLiteral("rgb")
                                           : QStringLiteral("jpeg");
        const QString decoding = stats.decoding == 1 ? QStringLiteral("gpu")
                                 : stats.decoding == 2 ? QStringLiteral("software")
                                                       : QStringLiteral("unknown");
        next = {
            {"transport", live ? live->transport() : QString()},
            {"fallbackReason", live ? live->fallbackReason() : QString()},
            {"connected", live ? live->isOpen() : false},
            {"endedBecause", endedBecause},
            {"liveState", !live ? QString() : engineBehind ? QStringLiteral("catching_up") : liveState},
            {"liveSays", !live ? QString() : engineBehind ? catchUpSays : liveSays},
            {"hasPicture", hasPicture},
            {"codec", codec},
            {"receivedPictures", static_cast<qulonglong>(receivedPictures)},
            {"receivedBytes", static_cast<qulonglong>(receivedBytes)},
            {"receivedBroken", static_cast<qulonglong>(receivedBroken)},
            {"rateKnown", rateKnown},
            {"receivedFps", receivedFps},
            {"receivedMbps", receivedMbps},
            {"lastReceivedMs", arrivalsLastUs > 0 ? std::max<qint64>(0, (base::microsecondsNow() - arrivalsLastUs) / 1000)
                               : lastReceived.isValid() ? lastReceived.elapsed() : qint64(-1)},
            {"width", shownWidth},
            {"height", shownHeight},
            {"decoding", decoding},
            {"engineKnown", number != 0},
            {"decoded", static_cast<qulonglong>(stats.decoded)},
            {"refused", static_cast<qulonglong>(stats.refused)},
            {"uploadedBytes", static_cast<qulonglong>(stats.uploadedBytes)},
            {"replaced", static_cast<qulonglong>(stats.replaced)},
            {"shown", static_cast<qulonglong>(stats.shown)},
            {"dropped", static_cast<qulonglong>(droppedBefore + droppedSeen + stats.dropped)},
            {"notShown", static_cast<qulonglong>(liveNotShown)},
            {"decodeMs", stats.decodeMs},
            {"arrivedToShownMs", stats.arrivedToShownMs},
            {"arrivedToShownMaxMs", stats.arrivedToShownMaxMs},
            {"shownGapMaxMs", stats.shownGapMaxMs},
            {"waitedMs", stats.waitedMs},
            {"readyToDrawnMs", stats.readyToDrawnMs},
            {"drawnToShownMs", stats.drawnToShownMs},
            {"shownFps", shownFps},
            {"behindMs", behind},
            {"stopped", stopped >= 0},
            {"shownRateKnown", shownRateKnown},
            {"arrivedToShown", bucketsOf(stats.arrivedToShown)},
            {"arrivalGaps", bucketsOf(stats.arrivalGaps)},
            {"shownGaps", bucketsOf(stats.shownGaps)},
            {"uneven", bucketsOf(stats.uneven)},
            {"readyToDrawn", bucketsOf(stats.readyToDrawn)},
            {"drawnToShown", bucketsOf(stats.drawnToShown)},
            {"arrivedToShownStepsMs", stepsOf(latencySteps)},
            {"gapStepsMs", stepsOf(gapSteps)},
            {"unevenStepsMs", stepsOf(unevenSteps)},
            {"lateSteps", static_cast<qulonglong>(above(stats.shownGaps, 2))},
            {"sourceLateSteps", static_cast<qulonglong>(above(stats.arrivalGaps, 2))},
            {"unevenSteps", static_cast<qulonglong>(above(stats.uneven, 3))},
        };
    }
    if (next != record) {
        record = next;
        Q_EMIT diagnosticsChanged();
    }
    if (!wantedMachine.isEmpty() && (!sampleSince.isValid() || sampleSince.elapsed() >= 1000)) {
        sampleSince.start();
        static const QStringList transports{"connecting", "webrtc", "mjpeg", "snapshots", "reconnecting"};
        static const QStringList decoders{"unknown", "gpu", "software"};
        core::VideoDiagnostics::record(
            "video_sample",
            {{"transport", transports.indexOf(record.value("transport").toString())},
             {"h264", record.value("codec").toString() == QStringLiteral("h264") ? 1 : 0},
             {"decoder", decoders.indexOf(record.value("decoding").toString())},
             {"received", record.value("receivedPictures").toLongLong()},
             {"decoded", record.value("decoded").toLongLong()},
             {"age_ms", record.value("lastReceivedMs").toLongLong()},
             {"width", record.value("width").toLongLong()},
             {"height", record.value("height").toLongLong()},
             {"dropped", record.value("dropped").toLongLong()},
             {"refused", record.value("refused").toLongLong()},
             {"shown", record.value("shown").toLongLong()},
             {"delay_ms", std::llround(record.value("arrivedToShownMs").toDouble())},
             {"late_steps", record.value("lateSteps").toLongLong()},
             {"source_late_steps", record.value("sourceLateSteps").toLongLong()},
             {"uneven_steps", record.value("unevenSteps").toLongLong()}});
    }
}

} // namespace zorv::ui
