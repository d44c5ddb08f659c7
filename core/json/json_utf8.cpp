#include "core/json/json_utf8.h"
#include "core/json/json_value.h"

namespace zorv::core::json {

std::optional<qsizetype> utf8Length(QByteArrayView text)
{
    const auto* p = reinterpret_cast<const bytes::Byte*>(text.data());
    const auto* const end = p + text.size();
    qsizetype points = 0;
    while (p < end) {
        const auto* const runEnd = bytes::skipAscii(p, end);
        points += runEnd - p;
        p = runEnd;
        if (p == end)
            break;
        char32_t point;
        const int length = bytes::decodeSequence(p, end, point);
        if (length == 0)
            return std::nullopt;
        p += length;
        ++points;
    }
    return points;
}

} // namespace zorv::core::json
