#include "core/actions/action.h"

#include "base/wipe.h"
#include "core/actions/own_action.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zorv::core {

Action::~Action()
{
    base::wipe(typed);
}

Action& Action::operator=(const Action& other)
{
    if (this != &other)
        *this = Action(other);
    return *this;
}

Action& Action::operator=(Action&& other) noexcept
{
    if (this == &other)
        return *this;
    base::wipe(typed);
    kind = std::move(other.kind);
    combo = std::move(other.combo);
    typed = std::move(other.typed);
    enter = other.enter;
    portNumber = other.portNumber;
    mac = std::move(other.mac);
    customId = std::move(other.customId);
    customChanged = other.customChanged;
    batch = std::move(other.batch);
    customIsText = other.customIsText;
    watching = other.watching;
    return *this;
}

Action Action::keys(const QString& combo)
{
    Action action(QStringLiteral("keys"));
    action.combo = combo;
    return action;
}

Action Action::text(const QString& text, bool enter)
{
    Action action(QStringLiteral("text"));
    action.typed = text;
    action.enter = enter;
    return action;
}

Action Action::port(int number)
{
    Action action(QStringLiteral("port"));
    action.portNumber = number;
    return action;
}

Action Action::wake(const QString& mac)
{
    Action action(QStringLiteral("wol"));
    action.mac = mac;
    return action;
}

Action Action::custom(const SavedAction& saved)
{
    Action action(QStringLiteral("custom"));
    action.customId = saved.id;
    action.customChanged = saved.changed;
    action.customIsText = saved.kind == ActionKind::Text;
    return action;
}

QByteArray actionBody(const Action& action)
{
    // QJsonObject keeps its members sorted by key, which is the order the body wants.
    QJsonObject body;
    body.insert(QStringLiteral("action"), action.kind);
    if (action.kind == QLatin1String("keys")) {
        body.insert(QStringLiteral("keys"), action.combo);
    } else if (action.kind == QLatin1String("text")) {
        body.insert(QStringLiteral("text"), action.typed);
        body.insert(QStringLiteral("enter"), action.enter);
    } else if (action.kind == QLatin1String("port")) {
        body.insert(QStringLiteral("port"), action.portNumber);
    } else if (action.kind == QLatin1String("wol")) {
        body.insert(QStringLiteral("mac"), action.mac);
    } else if (action.kind == QLatin1String("custom")) {
        body.insert(QStringLiteral("custom_id"), action.customId);
        body.insert(QStringLiteral("custom_changed"), action.customChanged);
    }
    if (!action.batch.isEmpty())
        body.insert(QStringLiteral("batch"), action.batch);
    if (action.watching)
        body.insert(QStringLiteral("watching"), true);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace zorv::core
