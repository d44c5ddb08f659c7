#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class QByteArray;

namespace zorv::core {

// Readers of what kvmd says of its power board and of a paired Fingerbot, on the event line and
// in its answers. Free functions without state; what they cannot use they treat as absent.

// An event-line message that is an "atx" event: the board's state in the one shape the driver
// reads ("enabled", "busy", "power" when the event has one, "leds" with "power" and "hdd"), or
// nothing. Messages over 4096 bytes are not read.
std::optional<QJsonObject> kvmdBoardEvent(const QByteArray& message);

// An event-line message that is a "fingerbot" event: whether a Fingerbot is paired ("exist"),
// or nothing. Messages over 4096 bytes are not read.
std::optional<bool> kvmdFingerbotEvent(const QByteArray& message);

// The Fingerbot's battery in percent from the "battery" member of "/api/fingerbot/battery":
// a finite number from 0 to 255, rounded half away from zero and capped at 100; else nothing.
std::optional<int> kvmdBattery(const QJsonObject& result);

// What kvmd's answer to "/api/fingerbot/click" says of the press.
struct FingerbotClick {
    enum class Kind {
        pressed, // HTTP 200, "ok" true and the result's "result" "success"
        refused, // HTTP 4xx, or a server error that says why: it did not press
        unclear, // anything else: it may have pressed
    };
    Kind kind = Kind::unclear;
    QString said; // for a refusal, kvmd's own words ("error_msg", else "error"), at most 120 long; may be empty
};
FingerbotClick kvmdFingerbotClick(int status, const QByteArray& body);

} // namespace zorv::core
