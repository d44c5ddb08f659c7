#include "platform/end_signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

constexpr std::array<int, 3> endSignals{SIGTERM, SIGINT, SIGHUP};

// Made once and kept for the life of the process, so that a handler still running while the
// handlers are put back never writes into a descriptor that was closed and given to another
// file meanwhile.
int pipeRead = -1;
int pipeWrite = -1;
std::atomic<int> came{0};
bool installed = false; // the handlers are in place
bool taken = false;     // an EndSignals tells of them
bool caught[endSignals.size()] = {};
struct sigaction before[endSignals.size()];

void onEndSignal(int signal)
{
    const int savedErrno = errno;
    if (came.fetch_add(1) == 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        (void)!::write(pipeWrite, &number, 1);
    } else {
        // Asked again: the system's own action, at once. The signal is blocked while this
        // handler runs, so the raise takes effect as it returns.
        struct sigaction fallback{};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

bool ignoredFromStart(int signal)
{
    struct sigaction now{};
    return ::sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

// Puts the handlers in place, once until they are put back; false when the system refused.
bool catchThem()
{
    if (installed)
        return true;
    if (pipeRead < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        pipeRead = ends[0];
        pipeWrite = ends[1];
    }
    unsigned char left[16];
    while (::read(pipeRead, left, sizeof left) > 0) {
    }
    came.store(0);
    struct sigaction action{};
    action.sa_handler = onEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < endSignals.size(); ++i)
        caught[i] = !ignoredFromStart(endSignals[i]) && ::sigaction(endSignals[i], &action, &before[i]) == 0;
    installed = true;
    return true;
}

} // namespace

void EndSignals::catchFromNow()
{
    (void)catchThem();
}

EndSignals::EndSignals(QObject* parent) : QObject(parent)
{
    if (taken || !catchThem())
        return;
    taken = true;
    // A signal that came before is told on the first turn of the loop: its byte waits in the pipe.
    notifier = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
}

EndSignals::~EndSignals()
{
    if (notifier == nullptr)
        return;
    for (std::size_t i = 0; i < endSignals.size(); ++i)
        if (caught[i])
            ::sigaction(endSignals[i], &before[i], nullptr);
    installed = false;
    taken = false;
}

void EndSignals::readPipe()
{
    unsigned char numbers[16];
    int first = 0;
    ssize_t got;
    while ((got = ::read(pipeRead, numbers, sizeof numbers)) > 0)
        if (first == 0)
            first = numbers[0];
    if (first != 0)
        Q_EMIT asked(first);
}

} // namespace zorv::platform
