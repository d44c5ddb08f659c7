#include "core/alerts/screen_watch.h"

#include "core/alerts/alert_pictures.h"
#include "core/alerts/screen_watch_summary.h"
#include "core/rules/kvmd_picture_size.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace zorv::core {

namespace {

const QString noSignalKind = QStringLiteral("no_signal");
const QString unchangedKind = QStringLiteral("unchanged");

constexpr int eventsKept = 20;

// States in which nothing is known of the signal: the no-signal clock stops, and a raised
// alert stays raised until the machine is seen online.
bool saysNothingOfTheSignal(const QString& state)
{
    return state.isEmpty() || state == u"offline" || state == u"auth" || state == u"error"
        || state == u"connecting";
}

QString pictureKey(const QString& machine, const QString& watch) { return machine + u'\n' + watch; }

qint64 processElapsed()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

ScreenWatch::ScreenWatch(QObject* parent) : ScreenWatch(Paces{}, parent) {}

ScreenWatch::ScreenWatch(Paces given, QObject* parent)
    : QObject(parent), paces(std::move(given)), roundTimer(new QTimer(this)), fileThread(new QThreadPool(this))
{
    qRegisterMetaType<Event>("zorv::core::ScreenWatch::Event");
    fileThread->setMaxThreadCount(1);
    roundTimer->setInterval(qMax(paces.roundEvery, 50));
    connect(roundTimer, &QTimer::timeout, this, &ScreenWatch::round);
}

void ScreenWatch::start(std::function<QList<Watched>()> given)
{
    listing = std::move(given);
    roundTimer->start();
}

void ScreenWatch::summarizeWith(std::function<std::optional<QByteArray>(const QByteArray&)> summarize)
{
    paces.summarize = std::move(summarize);
}

QList<ScreenWatch::Event> ScreenWatch::stateOf(const QString& machine) const
{
    const auto found = screens.constFind(machine);
    return found == screens.constEnd() ? QList<Event>{} : found->said;
}

qint64 ScreenWatch::elapsedNow() const { return paces.elapsedClock ? paces.elapsedClock() : processElapsed(); }

QDateTime ScreenWatch::wallNow() const
{
    return paces.utcClock ? paces.utcClock() : QDateTime::currentDateTimeUtc();
}

void ScreenWatch::see(const QString& machine, const QByteArray& picture, bool signal)
{
    if (!watched.contains(machine))
        return;
    Screen& screen = screens[machine];
    if (!signal) {
        screen.sawNoSignal = true;
        return;
    }
    const std::optional<QSize> size = pngSize(picture);
    const qint64 area = size ? qint64(size->width()) * size->height() : 0;
    if (area <= 0 || picture.size() < 2 || uchar(picture[0]) != 0xFF || uchar(picture[1]) != 0xD8)
        return;
    ++screen.pictures;
    // Between two summaries the smallest picture wins, and among equal sizes the newest.
    if (screen.latest && screen.latest->area < area)
        return;
    screen.latest = Seen{picture, wallNow(), area, screen.pictures};
}

void ScreenWatch::forget(const QString& machine)
{
    screens.remove(machine);
    watched.remove(machine);
    forgotten.insert(machine);
    if (readingBack)
        forgottenWhileReading.insert(machine);
    write();
}

void ScreenWatch::round()
{
    if (summariesUnderWay || !listing || readingBack)
        return;
    const qint64 now = elapsedNow();
    QList<Watched> listed = listing();
    listed.removeIf([](const Watched& w) { return w.noSignalMinutes <= 0 && w.unchangedMinutes <= 0; });
    watched.clear();
    for (const Watched& w : listed)
        watched.insert(w.machine);

    // A machine no longer watched drops its raised alerts without a back event.
    for (auto it = screens.begin(); it != screens.end(); ++it) {
        if (!watched.contains(it.key())) {
            Screen emptied;
            emptied.said = std::move(it->said);
            *it = std::move(emptied);
        }
    }

    QHash<QString, Seen> toSummarize;
    for (const Watched& w : listed) {
        Screen& screen = screens[w.machine];
        if (w.unchangedMinutes < 1) {
            if (screen.latest)
                screen.compared = screen.latest;
            screen.latest.reset();
            screen.reference.clear();
            screen.unchangedSince.reset();
            screen.lastCompared.reset();
            screen.sawNoSignal = false;
            screen.told.remove(unchangedKind);
        } else if (screen.latest && screen.latest->number > screen.summarized) {
            toSummarize.insert(w.machine, *screen.latest);
        }
        if (w.noSignalMinutes < 1) {
            screen.noSignalSince.reset();
            screen.told.remove(noSignalKind);
        }
    }

    pruneWhenDue(now);

    if (toSummarize.isEmpty())
        weighTheRound(listed, {}, {}, now);
    else
        summarizeInTheBackground(listed, toSummarize, now);
}

void ScreenWatch::summarizeInTheBackground(const QList<Watched>& listed, const QHash<QString, Seen>& pictures,
                                           qint64 now)
{
    summariesUnderWay = true;
    QPointer<ScreenWatch> self(this);
    QThreadPool::globalInstance()->start([self, listed, pictures, now, budget = paces.summaryBudget,
                                          before = paces.beforeSummaries, summarize = paces.summarize,
                                          gone = gone] {
        if (before)
            before();
        QElapsedTimer spent;
        spent.start();
        QHash<QString, std::optional<QByteArray>> summaries;
        for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it) {
            if (spent.elapsed() > budget || gone->load())
                break;
            summaries.insert(it.key(), summarize ? summarize(it->picture) : std::nullopt);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, listed, pictures, summaries = std::move(summaries), now] {
                if (!self)
                    return;
                self->summariesUnderWay = false;
                self->weighTheRound(listed, pictures, summaries, now);
            },
            Qt::QueuedConnection);
    });
}

void ScreenWatch::weighTheRound(const QList<Watched>& listed, const QHash<QString, Seen>& pictures,
                                const QHash<QString, std::optional<QByteArray>>& summaries, qint64 now)
{
    QList<Event> events;
    QHash<QString, Seen> eventPictures;
    for (const Watched& w : listed) {
        const auto found = screens.find(w.machine);
        if (found == screens.end() || !watched.contains(w.machine))
            continue;
        Screen& screen = *found;
        if (w.noSignalMinutes >= 1) {
            if (std::optional<Event> event = lookAtTheSignal(w, screen, now)) {
                if (!event->back && screen.compared)
                    eventPictures.insert(pictureKey(w.machine, noSignalKind), *screen.compared);
                events.append(*event);
            }
        }
        if (w.unchangedMinutes >= 1) {
            const auto picture = pictures.constFind(w.machine);
            const auto summary = summaries.constFind(w.machine);
            const bool both = picture != pictures.constEnd() && summary != summaries.constEnd();
            const Seen* seen = both ? &*picture : nullptr;
            if (std::optional<Event> event =
                    lookForAChange(w, screen, seen, both ? *summary : std::nullopt, now)) {
                if (!event->back && seen)
                    eventPictures.insert(pictureKey(w.machine, unchangedKind), *seen);
                events.append(*event);
            }
        }
    }
    if (!events.isEmpty())
        tell(std::move(events), std::move(eventPictures));
}

std::optional<ScreenWatch::Event> ScreenWatch::lookAtTheSignal(const Watched& w, Screen& screen, qint64 now)
{
    if (w.state == noSignalKind) {
        if (!screen.noSignalSince)
            screen.noSignalSince = now;
        return raiseWhenDue(w.machine, noSignalKind, w.noSignalMinutes, now - *screen.noSignalSince, screen);
    }
    if (saysNothingOfTheSignal(w.state)) {
        screen.noSignalSince.reset();
        return std::nullopt;
    }
    const qint64 lasted = screen.noSignalSince ? now - *screen.noSignalSince : 0;
    screen.noSignalSince.reset();
    if (w.state != u"online" || !screen.told.remove(noSignalKind))
        return std::nullopt;
    return Event{w.machine, noSignalKind, true, w.noSignalMinutes, lasted, wallNow(), {}, {}};
}

std::optional<ScreenWatch::Event> ScreenWatch::lookForAChange(const Watched& w, Screen& screen, const Seen* seen,
                                                              const std::optional<QByteArray>& summary, qint64 now)
{
    const qint64 limit = paces.staleMinutes * paces.minute;
    auto startOver = [&screen] {
        screen.reference.clear();
        screen.unchangedSince.reset();
        screen.lastCompared.reset();
    };
    const auto stale = [&] { return screen.lastCompared && now - *screen.lastCompared > limit; };
    if (screen.sawNoSignal) {
        startOver();
        screen.sawNoSignal = false;
    }
    if (!seen) {
        if (stale())
            startOver();
        return std::nullopt;
    }
    if (screen.latest && screen.latest->number == seen->number)
        screen.latest.reset();
    screen.summarized = qMax(screen.summarized, seen->number);
    if (!summary)
        return std::nullopt;

    screen.compared = *seen;
    if (screen.reference.isEmpty() || !screen.unchangedSince || stale()) {
        screen.reference = *summary;
        screen.unchangedSince = now;
        screen.lastCompared = now;
        return std::nullopt;
    }
    if (summariesDiffer(*summary, screen.reference)) {
        const qint64 since = *screen.unchangedSince;
        screen.reference = *summary;
        screen.unchangedSince = now;
        screen.lastCompared = now;
        if (!screen.told.remove(unchangedKind))
            return std::nullopt;
        return Event{w.machine, unchangedKind, true, w.unchangedMinutes, now - since, wallNow(), {}, {}};
    }
    screen.lastCompared = now;
    return raiseWhenDue(w.machine, unchangedKind, w.unchangedMinutes, now - *screen.unchangedSince, screen);
}

std::optional<ScreenWatch::Event> ScreenWatch::raiseWhenDue(const QString& machine, const QString& kind, int minutes,
                                                            qint64 lasted, Screen& screen)
{
    if (screen.told.contains(kind) || lasted < minutes * paces.minute)
        return std::nullopt;
    screen.told.insert(kind);
    return Event{machine, kind, false, minutes, lasted, wallNow(), {}, {}};
}

void ScreenWatch::tell(QList<Event> events, QHash<QString, Seen> pictures)
{
    if (folder.isEmpty() || pictures.isEmpty()) {
        afterTelling(events);
        return;
    }
    // Stamps follow the order of the events and never repeat, even within one millisecond.
    QHash<QString, QString> stamps;
    for (const Event& event : std::as_const(events)) {
        const QString key = pictureKey(event.machine, event.watch);
        if (event.back || !pictures.contains(key) || stamps.contains(key))
            continue;
        lastStamp = qMax(wallNow().toMSecsSinceEpoch(), lastStamp + 1);
        stamps.insert(key, QString::number(lastStamp));
    }
    QPointer<ScreenWatch> self(this);
    onFileThread([self, folder = folder, events = std::move(events), pictures = std::move(pictures),
                  stamps = std::move(stamps)]() mutable {
        QList<Event> told = keepAlertPictures(folder, std::move(events), pictures, stamps);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, told = std::move(told)] {
                if (self)
                    self->afterTelling(told);
            },
            Qt::QueuedConnection);
    });
}

void ScreenWatch::afterTelling(const QList<Event>& events)
{
    for (const Event& event : events) {
        const auto found = screens.find(event.machine);
        if (found == screens.end())
            continue;
        found->said.prepend(event);
        if (found->said.size() > eventsKept)
            found->said.resize(eventsKept);
    }
    write();
    for (const Event& event : events) {
        if (screens.contains(event.machine))
            Q_EMIT alerted(event);
    }
}

void ScreenWatch::onFileThread(std::function<void()> job)
{
    fileThread->start([before = paces.beforeFileWork, job = std::move(job)] {
        if (before)
            before();
        job();
    });
}

} // namespace zorv::core
