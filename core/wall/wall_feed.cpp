#include "core/wall/wall_feed.h"

#include "core/wall/picture_rules.h"
#include "core/wall/wall_source.h"

#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace zorv::core {

namespace {

constexpr int mostInFlight = 4;
constexpr int retries = 4;
// The delays between the status retries after retrySoon(): 900, 3100, 6400 and 10000 ms.
constexpr int retryDelays[retries] = {900, 2200, 3300, 3600};
constexpr double closeSeconds = 0.25;

} // namespace

WallFeed::WallFeed(WallSource& source, int statusMs, QObject* parent)
    : QObject(parent), source(source)
{
    statusTimer.setInterval(statusMs);
    retryTimer.setSingleShot(true);
    connect(&statusTimer, &QTimer::timeout, this, &WallFeed::askStatus);
    connect(&pictureTimer, &QTimer::timeout, this, &WallFeed::pictureRound);
    connect(&retryTimer, &QTimer::timeout, this, &WallFeed::retryTick);
    clock.start();
}

WallFeed::~WallFeed() = default;

void WallFeed::useClock(Clock given)
{
    ownClock = std::move(given);
}

qint64 WallFeed::now() const
{
    return ownClock ? ownClock() : clock.elapsed();
}

// The answer's step runs only while the feed lives and no start() or stop() came in between.
template <typename T, typename Step>
std::function<void(base::Result<T>)> WallFeed::whileAsking(Step step)
{
    return [feed = QPointer<WallFeed>(this), asked = generation, step = std::move(step)](base::Result<T> result) mutable {
        if (!feed || feed->generation != asked)
            return;
        step(std::move(result));
    };
}

void WallFeed::start()
{
    statusAgain = false;
    isFollowing = true;
    const bool cameBack = !contact;
    contact = true;
    wallAsking = false;
    wallAgain = false;
    statusAsking = false;
    ++generation;
    inFlight.clear();
    queue.clear();
    due.clear();
    seen.clear();
    stills.clear();
    if (cameBack)
        Q_EMIT contactChanged();
    askBoth();
    statusTimer.start();
}

void WallFeed::stop()
{
    isFollowing = false;
    ++generation;
    statusTimer.stop();
    pictureTimer.stop();
    retryTimer.stop();
    retriesLeft = 0;
}

void WallFeed::askBoth()
{
    wallAgain = wallAsking;
    askWall();
    askStatus();
}

void WallFeed::askStatusNow()
{
    if (!isFollowing)
        return;
    statusAgain = statusAsking;
    askStatus();
}

void WallFeed::loseContact()
{
    if (!contact)
        return;
    contact = false;
    Q_EMIT contactChanged();
}

void WallFeed::askWall()
{
    if (!isFollowing || wallAsking)
        return;
    wallAsking = true;
    source.askWall(whileAsking<Wall>([this](base::Result<Wall> result) {
        wallAsking = false;
        if (!result) {
            if (!heedRefusal(result.error()))
                loseContact();
            return;
        }
        Wall wall = std::move(result).value();
        machineList = std::move(wall.machines);
        interval = wall.picture_interval;
        liveNumber = wall.live;
        pictureTimer.start(pictureInterval());
        Q_EMIT wallChanged();
        pictureRound();
        if (wallAgain) {
            wallAgain = false;
            askWall();
        }
    }));
}

void WallFeed::askStatus()
{
    if (!isFollowing || statusAsking)
        return;
    statusAsking = true;
    source.askStatus(whileAsking<QHash<QString, Status>>([this](base::Result<QHash<QString, Status>> result) {
        statusAsking = false;
        const bool again = std::exchange(statusAgain, false);
        if (!result) {
            if (heedRefusal(result.error()))
                return;
            loseContact();
            Q_EMIT statusObserved(false);
            return;
        }
        if (!contact) {
            contact = true;
            Q_EMIT contactChanged();
        }
        statusList = std::move(result).value();
        Q_EMIT statusChanged();
        Q_EMIT statusObserved(true);
        const bool someMissing = statusList.size() != machineList.size()
            || std::any_of(machineList.cbegin(), machineList.cend(),
                [this](const Machine& machine) { return !statusList.contains(machine.id); });
        if (someMissing)
            askWall();
        if (again)
            askStatus();
    }));
}

bool WallFeed::heedRefusal(const base::Error& error)
{
    if (error.is("devozid:signed_out")) {
        stop();
        Q_EMIT signedOut();
        return true;
    }
    if (error.is("devozid:certificate_changed") || error.is("devozid:certificate_unknown")) {
        stop();
        Q_EMIT certificateRefused();
        return true;
    }
    if (error.is("devozid:other_version")) {
        stop();
        Q_EMIT otherVersion(error.messageText());
        return true;
    }
    return false;
}

void WallFeed::retrySoon()
{
    if (!isFollowing)
        return;
    const int before = std::exchange(retriesLeft, retries);
    if (before <= 0)
        retryTimer.start(retryDelays[0]);
}

void WallFeed::retryTick()
{
    if (!isFollowing || retriesLeft <= 0) {
        retriesLeft = 0;
        return;
    }
    --retriesLeft;
    askStatus();
    if (retriesLeft >= 1)
        retryTimer.start(retryDelays[retries - retriesLeft]);
}

double WallFeed::paceOrInterval() const
{
    return pace && *pace > 0 ? *pace / 1000.0 : interval;
}

double WallFeed::intervalFor(const QString& id) const
{
    const double seconds = paceOrInterval();
    return close.contains(id) ? std::min(closeSeconds, seconds) : seconds;
}

int WallFeed::pictureInterval() const
{
    double seconds = paceOrInterval();
    if (!close.isEmpty())
        seconds = std::min(closeSeconds, seconds);
    const long ms = std::lround(seconds * 1000);
    return int(std::clamp(ms, 1L, 1000L));
}

void WallFeed::pictureRound()
{
    if (!isFollowing)
        return;
    const bool onceOnly = pace && *pace == 0;
    const qint64 deadline = now() + pictureInterval() / 2;
    for (const Machine& machine : std::as_const(machineList)) {
        const QString& id = machine.id;
        if (!shown.contains(id))
            continue;
        const auto status = statusList.constFind(id);
        if (!picturesWanted(machine, status == statusList.cend() ? nullptr : &*status))
            continue;
        if (inFlight.contains(id) || queue.contains(id))
            continue;
        if (onceOnly && !close.contains(id) && seen.contains(id))
            continue;
        if (due.value(id, 0) > deadline)
            continue;
        queue.append(id);
    }
    sendPictures();
}

void WallFeed::sendPictures()
{
    while (isFollowing && inFlight.size() < mostInFlight && !queue.isEmpty()) {
        const QString id = queue.takeFirst();
        const auto width = shown.constFind(id);
        if (width == shown.cend())
            continue;
        inFlight.insert(id);
        const qint64 asked = now();
        source.askSnapshot(id, *width, intervalFor(id) * 0.5,
            whileAsking<Snapshot>([this, id, asked](base::Result<Snapshot> result) {
                takePicture(id, asked, std::move(result));
            }));
    }
}

void WallFeed::takePicture(const QString& id, qint64 asked, base::Result<Snapshot> result)
{
    inFlight.remove(id);
    if (!result && heedRefusal(result.error()))
        return;
    long ms = std::max(1L, std::lround(intervalFor(id) * 1000));
    if (!result)
        ms = result.error().is("no_stream") ? std::min(ms, 1000L) : std::max(ms, 3000L);
    due.insert(id, asked + ms);
    if (!result) {
        Q_EMIT pictureFailed(id, result.error().codeText(), result.error().messageText());
    } else {
        seen.insert(id);
        if (result->still)
            stills.insert(id, Still{result->age, now()});
        else
            stills.remove(id);
        Q_EMIT pictureCame(id, result->picture, result->signal);
    }
    sendPictures();
}

void WallFeed::restartPictures()
{
    if (!pictureTimer.isActive())
        return;
    pictureTimer.start(pictureInterval());
    pictureRound();
}

void WallFeed::setShown(QHash<QString, int> given)
{
    shown = std::move(given);
    if (pictureTimer.isActive())
        pictureRound();
}

void WallFeed::setClose(QSet<QString> given)
{
    if (given == close)
        return;
    close = std::move(given);
    queue.clear();
    due.clear();
    restartPictures();
}

void WallFeed::setPace(std::optional<int> given)
{
    if (given == pace)
        return;
    pace = given;
    queue.clear();
    due.clear();
    restartPictures();
}

void WallFeed::askPicturesAnew()
{
    seen.clear();
    queue.clear();
    due.clear();
    restartPictures();
}

void WallFeed::takeOrder(const QList<QString>& ids)
{
    QHash<QString, qsizetype> place;
    for (qsizetype i = 0; i < ids.size(); ++i)
        place.insert(ids[i], i);
    QList<Machine> sorted = machineList;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Machine& a, const Machine& b) {
        return place.value(a.id, ids.size()) < place.value(b.id, ids.size());
    });
    bool moved = false;
    for (qsizetype i = 0; i < sorted.size() && !moved; ++i)
        moved = sorted[i].id != machineList[i].id;
    machineList = std::move(sorted);
    if (moved)
        Q_EMIT wallChanged();
}

std::optional<int> WallFeed::pictureAge(const QString& id) const
{
    const auto still = stills.constFind(id);
    if (still == stills.cend() || !still->age)
        return std::nullopt;
    const qint64 passed = std::max<qint64>(0, (now() - still->cameAt) / 1000);
    return int(std::min<qint64>(qint64(*still->age) + passed, INT_MAX));
}

bool WallFeed::hasStill(const QString& id) const
{
    return stills.contains(id);
}

int WallFeed::pictureEvery() const
{
    return int(std::lround(interval * 1000));
}

} // namespace zorv::core
