#pragma once

#include <QByteArrayList>
#include <QString>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace zorv::platform {

// Starts the program with exactly these arguments (never through a shell) and this environment
// ("NAME=value" each, given to it byte for byte), in the folder, in a session of its own and as no child of this process:
// it lives on when this process ends. The new process waits before it runs the program until
// `before` (when given) has been told its id: false from it ends the process unrun. Gives the
// process id, or 0 when the program did not run.
//
// `from` may name the program by an open descriptor of its file: that file is run whatever its
// name names by then (the name is the program's own first argument only). The `from.handed`
// descriptors pass on as 3, 4, … in their order, and after them the program's own descriptor
// (an interpreter reads a script through it); nothing else does.
struct StartFrom {
    int program = -1;
    QList<int> handed;
};
qint64 startDetached(const QString& program, const QStringList& arguments, const QByteArrayList& environment,
                     const QString& folder, const std::function<bool(qint64 pid)>& before = {},
                     const StartFrom& from = {});
// The same with the environment's entries as text.
qint64 startDetached(const QString& program, const QStringList& arguments, const QStringList& environment,
                     const QString& folder, const std::function<bool(qint64 pid)>& before = {},
                     const StartFrom& from = {});

// When the process of that id started, in the system's clock ticks since boot; nothing when no
// such process is there. With the id it names one process, never a later one of the same id.
std::optional<quint64> processStartTime(qint64 pid);

// The name the process of that id runs under, as the system keeps it (its program's file name,
// cut to 15 bytes); empty when no such process is there.
QString processName(qint64 pid);

// A descriptor that becomes readable once the process of that id has ended (a pidfd); the
// caller closes it. -1 when the process is gone or the system offers none.
int processEndDescriptor(qint64 pid);

} // namespace zorv::platform
