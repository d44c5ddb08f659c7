// One line of display text out of a JSON string or number, as every reader of device answers
// shows a device's words.
#include "core/json/json_short_text.h"

#include <QJsonValue>
#include <QStringView>

#include <cmath>

namespace zorv::core {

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

QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        return QString();
    const double x = value.toDouble();
    if (std::trunc(x) == x && std::fabs(x) < largestWholeNumber)
        return QString::number(qint64(x));
    return QString::number(x, 'g', 12);
}

} // namespace

QString jsonShortText(const QJsonValue& value, int limit)
{
    const QString whole = textOf(value);
    if (whole.isEmpty() || limit <= 0)
        return QString();
    const QStringView looked = QStringView(whole).first(std::min<qsizetype>(whole.size(), 8 * qsizetype(limit)));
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
    if (line.size() > limit)
        line.truncate(line.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
    return line;
}

} // namespace zorv::core
