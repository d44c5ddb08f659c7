#include "ui/details/details_texts.h"

#include "core/server/history_answers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zorv::ui {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("zorv::ui::DetailsView", text);
}

// A number with one decimal where it has a fraction, else whole.
QString oneDecimalOrWhole(double value)
{
    const double tenths = std::round(value * 10) / 10;
    return QString::number(tenths, 'f', tenths == std::floor(tenths) ? 0 : 1);
}

QString minutesText(std::optional<int> minutes)
{
    if (!minutes)
        return {};
    if (*minutes == 1)
        return tr("1 minute");
    return tr("%1 minutes").arg(*minutes);
}

QString keyboardAndMouse(const core::DeviceActivity::Entry& entry)
{
    if (entry.on.value_or(false))
        return entry.from.isEmpty() ? tr("Keyboard and mouse taken")
                                    : tr("Keyboard and mouse taken over from %1").arg(entry.from);
    if (entry.why == u"taken")
        return entry.by.isEmpty() ? tr("Keyboard and mouse taken over")
                                  : tr("Keyboard and mouse taken over by %1").arg(entry.by);
    if (entry.why.isEmpty() || entry.why == u"closed" || entry.why == u"idle")
        return tr("Keyboard and mouse given back");
    return tr("Keyboard and mouse taken away");
}

QString entryAlertText(const core::DeviceActivity::Entry& entry)
{
    return alertText(entry.watch, entry.text, entry.minutes, entry.back, entry.state, entry.was);
}

QString whatWasDone(const core::DeviceActivity::Entry& entry)
{
    const QString named = entry.name.isEmpty() ? entry.action : entry.name;
    if (entry.event == u"action")
        return named;
    if (entry.event == u"action_failed")
        return tr("%1 failed").arg(named);
    if (entry.event == u"alert")
        return tr("Alert: %1").arg(entryAlertText(entry));
    if (entry.event == u"live_control")
        return keyboardAndMouse(entry);
    QString word = entry.event;
    return word.replace(u'_', u' ');
}

} // namespace

QString localDateTime(double seconds)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toLocalTime();
    return QLocale().toString(at, QLocale::ShortFormat);
}

QString shareText(double share)
{
    const double percent = share >= 1 ? 100 : std::min(share * 100, 99.9);
    return oneDecimalOrWhole(percent) + QStringLiteral(" %");
}

QString watchedText(double seconds)
{
    if (seconds < 60)
        return tr("%1 s").arg(qint64(std::round(seconds)));
    if (seconds < 3600)
        return tr("%1 min").arg(qint64(std::round(seconds / 60)));
    return tr("%1 h").arg(QString::number(seconds / 3600, 'f', 1));
}

QString stateWord(const QString& code)
{
    static const QHash<QString, QString> words = [] {
        return QHash<QString, QString>{
            {QStringLiteral("connecting"), tr("Connecting…")}, {QStringLiteral("online"), tr("Online")},
            {QStringLiteral("no_signal"), tr("No signal")},    {QStringLiteral("offline"), tr("Offline")},
            {QStringLiteral("auth"), tr("Login failed")},      {QStringLiteral("error"), tr("Problem")},
            {QStringLiteral("busy"), tr("In use elsewhere")},
        };
    }();
    return words.value(code, code);
}

QString alertText(const QString& watch, const QString& detail, std::optional<int> minutes, bool back,
                  const QString& state, const QString& was)
{
    if (watch.isEmpty())
        return tr("%1 to %2").arg(stateWord(was), stateWord(state));
    const QString lasted = minutesText(minutes);
    if (watch == u"no_signal") {
        if (back)
            return tr("Back to normal: a picture again");
        return lasted.isEmpty() ? tr("No signal") : tr("No signal for %1").arg(lasted);
    }
    if (watch == u"unchanged") {
        if (back)
            return tr("Back to normal: the screen changes again");
        return lasted.isEmpty() ? tr("Screen unchanged") : tr("Screen unchanged for %1").arg(lasted);
    }
    return detail.isEmpty() ? watch : watch + QStringLiteral(" · ") + detail;
}

QVariantMap summaryShown(const core::HistorySummary& summary)
{
    const auto seen = [](std::optional<double> at) { return at ? localDateTime(*at) : tr("never"); };
    return {
        {QStringLiteral("known"), summary.share.has_value()},
        {QStringLiteral("online"), summary.share ? shareText(*summary.share) : QString()},
        {QStringLiteral("watched"), tr("%1 watched this week").arg(watchedText(summary.watched))},
        {QStringLiteral("lastSeen"), seen(summary.lastSeen)},
        {QStringLiteral("firstSeen"), seen(summary.firstSeen)},
        {QStringLiteral("since"), localDateTime(summary.since)},
        {QStringLiteral("until"), localDateTime(summary.until)},
        {QStringLiteral("changes"), summary.changes},
        {QStringLiteral("events"), summary.events},
    };
}

ActivityShown activityShown(const core::DeviceActivity& activity, bool own, bool watchable)
{
    ActivityShown shown;
    for (const core::DeviceActivity::Entry& entry : activity.entries) {
        if (entry.event == u"live_opened" || entry.event == u"live_closed")
            continue;
        const bool picture = entry.event == u"alert" && !entry.picture.isEmpty();
        const qint64 row = shown.activity.size();
        shown.activity.append(QVariantMap{
            {QStringLiteral("when"), localDateTime(entry.time)},
            {QStringLiteral("user"), entry.user.isEmpty() ? QStringLiteral("Zorv") : entry.user},
            {QStringLiteral("what"), whatWasDone(entry)},
            {QStringLiteral("picture"), picture},
            {QStringLiteral("row"), row},
        });
        if (picture)
            shown.pictures.append(PictureReference{entry.picture, entryAlertText(entry),
                                   entry.pictureAt ? localDateTime(*entry.pictureAt) : QString()});
        else
            shown.pictures.append(PictureReference{});
    }
    if (own) {
        if (shown.activity.isEmpty())
            shown.note = watchable ? tr("No screen alerts of it yet. Its screen watches are set in its Edit box.")
                                   : tr("No screen alerts: screen watches are kept for KVMs and VNC servers, not "
                                        "for this machine.");
        return shown;
    }
    QStringList notes;
    if (activity.more)
        notes << tr("More activity is available on the server.");
    if (activity.missing > 0)
        notes << tr("The server reports %1 activity entries could not be recorded.").arg(activity.missing);
    if (shown.activity.isEmpty())
        notes << (activity.entries.isEmpty() ? tr("Nothing done to it in the activity log yet")
                                             : tr("Only live views in the latest activity entries"));
    shown.note = notes.join(u' ');
    return shown;
}

GraphsShown graphsShown(const core::HistorySamples& samples)
{
    using Series = core::HistorySamples::Series;
    static const QString units[] = {QStringLiteral("C"), QStringLiteral("RPM"), QStringLiteral("%"),
                                    QStringLiteral("W")};
    GraphsShown shown;
    bool partly = false;
    for (const QString& unit : units) {
        QList<const Series*> kept;
        for (const Series& series : samples.series)
            if (series.unit == unit && !series.points.isEmpty())
                kept.append(&series);
        if (kept.isEmpty())
            continue;
        std::stable_sort(kept.begin(), kept.end(), [](const Series* a, const Series* b) {
            return a->points.last().value > b->points.last().value;
        });
        if (kept.size() > 8) {
            kept.resize(8);
            partly = true;
        }
        double low = kept.first()->points.first().low;
        double high = kept.first()->points.first().high;
        QVariantList lines;
        for (const Series* series : kept) {
            QVariantList points;
            points.reserve(series->points.size());
            for (const core::HistorySamples::Point& point : series->points) {
                low = std::min(low, point.low);
                high = std::max(high, point.high);
                points.append(QVariant(QVariantList{point.time, point.value, point.low, point.high}));
            }
            lines.append(QVariantMap{
                {QStringLiteral("name"), series->sensor},
                {QStringLiteral("points"), points},
                {QStringLiteral("latest"), QString::number(series->points.last().value, 'f', 1)},
            });
        }
        const QString title = unit == u"C" ? tr("Temperature") : unit == u"W" ? tr("Power") : tr("Fans");
        shown.graphs.append(QVariantMap{
            {QStringLiteral("title"), title},
            {QStringLiteral("unit"), unit == u"C" ? QStringLiteral("°C") : unit},
            {QStringLiteral("since"), samples.since},
            {QStringLiteral("until"), samples.until},
            {QStringLiteral("low"), low},
            {QStringLiteral("high"), high},
            {QStringLiteral("lines"), lines},
        });
    }
    for (const Series& series : samples.series)
        if (std::find(std::begin(units), std::end(units), series.unit) == std::end(units))
            partly = true;
    if (partly)
        shown.note = tr("Some sensor history is not shown. Up to eight sensors of each supported unit are displayed.");
    return shown;
}

} // namespace zorv::ui
