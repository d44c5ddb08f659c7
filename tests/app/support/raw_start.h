#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

// A program started by fork and execve from its arguments' very bytes (QProcess would take them
// as text), its output into a file, and as a launcher may start it: with its standard descriptors
// closed. Traced, it counts the program's starts of a program (its execs) and reads its name as
// it ends, as only ptrace sees them.
class RawStart {
public:
    struct Options {
        // Descriptors 0, 1 and 2 closed in the child before it starts the program.
        bool closedStandardDescriptors = false;
        // Followed with ptrace: execs counted, the name read at the end.
        bool traced = false;
        // Entries after the environment's, byte for byte and in this order: a name given twice,
        // as a QProcessEnvironment cannot hold it, included.
        QList<QByteArray> alsoInEnvironment = {};
    };

    // Starts arguments[0] with these arguments and that environment; stdout and stderr go to
    // the file at outputPath (unless closed).
    RawStart(const QList<QByteArray>& arguments, const QProcessEnvironment& environment, Options options,
             const QString& outputPath);
    // Kills the process when it still runs.
    ~RawStart();
    RawStart(const RawStart&) = delete;
    RawStart& operator=(const RawStart&) = delete;

    pid_t pid() const { return child; }
    bool started() const { return child > 0; }

    // Follows the process until it ends or ms have passed: its exit code (-1 when a signal ended
    // it), nothing when it still runs.
    std::optional<int> waitForEnd(int ms);
    // Follows the process until the kernel has started its program or refused to (traced
    // only): whether it started it, within ms.
    bool waitForItsStart(int ms);
    // How many times the process started that file (traced only): its execs of it, the first
    // start's included, by the file the kernel started (as /proc/PID/exe names it).
    int startsOf(const QString& file) const;
    // Its name (/proc/PID/comm, no newline) as its main thread ended (traced only).
    QByteArray nameAtTheEnd() const { return endName; }

private:
    bool step(int& status, bool& ended);
    // Takes the process's changes until reached() holds, it ended or ms passed.
    void follow(int ms, const std::function<bool()>& reached);

    pid_t child = -1;
    bool traced = false;
    bool ended = false;
    int code = -1;
    QStringList filesStarted;
    QByteArray endName;
};
