#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QJsonValue;

namespace zorv::core {

// A Janus id: a whole number from 1 to 2^53 - 1; 0 for anything else.
qint64 janusId(const QJsonValue& value);

// One message of the Janus service on a PiKVM's video line, as the native video run reads it.
// A pure reader, safe on any thread; what the run does with it depends on its phase.
struct JanusMessage {
    enum Kind {
        invalid, // over 128 KiB, not JSON, or not an object
        ending,  // "error", "hangup", "detached" or "timeout"
        success,
        event,
        trickle,
        other,
    };
    Kind kind = invalid;
    QString transaction;
    qint64 session = 0;     // the "session_id" as a Janus id
    bool hasSender = false; // it has a "sender" member
    qint64 sender = 0;      // that "sender" as a Janus id
    qint64 errorCode = -1;  // ending: "error" "code" when a number 64 bits hold, else -1
    qint64 id = 0;          // success: "data" "id" as a Janus id

    // event: what the ustreamer plugin says ("plugindata" of "janus.plugin.ustreamer").
    bool fromStreamer = false;
    bool streamerFailed = false;   // "error", "error_code" or a "stopped" result
    qint64 streamerErrorCode = -1; // "error_code" when a number 64 bits hold, else -1
    bool hasJsep = false;
    bool jsepOffer = false;        // the "jsep" is of type "offer"
    QByteArray sdp;                // the "jsep" "sdp"

    // trickle: the candidate line; none when the candidates are complete.
    bool candidatesComplete = false;
    QByteArray candidate;
};

JanusMessage readJanus(const QByteArray& text);

} // namespace zorv::core
