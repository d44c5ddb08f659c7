#include "ui/actions/key_names.h"

#include "ui/actions/words.h"

#include <QHash>

namespace zorv::ui {

namespace {

const QHash<QString, QString>& keyNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("ControlLeft"), QStringLiteral("Ctrl")},
        {QStringLiteral("ControlRight"), QStringLiteral("Ctrl")},
        {QStringLiteral("AltLeft"), QStringLiteral("Alt")},
        {QStringLiteral("AltRight"), QStringLiteral("AltGr")},
        {QStringLiteral("ShiftLeft"), QStringLiteral("Shift")},
        {QStringLiteral("ShiftRight"), QStringLiteral("Shift")},
        {QStringLiteral("MetaLeft"), QStringLiteral("Win")},
        {QStringLiteral("MetaRight"), QStringLiteral("Win")},
        {QStringLiteral("Escape"), QStringLiteral("Esc")},
        {QStringLiteral("Delete"), QStringLiteral("Del")},
        {QStringLiteral("Insert"), QStringLiteral("Ins")},
        {QStringLiteral("PageUp"), QStringLiteral("PgUp")},
        {QStringLiteral("PageDown"), QStringLiteral("PgDn")},
        {QStringLiteral("ArrowUp"), QStringLiteral("\u2191")},
        {QStringLiteral("ArrowDown"), QStringLiteral("\u2193")},
        {QStringLiteral("ArrowLeft"), QStringLiteral("\u2190")},
        {QStringLiteral("ArrowRight"), QStringLiteral("\u2192")},
        {QStringLiteral("PrintScreen"), QStringLiteral("PrtSc")},
    };
    return names;
}

QString keyLabel(const QString& code)
{
    const auto named = keyNames().constFind(code);
    if (named != keyNames().cend())
        return *named;
    if (code.startsWith(QLatin1String("Key")) && code.size() > 3)
        return code.mid(3);
    if (code.startsWith(QLatin1String("Digit")) && code.size() > 5)
        return code.mid(5);
    return code;
}

} // namespace

QVariantMap choice(const QVariant& value, const QString& label)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

QString keysLabel(const QString& chord)
{
    QStringList read;
    for (const QString& part : chord.split(QLatin1Char(','), Qt::SkipEmptyParts))
        read.append(keyLabel(part));
    return read.join(QLatin1Char('+'));
}

QVariantList heldKeyChoices()
{
    return {
        choice(QStringLiteral("ControlLeft"), actionsText("Ctrl")),
        choice(QStringLiteral("AltLeft"), actionsText("Alt")),
        choice(QStringLiteral("ShiftLeft"), actionsText("Shift")),
        choice(QStringLiteral("MetaLeft"), actionsText("Win")),
    };
}

QVariantList otherKeyChoices()
{
    QVariantList all{choice(QString(), actionsText("No other key"))};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        all.append(choice(QString(QStringLiteral("Key") + QLatin1Char(letter)), QString(QLatin1Char(letter))));
    for (char digit = '0'; digit <= '9'; ++digit)
        all.append(choice(QString(QStringLiteral("Digit") + QLatin1Char(digit)), QString(QLatin1Char(digit))));
    for (int f = 1; f <= 12; ++f)
        all.append(choice(QStringLiteral("F%1").arg(f), QStringLiteral("F%1").arg(f)));
    static const char* const named[] = {"Enter",  "Escape", "Tab",      "Space",   "Backspace", "Delete",
                                        "Insert", "Home",   "End",      "PageUp",  "PageDown",  "ArrowUp",
                                        "ArrowDown", "ArrowLeft", "ArrowRight", "PrintScreen"};
    for (const char* code : named)
        all.append(choice(QString::fromLatin1(code), keysLabel(QString::fromLatin1(code))));
    return all;
}

} // namespace zorv::ui
