#pragma once

#include <QtGlobal>

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

class QByteArray;

namespace zorv::core::video_diagnostics {

using Field = std::pair<std::string_view, qint64>;

// An event name or a field key: 1 to 64 bytes of a-z, 0-9 and "_".
bool isWord(std::string_view word);

// The fields sorted by key, a key given twice keeping its last value; nothing when there are
// more than 32 fields or a key is not a word.
std::optional<std::vector<Field>> sortedValues(std::span<const Field> fields);

// One journal line: {"event":…,"pid":…,"time":…,"values":{…}} and a line feed, with the
// time of now in UTC to the millisecond. The values must be sorted and the words checked.
QByteArray formatLine(std::string_view event, std::span<const Field> values);

} // namespace zorv::core::video_diagnostics
