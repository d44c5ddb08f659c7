// The words in which the alerts view speaks of states, screen watches and times.
#include "ui/alerts/alerts_view.h"

#include <QLocale>

namespace zorv::ui {

QString AlertsView::stateText(const QString& state)
{
    if (state == QLatin1String("online"))
        return tr("Recovered");
    if (state == QLatin1String("offline"))
        return tr("Offline");
    if (state == QLatin1String("no_signal"))
        return tr("No video signal / powered off");
    if (state == QLatin1String("auth"))
        return tr("Login rejected");
    if (state == QLatin1String("busy"))
        return tr("In use elsewhere");
    if (state == QLatin1String("health-warning"))
        return tr("Server health warning");
    if (state == QLatin1String("health-critical"))
        return tr("Server health critical");
    return tr("Device problem");
}

QString AlertsView::screenText(const QString& watch, bool back, int minutes)
{
    const QString lasting = minutes == 1 ? tr("1 minute") : tr("%1 minutes").arg(minutes);
    if (watch == QLatin1String("no_signal")) {
        if (back)
            return tr("Back to normal: a picture again");
        return minutes <= 0 ? tr("No signal") : tr("No signal for %1").arg(lasting);
    }
    if (back)
        return tr("Back to normal: the screen changes again");
    return minutes <= 0 ? tr("Screen unchanged") : tr("Screen unchanged for %1").arg(lasting);
}

QString AlertsView::timeText(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

} // namespace zorv::ui
