#include "core/server/session_answers.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/server/server_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace zorv::core {

std::optional<Account> readAccount(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Account account;
    account.id = jsonText(object.value(u"id"));
    if (account.id.isEmpty())
        return std::nullopt;
    account.name = jsonText(object.value(u"name"));
    const QString role = jsonText(object.value(u"role"));
    account.role = role == u"admin" || role == u"operator" ? role : QStringLiteral("viewer");
    account.token = object.value(u"token") == QJsonValue(true);
    account.mustEnroll = object.value(u"must_enroll") == QJsonValue(true);
    return account;
}

base::Result<Account> readAccountAnswer(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    if (std::optional<Account> account = readAccount(object->value(u"user")))
        return *std::move(account);
    return badAnswer();
}

base::Result<Session> readSession(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    const QJsonValue initialized = object->value(u"initialized");
    const QJsonValue authenticated = object->value(u"authenticated");
    if (!initialized.isBool() || !authenticated.isBool())
        return badAnswer();
    Session session;
    session.initialized = initialized.toBool();
    session.askName = object->value(u"ask_name") == QJsonValue(true);
    if (authenticated.toBool()) {
        session.user = readAccount(object->value(u"user"));
        if (!session.user)
            return badAnswer();
    }
    return session;
}

base::Result<Health> readHealth(const QByteArray& body)
{
    static const QRegularExpression versionForm(QStringLiteral("\\Av[0-9]{1,4}\\z"));
    QJsonObject object;
    if (body.size() <= 65536)
        object = QJsonDocument::fromJson(body).object();
    const QJsonValue api = object.value(u"api");
    if (object.value(u"status") != QJsonValue(QStringLiteral("ok")) || !api.isArray())
        return badAnswer();
    Health health;
    const QJsonValue version = object.value(u"version");
    if (version.isString())
        health.version = jsonShortText(version, 40);
    const QJsonArray list = api.toArray();
    for (qsizetype i = 0; i < list.size() && i < 16; ++i) {
        const QString word = list.at(i).toString();
        if (versionForm.match(word).hasMatch() && !health.api.contains(word))
            health.api.append(word);
    }
    health.locked = object.value(u"locked").toBool(false);
    return health;
}

base::Error versionRefusal(const QStringList& api)
{
    QString said;
    if (api.isEmpty()) {
        said = QStringLiteral("This Zorv names no version of its API");
    } else {
        QString joined = api.join(QStringLiteral(", "));
        const qsizetype last = joined.lastIndexOf(QStringLiteral(", "));
        if (last >= 0)
            joined.replace(last, 2, QStringLiteral(" and "));
        said = QStringLiteral("This Zorv speaks %1 of its API").arg(joined);
    }
    return base::Error(QStringLiteral("devozid:other_version"),
        said + QStringLiteral(", and this program speaks %1. One of the two has to be updated.").arg(u"v1"));
}

} // namespace zorv::core
