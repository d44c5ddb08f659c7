#pragma once

#include "core/rfb/rfb_screen.h"

#include <QString>

#include <functional>

namespace zorv::core {

// How long a server's console rests after a failed session, as its owner hands it to
// RfbScreen::retryDelay. A session that lasted opens again at once (a time-out aside, which
// rests as the first failure in a row: the session before it ended the row). A session
// that never came through the handshake because nothing answered on the way (the console's
// server went away, as when it restarts) tries again soon: `base`, doubling with every such
// failure in a row up to `cap`, so that a console that comes back shows again within that. Any
// other failure rests the limits' failure waits, a longer one with each failure in a row.
std::function<qint64(const QString& code, bool sessionLasted, qint64 sinceHandshake)>
consoleRests(qint64 base, qint64 cap, const RfbScreen::Limits& limits);

} // namespace zorv::core
