#include "core/actions/own_action.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace zorv::core {
namespace {

constexpr double changedLimit = 1000000000;

QString kindWord(ActionKind kind) { return kind == ActionKind::Text ? u"text"_qs : u"keys"_qs; }

} // namespace

QJsonObject actionToJson(const OwnAction& action)
{
    return QJsonObject{{u"id"_qs, action.id},
                       {u"name"_qs, action.name},
                       {u"kind"_qs, kindWord(action.kind)},
                       {u"keys"_qs, action.keys},
                       {u"enter"_qs, action.enter},
                       {u"danger"_qs, action.danger},
                       {u"changed"_qs, action.changed},
                       {u"writing"_qs, action.textKey}};
}

std::optional<OwnAction> actionFromJson(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    const QJsonValue kind = object.value(u"kind");
    const QJsonValue enter = object.value(u"enter");
    const QJsonValue danger = object.value(u"danger");
    const QJsonValue changed = object.value(u"changed");
    if (kind != QJsonValue(u"keys"_qs) && kind != QJsonValue(u"text"_qs))
        return std::nullopt;
    if (!enter.isBool() || !danger.isBool() || !changed.isDouble())
        return std::nullopt;
    const double count = changed.toDouble();
    if (!(count >= 0 && count <= changedLimit && std::floor(count) == count))
        return std::nullopt;

    OwnAction action;
    action.id = object.value(u"id").toString();
    action.name = object.value(u"name").toString();
    action.kind = kind.toString() == u"text" ? ActionKind::Text : ActionKind::Keys;
    action.keys = object.value(u"keys").toString();
    action.enter = enter.toBool();
    action.danger = danger.toBool();
    action.changed = int(count);
    const QString writing = object.value(u"writing").toString();
    if (action.kind == ActionKind::Text && isActionTextKey(writing))
        action.textKey = writing;
    if (!isAcceptableAction(action))
        return std::nullopt;
    return action;
}

} // namespace zorv::core
