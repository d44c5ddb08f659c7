#include "platform/bound_at_load.h"

#include "platform/evex_processor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

constexpr char bindNow[] = "LD_BIND_NOW=";
// Set beside LD_BIND_NOW by the start that set it, so that the second start knows the variable
// for its own and takes it away: "<id>/<name>/<path>", the process's id, the name the kernel gave
// the first start and the path the kernel started it by.
constexpr char startedBound[] = "ZORV_STARTED_BOUND=";
constexpr char testProcessor[] = "ZORV_TEST_PROCESSOR=";
// The path the kernel names a process started through a descriptor by ("/dev/fd/N").
constexpr char throughADescriptor[] = "/dev/fd/";
// The longest name the kernel gives a process.
constexpr std::size_t nameRoom = 15;
// The longest path the kernel starts a program by, its end included.
constexpr std::size_t pathRoom = 4096;

// Written only by startBoundAtLoad, before main; read through whyBoundLazily and
// forgetStartedBound. Constant initialised: no initialiser of this file's runs after the
// pre-initialisation array to undo them.
constinit LazyBinding lazyBinding;
constinit bool startedAgainHere = false;

bool names(const char* entry, const char* prefix) { return std::strncmp(entry, prefix, std::strlen(prefix)) == 0; }

// The value of the last entry of that name ("NAME="), or nullptr: the dynamic linker reads its
// own words in order, each entry of a name over the one before, and the program's are read alike.
const char* valueIn(char** environment, const char* prefix)
{
    const char* value = nullptr;
    for (char** entry = environment; entry && *entry; ++entry)
        if (names(*entry, prefix))
            value = *entry + std::strlen(prefix);
    return value;
}

bool is(const char* value, const char* word) { return value != nullptr && std::strcmp(value, word) == 0; }

// The name the kernel gives a process it starts by that path: its last part, cut to a name's room.
void kernelsNameFor(const char* path, char (&name)[nameRoom + 1])
{
    const char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    const std::size_t length = std::min(std::strlen(last), nameRoom);
    std::memcpy(name, last, length);
    name[length] = '\0';
}

void writeNumber(char*& at, unsigned long number)
{
    char digits[24];
    std::size_t count = 0;
    do
        digits[count++] = char('0' + number % 10);
    while ((number /= 10) != 0);
    while (count > 0)
        *at++ = digits[--count];
}

// Whether the word is one this program's own first start made for this process: it carries this
// process's id (the second start is the same process), and the kernel started this image through
// a descriptor, as the second start does.
bool madeByOwnFirstStart(const char* word)
{
    unsigned long id = 0;
    const char* at = word;
    for (; *at >= '0' && *at <= '9' && id <= 0xffffffffUL; ++at)
        id = id * 10 + unsigned(*at - '0');
    if (at == word || *at != '/' || id != static_cast<unsigned long>(::getpid()))
        return false;
    const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return started != nullptr && names(started, throughADescriptor);
}

// The name such a word carries, where it is the one the kernel gives a start by the path the word
// carries and that path leads to this very file; empty otherwise. A parent that wrote such a word
// could have given the program that name by starting it by that path itself: no word gives it a
// name a start of its file would not.
void nameCarried(const char* word, char (&name)[nameRoom + 1])
{
    name[0] = '\0';
    const char* const carried = std::strchr(word, '/') + 1;
    const char* const slash = std::strchr(carried, '/');
    if (slash == nullptr || slash == carried || std::size_t(slash - carried) > nameRoom)
        return;
    const char* const path = slash + 1;
    char kernels[nameRoom + 1] = {};
    kernelsNameFor(path, kernels);
    if (std::strlen(kernels) != std::size_t(slash - carried) || std::memcmp(kernels, carried, slash - carried) != 0)
        return;
    struct stat byPath {};
    struct stat own {};
    if (::stat(path, &byPath) == 0 && ::stat("/proc/self/exe", &own) == 0 && byPath.st_dev == own.st_dev
        && byPath.st_ino == own.st_ino)
        std::memcpy(name, kernels, sizeof kernels);
}

void bindLazily(LazyBinding::Cause cause, int error)
{
    lazyBinding.cause = cause;
    lazyBinding.error = error;
}

} // namespace

StartChoice chooseStart(char** environment, bool stringFunctionsUseEvex)
{
    if (const char* value = valueIn(environment, bindNow); value != nullptr && *value != '\0')
        return {.bound = true};
    const char* taken = valueIn(environment, testProcessor);
    if (is(taken, "avx512"))
        return {.again = true};
    if (!stringFunctionsUseEvex)
        return {};
    if (is(taken, "plain"))
        return {.cause = LazyBinding::Cause::processorTakenForPlain};
    return {.again = true};
}

void startBoundAtLoad(char** argv, char** environment)
{
    const StartChoice choice = chooseStart(environment, stringFunctionsUseEvexRegisters());
    // Started so already, by the start before this one or by whoever started this process. The
    // second start was named after its descriptor; it takes the first start's name back before
    // any thread copies it, where that start was this program's own.
    if (choice.bound) {
        if (const char* word = valueIn(environment, startedBound); word && madeByOwnFirstStart(word)) {
            startedAgainHere = true;
            char name[nameRoom + 1];
            nameCarried(word, name);
            if (name[0] != '\0')
                ::prctl(PR_SET_NAME, name, 0, 0, 0);
        }
        return;
    }
    if (!choice.again) {
        if (choice.cause != LazyBinding::Cause::none)
            bindLazily(choice.cause, 0);
        return;
    }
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
    // Every LD_BIND_NOW and word given goes: the second start's are the only ones it holds.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!names(environment[i], bindNow) && !names(environment[i], startedBound))
            again[kept++] = environment[i];
    // The kernel names a process after the file it starts; the name it gave this start ("zorv",
    // or a link's name) goes along to be taken back, with what tells the second start it for
    // this start's own. A path too long for the word leaves the second start the kernel's name.
    static char marker[sizeof startedBound + 24 + nameRoom + 1 + pathRoom] = {};
    char* at = marker;
    at = std::copy_n(startedBound, sizeof startedBound - 1, at);
    writeNumber(at, static_cast<unsigned long>(::getpid()));
    *at++ = '/';
    char name[nameRoom + 1] = {};
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0)
        at = std::copy_n(name, std::strlen(name), at);
    *at++ = '/';
    if (const auto* path = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)); path && std::strlen(path) < pathRoom)
        at = std::copy_n(path, std::strlen(path), at);
    *at = '\0';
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
    case Cause::processorTakenForPlain:
        why = "ZORV_TEST_PROCESSOR=plain in its environment, a word for tests, takes this processor for one whose "
              "string functions do not use those registers";
        break;
    }
    return "binds its libraries' symbols lazily, so a thread's stack may keep a copy of a secret from the vector "
           "registers this processor's string functions use: "
        + why;
}

void forgetStartedBound()
{
    ::unsetenv("ZORV_TEST_PROCESSOR");
    ::unsetenv("ZORV_STARTED_BOUND");
    // The dynamic linker read it as this image started and binds so from now on. An LD_BIND_NOW
    // beside a word of another's is that one's, and stays.
    if (startedAgainHere)
        ::unsetenv("LD_BIND_NOW");
}

} // namespace zorv::platform
