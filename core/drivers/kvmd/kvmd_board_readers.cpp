#include "core/drivers/kvmd/kvmd_board_readers.h"

#include "core/json/json_short_text.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace zorv::core {
namespace {

constexpr qsizetype eventLimit = 4096;

// The "event" object of a message whose "event_type" is the word, or nothing. The quoted word
// must appear in the message before it is parsed at all.
std::optional<QJsonObject> eventOf(const QByteArray& message, QLatin1String word)
{
    const QByteArray quoted = '"' + QByteArray(word.data(), word.size()) + '"';
    if (message.size() > eventLimit || !message.contains(quoted))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue event = object.value(QLatin1String("event"));
    if (object.value(QLatin1String("event_type")) != QJsonValue(word) || !event.isObject())
        return std::nullopt;
    return event.toObject();
}

QJsonValue boolOrNull(const QJsonValue& value)
{
    return value.isBool() ? value : QJsonValue(QJsonValue::Null);
}

} // namespace

std::optional<QJsonObject> kvmdBoardEvent(const QByteArray& message)
{
    const std::optional<QJsonObject> event = eventOf(message, QLatin1String("atx"));
    if (!event)
        return std::nullopt;
    QJsonObject state;
    state.insert(QLatin1String("enabled"), boolOrNull(event->value(QLatin1String("enabled"))));
    state.insert(QLatin1String("busy"), boolOrNull(event->value(QLatin1String("busy"))));
    if (event->contains(QLatin1String("power"))) {
        const QJsonValue power = event->value(QLatin1String("power"));
        const QString word = power.toString();
        const bool known = power.isString()
            && (word == QLatin1String("on") || word == QLatin1String("off") || word == QLatin1String("sleep"));
        state.insert(QLatin1String("power"), known ? power : QJsonValue(QJsonValue::Null));
    }
    QJsonObject leds;
    const QJsonValue heardLeds = event->value(QLatin1String("leds"));
    if (heardLeds.isObject()) {
        leds.insert(QLatin1String("power"), boolOrNull(heardLeds[QLatin1String("power")]));
        leds.insert(QLatin1String("hdd"), boolOrNull(heardLeds[QLatin1String("hdd")]));
    }
    state.insert(QLatin1String("leds"), leds);
    return state;
}

std::optional<bool> kvmdFingerbotEvent(const QByteArray& message)
{
    const std::optional<QJsonObject> event = eventOf(message, QLatin1String("fingerbot"));
    if (!event)
        return std::nullopt;
    const QJsonValue exist = event->value(QLatin1String("exist"));
    if (!exist.isBool())
        return std::nullopt;
    return exist.toBool();
}

std::optional<int> kvmdBattery(const QJsonObject& result)
{
    const QJsonValue battery = result.value(QLatin1String("battery"));
    if (!battery.isDouble())
        return std::nullopt;
    const double value = battery.toDouble();
    if (!std::isfinite(value) || value < 0 || value > 255)
        return std::nullopt;
    return std::min(100, static_cast<int>(std::round(value)));
}

FingerbotClick kvmdFingerbotClick(int status, const QByteArray& body)
{
    constexpr int saidLimit = 120;
    const QJsonObject whole = QJsonDocument::fromJson(body).object();
    const QJsonObject result = whole.value(QLatin1String("result")).toObject();
    FingerbotClick click;
    if (status >= 400 && status <= 599) {
        click.said = jsonShortText(result.value(QLatin1String("error_msg")), saidLimit);
        if (click.said.isEmpty())
            click.said = jsonShortText(result.value(QLatin1String("error")), saidLimit);
        // A server error is a refusal only when it says why in the KVM's words.
        if (status <= 499 || !click.said.isEmpty())
            click.kind = FingerbotClick::Kind::refused;
        else
            click.said.clear();
    } else if (status == 200 && whole.value(QLatin1String("ok")) == QJsonValue(true)
               && result.value(QLatin1String("result")) == QJsonValue(QStringLiteral("success"))) {
        click.kind = FingerbotClick::Kind::pressed;
    }
    return click;
}

} // namespace zorv::core
