#include "core/wallfile/text_rules.h"

#include "core/rules/names.h"

#include <QCoreApplication>

namespace zorv::core::exchange {

qsizetype characters(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
            continue;
        ++count;
    }
    return count;
}

std::optional<QString> readLine(const json::Value& value, qsizetype most)
{
    if (value.kind != json::Kind::String)
        return std::nullopt;
    const auto line = lineOfText(trimmedText(value.text));
    if (!line)
        return std::nullopt;
    QString text = trimmedText(*line);
    if (characters(text) > most)
        return std::nullopt;
    return text;
}

std::optional<QString> readLineOr(const json::Value* value, qsizetype most, const QString& fallback)
{
    if (!value)
        return fallback;
    return readLine(*value, most);
}

QString words(const char* text)
{
    return QCoreApplication::translate("Exchange", text);
}

} // namespace zorv::core::exchange
