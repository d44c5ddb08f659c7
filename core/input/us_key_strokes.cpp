#include "core/input/us_key_strokes.h"

#include <QString>

#include <array>

namespace zorv::core {

namespace {

constexpr qsizetype mostCharacters = 2000;
constexpr std::uint8_t leftShift = 0x02;

struct Typed {
    std::uint8_t usage = 0; // 0: not on the layout
    bool shift = false;
};

// The US layout for ASCII, by character.
constexpr std::array<Typed, 128> usLayout = [] {
    std::array<Typed, 128> layout{};
    for (int i = 0; i < 26; ++i) {
        layout['a' + i] = {std::uint8_t(0x04 + i), false};
        layout['A' + i] = {std::uint8_t(0x04 + i), true};
    }
    constexpr char digits[] = "1234567890";
    constexpr char shiftedDigits[] = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i) {
        layout[std::size_t(digits[i])] = {std::uint8_t(0x1E + i), false};
        layout[std::size_t(shiftedDigits[i])] = {std::uint8_t(0x1E + i), true};
    }
    layout['\n'] = {0x28, false};
    layout['\t'] = {0x2B, false};
    layout[' '] = {0x2C, false};
    constexpr char marks[] = "-=[]\\;'`,./";
    constexpr char shiftedMarks[] = "_+{}|:\"~<>?";
    constexpr std::uint8_t markUsages[] = {0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
    for (std::size_t i = 0; i < std::size(markUsages); ++i) {
        layout[std::size_t(marks[i])] = {markUsages[i], false};
        layout[std::size_t(shiftedMarks[i])] = {markUsages[i], true};
    }
    return layout;
}();

// The code point count of a text; a lone surrogate counts as one.
qsizetype codePoints(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return count;
}

} // namespace

base::Result<std::vector<KeyStroke>> usKeyStrokes(const QString& text)
{
    const qsizetype count = codePoints(text);
    if (count < 1 || count > mostCharacters)
        return base::Error(QStringLiteral("invalid"), QStringLiteral("Text must be 1 to %1 characters").arg(mostCharacters));

    std::vector<KeyStroke> strokes;
    strokes.reserve(std::size_t(count));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        // Anything past ASCII, a surrogate pair among it, stops here: its first unit is enough.
        const Typed typed = unit < usLayout.size() ? usLayout[unit] : Typed{};
        if (typed.usage == 0)
            return base::Error(QStringLiteral("invalid"),
                QStringLiteral("Character %1 of the text cannot be typed on a US keyboard layout").arg(strokes.size() + 1));
        strokes.push_back({typed.shift ? leftShift : std::uint8_t(0), {typed.usage}});
    }
    return strokes;
}

} // namespace zorv::core
