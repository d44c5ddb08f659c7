#include "platform/bound_at_load.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zorv::platform {

namespace {

constexpr const char* bindNow = "LD_BIND_NOW";
// Set beside LD_BIND_NOW by the start that set it, so that the start after it knows the
// variable for its own and takes it away.
constexpr const char* startedBound = "ZORV_STARTED_BOUND";

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

void bindEveryLibraryAtLoad(char** argv)
{
    if (isSet(startedBound)) {
        ::unsetenv(startedBound);
        if (isSet(bindNow)) {
            // The dynamic linker read it as this image started and binds so from now on.
            ::unsetenv(bindNow);
            return;
        }
    }
    // Started so by whoever started this process: it stays theirs.
    if (isSet(bindNow))
        return;
    if (::setenv(bindNow, "1", 1) == 0 && ::setenv(startedBound, "1", 1) == 0)
        ::execv("/proc/self/exe", argv);
    ::unsetenv(bindNow);
    ::unsetenv(startedBound);
}

} // namespace zorv::platform
