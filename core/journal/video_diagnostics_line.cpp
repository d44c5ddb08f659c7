#include "core/journal/video_diagnostics_line.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>

namespace zorv::core::video_diagnostics {

namespace {

constexpr std::size_t mostFields = 32;
constexpr std::size_t longestWord = 64;

QByteArray bytesOf(std::string_view word)
{
    return QByteArray(word.data(), qsizetype(word.size()));
}

} // namespace

bool isWord(std::string_view word)
{
    if (word.empty() || word.size() > longestWord)
        return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::optional<std::vector<Field>> sortedValues(std::span<const Field> fields)
{
    if (fields.size() > mostFields)
        return std::nullopt;
    if (!std::all_of(fields.begin(), fields.end(), [](const Field& f) { return isWord(f.first); }))
        return std::nullopt;
    std::vector<Field> values(fields.begin(), fields.end());
    std::stable_sort(values.begin(), values.end(),
                     [](const Field& a, const Field& b) { return a.first < b.first; });
    // Of the runs of one key, keep the last given (the stable sort kept their order).
    std::vector<Field> kept;
    kept.reserve(values.size());
    for (const Field& field : values) {
        if (!kept.empty() && kept.back().first == field.first)
            kept.back().second = field.second;
        else
            kept.push_back(field);
    }
    return kept;
}

QByteArray formatLine(std::string_view event, std::span<const Field> values)
{
    QByteArray line;
    line.reserve(96 + qsizetype(values.size()) * 32);
    line += "{\"event\":\"";
    line += bytesOf(event);
    line += "\",\"pid\":";
    line += QByteArray::number(QCoreApplication::applicationPid());
    line += ",\"time\":\"";
    line += QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    line += "\",\"values\":{";
    bool first = true;
    for (const Field& field : values) {
        if (!first)
            line += ',';
        first = false;
        line += '"';
        line += bytesOf(field.first);
        line += "\":";
        line += QByteArray::number(field.second);
    }
    line += "}}\n";
    return line;
}

} // namespace zorv::core::video_diagnostics
