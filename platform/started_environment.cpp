#include "platform/started_environment.h"

#include <QList>

#include <unistd.h>

extern char** environ;

namespace zorv::platform {

namespace {

struct Kept {
    bool kept = false;
    QByteArrayList entries;
    QProcessEnvironment process;
};

Kept& kept()
{
    static Kept one;
    return one;
}

QByteArray nameOf(const QByteArray& entry)
{
    const qsizetype equals = entry.indexOf('=');
    return equals < 0 ? entry : entry.first(equals);
}

QByteArrayList environmentNow(const QList<QByteArray>& leftOut)
{
    QByteArrayList entries;
    for (char** entry = environ; entry && *entry; ++entry)
        if (const QByteArray one(*entry); !leftOut.contains(nameOf(one)))
            entries.append(one);
    return entries;
}

} // namespace

void keepStartingEnvironment(std::initializer_list<const char*> own)
{
    Kept& it = kept();
    if (it.kept)
        return;
    QList<QByteArray> names;
    for (const char* name : own)
        names.append(QByteArray(name));
    it.entries = environmentNow(names);
    // Qt's own reading keeps the bytes of each value as they are.
    it.process = QProcessEnvironment::systemEnvironment();
    for (const QByteArray& name : std::as_const(names))
        it.process.remove(QString::fromLocal8Bit(name));
    it.kept = true;
}

QByteArrayList startingEnvironment()
{
    const Kept& it = kept();
    return it.kept ? it.entries : environmentNow({});
}

QProcessEnvironment startingProcessEnvironment()
{
    const Kept& it = kept();
    return it.kept ? it.process : QProcessEnvironment::systemEnvironment();
}

} // namespace zorv::platform
