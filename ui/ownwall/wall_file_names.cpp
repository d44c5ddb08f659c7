#include "ui/ownwall/wall_file_names.h"

#include <QCoreApplication>
#include <QDate>

namespace zorv::ui {

QString tidyFileName(const QString& name)
{
    QString tidy = name;
    while (tidy.endsWith(u'.') || tidy.endsWith(u' '))
        tidy.chop(1);
    return tidy;
}

QString withWallFileExtension(const QString& name, bool sealed)
{
    const QString wanted = sealed ? QStringLiteral(".zorv") : QStringLiteral(".json");
    const QString other = sealed ? QStringLiteral(".json") : QStringLiteral(".zorv");
    QString tidy = tidyFileName(name);
    if (tidy.endsWith(other, Qt::CaseInsensitive))
        tidy = tidyFileName(tidy.chopped(5));
    if (tidy.endsWith(wanted, Qt::CaseInsensitive))
        return tidy;
    return tidy + wanted;
}

QString defaultWallFileName(bool sealed)
{
    return QStringLiteral("zorv-%1.%2")
        .arg(QDate::currentDate().toString(Qt::ISODate), sealed ? QStringLiteral("zorv") : QStringLiteral("json"));
}

QString exportedText(bool sealed, const QString& fileName)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("Files", text); };
    if (fileName.isEmpty()) {
        return sealed ? tr("Exported. The file opens with its passphrase only: keep the two apart.")
                      : tr("Exported, without passwords");
    }
    return (sealed ? tr("Exported to %1. The file opens with its passphrase only: keep the two apart.")
                   : tr("Exported to %1, without passwords"))
        .arg(fileName);
}

namespace {

bool hidden(char32_t c, ShownAs way)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        if (c != U' ')
            return true;
        break;
    default:
        break;
    }
    switch (c) {
    case 0x034F: case 0x115F: case 0x1160: case 0x17B4: case 0x17B5: case 0x2800: case 0x3164: case 0xFFA0:
        return true;
    default:
        break;
    }
    if ((c >= 0x180B && c <= 0x180F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    if (way == ShownAs::place && c > 0x7E)
        return true;
    if (way != ShownAs::typing) {
        switch (c) {
        case 0x00B7: case 0x0387: case 0x16EB: case 0x2022: case 0x2027: case 0x2219: case 0x22C5: case 0x2E31:
        case 0x30FB: case 0xFF65:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

QString visibleText(const QString& text, ShownAs way)
{
    // Room for the longest form up front (a unit becomes at most eight: "<U+XXXX>"), so that no
    // growth leaves a part of a text to type behind in a freed block.
    QString shown;
    shown.reserve(8 * text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A half of a pair that has no other half is shown as itself, escaped like any surrogate.
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (way == ShownAs::typing && c == U'\n') {
            shown += QStringLiteral("\u21b5\n");
            continue;
        }
        if (hidden(c, way))
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

QString visibleTyping(const QString& text)
{
    return visibleText(text, ShownAs::typing);
}

} // namespace zorv::ui
