#pragma once

#include <QByteArray>

namespace zorv::core::probe {

// How the add box's probe reads the answers to its three questions. Pure functions of one
// answer's status and body; safe on any thread.

// The questions, in the order the probe keeps them.
enum Question { kvmd = 0, jetKvm = 1, redfish = 2 };

// The most of a body the probe reads.
inline constexpr qint64 bodyLimit = 65536;

// A kvmd answer: at most 2 MiB, an object with "ok" and an object under "result".
bool isKvmdAnswer(const QByteArray& body);
// The answer to that question is the family's own: kvmd's envelope (200, 401 or 403), the
// JetKVM's status with "isSetup" or a Redfish service root with "RedfishVersion" (200 each).
bool speaksAs(Question question, int status, const QByteArray& body);
// 502, 503 or 504.
bool isGateway(int status);

// The length of the version a VNC server greets with.
inline constexpr qint64 greetingSize = 12;
// The greeting of a VNC server: "RFB ", three digits, ".", three digits and a line feed.
bool isVncGreeting(const QByteArray& first);

} // namespace zorv::core::probe
