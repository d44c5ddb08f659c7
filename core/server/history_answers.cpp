#include "core/server/history_answers.h"

#include "core/json/json_value.h"
#include "core/server/server_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace zorv::core {

namespace {

constexpr double latest = 1e11;
constexpr double farthest = 1e12;

// The first refusal ends the reading: every rule answers whether its value keeps it.
struct Fields {
    const QJsonObject& object;

    std::optional<double> numberIn(QStringView key, double low, double high) const
    {
        const QJsonValue value = object.value(key);
        if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < low || value.toDouble() > high)
            return std::nullopt;
        return value.toDouble();
    }
    std::optional<int> count(QStringView key) const
    {
        const std::optional<double> number = numberIn(key, 0, 2147483647.0);
        if (!number || std::trunc(*number) != *number)
            return std::nullopt;
        return int(*number);
    }
    // Nothing when refused; an empty optional inside for null.
    std::optional<std::optional<double>> numberOrNull(QStringView key, double most) const
    {
        const QJsonValue value = object.value(key);
        if (value.isNull())
            return std::optional<double>();
        const std::optional<double> number = numberIn(key, 0, most);
        if (!number)
            return std::nullopt;
        return std::optional<double>(*number);
    }
    std::optional<QString> text(QStringView key, int most, bool required) const
    {
        const QJsonValue value = object.value(key);
        if (value.isNull() || value.isUndefined())
            return required ? std::nullopt : std::optional<QString>(QString());
        if (!value.isString() || value.toString().size() > most || (required && value.toString().isEmpty()))
            return std::nullopt;
        return value.toString();
    }
    bool window(double& since, double& until) const
    {
        const std::optional<double> start = numberIn(u"since", 0, latest);
        const std::optional<double> end = start ? numberIn(u"until", *start, latest) : std::nullopt;
        if (!end)
            return false;
        since = *start;
        until = *end;
        return true;
    }
};

std::optional<QJsonObject> answerObject(const QByteArray& body)
{
    if (body.size() > answerLimit || !json::utf8Length(body))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// The alert fields of an activity entry; false when one breaks its rule.
bool readAlertFields(const QJsonObject& object, DeviceActivity::Entry& entry)
{
    const Fields fields{object};
    const std::optional<QString> watch = fields.text(u"watch", 32, false);
    const std::optional<QString> picture = fields.text(u"picture", 32, false);
    if (!watch || !picture)
        return false;
    entry.watch = *watch;
    entry.picture = isPictureNumber(*picture) ? *picture : QString();
    const QJsonValue minutes = object.value(u"minutes");
    if (!minutes.isNull() && !minutes.isUndefined()) {
        const std::optional<double> number = fields.numberIn(u"minutes", 0, 1000000);
        if (!number || std::trunc(*number) != *number)
            return false;
        entry.minutes = int(*number);
    }
    const QJsonValue back = object.value(u"back");
    if (!back.isNull() && !back.isUndefined()) {
        if (!back.isBool())
            return false;
        entry.back = back.toBool();
    }
    const QJsonValue at = object.value(u"picture_at");
    if (!at.isNull() && !at.isUndefined()) {
        const std::optional<double> number = fields.numberIn(u"picture_at", 0, latest);
        if (!number)
            return false;
        if (!entry.picture.isEmpty())
            entry.pictureAt = *number;
    }
    return true;
}

std::optional<DeviceActivity::Entry> entryOf(const QJsonObject& object)
{
    const Fields fields{object};
    DeviceActivity::Entry entry;
    const std::optional<double> time = fields.numberIn(u"time", 0, latest);
    if (!time)
        return std::nullopt;
    entry.time = *time;
    const struct {
        QStringView key;
        int most;
        bool required;
        QString DeviceActivity::Entry::*field;
    } texts[] = {
        {u"user", 256, false, &DeviceActivity::Entry::user},     {u"event", 100, true, &DeviceActivity::Entry::event},
        {u"name", 1024, false, &DeviceActivity::Entry::name},    {u"action", 256, false, &DeviceActivity::Entry::action},
        {u"state", 100, false, &DeviceActivity::Entry::state},   {u"was", 100, false, &DeviceActivity::Entry::was},
        {u"from", 256, false, &DeviceActivity::Entry::from},     {u"by", 256, false, &DeviceActivity::Entry::by},
        {u"why", 100, false, &DeviceActivity::Entry::why},
    };
    for (const auto& text : texts) {
        const std::optional<QString> read = fields.text(text.key, text.most, text.required);
        if (!read)
            return std::nullopt;
        entry.*text.field = *read;
    }
    if (object.contains(u"on")) {
        if (!object.value(u"on").isBool())
            return std::nullopt;
        entry.on = object.value(u"on").toBool();
    }
    if (!readAlertFields(object, entry))
        return std::nullopt;
    for (const QStringView key : {QStringView(u"error"), QStringView(u"note")}) {
        const QJsonValue said = object.value(key);
        if (entry.text.isEmpty() && said.isString())
            entry.text = said.toString().left(600).simplified();
    }
    return entry;
}

} // namespace

bool isPictureNumber(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("\\A[0-9]{1,16}\\z"));
    return form.match(text).hasMatch();
}

base::Result<DeviceActivity> readDeviceActivity(const QByteArray& body)
{
    const std::optional<QJsonObject> object = answerObject(body);
    if (!object)
        return badAnswer();
    const QJsonValue entries = object->value(u"entries");
    const QJsonValue more = object->value(u"more");
    const QJsonValue missing = object->value(u"missing");
    if (!entries.isArray() || !more.isBool() || !(missing.isNull() || missing.isObject())
        || entries.toArray().size() > 100)
        return badAnswer();
    DeviceActivity activity;
    activity.more = more.toBool();
    if (missing.isObject()) {
        const QJsonObject said = missing.toObject();
        const Fields fields{said};
        const std::optional<int> count = fields.count(u"count");
        if (!count || !fields.numberIn(u"since", 0, latest) || !fields.text(u"why", 1024, true))
            return badAnswer();
        activity.missing = *count;
    }
    for (const QJsonValue& entry : entries.toArray()) {
        std::optional<DeviceActivity::Entry> read = entry.isObject() ? entryOf(entry.toObject()) : std::nullopt;
        if (!read)
            return badAnswer();
        activity.entries.append(*std::move(read));
    }
    return activity;
}

base::Result<HistorySummary> readHistorySummary(const QByteArray& body)
{
    const std::optional<QJsonObject> object = answerObject(body);
    if (!object)
        return badAnswer();
    const Fields fields{*object};
    HistorySummary summary;
    if (!fields.window(summary.since, summary.until))
        return badAnswer();
    const auto watched = fields.numberIn(u"watched", 0, summary.until - summary.since + 1);
    const auto online = watched ? fields.numberIn(u"online", 0, *watched + 1) : std::nullopt;
    const auto share = fields.numberOrNull(u"share", 1);
    const auto firstSeen = fields.numberOrNull(u"first_seen", latest);
    const auto lastSeen = fields.numberOrNull(u"last_seen", latest);
    const auto state = fields.text(u"state", 100, false);
    const auto changes = fields.count(u"changes");
    const auto events = fields.count(u"events");
    const QJsonValue sensors = object->value(u"sensors");
    if (!online || !share || !firstSeen || !lastSeen || !state || !changes || !events || !sensors.isArray()
        || sensors.toArray().size() > 64)
        return badAnswer();
    for (const QJsonValue& sensor : sensors.toArray()) {
        if (!sensor.isString() || sensor.toString().isEmpty() || sensor.toString().size() > 1024)
            return badAnswer();
        summary.sensors.append(sensor.toString());
    }
    summary.watched = *watched;
    summary.online = *online;
    summary.share = *share;
    summary.firstSeen = *firstSeen;
    summary.lastSeen = *lastSeen;
    summary.state = *state;
    summary.changes = *changes;
    summary.events = *events;
    return summary;
}

base::Result<HistorySamples> readHistorySamples(const QByteArray& body)
{
    const std::optional<QJsonObject> object = answerObject(body);
    if (!object)
        return badAnswer();
    const Fields fields{*object};
    HistorySamples samples;
    const std::optional<double> every = fields.numberIn(u"every", 1, 86400);
    const QJsonValue series = object->value(u"series");
    const QJsonValue more = object->value(u"more");
    if (!fields.window(samples.since, samples.until) || !every || std::trunc(*every) != *every || !series.isArray()
        || !more.isBool() || series.toArray().size() > 64)
        return badAnswer();
    samples.more = more.toBool();
    qsizetype total = 0;
    for (const QJsonValue& entry : series.toArray()) {
        if (!entry.isObject())
            return badAnswer();
        const QJsonObject one = entry.toObject();
        HistorySamples::Series read;
        const std::optional<QString> sensor = Fields{one}.text(u"sensor", 1024, true);
        const QJsonValue unit = one.value(u"unit");
        const QJsonValue points = one.value(u"points");
        if (!sensor || !unit.isString() || unit.toString().size() > 64 || !points.isArray())
            return badAnswer();
        read.sensor = *sensor;
        read.unit = unit.toString();
        total += points.toArray().size();
        if (total > 5000)
            return badAnswer();
        double previous = -1;
        for (const QJsonValue& point : points.toArray()) {
            const QJsonArray four = point.toArray();
            if (!point.isArray() || four.size() != 4)
                return badAnswer();
            for (const QJsonValue& number : four) {
                if (!number.isDouble() || !std::isfinite(number.toDouble()))
                    return badAnswer();
            }
            const HistorySamples::Point p{four[0].toDouble(), four[1].toDouble(), four[2].toDouble(), four[3].toDouble()};
            if (p.time < samples.since || p.time > samples.until || p.time <= previous || p.value < -farthest
                || p.value > farthest || p.low < -farthest || p.low > p.value || p.high < p.value || p.high > farthest)
                return badAnswer();
            previous = p.time;
            read.points.append(p);
        }
        samples.series.append(read);
    }
    return samples;
}

} // namespace zorv::core
