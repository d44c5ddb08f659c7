#include "platform/bound_at_load.h"

#include "platform/evex_processor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

constexpr char bindNow[] = "LD_BIND_NOW=";
// Set beside LD_BIND_NOW by the start that set it, so that the program knows the variable for its
// own and takes it away; its value is the process's name as the first start had it.
constexpr char startedBound[] = "ZORV_STARTED_BOUND=";
constexpr char testProcessor[] = "ZORV_TEST_PROCESSOR=";

// Written only by startBoundAtLoad, before main; read through whyBoundLazily. Constant
// initialised: no initialiser of this file's runs after the pre-initialisation array to undo it.
constinit LazyBinding lazyBinding;

bool names(const char* entry, const char* prefix) { return std::strncmp(entry, prefix, std::strlen(prefix)) == 0; }

// The value of the first entry of that name ("NAME="), or nullptr.
const char* valueIn(char** environment, const char* prefix)
{
    for (char** entry = environment; entry && *entry; ++entry)
        if (names(*entry, prefix))
            return *entry + std::strlen(prefix);
    return nullptr;
}

bool setIn(char** environment, const char* prefix)
{
    const char* value = valueIn(environment, prefix);
    return value != nullptr && *value != '\0';
}

bool neededHere(char** environment)
{
    if (const char* taken = valueIn(environment, testProcessor)) {
        if (std::strcmp(taken, "avx512") == 0)
            return true;
        if (std::strcmp(taken, "plain") == 0)
            return false;
    }
    return stringFunctionsUseEvexRegisters();
}

void bindLazily(LazyBinding::Cause cause, int error)
{
    lazyBinding.cause = cause;
    lazyBinding.error = error;
}

} // namespace

void startBoundAtLoad(char** argv, char** environment)
{
    // Started so already, by the start before this one or by whoever started this process. The
    // second start named the process after its descriptor; it takes the first start's name back
    // before any thread copies it.
    if (setIn(environment, bindNow)) {
        if (const char* name = valueIn(environment, startedBound); name && *name)
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
        return;
    }
    if (!neededHere(environment))
        return;
    // The kernel loads a dynamically linked program with its interpreter, whose place it tells
    // as AT_BASE; the dynamic loader run as a command was loaded alone (AT_BASE 0) and loaded
    // this program itself. That loader rewrites AT_ENTRY, AT_PHDR and AT_EXECFN to this
    // program's, so those cannot tell it.
    if (::getauxval(AT_BASE) == 0) {
        bindLazily(LazyBinding::Cause::startedThroughAnotherProgram, 0);
        return;
    }
    // The file the kernel started, held from here to the second start, which starts it through
    // this descriptor whatever has since come to its name.
    const int own = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (own < 0) {
        bindLazily(LazyBinding::Cause::ownFileUnopened, errno);
        return;
    }
    std::size_t count = 0;
    while (environment && environment[count])
        ++count;
    auto** again = static_cast<char**>(std::malloc((count + 3) * sizeof(char*)));
    if (again == nullptr) {
        ::close(own);
        bindLazily(LazyBinding::Cause::secondStartFailed, ENOMEM);
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!names(environment[i], bindNow) && !names(environment[i], startedBound))
            again[kept++] = environment[i];
    // The kernel names a process after the file it starts, here "/dev/fd/N"; the name it gave
    // this start ("zorv", or a link's name) goes along to be taken back.
    static char marker[sizeof startedBound + 16] = {};
    std::memcpy(marker, startedBound, sizeof startedBound - 1);
    char name[17] = {};
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0)
        std::memcpy(marker + sizeof startedBound - 1, name, std::strlen(name));
    again[kept++] = const_cast<char*>("LD_BIND_NOW=1");
    again[kept++] = marker;
    again[kept] = nullptr;
    ::execveat(own, "", argv, again, AT_EMPTY_PATH);
    const int failed = errno;
    std::free(again);
    ::close(own);
    bindLazily(LazyBinding::Cause::secondStartFailed, failed);
}

LazyBinding whyBoundLazily() { return lazyBinding; }

std::string LazyBinding::sentence() const
{
    std::string why;
    switch (cause) {
    case Cause::none:
        return {};
    case Cause::startedThroughAnotherProgram:
        why = "it was started through another program (the dynamic loader run as a command), which it cannot start "
              "again bound at load";
        break;
    case Cause::ownFileUnopened:
        why = std::string("its own file cannot be opened at /proc/self/exe to start it again bound at load (")
            + std::strerror(error) + ")";
        break;
    case Cause::secondStartFailed:
        why = std::string("starting it again bound at load failed (") + std::strerror(error) + ")";
        break;
    }
    return "binds its libraries' symbols lazily, so a thread's stack may keep a copy of a secret from the vector "
           "registers this processor's string functions use: "
        + why;
}

void forgetStartedBound()
{
    ::unsetenv("ZORV_TEST_PROCESSOR");
    if (std::getenv("ZORV_STARTED_BOUND") == nullptr)
        return;
    ::unsetenv("ZORV_STARTED_BOUND");
    // The dynamic linker read it as this image started and binds so from now on.
    ::unsetenv("LD_BIND_NOW");
}

} // namespace zorv::platform
