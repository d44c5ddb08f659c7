#include "app/watch_minute.h"

namespace zorv::ui {

core::LocalWall::Own ownPacesOf(const QProcessEnvironment& environment)
{
    core::LocalWall::Own own;
    bool read = false;
    const qint64 minute = environment.value(QStringLiteral("ZORV_WATCH_MINUTE_MS")).toLongLong(&read);
    if (read && minute >= 100 && minute <= 60000) {
        own.watch.minute = minute;
        own.watch.roundEvery = int(minute / 4);
    }
    return own;
}

} // namespace zorv::ui
