#pragma once

#include "base/result.h"

#include <cstdint>
#include <vector>

class QString;

namespace zorv::core {

// What to hold and press for one typed character: modifier bits as in KeysDown, and the
// usages pressed together.
struct KeyStroke {
    std::uint8_t modifiers = 0;
    std::vector<std::uint8_t> keys;

    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The strokes that type a text of 1 to 2000 characters (code points) on a US keyboard layout,
// one per character, in order: printable ASCII, tab, and line feed as Enter (a carriage return
// right before a line feed is skipped). Any other character is the Error "invalid" naming its
// position among the characters typed so far.
base::Result<std::vector<KeyStroke>> usKeyStrokes(const QString& text);

} // namespace zorv::core
