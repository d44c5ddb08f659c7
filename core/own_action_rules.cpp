#include "core/names.h"
#include "core/own_action.h"
#include "core/own_actions.h"
#include "core/own_actions_parts.h"

#include <QRegularExpression>

#include <algorithm>

namespace zorv::core {
namespace {

constexpr int nameLimit = 60;
constexpr int textLimit = 2000;
constexpr int changedLimit = 1000000000;

bool isLowerHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

bool isLowerHexOf(QStringView text, qsizetype length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), isLowerHex);
}

} // namespace

bool isKeysShaped(const QString& keys)
{
    static const QRegularExpression form(
        QStringLiteral("\\A[A-Z][A-Za-z0-9]{1,15}(,[A-Z][A-Za-z0-9]{1,15}){0,7}\\z"));
    return form.match(keys).hasMatch();
}

bool isValidKeysAction(const QString& keys)
{
    if (!isKeysShaped(keys))
        return false;
    const QStringList names = keys.split(u',');
    return !names.contains(QStringLiteral("Power"));
}

bool isTypableText(const QString& text)
{
    const qsizetype count = codePointsOf(text);
    return count >= 1 && count <= textLimit;
}

base::Result<QString> OwnActions::checkName(const QString& name)
{
    return checkedText(name, QStringLiteral("name"), nameLimit);
}

bool OwnActions::isTextKey(const QString& text)
{
    return text.size() == 18 && (text[0] == u'a' || text[0] == u'b') && text[1] == u':'
           && isLowerHexOf(QStringView(text).mid(2), 16);
}

bool OwnActions::acceptable(const OwnAction& action)
{
    const base::Result<QString> name = checkName(action.name);
    if (!name.ok() || *name != action.name)
        return false;
    if (!isLowerHexOf(action.id, 8) || action.changed > changedLimit)
        return false;
    if (action.kind == ActionKind::Text)
        return action.keys.isEmpty() && (action.textKey.isEmpty() || isTextKey(action.textKey));
    return isValidKeysAction(action.keys) && !action.enter && action.textKey.isEmpty();
}

} // namespace zorv::core
