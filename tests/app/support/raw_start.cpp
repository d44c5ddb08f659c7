#include "raw_start.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<char*> pointersTo(QList<QByteArray>& texts)
{
    std::vector<char*> pointers;
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

RawStart::RawStart(const QList<QByteArray>& arguments, const QProcessEnvironment& environment, Options options,
                   const QString& outputPath)
    : traced(options.traced)
{
    // Everything the child needs is made before the fork: after it only plain system calls.
    QList<QByteArray> words = arguments;
    QList<QByteArray> entries;
    for (const QString& name : environment.keys())
        entries << (name + u'=' + environment.value(name)).toLocal8Bit();
    entries << options.alsoInEnvironment;
    const std::vector<char*> argv = pointersTo(words);
    const std::vector<char*> envp = pointersTo(entries);
    const int output = ::open(QFile::encodeName(outputPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0 || words.isEmpty()) {
        ::close(output);
        ::close(input);
        return;
    }
    const bool closed = options.closedStandardDescriptors;
    child = ::fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            ::signal(signal, SIG_DFL);
        if (closed) {
            ::close(0);
            ::close(1);
            ::close(2);
        } else {
            ::dup2(input, 0);
            ::dup2(output, 1);
            ::dup2(output, 2);
        }
        if (traced) {
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::raise(SIGSTOP);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output);
    ::close(input);
    if (child < 0 || !traced)
        return;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        ended = true;
        return;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
}

RawStart::~RawStart()
{
    if (child <= 0 || ended)
        return;
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, __WALL) == child && !WIFEXITED(status) && !WIFSIGNALED(status))
        ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
}

int RawStart::startsOf(const QString& file) const
{
    return int(filesStarted.count(QFileInfo(file).canonicalFilePath()));
}

// One change of the process, when there is one: false when there was none to take.
bool RawStart::step(int& status, bool& done)
{
    const pid_t changed = ::waitpid(child, &status, WNOHANG | __WALL);
    if (changed != child)
        return false;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        done = true;
        return true;
    }
    if (!WIFSTOPPED(status))
        return true;
    int deliver = 0;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXEC) {
        filesStarted << QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child));
    } else if (event == PTRACE_EVENT_EXIT) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(child));
        if (name.open(QIODevice::ReadOnly))
            endName = name.readAll().trimmed();
    } else if (event == 0) {
        deliver = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    return true;
}

void RawStart::follow(int ms, const std::function<bool()>& reached)
{
    if (child <= 0)
        return;
    const QDeadlineTimer deadline(ms);
    int status = 0;
    while (!ended && !reached()) {
        bool done = false;
        if (!step(status, done)) {
            if (deadline.hasExpired())
                return;
            QThread::msleep(2);
        } else if (done) {
            ended = true;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
}

bool RawStart::waitForItsStart(int ms)
{
    follow(ms, [this] { return !filesStarted.isEmpty(); });
    return !filesStarted.isEmpty();
}

std::optional<int> RawStart::waitForEnd(int ms)
{
    follow(ms, [] { return false; });
    return ended && child > 0 ? std::optional<int>(code) : std::nullopt;
}
