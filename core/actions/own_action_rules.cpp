#include "base/wipe.h"
#include "core/actions/action.h"
#include "core/actions/kvmd_action_request.h"
#include "core/actions/own_action.h"
#include "core/input/key_names.h"
#include "core/rules/names.h"

#include <algorithm>

namespace zorv::core {
namespace {

constexpr int nameLimit = 60;
constexpr int changedLimit = 1000000000;

bool isLowerHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

bool isLowerHexOf(QStringView text, qsizetype length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), isLowerHex);
}

} // namespace

// Keys and texts are checked by the rule the kvmd driver sends them by, so that what can be
// saved can be sent.
bool isKeysShaped(const QString& keys)
{
    const base::Result<KvmdActionRequest> request = kvmdRequestFor(Action::keys(keys), 0);
    return request.ok() || request.error().messageText() == kvmdPowerKeyRefusal();
}

QString unknownKeyIn(const QString& keys)
{
    if (!isKeysShaped(keys))
        return {};
    for (const QString& name : keys.split(u','))
        if (name != u"Power" && usageOfKeyName(name) == 0)
            return name;
    return {};
}

QString unknownKeyRefusal(const QString& name)
{
    return QStringLiteral("\"%1\" names no key: keys are written as ControlLeft, AltLeft, ShiftLeft, MetaLeft, KeyA, "
                          "Digit1, F5, Enter or Delete.")
        .arg(name);
}

bool isValidKeysAction(const QString& keys)
{
    return kvmdRequestFor(Action::keys(keys), 0).ok();
}

bool isTypableText(const QString& text)
{
    base::Result<KvmdActionRequest> request = kvmdRequestFor(Action::text(text, false), 0);
    if (!request)
        return false;
    base::wipe(request->body);
    return true;
}

base::Result<QString> checkActionName(const QString& name)
{
    return checkedText(name, QStringLiteral("name"), nameLimit);
}

bool isActionTextKey(const QString& text)
{
    return text.size() == 18 && (text[0] == u'a' || text[0] == u'b') && text[1] == u':'
           && isLowerHexOf(QStringView(text).mid(2), 16);
}

bool isAcceptableAction(const OwnAction& action)
{
    const base::Result<QString> name = checkActionName(action.name);
    if (!name.ok() || *name != action.name)
        return false;
    if (!isLowerHexOf(action.id, 8) || action.changed > changedLimit)
        return false;
    if (action.kind == ActionKind::Text)
        return action.keys.isEmpty() && (action.textKey.isEmpty() || isActionTextKey(action.textKey));
    return isValidKeysAction(action.keys) && !action.enter && action.textKey.isEmpty();
}

} // namespace zorv::core
