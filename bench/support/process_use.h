// What processes use while a benchmark runs: the CPU time of another process, of this one and of
// the calling thread, and how much the benchmark's own grows while it carries something (its
// resident size, and the largest growth of it sampled every 20 ms on the event loop).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace zorv::bench {

// The user and system time of another process of ours in milliseconds, from /proc; 0 when it
// is gone.
inline double processCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The command's name may hold spaces: the fields are counted after its closing parenthesis.
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The user and system time this process has used, in microseconds.
inline qint64 ownCpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// The user and system time the calling thread has used, in microseconds.
inline qint64 threadCpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// The resident size of this process in KiB; 0 when /proc does not say.
inline qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Notes the largest growth of the resident size over its size at the start while it lives.
struct Growth {
    qint64 base = residentKiB();
    qint64 most = 0;
    QTimer sampler;
    Growth()
    {
        sampler.setInterval(20);
        QObject::connect(&sampler, &QTimer::timeout, [this] { most = std::max(most, residentKiB() - base); });
        sampler.start();
    }
};

} // namespace zorv::bench
