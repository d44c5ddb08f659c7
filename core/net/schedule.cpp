#include "core/net/schedule.h"

#include "core/net/thread_owned.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace zorv::core {

namespace {

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

Schedule::Schedule(Clock given, QObject* parent)
    : QObject(parent), clock(given ? std::move(given) : Clock(steadyMilliseconds)), timer(new QTimer(this))
{
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this] {
        armedFor = -1;
        runDue();
    });
}

Schedule::~Schedule() = default;

Schedule& Schedule::ofThisThread()
{
    static thread_local QPointer<Schedule> own;
    return threadOwned(own, [](QObject* parent) { return new Schedule({}, parent); });
}

qint64 Schedule::now() const
{
    return clock();
}

Schedule::Step Schedule::after(qint64 milliseconds, QObject* context, std::function<void()> step)
{
    return at(now() + std::max<qint64>(milliseconds, 0), context, std::move(step));
}

Schedule::Step Schedule::at(qint64 due, QObject* context, std::function<void()> step)
{
    const Step asked{due, ++lastNumber};
    steps.emplace(Key{due, asked.number}, Waiting{context, std::move(step)});
    if (armedFor < 0 || due < armedFor)
        arm();
    return asked;
}

bool Schedule::cancel(Step& step)
{
    if (!step)
        return false;
    const bool waited = steps.erase(Key{step.due, step.number}) > 0;
    step = {};
    return waited;
}

bool Schedule::waits(const Step& step) const
{
    return step && steps.contains(Key{step.due, step.number});
}

qint64 Schedule::nextDue() const
{
    return steps.empty() ? -1 : steps.begin()->first.first;
}

void Schedule::runDue()
{
    const qint64 time = now();
    const quint64 last = lastNumber; // steps asked from here on wait for a later turn
    auto at = steps.begin();
    while (at != steps.end() && at->first.first <= time) {
        if (at->first.second > last) {
            ++at;
            continue;
        }
        const Key key = at->first;
        Waiting taken = std::move(at->second);
        steps.erase(at);
        if (taken.context)
            taken.step();
        // The step may have asked for or called off others: find the place again.
        at = steps.lower_bound(key);
    }
    arm();
}

void Schedule::arm()
{
    // Steps of gone contexts that are due are dropped by the run; the timer is set for the
    // earliest step either way.
    if (steps.empty()) {
        timer->stop();
        armedFor = -1;
        return;
    }
    const qint64 due = steps.begin()->first.first;
    if (armedFor == due && timer->isActive())
        return;
    armedFor = due;
    const qint64 wait = std::clamp<qint64>(due - now(), 0, std::numeric_limits<int>::max());
    timer->start(int(wait));
}

void ScheduledStep::start(qint64 milliseconds, QObject* context, std::function<void()> step)
{
    stop();
    Schedule& own = Schedule::ofThisThread();
    schedule = &own;
    asked = own.after(milliseconds, context, std::move(step));
}

void ScheduledStep::stop()
{
    if (schedule)
        schedule->cancel(asked);
    asked = {};
}

bool ScheduledStep::isActive() const
{
    return schedule && schedule->waits(asked);
}

} // namespace zorv::core
