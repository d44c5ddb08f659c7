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

int firstImage(dl_phdr_info* info, size_t, void* data)
{
    auto* range = static_cast<ImageRange*>(data);
    range->base = quintptr(info->dlpi_addr);
    range->begin = ~quintptr(0);
    range->end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const quintptr from = quintptr(info->dlpi_addr + header.p_vaddr);
        range->begin = qMin(range->begin, from);
        range->end = qMax(range->end, from + quintptr(header.p_memsz));
    }
    if (range->end == 0)
        range->begin = 0;
    return 1; // the first object listed is the executable
}

int firstBuildId(dl_phdr_info* info, size_t, void* data)
{
    auto* id = static_cast<QByteArray*>(data);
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
                *id = QByteArray(desc, int(note.n_descsz)).toHex();
                return 1;
            }
            at = next;
        }
    }
    return 1;
}

} // namespace

ImageRange ownImage()
{
    ImageRange range;
    dl_iterate_phdr(firstImage, &range);
    return range;
}

QByteArray ownBuildId()
{
    QByteArray id;
    dl_iterate_phdr(firstBuildId, &id);
    return id;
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
