#include "app/freed_blocks.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zorv::ui {

namespace {

constexpr const char* tunables = "GLIBC_TUNABLES";
// Set for the second start: "-" when the caller had no GLIBC_TUNABLES, else "=" and its value.
constexpr const char* callersOwn = "ZORV_CALLERS_TUNABLES";
// Any byte but 0 fills a freed block; the allocator gives a fresh one its complement.
constexpr const char* filling = "glibc.malloc.perturb=165:glibc.malloc.tcache_count=0";

void giveBack(const char* own)
{
    if (own[0] == '=')
        setenv(tunables, own + 1, 1);
    else
        unsetenv(tunables);
}

} // namespace

void fillFreedBlocks(char** argv)
{
    if (const char* own = std::getenv(callersOwn)) {
        const std::string kept(own);
        unsetenv(callersOwn);
        giveBack(kept.c_str());
        return;
    }
    const char* caller = std::getenv(tunables);
    const std::string own = caller ? std::string("=") + caller : std::string("-");
    std::string value = filling;
    if (caller && caller[0] != '\0')
        value += std::string(":") + caller;
    if (setenv(callersOwn, own.c_str(), 1) != 0 || setenv(tunables, value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not started again: this start goes on without the filling, with the caller's environment.
    unsetenv(callersOwn);
    giveBack(own.c_str());
}

} // namespace zorv::ui
