#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace zorv::test {

// Threads of this process whose name begins so (the system keeps 15 characters of a name).
inline int threadsNamed(const QByteArray& name)
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(name))
            ++count;
    }
    return count;
}

} // namespace zorv::test
