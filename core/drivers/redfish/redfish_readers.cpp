#include "core/drivers/redfish/redfish_readers.h"

#include "core/json/json_short_text.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace zorv::core::redfish {

namespace {

constexpr int mostSensors = 40;

QJsonValue at(const QJsonValue& value, std::initializer_list<const char*> keys)
{
    QJsonValue here = value;
    for (const char* key : keys) {
        if (!here.isObject())
            return QJsonValue(QJsonValue::Null);
        here = here.toObject().value(QLatin1String(key));
    }
    return here;
}

bool enabled(const QJsonValue& entry)
{
    return at(entry, {"Status", "State"}) == QJsonValue(QStringLiteral("Enabled"));
}



} // namespace

QStringList stringsOf(const QJsonValue& value)
{
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString())
            strings << item.toString();
    }
    return strings;
}

bool healthOk(const QJsonValue& sensor)
{
    const QJsonValue health = at(sensor, {"Status", "Health"});
    return health.isNull() || health.isUndefined() || health == QJsonValue(QStringLiteral("OK"));
}

QList<Temperature> temperaturesOf(const QJsonObject& thermal)
{
    QList<Temperature> found;
    const QJsonArray entries = thermal.value(QLatin1String("Temperatures")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), mostSensors); ++i) {
        const QJsonValue entry = entries.at(i);
        const std::optional<double> celsius = numberWithin(at(entry, {"ReadingCelsius"}), -100, 300);
        if (entry.isObject() && celsius)
            found.append({jsonShortText(at(entry, {"Name"}), 40), *celsius, healthOk(entry)});
    }
    return found;
}

QList<Temperature> temperatureReadingsOf(const QJsonObject& metrics)
{
    QList<Temperature> found;
    const QJsonArray entries = metrics.value(QLatin1String("TemperatureReadingsCelsius")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), mostSensors); ++i) {
        const QJsonValue entry = entries.at(i);
        const std::optional<double> celsius = numberWithin(at(entry, {"Reading"}), -100, 300);
        if (!entry.isObject() || !celsius)
            continue;
        QString name = jsonShortText(at(entry, {"DeviceName"}), 40);
        QString source = pathOf(at(entry, {"DataSourceUri"}));
        if (name.isEmpty() && !source.isEmpty()) {
            while (source.endsWith(u'/'))
                source.chop(1);
            name = jsonShortText(QJsonValue(source.section(u'/', -1)), 40);
        }
        found.append({name, *celsius, healthOk(entry)});
    }
    return found;
}

QList<Fan> fansOf(const QJsonObject& thermal)
{
    QList<Fan> found;
    const QJsonArray entries = thermal.value(QLatin1String("Fans")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), mostSensors); ++i) {
        const QJsonValue entry = entries.at(i);
        if (!entry.isObject() || !enabled(entry))
            continue;
        found.append({jsonShortText(at(entry, {"Name"}), 40), numberWithin(at(entry, {"Reading"}), 0, 1000000),
                      at(entry, {"ReadingUnits"}) == QJsonValue(QStringLiteral("Percent")), healthOk(entry)});
    }
    return found;
}

std::optional<Fan> fanOf(const QJsonValue& fan)
{
    const QJsonValue speed = at(fan, {"SpeedPercent"});
    if (!fan.isObject() || !enabled(fan) || !speed.isObject())
        return std::nullopt;
    Fan read;
    const std::optional<double> rpm = numberWithin(at(speed, {"SpeedRPM"}), 0, 1000000);
    const std::optional<double> share = numberWithin(at(speed, {"Reading"}), 0, 100);
    if (rpm) {
        read.reading = rpm;
        read.percent = false;
    } else if (share) {
        read.reading = share;
        read.percent = true;
    } else {
        read.percent = !speed.toObject().contains(QLatin1String("SpeedRPM"));
    }
    read.name = jsonShortText(at(fan, {"Name"}), 40);
    read.ok = healthOk(fan);
    return read;
}

std::optional<Locator> locatorOf(const QJsonObject& system)
{
    const QJsonValue active = system.value(QLatin1String("LocationIndicatorActive"));
    if (active.isBool())
        return Locator{active.toBool(), QJsonObject{{"LocationIndicatorActive", true}},
                       QJsonObject{{"LocationIndicatorActive", false}}};
    const QJsonValue offered = system.value(QLatin1String("IndicatorLED@Redfish.AllowableValues"));
    const QStringList allowed = offered.isArray() ? stringsOf(offered)
                                                  : QStringList{QStringLiteral("Lit"), QStringLiteral("Blinking"), QStringLiteral("Off")};
    const QString dark = allowed.contains(QLatin1String("Off")) ? QStringLiteral("Off") : QStringLiteral("Lit");
    QString light;
    for (const QString& word : {QStringLiteral("Lit"), QStringLiteral("Blinking")}) {
        if (allowed.contains(word) && word != dark) {
            light = word;
            break;
        }
    }
    const QJsonValue now = system.value(QLatin1String("IndicatorLED"));
    const QString nowWord = now.toString();
    const bool known = now.isString() && (nowWord == u"Lit" || nowWord == u"Blinking" || nowWord == u"Off");
    if (!known || light.isEmpty() || !allowed.contains(dark))
        return std::nullopt;
    return Locator{nowWord != dark, QJsonObject{{"IndicatorLED", light}}, QJsonObject{{"IndicatorLED", dark}}};
}

QStringList allowedTargets(const QJsonObject& system)
{
    QStringList targets;
    for (const QString& target : stringsOf(at(system, {"Boot", "BootSourceOverrideTarget@Redfish.AllowableValues"})))
        targets << target.left(30);
    return targets;
}

Looked statusOf(const QJsonObject& system, const QList<Temperature>& temperatures, const QList<Fan>& fans,
                const QString& version, const QString& criticalWhat, bool criticalRecently)
{
    Looked looked;
    Status& status = looked.status;
    const QString power = jsonShortText(system.value(QLatin1String("PowerState")), 20);
    const std::optional<bool> on = power.isEmpty()
        ? std::nullopt
        : std::optional<bool>(power != u"Off" && power != u"PoweringOff");
    QJsonValue health = at(system, {"Status", "HealthRollup"});
    if (!jsonTruthy(health))
        health = at(system, {"Status", "Health"});
    const QString healthText = jsonShortText(health, 20);

    QStringList problems;
    for (const Temperature& temperature : temperatures) {
        if (!temperature.ok && !temperature.name.isEmpty())
            problems << temperature.name;
    }
    for (const Fan& fan : fans) {
        if (!fan.ok && !fan.name.isEmpty())
            problems << fan.name;
    }

    if (healthText == u"Critical") {
        const QString what = problems.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problems.mid(0, 3).join(QStringLiteral(", ")));
        status.state = QStringLiteral("error");
        status.error = {QStringLiteral("health"), QStringLiteral("The server reports a critical fault%1").arg(what)};
        looked.criticalNow = what;
    } else if (criticalRecently) {
        status.state = QStringLiteral("error");
        status.error = {QStringLiteral("health"),
                        QStringLiteral("The server reported a critical fault%1 a moment ago: it comes and goes").arg(criticalWhat)};
    } else if (on && !*on) {
        status.state = QStringLiteral("no_signal");
    } else {
        status.state = QStringLiteral("online");
    }
    status.picture = false;
    status.video.signal = on;
    status.atx.enabled = true;
    status.atx.power = on;

    std::optional<double> hottest;
    std::optional<double> hottestCpu;
    for (const Temperature& temperature : temperatures) {
        hottest = std::max(hottest.value_or(temperature.celsius), temperature.celsius);
        if (temperature.name.contains(QLatin1String("cpu"), Qt::CaseInsensitive))
            hottestCpu = std::max(hottestCpu.value_or(temperature.celsius), temperature.celsius);
    }
    status.health.temp = hottestCpu ? hottestCpu : hottest;
    status.about.model = firstFilledIn({system.value(QLatin1String("Model")), system.value(QLatin1String("Manufacturer"))});
    status.about.version = version;

    ServerFacts server;
    server.health = healthText;
    const std::optional<Locator> locator = locatorOf(system);
    if (locator)
        server.locator = locator->lit;
    server.fans = int(fans.size());
    server.fans_turning = int(std::count_if(fans.begin(), fans.end(), [](const Fan& fan) {
        return fan.reading && *fan.reading > 0;
    }));
    server.fans_failed = int(std::count_if(fans.begin(), fans.end(), [](const Fan& fan) { return !fan.ok; }));
    server.processor = firstFilledIn({at(system, {"ProcessorSummary", "Model"})}).section(u',', 0, 0).trimmed();
    const std::optional<double> count = numberWithin(at(system, {"ProcessorSummary", "Count"}), 1, 1024);
    server.processors = count && std::trunc(*count) == *count ? int(*count) : 0;
    server.memory_gib = numberWithin(at(system, {"MemorySummary", "TotalSystemMemoryGiB"}), 0, 1000000);
    status.server = server;

    QStringList can{QStringLiteral("power"), QStringLiteral("reset"), QStringLiteral("power_state"), QStringLiteral("reboot")};
    if (locator)
        can << QStringLiteral("locator");
    if (allowedTargets(system).contains(QLatin1String("BiosSetup")))
        can << QStringLiteral("bios_setup");
    status.can = can;
    return looked;
}

QString itSays(const QJsonObject& system)
{
    QStringList parts;
    const QString model = firstFilledIn({system.value(QLatin1String("Model")), system.value(QLatin1String("Manufacturer"))});
    if (!model.isEmpty())
        parts << model;
    const QString serial = jsonShortText(system.value(QLatin1String("SerialNumber")), 64);
    if (!serial.isEmpty())
        parts << QStringLiteral("serial number %1").arg(serial);
    const QString host = firstFilledIn({system.value(QLatin1String("HostName"))});
    if (!host.isEmpty())
        parts << QStringLiteral("named %1").arg(host);
    return parts.isEmpty() ? QString() : QStringLiteral(" It says it is: %1.").arg(parts.join(QStringLiteral(", ")));
}

} // namespace zorv::core::redfish
