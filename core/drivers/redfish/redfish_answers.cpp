#include "core/drivers/redfish/redfish_answers.h"

#include "core/json/json_short_text.h"
#include "core/rules/redfish_paths.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace zorv::core::redfish {

namespace {

const QString sessions = QStringLiteral("/redfish/v1/SessionService/Sessions/");

// One member of the sessions collection, a trailing slash allowed.
QString sessionMember(const QJsonValue& value)
{
    const QString link = pathOf(value);
    if (!link.startsWith(sessions))
        return QString();
    QStringView rest = QStringView(link).mid(sessions.size());
    if (rest.endsWith(u'/'))
        rest.chop(1);
    return rest.isEmpty() || rest.contains(u'/') ? QString() : link;
}

} // namespace

base::Result<QJsonObject> answerObject(const QString& path, int status, const QByteArray& body)
{
    if (status != 200)
        return base::Error(QStringLiteral("bad_response"), QStringLiteral("%1 failed (HTTP %2)").arg(path).arg(status));
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return base::Error(QStringLiteral("bad_response"), QStringLiteral("%1 returned unexpected data").arg(path));
    QJsonObject object = document.object();
    if (object.contains(QLatin1String("error")) && !object.contains(QLatin1String("@odata.id"))) {
        const QJsonValue error = object.value(QLatin1String("error"));
        QString said = jsonShortText(error.toObject().value(QLatin1String("message")), 120);
        if (said.isEmpty())
            said = jsonShortText(error, 120);
        if (said.isEmpty())
            said = QStringLiteral("without a word");
        return base::Error(QStringLiteral("bad_response"), QStringLiteral("%1 answered an error: %2").arg(path, said));
    }
    return object;
}

base::Error nothingSent(const base::Error& error, const QString& words)
{
    if (!isLineCut(error))
        return error;
    return base::Error(QStringLiteral("action_failed"),
                       QStringLiteral("Nothing was sent: ") + words + QStringLiteral(" (") + error.messageText() + u')');
}

QString sessionPathOf(const QByteArray& location, const QByteArray& body)
{
    if (!location.isEmpty()) {
        const QUrl url(QString::fromLatin1(location), QUrl::StrictMode);
        if (url.isValid()) {
            const QString found = sessionMember(QJsonValue(url.path(QUrl::FullyEncoded)));
            if (!found.isEmpty())
                return found;
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? sessionMember(document.object().value(QLatin1String("@odata.id"))) : QString();
}

} // namespace zorv::core::redfish

namespace zorv::core {

bool isLineCut(const base::Error& error)
{
    return error.code == "timeout" || error.code == "dropped";
}

} // namespace zorv::core
