#pragma once

#include "base/result.h"
#include "core/input/us_key_strokes.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zorv::core {

namespace json {
struct Value;
}

// Typing a text on the machine behind a JetKVM, which sends key positions (USB HID usages)
// only: the layout its machine is set to decides which keys type each character. Constant
// tables and free functions without state, safe on any thread.

// A text typed at once holds at most this many characters (code points).
inline constexpr int mostTypedCharacters = 2000;

// One character of a layout and the key strokes that type it, each stroke the modifier bits
// in its high byte and the usage in its low byte. With two strokes the first is a dead key
// and the second the base letter, or the space bar for the accent alone.
struct LayoutCharacter {
    char32_t codePoint = 0;
    std::array<std::uint16_t, 2> strokes{};
    std::uint8_t strokeCount = 0;
};

// One layout's table: its characters sorted by code point, each code point once.
struct KeyboardLayout {
    const char* code;        // "cs-CZ"
    const char* displayName; // "Czech", as messages name it
    const LayoutCharacter* characters;
    unsigned count;
};

// Every layout with a table (a US layout needs none: usKeyStrokes types it).
std::span<const KeyboardLayout> keyboardLayouts();
// The layout whose code is exactly `name`, letter case included; null when none is.
const KeyboardLayout* findLayout(QStringView name);

// The layout name in the JetKVM's answer about its machine's keyboard: "en-US" for an empty
// text, a well-formed name with "_" written "-", else a name in parentheses that matches no
// table and says what came.
QString layoutNameOf(const json::Value& answer);

// The keyboard reports that type `text` on the layout, one per stroke, CR LF typed as one
// Enter; all or nothing. Failures are "invalid" naming the length rule, the character that
// cannot be typed, or the layout without a table.
base::Result<std::vector<KeyStroke>> keyReportsFor(const QString& text, const QString& layout);

} // namespace zorv::core
