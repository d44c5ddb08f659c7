#include "app/package_environment.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

#include <unistd.h>

extern char** environ;

namespace zorv::ui {

namespace {

bool loadsSomething(const QByteArray& name)
{
    for (const char* start : {"QT_", "QML", "QSG_", "ZORV_", "QV4_"})
        if (name.size() >= qsizetype(qstrlen(start)) && qstrnicmp(name.constData(), start, qstrlen(start)) == 0)
            return true;
    return false;
}

} // namespace

void cleanPackageEnvironment()
{
    // The names first: removing one changes the list being walked.
    QByteArrayList names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray line(*entry);
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = equals < 0 ? line : line.first(equals);
        if (loadsSomething(name))
            names.append(name);
    }
    for (const QByteArray& name : names)
        qunsetenv(name.constData());
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    // The folders where the system's own utilities are found, as the C library names them.
    const size_t length = ::confstr(_CS_PATH, nullptr, 0);
    if (length > 1) {
        QByteArray path(qsizetype(length), '\0');
        ::confstr(_CS_PATH, path.data(), length);
        path.truncate(qsizetype(length) - 1);
        qputenv("PATH", path);
    }
}

} // namespace zorv::ui
