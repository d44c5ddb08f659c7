#include "platform/detached_process.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace zorv::platform {

namespace {

// Texts as the system takes them, made before the fork: nothing is allocated after it.
struct Texts {
    std::vector<QByteArray> bytes;
    std::vector<char*> pointers;

    explicit Texts(const QStringList& list)
    {
        for (const QString& one : list)
            bytes.push_back(QFile::encodeName(one));
        point();
    }
    explicit Texts(const QByteArrayList& list) : bytes(list.begin(), list.end()) { point(); }

private:
    void point()
    {
        for (QByteArray& one : bytes)
            pointers.push_back(one.data());
        pointers.push_back(nullptr);
    }
};

bool readWhole(int descriptor, void* into, size_t size)
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::read(descriptor, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace

qint64 startDetached(const QString& program, const QStringList& arguments, const QStringList& environment,
                     const QString& folder, const std::function<bool(qint64 pid)>& before, const StartFrom& from)
{
    QByteArrayList entries;
    for (const QString& one : environment)
        entries.append(QFile::encodeName(one));
    return startDetached(program, arguments, entries, folder, before, from);
}

qint64 startDetached(const QString& program, const QStringList& arguments, const QByteArrayList& environment,
                     const QString& folder, const std::function<bool(qint64 pid)>& before, const StartFrom& from)
{
    // The descriptors as the program gets them: those handed on from 3, the program's own file
    // after them (a script is read by its interpreter through it).
    std::vector<int> handed(from.handed.begin(), from.handed.end());
    if (from.program >= 0)
        handed.push_back(from.program);
    const int programAs = from.program >= 0 ? 3 + int(handed.size()) - 1 : -1;
    std::vector<int> lifted(handed.size(), -1);
    const QByteArray path = QFile::encodeName(program);
    const QByteArray where = QFile::encodeName(folder);
    Texts argv(QStringList{program} + arguments);
    Texts envp(environment);
    int ids[2];
    int failed[2];
    int go[2];
    if (::pipe2(ids, O_CLOEXEC) != 0)
        return 0;
    if (::pipe2(failed, O_CLOEXEC) != 0) {
        ::close(ids[0]);
        ::close(ids[1]);
        return 0;
    }
    if (::pipe2(go, O_CLOEXEC) != 0) {
        for (int end : {ids[0], ids[1], failed[0], failed[1]})
            ::close(end);
        return 0;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t started = ::fork();
        if (started == 0) {
            ::close(go[1]);
            char word = 0;
            while (::read(go[0], &word, 1) < 0 && errno == EINTR) {
            }
            if (word != 'r')
                ::_exit(1);
            if (!where.isEmpty() && ::chdir(where.constData()) != 0)
                ::_exit(127);
            // Lifted out of the way first, so that laying one at its number closes no other, and
            // the failure pipe with them.
            int failure = failed[1];
            if (!handed.empty() && (failure = ::fcntl(failed[1], F_DUPFD_CLOEXEC, 3 + int(handed.size()))) < 0)
                ::_exit(127);
            for (size_t at = 0; at < handed.size(); ++at)
                if ((lifted[at] = ::fcntl(handed[at], F_DUPFD_CLOEXEC, 3 + int(handed.size()))) < 0)
                    ::_exit(127);
            for (size_t at = 0; at < lifted.size(); ++at)
                if (::dup2(lifted[at], 3 + int(at)) < 0)
                    ::_exit(127);
            // Nothing else of this process passes on: no lock, socket or file it holds.
            ::close_range(3 + unsigned(handed.size()), ~0U, CLOSE_RANGE_CLOEXEC);
            if (programAs >= 0)
                ::syscall(SYS_execveat, programAs, "", argv.pointers.data(), envp.pointers.data(), AT_EMPTY_PATH);
            else
                ::execve(path.constData(), argv.pointers.data(), envp.pointers.data());
            const int error = errno;
            (void)!::write(failure, &error, sizeof error);
            ::_exit(127);
        }
        const qint64 id = started;
        (void)!::write(ids[1], &id, sizeof id);
        ::_exit(started > 0 ? 0 : 1);
    }
    ::close(ids[1]);
    ::close(failed[1]);
    ::close(go[0]);
    qint64 id = 0;
    if (middle > 0) {
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        if (!readWhole(ids[0], &id, sizeof id))
            id = 0;
        // The program runs once the caller knows the process; closing unsaid ends it.
        const char word = 'r';
        if (id > 0 && (!before || before(id)))
            (void)!::write(go[1], &word, 1);
        else
            id = 0;
        ::close(go[1]);
        // The failure pipe closes without a word when the program was run.
        int error = 0;
        if (id > 0 && readWhole(failed[0], &error, sizeof error))
            id = 0;
    } else {
        ::close(go[1]);
    }
    ::close(ids[0]);
    ::close(failed[0]);
    return id;
}

std::optional<quint64> processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold anything; the fields go on after its last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the line, the 20th after the name.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

QString processName(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.read(64)).trimmed();
}

int processEndDescriptor(qint64 pid)
{
    if (pid <= 0)
        return -1;
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

} // namespace zorv::platform
