#include "ui/live/stopped_lives.h"

#include <QStringList>

#include <algorithm>

namespace zorv::ui {

void StoppedLives::tell(const void* console, const QString& machine, std::int64_t seconds)
{
    const Said now = seconds >= 0 && !machine.isEmpty() ? Said{machine, seconds} : Said{};
    const Said before = said.value(console);
    if (now.machine == before.machine && now.seconds == before.seconds)
        return;
    QStringList touched;
    for (const QString& each : {before.machine, now.machine})
        if (!each.isEmpty() && !touched.contains(each))
            touched.append(each);
    QList<std::int64_t> was;
    for (const QString& each : std::as_const(touched))
        was.append(of(each));
    if (now.machine.isEmpty())
        said.remove(console);
    else
        said.insert(console, now);
    // Told for each machine whose word moved.
    for (qsizetype i = 0; i < touched.size(); ++i)
        if (of(touched.at(i)) != was.at(i))
            Q_EMIT changed(touched.at(i));
}

void StoppedLives::forget(const void* console)
{
    tell(console, QString(), -1);
}

std::int64_t StoppedLives::of(const QString& machine) const
{
    std::int64_t oldest = -1;
    for (const Said& one : said)
        if (one.machine == machine)
            oldest = std::max(oldest, one.seconds);
    return oldest;
}

} // namespace zorv::ui
