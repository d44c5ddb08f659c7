#include "core/drivers/redfish/redfish_tasks.h"

#include "core/drivers/redfish/redfish_commands.h"
#include "core/json/json_short_text.h"
#include "core/rules/redfish_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QUrl>

#include <algorithm>

namespace zorv::core::redfish {

namespace {

const QString taskService = QStringLiteral("/redfish/v1/TaskService/");

QString trimmed(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool samePath(const QString& one, const QString& other)
{
    return trimmed(one) == trimmed(other);
}

// The path of a URL text read strictly; empty when it is none.
QString urlPath(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    return pathOf(QJsonValue(url.path(QUrl::FullyEncoded)));
}

std::optional<QJsonObject> objectOf(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

bool isTaskResource(const QString& path)
{
    const QString bare = trimmed(path);
    return bare.contains(QLatin1String("/Tasks/")) && !bare.endsWith(QLatin1String("/Monitor"));
}

bool monitorMatches(const QString& id, const QJsonObject& task, const QString& monitor)
{
    const QString a = trimmed(id);
    const QString b = trimmed(monitor);
    if (b == a || b == a + QStringLiteral("/Monitor") || a == b + QStringLiteral("/Monitor"))
        return true;
    const QString named = pathOf(task.value(QLatin1String("TaskMonitor")));
    return !named.isEmpty() && trimmed(named) == b;
}

QString taskToFollow(const QByteArray& location, const QByteArray& body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    QString fromBody;
    if (object) {
        fromBody = pathOf(object->value(QLatin1String("@odata.id")));
        if (!fromBody.startsWith(taskService))
            fromBody.clear();
    }
    QString fromHeader;
    if (!location.isEmpty()) {
        fromHeader = urlPath(QString::fromLatin1(location));
        if (!fromHeader.startsWith(taskService))
            fromHeader.clear();
    }
    if (!fromBody.isEmpty() && !fromHeader.isEmpty() && !monitorMatches(fromBody, *object, fromHeader))
        return QString();
    QList<QString> found;
    for (const QString& path : {fromBody, fromHeader}) {
        if (!path.isEmpty())
            found << path;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const QString& a, const QString& b) { return isTaskResource(a) && !isTaskResource(b); });
    return found.value(0);
}

bool isThisChangesTask(const QString& followed, const QJsonObject& task, const QString& system)
{
    if (task.contains(QLatin1String("@odata.id"))) {
        const QString id = pathOf(task.value(QLatin1String("@odata.id")));
        if (isTaskResource(followed) ? !samePath(id, followed) : !monitorMatches(id, task, followed))
            return false;
    }
    const QJsonValue payload = task.value(QLatin1String("Payload"));
    if (payload.isUndefined() || payload.isNull())
        return true;
    if (!payload.isObject())
        return false;
    const QJsonObject fields = payload.toObject();
    if (fields.contains(QLatin1String("TargetUri"))) {
        const QJsonValue uri = fields.value(QLatin1String("TargetUri"));
        const QString path = uri.isString() ? urlPath(uri.toString()) : QString();
        if (path.isEmpty() || !samePath(path, system))
            return false;
    }
    if (fields.contains(QLatin1String("HttpOperation"))
        && jsonShortText(fields.value(QLatin1String("HttpOperation")), 20).compare(u"PATCH", Qt::CaseInsensitive) != 0)
        return false;
    return true;
}

TaskWord taskWord(const QString& followed, int status, const QByteArray& body, const QString& system)
{
    const bool resource = isTaskResource(followed);
    if (status == 202)
        return {TaskWord::UnderWay, {}};
    if (status == 408 || status == 429 || (status >= 500 && status <= 599))
        return {TaskWord::Again, {}};
    if (status == 204 || (status == 200 && body.isEmpty()))
        return {resource ? TaskWord::Unclear : TaskWord::Done, {}};
    if (status == 200) {
        const std::optional<QJsonObject> task = objectOf(body);
        if (!task || !isThisChangesTask(followed, *task, system))
            return {TaskWord::Unclear, {}};
        const QString state = jsonShortText(task->value(QLatin1String("TaskState")), 20).toLower();
        const auto reason = [&task] {
            return jsonShortText(task->value(QLatin1String("Messages")).toArray().first().toObject().value(QLatin1String("Message")), 200);
        };
        if (state == u"exception" || state == u"killed" || state == u"cancelled")
            return {TaskWord::Failed, reason()};
        if (state == u"completed") {
            if (jsonShortText(task->value(QLatin1String("TaskStatus")), 20).toLower() == u"critical")
                return {TaskWord::Failed, reason()};
            return {TaskWord::Done, {}};
        }
        static const QStringList going{"new", "starting", "running", "suspended", "interrupted",
                                       "pending", "stopping", "service", "cancelling"};
        return {going.contains(state) ? TaskWord::UnderWay : TaskWord::Unclear, {}};
    }
    if (status < 400 || resource || status == 401 || status == 404 || status == 410)
        return {TaskWord::Unclear, {}};
    return {TaskWord::Error, errorWords(body)};
}

} // namespace zorv::core::redfish
