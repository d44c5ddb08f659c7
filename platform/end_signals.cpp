#include "platform/end_signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

constexpr std::array<int, 3> endSignals{SIGTERM, SIGINT, SIGHUP};

// What the handler writes into the pipe for the first signal: one write, well under the size
// the system writes whole. The sender's name is read as the signal is taken: by the time the
// loop turns the sender may have ended, or become another program.
struct Came {
    qint32 signal;
    qint32 process;
    qint64 user;
    char name[16]; // /proc/PID/comm: at most 15 bytes and its line feed; empty: not known
};

// Reads the sender's program name into `name`, with async-signal-safe calls only.
void readName(pid_t process, char (&name)[16])
{
    char path[32] = "/proc/";
    char digits[12];
    int count = 0;
    for (unsigned value = unsigned(process); value != 0 && count < int(sizeof digits); value /= 10)
        digits[count++] = char('0' + value % 10);
    std::size_t at = 6;
    while (count > 0)
        path[at++] = digits[--count];
    for (const char* tail = "/comm"; *tail != '\0'; ++tail)
        path[at++] = *tail;
    path[at] = '\0';
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    const ssize_t got = ::read(file, name, sizeof name - 1);
    ::close(file);
    std::size_t length = got > 0 ? std::size_t(got) : 0;
    while (length > 0 && (name[length - 1] == '\n' || name[length - 1] == '\0'))
        --length;
    name[length] = '\0';
}

// Made once and kept for the life of the process, so that a handler still running while the
// handlers are put back never writes into a descriptor that was closed and given to another
// file meanwhile.
int pipeRead = -1;
int pipeWrite = -1;
std::atomic<int> came{0};
std::atomic<void (*)(int)> forcedEndWords{nullptr};
// Armed by a second signal before its words: it ends the process by SIGKILL once they have had
// their time. Made with the handlers, as a handler may not make it.
timer_t forcedEndTimer{};
bool forcedEndTimerMade = false;
bool installed = false; // the handlers are in place
bool taken = false;     // an EndSignals tells of them
bool caught[endSignals.size()] = {};
struct sigaction before[endSignals.size()];

void onEndSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (came.fetch_add(1) == 0) {
        // Only a signal a process sent (kill, raise, sigqueue) names its sender.
        const bool sent = info != nullptr && (info->si_code == SI_USER || info->si_code == SI_TKILL
                                              || info->si_code == SI_QUEUE);
        Came told{signal, sent ? qint32(info->si_pid) : 0, sent ? qint64(info->si_uid) : -1, {}};
        if (sent && info->si_pid > 0)
            readName(info->si_pid, told.name);
        (void)!::write(pipeWrite, &told, sizeof told);
    } else {
        // Asked again: the system's own action, at once. The signal is blocked while this
        // handler runs, so the raise takes effect as it returns; the words before it have
        // their time and no more.
        struct sigaction fallback{};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        if (forcedEndTimerMade) {
            itimerspec after{};
            after.it_value.tv_sec = EndSignals::forcedEndWordsMs / 1000;
            after.it_value.tv_nsec = long(EndSignals::forcedEndWordsMs % 1000) * 1000000;
            ::timer_settime(forcedEndTimer, 0, &after, nullptr);
        }
        if (void (*words)(int) = forcedEndWords.load())
            words(signal);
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
    if (!forcedEndTimerMade) {
        sigevent kill{};
        kill.sigev_notify = SIGEV_SIGNAL;
        kill.sigev_signo = SIGKILL;
        forcedEndTimerMade = ::timer_create(CLOCK_MONOTONIC, &kill, &forcedEndTimer) == 0;
    }
    unsigned char left[64];
    while (::read(pipeRead, left, sizeof left) > 0) {
    }
    came.store(0);
    struct sigaction action{};
    action.sa_sigaction = onEndSignal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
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

void EndSignals::setForcedEndWords(void (*words)(int signal))
{
    forcedEndWords.store(words);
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
    // Only the first signal writes; a start box's EndSignals may have read it already.
    Came told{};
    bool any = false;
    Came more{};
    while (::read(pipeRead, &more, sizeof more) == ssize_t(sizeof more)) {
        if (!any)
            told = more;
        any = true;
    }
    if (any && told.signal != 0)
        Q_EMIT asked(told.signal, Sender{told.process, told.user, QString::fromLocal8Bit(told.name)});
}

} // namespace zorv::platform
