#include "core/rfb/server_console.h"

#include <atomic>

namespace zorv::core {

ServerConsole::~ServerConsole() = default;

std::int64_t drawInputEpoch()
{
    static std::atomic<std::int64_t> counter{0};
    return counter.fetch_add(1) + 1;
}

} // namespace zorv::core
