#include "core/rules/names.h"

#include <QChar>

namespace zorv::core {

namespace {

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

bool leftOutOfQuotes(char32_t c) { return c == 0x061C || c == 0x200E || c == 0x200F; }

bool isQuoteLike(char32_t c)
{
    switch (c) {
    case 0x22: case 0x27: case 0x02BA: case 0x02DD: case 0x02EE: case 0x201C: case 0x201D: case 0x201E:
    case 0x201F: case 0x2033: case 0x2036: case 0x3003: case 0x301D: case 0x301E: case 0x301F: case 0xFF02:
        return true;
    default:
        return false;
    }
}

bool isVisible(char32_t c)
{
    if (c == 0x115F || c == 0x1160 || c == 0x2800 || c == 0x3164 || c == 0xFFA0)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return false;
    default:
        return true;
    }
}

// Counts code points: the low half of a surrogate pair does not count again.
qsizetype characters(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

base::Error fieldError(const QString& field, const QString& why)
{
    return base::Error(QStringLiteral("invalid"), field + QStringLiteral(": ") + why);
}

} // namespace

QString trimmedText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin).toString();
}

std::optional<QString> lineOfText(QStringView text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        const char16_t u = unit.unicode();
        if (unit.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return std::nullopt;
            line.append(unit);
            line.append(text[++i]);
            continue;
        }
        if (unit.isLowSurrogate())
            return std::nullopt;
        if (u == 0x09) {
            line.append(QLatin1Char(' '));
            continue;
        }
        if (u == 0x200B || u == 0x2060 || u == 0xFEFF)
            continue;
        const bool kept = (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0x2027) || (u >= 0x202F && u <= 0x2065)
            || u >= 0x206A;
        if (!kept)
            return std::nullopt;
        line.append(unit);
    }
    return line;
}

bool isWholeUtf16(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QString quotedName(QStringView name)
{
    const std::optional<QString> line = lineOfText(trimmedText(name));
    if (!line)
        return {};
    const QString cleaned = trimmedText(*line);
    if (characters(cleaned) > 80)
        return {};

    QString quoted(QLatin1Char('"'));
    bool visible = false;
    for (const char32_t c : cleaned.toUcs4()) {
        if (leftOutOfQuotes(c))
            continue;
        if (isVisible(c))
            visible = true;
        if (isQuoteLike(c)) {
            if (!quoted.endsWith(QLatin1Char('\'')))
                quoted.append(QLatin1Char('\''));
            continue;
        }
        quoted.append(QString::fromUcs4(&c, 1));
    }
    if (!visible)
        return {};
    quoted.append(QLatin1Char('"'));
    return quoted;
}

bool isDeviceNumber(QStringView text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QStringView family = text.left(colon);
    const QStringView digits = text.mid(colon + 1);
    if (family.size() < 2 || family.size() > 12 || family == u"own" || family == u"cert")
        return false;
    for (const QChar c : family) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return false;
    }
    if (digits.size() < 16 || digits.size() > 64)
        return false;
    for (const QChar c : digits) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        if (!hex)
            return false;
    }
    return true;
}

namespace {

QString tooLongText(int limit)
{
    return QStringLiteral("this may have %1 characters at the most").arg(limit);
}

// Every run of white space becomes one space; the ends are dropped.
QString collapsed(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar unit : text) {
        if (isWhiteSpace(unit.unicode())) {
            inRun = true;
            continue;
        }
        if (inRun && !out.isEmpty())
            out.append(QLatin1Char(' '));
        inRun = false;
        out.append(unit);
    }
    return out;
}

} // namespace

base::Result<QString> checkedField(const QString& text, const FieldRule& rule)
{
    if (text.size() > qsizetype(rule.limit) * 4)
        return fieldError(rule.field, tooLongText(rule.limit));
    const std::optional<QString> line = lineOfText(trimmedText(text));
    if (!line) {
        return fieldError(rule.field,
            QStringLiteral("this has to be one line: no line breaks or control characters, and nothing that "
                           "turns the direction of the writing round"));
    }
    const QString cleaned = rule.collapse ? collapsed(*line) : trimmedText(*line);
    if (cleaned.size() > rule.limit)
        return fieldError(rule.field, tooLongText(rule.limit));
    if (rule.required && cleaned.isEmpty())
        return fieldError(rule.field, QStringLiteral("a name is needed"));
    return cleaned;
}

base::Result<QString> checkedName(const QString& text)
{
    return checkedField(text, {QStringLiteral("name"), 80, false, false});
}

base::Result<QString> checkedUser(const QString& text)
{
    base::Result<QString> user = checkedField(text, {QStringLiteral("username"), 64, false, false});
    if (user.ok() && user->isEmpty())
        return QStringLiteral("admin");
    return user;
}

base::Result<QString> checkedGroup(const QString& text)
{
    return checkedField(text, {QStringLiteral("group"), 40, true, false});
}

std::optional<base::Error> checkedPassword(const QString& text)
{
    if (text.size() > 256)
        return fieldError(QStringLiteral("password"), tooLongText(256));
    return std::nullopt;
}

base::Result<QString> checkedText(const QString& text, const QString& field, int limit)
{
    return checkedField(text, {field, limit, false, true});
}

} // namespace zorv::core
