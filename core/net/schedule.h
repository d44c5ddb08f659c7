#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace zorv::core {

// The timed steps of many objects of one thread behind one Qt timer: each step is kept in
// order of its due time (steps due at the same time in the order they were asked), and the one
// timer is set for the earliest. A step runs once, on the thread's event loop, no earlier than
// its time, and never after its context is gone; it can be called off before. Thousands of
// devices' request clocks and waits then cost the event loop one timer, not one each. GUI
// thread (or any one thread) only.
class Schedule : public QObject {
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    // A step asked for, to call it off with.
    struct Step {
        qint64 due = 0;
        quint64 number = 0; // 0: no step
        explicit operator bool() const { return number != 0; }
    };

    // An empty clock is the steady clock; a test's clock is moved on and runDue called.
    explicit Schedule(Clock clock = {}, QObject* parent = nullptr);
    ~Schedule() override;

    // The schedule of the calling thread, made on first use and ended with the thread (the
    // application's thread's with the application object).
    static Schedule& ofThisThread();

    // Runs `step` once `milliseconds` (0 or more) have passed, unless the context went first.
    Step after(qint64 milliseconds, QObject* context, std::function<void()> step);
    // The same at a time of the clock.
    Step at(qint64 due, QObject* context, std::function<void()> step);
    // Calls the step off; nothing when it ran, was called off or is empty. Answers whether it
    // was still waiting.
    bool cancel(Step& step);
    // Whether the step still waits.
    bool waits(const Step& step) const;

    // Runs every step due by now of the clock, in order; steps asked meanwhile wait for the
    // next turn. Then sets the timer for the next one.
    void runDue();

    qint64 now() const;
    // How many steps wait (those of gone contexts included until their time).
    std::size_t waiting() const { return steps.size(); }
    // The due time of the earliest step, or -1 without one.
    qint64 nextDue() const;

private:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> step;
    };
    using Key = std::pair<qint64, quint64>;

    void arm();

    Clock clock;
    std::map<Key, Waiting> steps;
    quint64 lastNumber = 0;
    QTimer* timer; // a child
    qint64 armedFor = -1;
};

// A step of the thread's schedule that is called off when this goes: a timer member of an
// object that goes with it, the way a QTimer child does.
class ScheduledStep {
public:
    ScheduledStep() = default;
    ~ScheduledStep() { stop(); }
    ScheduledStep(const ScheduledStep&) = delete;
    ScheduledStep& operator=(const ScheduledStep&) = delete;

    // Runs `step` once after the milliseconds, calling off any step still waiting.
    void start(qint64 milliseconds, QObject* context, std::function<void()> step);
    void stop();
    bool isActive() const;

private:
    QPointer<Schedule> schedule;
    Schedule::Step asked;
};

} // namespace zorv::core
