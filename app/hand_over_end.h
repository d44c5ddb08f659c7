#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zorv::ui {

// The longest times to the forced end, in milliseconds: from start, and from shorten.
struct HandOverPace {
    int fromAsk = 50000;
    int fromEnd = 9000;
};

// Makes sure the process is gone within a bounded time once it was asked to close for the
// setup program, even when its orderly end hangs: start arms a deadline, shorten pulls it in
// once the quit's own work is done, and a thread of its own runs the action at the deadline
// if the process is still there. start and shorten are called on the GUI thread.
class HandOverEnd {
public:
    // An empty action ends the process at once with exit code 0, running nothing further.
    HandOverEnd(HandOverPace pace, std::function<void()> action);
    // Leaves an armed deadline armed: the waiter keeps what it needs.
    ~HandOverEnd();
    HandOverEnd(const HandOverEnd&) = delete;
    HandOverEnd& operator=(const HandOverEnd&) = delete;

    // Arms the deadline at now + fromAsk and starts the waiter; only the first call counts.
    void start();
    // Pulls the deadline in to now + fromEnd at the latest; nothing before start.
    void shorten();

    struct State;

private:
    HandOverPace pace;
    std::shared_ptr<State> state;
    bool started = false;
};

} // namespace zorv::ui
