#include "platform/bound_at_load.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zorv::platform {

namespace {

constexpr char bindNow[] = "LD_BIND_NOW=";
// Set beside LD_BIND_NOW by the start that set it, so that the program knows the variable for its
// own and takes it away.
constexpr char startedBound[] = "ZORV_STARTED_BOUND=";

bool names(const char* entry, const char* prefix) { return std::strncmp(entry, prefix, std::strlen(prefix)) == 0; }

bool setIn(char** environment, const char* prefix)
{
    for (char** entry = environment; entry && *entry; ++entry)
        if (names(*entry, prefix) && (*entry)[std::strlen(prefix)] != '\0')
            return true;
    return false;
}

} // namespace

void startBoundAtLoad(char** argv, char** environment)
{
    // Started so already, by the start before this one or by whoever started this process.
    if (setIn(environment, bindNow))
        return;
    std::size_t count = 0;
    while (environment && environment[count])
        ++count;
    auto** again = static_cast<char**>(std::malloc((count + 3) * sizeof(char*)));
    if (again == nullptr)
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!names(environment[i], bindNow) && !names(environment[i], startedBound))
            again[kept++] = environment[i];
    again[kept++] = const_cast<char*>("LD_BIND_NOW=1");
    again[kept++] = const_cast<char*>("ZORV_STARTED_BOUND=1");
    again[kept] = nullptr;
    ::execve("/proc/self/exe", argv, again);
    std::free(again);
}

void forgetStartedBound()
{
    if (std::getenv("ZORV_STARTED_BOUND") == nullptr)
        return;
    ::unsetenv("ZORV_STARTED_BOUND");
    // The dynamic linker read it as this image started and binds so from now on.
    ::unsetenv("LD_BIND_NOW");
}

} // namespace zorv::platform
