#include "support/demo_run.h"

#include "support/program_rig.h"
#include "tests/build_paths.h"

#include <QFile>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

// The parent's id of a process, from /proc; 0 when it is gone.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid ...": the name may hold spaces and brackets, the last ')' ends it.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return after.size() > 1 ? after[1].toLongLong() : 0;
}

// The copy of the program file that descends from that process, or nothing yet.
std::optional<qint64> programBelow(qint64 ancestor)
{
    for (const qint64 pid : ProgramRig::runningFile(zorv::test::programPath()))
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up))
            if (up == ancestor)
                return pid;
    return std::nullopt;
}

} // namespace

DemoRun::~DemoRun()
{
    if (demo.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(demo.processId()), SIGTERM);
    if (!demo.waitForFinished(20000)) {
        ::kill(-pid_t(demo.processId()), SIGKILL);
        demo.waitForFinished();
    }
}

bool DemoRun::start(const QProcessEnvironment& environment)
{
    demo.setProcessEnvironment(environment);
    demo.setChildProcessModifier([] {
        ::setpgid(0, 0);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
    });
    demo.start(QStringLiteral("bash"), {zorv::test::sourcePath(u"/tools/demo"), zorv::test::programPath()});
    return demo.waitForStarted();
}

std::optional<qint64> DemoRun::waitForProgram(int ms)
{
    const QDeadlineTimer limit(ms);
    std::optional<qint64> program;
    while (!(program = programBelow(demo.processId())) && running() && !limit.hasExpired())
        demo.waitForFinished(50);
    return program;
}

QString DemoRun::sessionBusOf(qint64 program)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(program));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    static const QByteArray name("DBUS_SESSION_BUS_ADDRESS=");
    for (const QByteArray& entry : environ.readAll().split('\0'))
        if (entry.startsWith(name))
            return QString::fromLocal8Bit(entry.mid(name.size()));
    return {};
}

QByteArray DemoRun::errors()
{
    err += demo.readAllStandardError();
    return err;
}

QByteArray DemoRun::said()
{
    out += demo.readAllStandardOutput();
    return out;
}
