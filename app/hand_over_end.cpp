#include "app/hand_over_end.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zorv::ui {

using Steady = std::chrono::steady_clock;

struct HandOverEnd::State {
    std::mutex mutex;
    std::condition_variable wake;
    Steady::time_point deadline = Steady::time_point::max();
    std::function<void()> action;
};

namespace {

void wait(std::shared_ptr<HandOverEnd::State> state)
{
    std::unique_lock lock(state->mutex);
    while (Steady::now() < state->deadline)
        state->wake.wait_until(lock, state->deadline);
    const auto action = state->action;
    lock.unlock();
    action();
}

} // namespace

HandOverEnd::HandOverEnd(HandOverPace pace, std::function<void()> action)
    : pace(pace), state(std::make_shared<State>())
{
    state->action = action ? std::move(action) : [] { ::_exit(0); };
}

HandOverEnd::~HandOverEnd() = default;

void HandOverEnd::start()
{
    if (started)
        return;
    started = true;
    {
        const std::lock_guard lock(state->mutex);
        state->deadline = Steady::now() + std::chrono::milliseconds(pace.fromAsk);
    }
    std::thread(wait, state).detach();
}

void HandOverEnd::shorten()
{
    if (!started)
        return;
    {
        const std::lock_guard lock(state->mutex);
        state->deadline = std::min(state->deadline, Steady::now() + std::chrono::milliseconds(pace.fromEnd));
    }
    state->wake.notify_all();
}

} // namespace zorv::ui
