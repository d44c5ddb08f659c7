#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

class QJsonObject;

namespace zorv::core::kvmd {

// The keyboard and mouse messages of a kvmd event line ("/api/ws"), in the JSON text form
// and the binary form, and the line's ping. Pure functions over two constant tables: they
// may be called from any thread. Nothing here fails: an event without a kvmd form gives no
// message, out-of-range values are clamped.

// kvmd's name of a USB HID keyboard usage, or nullptr when kvmd has none.
const char* kvmdKeyName(int usage);
// kvmd's name of a mouse button 1 to 5 (left, right, middle, back, forward), or nullptr.
const char* kvmdButtonName(int button);

std::optional<QByteArray> keyJson(int usage, bool down);
std::optional<QByteArray> keyBinary(int usage, bool down);
std::optional<QByteArray> buttonJson(int button, bool down);
std::optional<QByteArray> buttonBinary(int button, bool down);

// An absolute pointer position, 0..32767 on each axis.
QByteArray moveJson(int x, int y);
QByteArray moveBinary(int x, int y);

// A relative move as messages of at most 127 on each axis, in order; none for a zero move.
QList<QByteArray> relativeJson(int dx, int dy);
QList<QByteArray> relativeBinary(int dx, int dy);
QList<std::pair<int, int>> relativeSteps(int dx, int dy);

// A wheel turn, each axis clamped into -127..127; nothing when both come to 0.
std::optional<QByteArray> wheelJson(int dx, int dy);
std::optional<QByteArray> wheelBinary(int dx, int dy);

QByteArray pingJson();

// {"event": event, "event_type": type}, compact.
QByteArray eventJson(const QString& type, const QJsonObject& event);
// {"x": x, "y": y}.
QJsonObject pointJson(int x, int y);

} // namespace zorv::core::kvmd
