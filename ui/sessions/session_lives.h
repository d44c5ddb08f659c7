#pragma once

#include "ui/sessions/merged_wall.h"

#include <QString>

namespace zorv::core {
class ServerClient;
}

namespace zorv::ui {

class SharedLive;

// The key under which the lives of one server are shared between windows: the lower-case hex
// SHA-256 of the server's fully encoded address, a line feed and the certificate digest it is
// pinned to. Two sessions on one server share their lives; a server that shows another
// certificate is another place.
QString placeKeyOf(const core::ServerClient& client);

// How a session's merged wall opens a machine's live. A machine of this PC is asked of its
// wall directly: its drivers already keep one live per machine. A machine of a Zorv server
// goes through the shared live under the server's place key, so every window that shows it,
// in this session or another, rides on one line to the server; the source is watched for its
// end. The shared live may go before the wall (its session's end): a live asked after that
// is refused. Answers always come after the call returns.
MergedWall::LiveOpener sessionLiveOpener(SharedLive& lives, MergedWall& wall);

} // namespace zorv::ui
