#include "core/json/json_short_text.h"

#include "core/json/json_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace zorv::core::json {

namespace {

constexpr double largestWholeNumber = 9e15;

bool blankedInDisplay(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

} // namespace

QString numberText(double number)
{
    if (std::trunc(number) == number && std::fabs(number) < largestWholeNumber)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 12);
}

QString displayLine(QStringView whole, int limit)
{
    if (whole.isEmpty() || limit <= 0)
        return QString();
    const QStringView looked = whole.first(std::min<qsizetype>(whole.size(), 8 * qsizetype(limit)));
    QString line;
    line.reserve(looked.size());
    for (qsizetype i = 0; i < looked.size(); ++i) {
        const QChar unit = looked[i];
        if (unit.isHighSurrogate() && i + 1 < looked.size() && looked[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(unit, looked[i + 1]);
            if (blankedInDisplay(c))
                line += QLatin1Char(' ');
            else
                line.append(unit).append(looked[i + 1]);
            ++i;
        } else if (unit.isSurrogate()) {
            line += unit;
        } else {
            line += blankedInDisplay(unit.unicode()) ? QChar(QLatin1Char(' ')) : unit;
        }
    }
    line = line.simplified();
    if (line.size() > limit) {
        line.truncate(line.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
        if (line.endsWith(u' '))
            line.chop(1); // a cut just after a space would leave it at the end
    }
    return line;
}

QString shortText(const Value& value, int limit)
{
    if (value.kind == Kind::String)
        return displayLine(value.text, limit);
    if (value.kind == Kind::Number)
        return displayLine(numberText(value.number), limit);
    return QString();
}

} // namespace zorv::core::json

namespace zorv::core {

QString jsonShortText(const QJsonValue& value, int limit)
{
    if (value.isString())
        return json::displayLine(value.toString(), limit);
    return value.isDouble() ? json::displayLine(json::numberText(value.toDouble()), limit) : QString();
}

bool jsonTruthy(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double: return value.toDouble() != 0;
    case QJsonValue::String: return !value.toString().isEmpty();
    case QJsonValue::Array: return !value.toArray().isEmpty();
    case QJsonValue::Object: return !value.toObject().isEmpty();
    default: return false;
    }
}

} // namespace zorv::core
