#include "core/action.h"

#include "base/wipe.h"
#include "core/own_action.h"

namespace zorv::core {

Action::Action(const QString& kind) : kind(kind) {}

Action::~Action()
{
    base::wipe(typed);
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

} // namespace zorv::core
