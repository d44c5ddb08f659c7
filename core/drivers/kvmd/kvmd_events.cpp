// kvmd's input events. The key names are the code names of the web's keyboard events (W3C UI Events),
// which is how kvmd names keys.
#include "core/drivers/kvmd/kvmd_events.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace zorv::core::kvmd {

namespace {

// Usages 4 to 101 in order; nullptr where kvmd has no key.
constexpr const char* mainKeys[] = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Digit0",
    "Enter", "Escape", "Backspace", "Tab", "Space", "Minus", "Equal", "BracketLeft", "BracketRight",
    "Backslash", nullptr, "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash", "CapsLock",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "PrintScreen", "ScrollLock", "Pause", "Insert", "Home", "PageUp", "Delete", "End", "PageDown",
    "ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp", "NumLock", "NumpadDivide", "NumpadMultiply",
    "NumpadSubtract", "NumpadAdd", "NumpadEnter", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5",
    "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0", "NumpadDecimal", "IntlBackslash", "ContextMenu",
};
static_assert(std::size(mainKeys) == 101 - 4 + 1);

// Usages 135 to 139.
constexpr const char* internationalKeys[] = {"IntlRo", "KanaMode", "IntlYen", "Convert", "NonConvert"};

// Usages 224 to 231.
constexpr const char* modifierKeys[] = {"ControlLeft", "ShiftLeft", "AltLeft", "MetaLeft",
                                        "ControlRight", "ShiftRight", "AltRight", "MetaRight"};

constexpr const char* buttons[] = {"left", "right", "middle", "up", "down"};

constexpr int pointerMost = 32767;
constexpr int relativeMost = 32 * 127;
constexpr int stepMost = 127;

enum Kind : char { key = 1, button = 2, move = 3, relative = 4, wheel = 5 };

QByteArray named(Kind kind, bool down, const char* name)
{
    QByteArray message;
    message.append(char(kind)).append(char(down ? 1 : 0)).append(name);
    return message;
}

QByteArray twoSigned(Kind kind, int dx, int dy)
{
    QByteArray message;
    message.append(char(kind)).append('\0').append(char(qint8(dx))).append(char(qint8(dy)));
    return message;
}

// 0..32767 onto kvmd's signed range: 0 is -32768, 32767 is 32767.
int kvmdAxis(int v)
{
    const qint64 clamped = std::clamp(v, 0, pointerMost);
    return int((clamped * 65535 + 16383) / pointerMost - 32768);
}

QJsonObject keyOrButton(const char* memberName, const char* name, bool down)
{
    return QJsonObject{{QLatin1String(memberName), QLatin1String(name)}, {QStringLiteral("state"), down}};
}

std::pair<int, int> clampedWheel(int dx, int dy)
{
    return {std::clamp(dx, -stepMost, stepMost), std::clamp(dy, -stepMost, stepMost)};
}

} // namespace

const char* kvmdKeyName(int usage)
{
    if (usage >= 4 && usage <= 101)
        return mainKeys[usage - 4];
    if (usage >= 135 && usage <= 139)
        return internationalKeys[usage - 135];
    if (usage >= 224 && usage <= 231)
        return modifierKeys[usage - 224];
    return nullptr;
}

const char* kvmdButtonName(int button)
{
    return button >= 1 && button <= 5 ? buttons[button - 1] : nullptr;
}

QByteArray eventJson(const QString& type, const QJsonObject& event)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("event"), event}, {QStringLiteral("event_type"), type}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject pointJson(int x, int y)
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

std::optional<QByteArray> keyJson(int usage, bool down)
{
    const char* name = kvmdKeyName(usage);
    if (!name)
        return std::nullopt;
    return eventJson(QStringLiteral("key"), keyOrButton("key", name, down));
}

std::optional<QByteArray> keyBinary(int usage, bool down)
{
    const char* name = kvmdKeyName(usage);
    if (!name)
        return std::nullopt;
    return named(key, down, name);
}

std::optional<QByteArray> buttonJson(int number, bool down)
{
    const char* name = kvmdButtonName(number);
    if (!name)
        return std::nullopt;
    return eventJson(QStringLiteral("mouse_button"), keyOrButton("button", name, down));
}

std::optional<QByteArray> buttonBinary(int number, bool down)
{
    const char* name = kvmdButtonName(number);
    if (!name)
        return std::nullopt;
    return named(button, down, name);
}

QByteArray moveJson(int x, int y)
{
    return eventJson(QStringLiteral("mouse_move"), QJsonObject{{QStringLiteral("to"), pointJson(kvmdAxis(x), kvmdAxis(y))}});
}

QByteArray moveBinary(int x, int y)
{
    const auto bx = quint16(qint16(kvmdAxis(x)));
    const auto by = quint16(qint16(kvmdAxis(y)));
    QByteArray message;
    message.append(char(move)).append(char(bx >> 8)).append(char(bx & 0xff)).append(char(by >> 8)).append(char(by & 0xff));
    return message;
}

QList<std::pair<int, int>> relativeSteps(int dx, int dy)
{
    dx = std::clamp(dx, -relativeMost, relativeMost);
    dy = std::clamp(dy, -relativeMost, relativeMost);
    const int n = (std::max(std::abs(dx), std::abs(dy)) + stepMost - 1) / stepMost;
    QList<std::pair<int, int>> steps;
    steps.reserve(n);
    for (int k = 1; k <= n; ++k)
        steps.append({k * dx / n - (k - 1) * dx / n, k * dy / n - (k - 1) * dy / n});
    return steps;
}

QList<QByteArray> relativeJson(int dx, int dy)
{
    QList<QByteArray> messages;
    for (const auto& [x, y] : relativeSteps(dx, dy))
        messages.append(eventJson(QStringLiteral("mouse_relative"), QJsonObject{{QStringLiteral("delta"), pointJson(x, y)}}));
    return messages;
}

QList<QByteArray> relativeBinary(int dx, int dy)
{
    QList<QByteArray> messages;
    for (const auto& [x, y] : relativeSteps(dx, dy))
        messages.append(twoSigned(relative, x, y));
    return messages;
}

std::optional<QByteArray> wheelJson(int dx, int dy)
{
    const auto [x, y] = clampedWheel(dx, dy);
    if (x == 0 && y == 0)
        return std::nullopt;
    return eventJson(QStringLiteral("mouse_wheel"), QJsonObject{{QStringLiteral("delta"), pointJson(x, y)}});
}

std::optional<QByteArray> wheelBinary(int dx, int dy)
{
    const auto [x, y] = clampedWheel(dx, dy);
    if (x == 0 && y == 0)
        return std::nullopt;
    return twoSigned(wheel, x, y);
}

QByteArray pingJson()
{
    return eventJson(QStringLiteral("ping"), QJsonObject{});
}

} // namespace zorv::core::kvmd
