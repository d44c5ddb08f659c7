#include "core/server/action_answers.h"

#include "core/server/server_answers.h"
#include "core/server/wall_answers.h"
#include "core/wall/picture_rules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace zorv::core {

namespace {

bool saysOk(const QJsonObject& object)
{
    return object.value(u"ok") == QJsonValue(true);
}

} // namespace

base::Result<Done> doneOf(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    if (!saysOk(*object))
        return badAnswer();
    return Done{jsonText(object->value(u"note"))};
}

base::Result<QList<QString>> orderOf(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    const QJsonValue ids = object->value(u"ids");
    if (!saysOk(*object) || !ids.isArray())
        return badAnswer();
    const QJsonArray list = ids.toArray();
    if (list.size() > 2000)
        return base::Error("too_large", "The server lists more machines than this program shows.");
    QList<QString> order;
    order.reserve(list.size());
    for (const QJsonValue& id : list) {
        const QString text = jsonText(id);
        if (text.isEmpty())
            return badAnswer();
        order.append(text);
    }
    return order;
}

base::Result<QString> viewOf(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    const QString view = jsonText(object->value(u"amt_view"));
    if (!saysOk(*object) || !isPictureView(view))
        return badAnswer();
    return view;
}

base::Result<QList<SavedAction>> savedActionsOf(const QByteArray& body)
{
    static const QRegularExpression idForm(QStringLiteral("\\A[A-Za-z0-9_-]{1,32}\\z"));
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    const QJsonValue actions = object->value(u"actions");
    if (!actions.isArray())
        return badAnswer();
    const QJsonArray list = actions.toArray();
    if (list.size() > savedActionsHeld)
        return base::Error("too_large", "The server lists more saved actions than this program shows.");
    QList<SavedAction> read;
    read.reserve(list.size());
    for (const QJsonValue& entry : list) {
        const QJsonObject one = entry.toObject();
        SavedAction action;
        action.id = jsonText(one.value(u"id"));
        action.name = jsonText(one.value(u"name"));
        const QString kind = jsonText(one.value(u"kind"));
        if (!idForm.match(action.id).hasMatch() || action.name.isEmpty() || (kind != u"keys" && kind != u"text"))
            return badAnswer();
        action.kind = kind == u"text" ? ActionKind::Text : ActionKind::Keys;
        if (action.kind == ActionKind::Keys)
            action.keys = jsonText(one.value(u"keys"));
        else
            action.enter = one.value(u"enter").toBool(false);
        action.danger = one.value(u"danger").toBool(false);
        const QJsonValue changed = one.value(u"changed");
        if (changed.isDouble() && changed.toDouble() >= 0 && changed.toDouble() <= 2147483647.0)
            action.changed = int(changed.toDouble());
        read.append(action);
    }
    return read;
}

base::Result<QList<WakeTarget>> wakeTargetsOf(const QByteArray& body)
{
    static const QRegularExpression macForm(QStringLiteral("\\A[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}\\z"));
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    const QJsonValue targets = object->value(u"targets");
    if (!targets.isArray())
        return badAnswer();
    const QJsonArray list = targets.toArray();
    if (list.size() > 200)
        return base::Error("too_large", "The server lists more computers to wake than this program shows.");
    QList<WakeTarget> read;
    for (const QJsonValue& entry : list) {
        const QJsonObject one = entry.toObject();
        WakeTarget target{jsonText(one.value(u"name")), jsonText(one.value(u"mac"))};
        if (!macForm.match(target.mac).hasMatch())
            return badAnswer();
        read.append(target);
    }
    return read;
}

base::Result<QUrl> consoleUrlOf(const QByteArray& body)
{
    base::Result<QJsonObject> object = jsonAnswer(body, answerLimit);
    if (!object)
        return object.takeError();
    const QUrl url = openUrlOf(object->value(u"url").toString());
    if (url.isEmpty())
        return badAnswer();
    return url;
}

} // namespace zorv::core
