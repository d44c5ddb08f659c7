#pragma once

#include <QStringView>

#include <cstdint>

namespace zorv::core {

// The USB HID usage of a key named by its code name from the web's keyboard events
// ("KeyA", "ControlLeft", "NumpadEnter"); modifiers answer their usages 0xE0..0xE7. Names are
// matched exactly, case and all; an unknown name answers 0. 104 names are known: none for
// the usages 0x32 and 0x64, F13 and above, or media keys.
std::uint8_t usageOfKeyName(QStringView name);

} // namespace zorv::core
