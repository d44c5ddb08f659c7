#include "platform/crash_signals.h"

#include <array>
#include <csignal>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <link.h>
#include <ucontext.h>

namespace zorv::platform {

namespace {

constexpr std::array<int, 5> fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

FatalSignalHandler told = nullptr;
struct sigaction before[fatalSignals.size()];
bool installed = false;
bool stackInstalled = false;
stack_t stackBefore{};
alignas(16) char alternateStack[256 * 1024];

quintptr faultAddress(const siginfo_t* info, void* context)
{
    // A signal another process or raise() sent carries no fault of this program's code.
    if (info == nullptr || info->si_code <= 0 || context == nullptr)
        return 0;
    const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return quintptr(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return quintptr(machine->uc_mcontext.pc);
#else
    (void)machine;
    return 0;
#endif
}

void onFatal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (FatalSignalHandler handler = told)
        handler(signal, faultAddress(info, context));
    errno = savedErrno;
    // The action was reset to the default on entry: a fault happens again on return and ends
    // the process; a sent signal is sent once more, and ends it once this handler returns.
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
}

// Copies text into a buffer of size bytes, cut to fit, ended by a zero byte.
template <std::size_t size>
void copyText(char (&to)[size], const char* text)
{
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i)
        to[i] = text[i];
    to[i] = '\0';
}

// The GNU build id among the image's notes, in lower-case hexadecimal, cut to fit; empty when
// it has none.
template <std::size_t size>
void buildIdOf(const dl_phdr_info* info, char (&hex)[size])
{
    static const char digits[] = "0123456789abcdef";
    hex[0] = '\0';
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
        const char* end = at + header.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const char* name = at + sizeof note;
            const char* desc = name + ((note.n_namesz + 3) & ~3u);
            const char* next = desc + ((note.n_descsz + 3) & ~3u);
            if (next > end)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                std::size_t written = 0;
                for (std::size_t k = 0; k < note.n_descsz && written + 2 < size; ++k) {
                    const auto byte = static_cast<unsigned char>(desc[k]);
                    hex[written++] = digits[byte >> 4];
                    hex[written++] = digits[byte & 0xf];
                }
                hex[written] = '\0';
                return;
            }
            at = next;
        }
    }
}

// The library's file name when it is one of the program's own, else null.
const char* ownLibraryName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return std::strncmp(name, "libzorv_", 8) == 0 ? name : nullptr;
}

int addOwnModule(dl_phdr_info* info, size_t, void* data)
{
    auto* found = static_cast<OwnModules*>(data);
    // The first object listed is the executable.
    const char* library = found->count == 0 ? "application" : ownLibraryName(info->dlpi_name);
    if (library == nullptr || found->count == OwnModules::most)
        return 0;
    OwnModule& module = found->modules[found->count];
    module.base = quintptr(info->dlpi_addr);
    module.begin = ~quintptr(0);
    module.end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const quintptr from = quintptr(info->dlpi_addr + header.p_vaddr);
        module.begin = qMin(module.begin, from);
        module.end = qMax(module.end, from + quintptr(header.p_memsz));
    }
    if (module.end == 0)
        module.begin = 0;
    copyText(module.name, library);
    buildIdOf(info, module.buildId);
    ++found->count;
    return 0;
}

} // namespace

const OwnModule* OwnModules::find(quintptr address) const
{
    for (int i = 0; i < count; ++i)
        if (modules[i].holds(address))
            return &modules[i];
    return nullptr;
}

OwnModules ownModules()
{
    OwnModules found;
    dl_iterate_phdr(addOwnModule, &found);
    return found;
}

quint64 utcFileTimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    constexpr quint64 from1601To1970 = 11644473600ull;
    return (quint64(now.tv_sec) + from1601To1970) * 10000000ull + quint64(now.tv_nsec) / 100u;
}

bool installFatalSignals(FatalSignalHandler handler)
{
    if (installed)
        return false;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    stackInstalled = ::sigaltstack(&stack, &stackBefore) == 0;
    told = handler;
    struct sigaction action{};
    action.sa_sigaction = onFatal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < fatalSignals.size(); ++i) {
        if (::sigaction(fatalSignals[i], &action, &before[i]) != 0) {
            for (size_t j = 0; j < i; ++j)
                ::sigaction(fatalSignals[j], &before[j], nullptr);
            if (stackInstalled)
                ::sigaltstack(&stackBefore, nullptr);
            stackInstalled = false;
            told = nullptr;
            return false;
        }
    }
    installed = true;
    return true;
}

void restoreFatalSignals()
{
    if (!installed)
        return;
    for (size_t i = 0; i < fatalSignals.size(); ++i)
        ::sigaction(fatalSignals[i], &before[i], nullptr);
    if (stackInstalled)
        ::sigaltstack(&stackBefore, nullptr);
    stackInstalled = false;
    told = nullptr;
    installed = false;
}

} // namespace zorv::platform
