#include "core/input/key_combination.h"

#include "core/input/key_names.h"

#include <QList>
#include <QStringView>

namespace zorv::core {

namespace {

using base::Error;

constexpr qsizetype mostNames = 8;
constexpr std::size_t mostKeys = 6;

bool isUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool isLetterOrDigit(QChar c) { return isUpper(c) || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

// A name: an upper-case ASCII letter followed by 1 to 15 ASCII letters or digits.
bool isNameShaped(QStringView name)
{
    if (name.size() < 2 || name.size() > 16 || !isUpper(name.front()))
        return false;
    for (const QChar c : name)
        if (!isLetterOrDigit(c))
            return false;
    return true;
}

Error invalid(const QString& message)
{
    return Error(QStringLiteral("invalid"), message);
}

} // namespace

base::Result<KeysDown> parseKeys(const QString& combination, const QString& machineName, const QString& ownMessage)
{
    const QList<QStringView> names = QStringView(combination).split(u',');
    if (names.size() > mostNames)
        return invalid(QStringLiteral("Not a valid key combination"));
    for (const QStringView name : names)
        if (!isNameShaped(name))
            return invalid(QStringLiteral("Not a valid key combination"));

    KeysDown down;
    for (const QStringView name : names) {
        const std::uint8_t usage = usageOfKeyName(name);
        if (usage == 0) {
            if (!ownMessage.isEmpty())
                return invalid(ownMessage.arg(name));
            return invalid(QStringLiteral("%1 has no %2 key").arg(machineName, name));
        }
        if (usage >= 0xE0)
            down.modifiers |= std::uint8_t(1u << (usage - 0xE0));
        else
            down.keys.push_back(usage);
    }
    if (down.keys.size() > mostKeys)
        return invalid(QStringLiteral("A keyboard can hold six keys at once, plus Ctrl, Alt, Shift and Win"));
    return down;
}

} // namespace zorv::core
