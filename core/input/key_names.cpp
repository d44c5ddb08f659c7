#include "core/input/key_names.h"

#include <QHash>
#include <QString>

namespace zorv::core {

namespace {

struct NamedKey {
    const char* name;
    std::uint8_t usage;
};

constexpr NamedKey namedKeys[] = {
    {"ControlLeft", 0xE0}, {"ShiftLeft", 0xE1}, {"AltLeft", 0xE2}, {"MetaLeft", 0xE3},
    {"ControlRight", 0xE4}, {"ShiftRight", 0xE5}, {"AltRight", 0xE6}, {"MetaRight", 0xE7},
    {"Digit0", 0x27},
    {"Enter", 0x28}, {"Escape", 0x29}, {"Backspace", 0x2A}, {"Tab", 0x2B}, {"Space", 0x2C},
    {"Minus", 0x2D}, {"Equal", 0x2E}, {"BracketLeft", 0x2F}, {"BracketRight", 0x30}, {"Backslash", 0x31},
    {"Semicolon", 0x33}, {"Quote", 0x34}, {"Backquote", 0x35}, {"Comma", 0x36}, {"Period", 0x37},
    {"Slash", 0x38},
    {"CapsLock", 0x39},
    {"PrintScreen", 0x46}, {"ScrollLock", 0x47}, {"Pause", 0x48}, {"Insert", 0x49}, {"Home", 0x4A},
    {"PageUp", 0x4B}, {"Delete", 0x4C}, {"End", 0x4D}, {"PageDown", 0x4E},
    {"ArrowRight", 0x4F}, {"ArrowLeft", 0x50}, {"ArrowDown", 0x51}, {"ArrowUp", 0x52},
    {"NumLock", 0x53}, {"NumpadDivide", 0x54}, {"NumpadMultiply", 0x55}, {"NumpadSubtract", 0x56},
    {"NumpadAdd", 0x57}, {"NumpadEnter", 0x58},
    {"Numpad0", 0x62}, {"NumpadDecimal", 0x63},
    {"ContextMenu", 0x65},
};

QHash<QString, std::uint8_t> makeTable()
{
    QHash<QString, std::uint8_t> table;
    for (const NamedKey& key : namedKeys)
        table.insert(QString::fromLatin1(key.name), key.usage);
    for (int i = 0; i < 26; ++i)
        table.insert(QStringLiteral("Key") + QChar(u'A' + i), std::uint8_t(0x04 + i));
    for (int i = 1; i <= 9; ++i) {
        table.insert(QStringLiteral("Digit") + QString::number(i), std::uint8_t(0x1E + i - 1));
        table.insert(QStringLiteral("Numpad") + QString::number(i), std::uint8_t(0x59 + i - 1));
    }
    for (int i = 1; i <= 12; ++i)
        table.insert(QStringLiteral("F") + QString::number(i), std::uint8_t(0x3A + i - 1));
    return table;
}

} // namespace

std::uint8_t usageOfKeyName(QStringView name)
{
    static const QHash<QString, std::uint8_t> table = makeTable();
    return table.value(name.toString(), 0);
}

} // namespace zorv::core
