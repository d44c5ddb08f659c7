#pragma once

#include <QStringView>

namespace zorv::base::utf16 {

inline bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Walks a UTF-16 text: point(code point) for each whole code point (a high and a low
// surrogate together count as one), lone(unit) for each surrogate without its partner.
template <typename Point, typename Lone>
void walk(QStringView text, Point&& point, Lone&& lone)
{
    const char16_t* units = text.utf16();
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (isHigh(unit) && i + 1 < count && isLow(units[i + 1])) {
            point(char32_t(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            lone(unit);
        } else {
            point(char32_t(unit));
        }
    }
}

inline int utf8Length(char32_t point)
{
    return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
}

// Writes the code point's UTF-8 bytes through put(char).
template <typename Put>
void putUtf8(char32_t point, Put&& put)
{
    if (point < 0x80) {
        put(char(point));
    } else if (point < 0x800) {
        put(char(0xC0 | (point >> 6)));
        put(char(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        put(char(0xE0 | (point >> 12)));
        put(char(0x80 | ((point >> 6) & 0x3F)));
        put(char(0x80 | (point & 0x3F)));
    } else {
        put(char(0xF0 | (point >> 18)));
        put(char(0x80 | ((point >> 12) & 0x3F)));
        put(char(0x80 | ((point >> 6) & 0x3F)));
        put(char(0x80 | (point & 0x3F)));
    }
}

} // namespace zorv::base::utf16
