#include "core/drivers/redfish/redfish_commands.h"

#include "core/drivers/redfish/redfish_readers.h"
#include "core/json/json_short_text.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zorv::core::redfish {

QStringList resetTypesFor(const QString& action, bool on)
{
    if (action == u"power_on")
        return {QStringLiteral("On")};
    if (action == u"power_off")
        return {QStringLiteral("GracefulShutdown")};
    if (action == u"atx_power")
        return {on ? QStringLiteral("GracefulShutdown") : QStringLiteral("On")};
    if (action == u"atx_power_long")
        return {QStringLiteral("ForceOff")};
    if (action == u"atx_reset")
        return {QStringLiteral("ForceRestart"), QStringLiteral("PowerCycle")};
    if (action == u"reboot")
        return {QStringLiteral("ForceRestart"), QStringLiteral("GracefulRestart")};
    return {};
}

QString firstAllowed(const QStringList& wanted, const QStringList& allowed)
{
    if (allowed.isEmpty())
        return wanted.value(0);
    for (const QString& type : wanted) {
        if (allowed.contains(type))
            return type;
    }
    return QString();
}

ActionOffer actionOf(const QJsonObject& resource, QLatin1String name)
{
    const QJsonObject action = resource.value(QLatin1String("Actions")).toObject().value(name).toObject();
    ActionOffer offer;
    offer.target = pathOf(action.value(QLatin1String("target")));
    const QJsonValue allowed = action.value(QLatin1String("ResetType@Redfish.AllowableValues"));
    if (allowed.isArray())
        offer.allowed = stringsOf(allowed);
    else
        offer.info = pathOf(action.value(QLatin1String("@Redfish.ActionInfo")));
    return offer;
}

QStringList allowedResetTypes(const QJsonObject& info)
{
    for (const QJsonValue& parameter : info.value(QLatin1String("Parameters")).toArray()) {
        if (parameter.isObject() && parameter.toObject().value(QLatin1String("Name")) == QJsonValue(QStringLiteral("ResetType")))
            return stringsOf(parameter.toObject().value(QLatin1String("AllowableValues")));
    }
    return {};
}

bool saysOn(const QJsonObject& system)
{
    const QString state = jsonShortText(system.value(QLatin1String("PowerState")), 20);
    return state != u"Off" && state != u"PoweringOff";
}

QString errorWords(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QString();
    const QJsonObject error = document.object().value(QLatin1String("error")).toObject();
    const QJsonValue extended = error.value(QLatin1String("@Message.ExtendedInfo"));
    if (jsonTruthy(extended))
        return extended.isArray() ? jsonShortText(extended.toArray().first().toObject().value(QLatin1String("Message")), 200)
                                  : QString();
    return jsonShortText(error.value(QLatin1String("message")), 200);
}

base::Result<void> commandVerdict(int status, const QByteArray& body)
{
    if (status == 200 || status == 202 || status == 204)
        return {};
    const QString words = errorWords(body);
    if (status >= 400 && status <= 499)
        return base::Error(QStringLiteral("action_failed"),
                           words.isEmpty() ? QStringLiteral("The controller refused (HTTP %1)").arg(status) : words);
    return base::Error(QStringLiteral("timeout"),
        QStringLiteral("The controller answered with %1 (%2): it may or may not have been done. Look at the server before "
                       "pressing again.")
            .arg(status >= 500 ? QStringLiteral("an error of its own") : QStringLiteral("an answer a command does not have"),
                 words.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : words));
}

} // namespace zorv::core::redfish
