#pragma once

#include "core/support/quick_sealing.h"

#include <atomic>
#include <memory>
#include <thread>

namespace zorv::test {

// A gate the test holds over a wall file's key making: the worker waits at it until the test
// opens it (or the worker is stopped), so a test sees the work under way without racing it.
struct KeyGate {
    std::atomic<bool> reached{false};
    std::atomic<bool> opened{false};
};

// The quick sealing of the tests, its key made only once the gate is open.
inline core::exchange::Sealing heldSealing(std::shared_ptr<KeyGate> gate)
{
    const core::exchange::Sealing quick = quickSealing();
    return core::exchange::Sealing{quick.cost,
        [gate, derive = quick.derive](QByteArrayView phrase, QByteArrayView salt, const core::scrypt::Cost& cost,
            std::stop_token stop) -> base::Result<core::SecretKey> {
            gate->reached.store(true);
            while (!gate->opened.load() && !stop.stop_requested())
                std::this_thread::yield();
            if (stop.stop_requested())
                return base::Error("devozid:stopped", "The work was stopped.");
            return derive(phrase, salt, cost, stop);
        }};
}

} // namespace zorv::test
