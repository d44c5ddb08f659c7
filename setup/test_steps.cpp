#include "setup/test_steps.h"

#ifdef ZORV_SETUP_STEP_HOOK
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#endif

namespace zorv::setup {

void step([[maybe_unused]] const char* what)
{
#ifdef ZORV_SETUP_STEP_HOOK
    static int count = 0;
    ++count;
    bool read = false;
    if (qEnvironmentVariableIntValue("ZORV_SETUP_KILL_AT", &read) == count && read) {
        std::fprintf(stderr, "zorv-setup: killed at step %d (%s)\n", count, what);
        ::kill(::getpid(), SIGKILL);
    }
    if (qEnvironmentVariableIntValue("ZORV_SETUP_STOP_AT", &read) == count && read)
        ::raise(SIGSTOP);
#endif
}

} // namespace zorv::setup
