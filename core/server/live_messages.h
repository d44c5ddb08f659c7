#pragma once

#include "base/result.h"
#include "core/wall/live.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace zorv::core {

// The messages of the live picture line from a Zorv server, as the live link reads them.
// Pure; any thread. What cannot be read is ignored: the readers give nothing for it.

struct LiveVideo {
    Live::Video video;
};

struct LiveState {
    int pointer = 0; // 0 not known, 1 absolute, 2 relative, 3 both
    QString state;
    QString code;
    QString message;
};

struct LiveControl {
    bool on = false;
    QString code;    // never holds ":"
    QString message;
    // Who holds control: none when the message leaves the holder as it was (on false, no
    // code, and this viewer not in control); else the holder, empty when nobody.
    std::optional<Live::Owner> holder;
};

struct LiveBye {
    QString code; // "closed" when none was given, "unrecognised" for one that is no word of the server's
    QString message;
};

using LiveMessage = std::variant<std::monostate, LiveVideo, LiveState, LiveControl, LiveBye>;

// One text message; `inControl`: whether this viewer holds control now. A message of another
// kind, or one that is not read, gives the monostate.
LiveMessage readLiveText(const QByteArray& text, bool inControl);
// One binary frame: a 16-byte head and at least one byte of picture.
std::optional<Live::Picture> readLiveFrame(const QByteArray& frame);
// The answer to a live ticket request: "live_form" for another line form, "bad_answer" for
// a ticket of another shape.
base::Result<QByteArray> readLiveTicket(const QByteArray& body);

} // namespace zorv::core
