// Readers of a kvmd device's answers: what a look, its pictures and its wake targets use.
#include "core/drivers/kvmd/kvmd_answers.h"

#include "core/json/json_numbers.h"
#include "core/wall/wall_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace zorv::core {

namespace {

constexpr qsizetype largestAnswer = 2097152;
constexpr int textLimit = 40;
constexpr int targetNameLimit = 80;
constexpr int mostPorts = 16;
constexpr int mostTargets = 200;

std::optional<bool> boolOf(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<int> sideOf(const QJsonObject& streamer, QLatin1String side)
{
    return wholeNumberIn(jsonAt(streamer, {QLatin1String("streamer"), QLatin1String("source"),
                                         QLatin1String("resolution"), side}),
                       1, 100000);
}

} // namespace

bool kvmdResult(const QByteArray& answer)
{
    if (answer.size() > largestAnswer)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    return object.contains(QLatin1String("ok")) && object.value(QLatin1String("result")).isObject();
}

std::pair<QString, QString> kvmdModelAndVersion(const QJsonObject& object)
{
    return {jsonShortText(object.value(QLatin1String("model")), textLimit),
            jsonShortText(object.value(QLatin1String("version")), textLimit)};
}

std::pair<QString, QString> kvmdInfoModelAndVersion(const QJsonObject& info)
{
    QJsonValue platform = jsonAt(info, {QLatin1String("system"), QLatin1String("platform")});
    if (!platform.isObject())
        platform = jsonAt(info, {QLatin1String("hw"), QLatin1String("platform")});
    QString model;
    if (platform.isObject()) {
        for (const char* name : {"model", "base", "board"}) {
            model = jsonShortText(platform.toObject().value(QLatin1String(name)), textLimit);
            if (!model.isEmpty())
                break;
        }
    }
    // The platform's model is a PiKVM's own word for its hardware ("v4plus"); its base and
    // board name the computer inside.
    if (!model.isEmpty() && jsonShortText(platform.toObject().value(QLatin1String("model")), textLimit) == model)
        model = QStringLiteral("PiKVM ") + model;
    if (model.size() > textLimit)
        model = jsonShortText(QJsonValue(model), textLimit);
    const QString version = jsonShortText(
        jsonAt(info, {QLatin1String("system"), QLatin1String("kvmd"), QLatin1String("version")}), textLimit);
    return {model, version};
}

std::optional<int> kvmdStreamWidth(const QJsonObject& streamer)
{
    return sideOf(streamer, QLatin1String("width"));
}

std::optional<KvmdPorts> kvmdPorts(const QJsonObject& switchResult)
{
    const QJsonArray ports = jsonAt(switchResult, {QLatin1String("model"), QLatin1String("ports")}).toArray();
    const QJsonArray links = jsonAt(switchResult, {QLatin1String("video"), QLatin1String("links")}).toArray();
    const auto active =
        wholeNumberIn(jsonAt(switchResult, {QLatin1String("summary"), QLatin1String("active_port")}), 0, mostPorts);
    const int n = int(std::min<qsizetype>(std::max(ports.size(), links.size()), mostPorts));
    if (n < 2 || !active || *active >= n)
        return std::nullopt;
    QList<KvmPort> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        KvmPort port;
        if (i < ports.size())
            port.name = jsonShortText(ports.at(i).toObject().value(QLatin1String("name")), textLimit);
        if (i < links.size() && links.at(i).isBool() && !links.at(i).toBool())
            port.signal = false; // the device says this port has no video link
        list.append(port);
    }
    return KvmdPorts{list, *active};
}

QList<WakeTarget> kvmdWakeTargets(const QJsonObject& wolList)
{
    QList<WakeTarget> targets;
    for (const QJsonValue& device : wolList.value(QLatin1String("devices")).toArray()) {
        if (targets.size() >= mostTargets)
            break;
        const QJsonObject element = device.toObject();
        const QString mac = element.value(QLatin1String("mac")).toString();
        if (!isMacAddress(mac))
            continue;
        QString name;
        for (const char* key : {"name", "hostname", "ip"}) {
            name = jsonShortText(element.value(QLatin1String(key)), targetNameLimit);
            if (!name.isEmpty())
                break;
        }
        targets.append(WakeTarget{name, mac});
    }
    return targets;
}

namespace kvmd {

bool boardEnabled(const QJsonObject& state)
{
    return state.value(QLatin1String("enabled")) == QJsonValue(true);
}

std::optional<bool> boardPower(const QJsonObject& state)
{
    if (state.contains(QLatin1String("power"))) {
        const QString power = state.value(QLatin1String("power")).toString();
        if (power == QLatin1String("on") || power == QLatin1String("sleep"))
            return true;
        if (power == QLatin1String("off"))
            return false;
        return std::nullopt;
    }
    const QJsonObject leds = state.value(QLatin1String("leds")).toObject();
    if (leds.value(QLatin1String("hdd")) == QJsonValue(true))
        return true;
    return boolOf(leds.value(QLatin1String("power")));
}

} // namespace kvmd

Status kvmdLookStatus(const kvmd::Looked& looked)
{
    Status status;
    QJsonValue signal = jsonAt(looked.streamer, {QLatin1String("streamer"), QLatin1String("hdmi"), QLatin1String("signal")});
    if (signal.isNull() || signal.isUndefined())
        signal = jsonAt(looked.streamer, {QLatin1String("streamer"), QLatin1String("source"), QLatin1String("online")});
    status.video.signal = boolOf(signal);
    status.state = status.video.signal == false ? QStringLiteral("no_signal") : QStringLiteral("online");
    status.video.width = sideOf(looked.streamer, QLatin1String("width")).value_or(0);
    status.video.height = sideOf(looked.streamer, QLatin1String("height")).value_or(0);

    if (looked.hid)
        status.usb.keyboard = boolOf(jsonAt(*looked.hid, {QLatin1String("keyboard"), QLatin1String("online")}));

    if (looked.atx && kvmd::boardEnabled(*looked.atx)) {
        status.atx.enabled = true;
        status.atx.power = kvmd::boardPower(*looked.atx);
    }

    if (looked.info) {
        QJsonValue health = looked.info->value(QLatin1String("health"));
        if (!jsonTruthy(health))
            health = jsonAt(*looked.info, {QLatin1String("hw"), QLatin1String("health")});
        const QJsonValue temp = jsonAt(health, {QLatin1String("temp"), QLatin1String("cpu")});
        if (temp.isDouble() && temp.toDouble() >= -100 && temp.toDouble() <= 300)
            status.health.temp = temp.toDouble();
    }

    status.about.model = looked.model;
    status.about.version = looked.version;

    if (looked.ports) {
        status.ports.list = looked.ports->first;
        status.ports.active = looked.ports->second;
    }
    return status;
}

} // namespace zorv::core
