#include "core/drivers/redfish/redfish_console_answers.h"

#include "core/drivers/redfish/redfish_console_rules.h"
#include "core/json/json_short_text.h"

#include <QJsonDocument>

namespace zorv::core::redfish {

namespace {

QJsonObject objectOf(int status, const QByteArray& body)
{
    if (status != 200)
        return {};
    return QJsonDocument::fromJson(body).object();
}

} // namespace

std::optional<QJsonObject> serviceRootOf(int status, const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (status != 200 || !document.isObject() || !document.object().contains(QLatin1String("RedfishVersion")))
        return std::nullopt;
    return document.object();
}

bool saysItIsATask(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    return object.value(QLatin1String("@odata.type")).toString().startsWith(QLatin1String("#Task."))
        || object.contains(QLatin1String("TaskState"));
}

std::optional<QByteArray> webSessionOf(int status, const QByteArray& body, const QList<QNetworkCookie>& cookies)
{
    const QJsonValue token = objectOf(status, body).value(QLatin1String("CSRFToken"));
    const std::optional<QByteArray> text = cookieTextOf(cookies);
    if (!text || !token.isString() || !fitsCookieRule(token.toString()))
        return std::nullopt;
    return QByteArray(*text + '\n' + token.toString().toLatin1());
}

base::Result<ConsolePass> consolePassOf(int status, const QByteArray& body)
{
    const QJsonObject told = objectOf(status, body);
    const QJsonValue pass = told.value(QLatin1String("token"));
    if (!pass.isString() || !fitsPassRule(pass.toString())) {
        return base::Error(QStringLiteral("no_picture"),
            QStringLiteral("The controller gave no pass for its console (HTTP %1)").arg(status));
    }
    const Switch automatic = switchSetting(told.value(QLatin1String("automatic_off")));
    const Switch local = switchSetting(told.value(QLatin1String("local_monitor_off")));
    if (automatic == Switch::NotSaid || local == Switch::NotSaid) {
        return base::Error("no_picture",
            "The controller does not say whether it switches the server's own monitor off while its console is open, "
            "so Zorv leaves the console alone");
    }
    if (automatic == Switch::On && local == Switch::On) {
        return base::Error("no_picture",
            "The controller is set to switch the server's own monitor off while its console is open, so Zorv leaves "
            "the console alone");
    }
    if (automatic == Switch::On || local == Switch::On) {
        return base::Error("no_picture",
            "Of the controller's two settings that switch the server's own monitor off while its console is open, "
            "only one is off, so Zorv leaves the console alone");
    }
    ConsolePass handed;
    handed.pass = pass.toString().toLatin1();
    handed.clientIp = jsonShortText(told.value(QLatin1String("client_ip")), 64).toUtf8();
    handed.serverIp = jsonShortText(told.value(QLatin1String("server_ip")), 64).toUtf8();
    handed.consoleSession = jsonShortText(told.value(QLatin1String("session")), 64).toUtf8();
    return handed;
}

} // namespace zorv::core::redfish
